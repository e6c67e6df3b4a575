// The host's sampling kernels: nearest, bilinear and area samples of a live
// world, exact for 8 and 16 bits. The three sampling suites are adapters
// over these (host/suites/PF_SamplingSuites.cpp adds the call log and faults).
#pragma once

#include "worlds/Worlds.h"

namespace vhost {

enum class SampleKind { Nearest, Subpixel, Area };

// Without the call log. The result is in the world's own channel units
// (0..255, 0..32768 or float), unrounded. Fails when the source is not a live
// world or, with `expect` given, not of that format.
A_Err sampleKernel(SampleKind kind, PF_Fixed x, PF_Fixed y, const PF_SampPB& pb, PF_PixelFormat expect,
                   double out[4]);

// One sample into a pixel of the suite's depth, as the suites return it: the
// source must be a live world of that depth. On an error *dst is left as it
// is. Made for the three kinds and PF_Pixel, PF_Pixel16 and PF_PixelFloat.
template <SampleKind K, class P>
A_Err samplePixel(PF_Fixed x, PF_Fixed y, const PF_SampPB& pb, P* dst);

}  // namespace vhost
