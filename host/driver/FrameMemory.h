// What one frame of the loaded scene needs of memory at its peak, foreseen
// once the scene is loaded, so that a frame too large for the machine is
// refused before it is rendered.
#pragma once

#include <cstdint>

#include "core/HostCore.h"

namespace vhost {

// Bytes of the frame at its peak. Held for the whole render: the output
// world, a check-out world of every chosen layer in the render's depth and,
// where a layer converts to another depth, the conversion. Then, one after
// the other: a check-out of the input parameter (a second world of the
// input), and the effect's four frame-sized depth-of-field worlds (two in the
// render's depth, two in 8 bits) with the summed-area tables of the float
// worlds sampled in one iteration (built at their first large box): the
// chosen layers but the input in the first, the depth-of-field colour worlds
// in the second. Each is counted over its whole world, though it covers only
// what is not transparent. The tables of 8- and 16-bit worlds are not needed:
// without room for one, its boxes are summed from the pixels, to the same
// sums (Worlds::exactTable).
uint64_t frameMemory(Host& host, PF_PixelFormat format);

// Whether the effect renders the frame in two depth-of-field passes: "Depth
// Of Field" "On", or "Camera Settings" with depth of field on in the
// composition camera, when it uses that camera.
bool depthOfField(Host& host);

}  // namespace vhost
