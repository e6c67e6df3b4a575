// What one frame of the loaded scene needs of memory at its peak, with the
// scene's images, foreseen once the scene is read and before any of its
// pixels is made, so that a frame too large for the machine is refused
// before anything is decoded or rendered.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/HostCore.h"

namespace vhost {

// Bytes, in the parts a refusal names.
struct FrameMemory {
    // The scene's images (scenefile/SceneFile.h: sceneImageBytes): held from
    // when they are made (at the load, or by makeSceneImages before the
    // render) to the end, and beside them while their files are read, which
    // is over before the frame takes any memory.
    uint64_t images = 0;
    uint64_t reading = 0;
    // The frame's. Held for the whole render: the output world, a check-out
    // world of every chosen layer in the render's depth and, where a layer
    // converts to another depth, the conversion (`conversions`, from the
    // heap; the rest from the world blocks). Then, one after the other: a
    // check-out of the input parameter (a second world of the input), and
    // the effect's four frame-sized depth-of-field worlds (two in the
    // render's depth, two in 8 bits) with the summed-area tables of the float
    // worlds sampled in one iteration (built at their first large box): the
    // chosen layers but the input in the first, the depth-of-field colour
    // worlds in the second. Each is counted over its whole world, though it
    // covers only what is not transparent. The tables of 8- and 16-bit worlds
    // are not needed: without room for one, its boxes are summed from the
    // pixels, to the same sums (Worlds::exactTable).
    uint64_t conversions = 0;
    uint64_t worlds = 0;

    uint64_t frame() const { return conversions + worlds; }
    // Reading the images and the frame never overlap: the larger counts.
    bool readingPeaks() const { return reading > frame(); }
    uint64_t total() const { return images + (readingPeaks() ? reading : frame()); }
    // What the world blocks may hand out within `available` bytes in all
    // (at least 1: 0 would mean no limit).
    uint64_t worldsWithin(uint64_t available) const {
        const uint64_t rest = images + conversions;
        return available > rest ? available - rest : 1;
    }
};

FrameMemory frameMemory(Host& host, PF_PixelFormat format);

// Whether the effect renders the frame in two depth-of-field passes: "Depth
// Of Field" "On", or "Camera Settings" with depth of field on in the
// composition camera, when it uses that camera.
bool depthOfField(Host& host);

}  // namespace vhost
