/*
 * Estimates a frame's peak memory from the loaded scene, before any pixels exist. depthOfField
 * reads the two depth-of-field parameters and the composition camera, and frameMemory adds up
 * frame-sized worlds and summed-area tables from layer bounds and the pixel format. frameMemory
 * copies the layer list while holding the parameter store's mutex, then sizes each chosen layer
 * after releasing it.
 */
#include "driver/FrameMemory.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "model/ParamStore.h"
#include "model/Scene.h"
#include "scenefile/SceneFile.h"
#include "suites/SmartRender.h"
#include "worlds/Worlds.h"

namespace vhost {

namespace {

// "Depth Of Field" (Off, Camera Settings, On)
constexpr int kDepthOfFieldCamera = 2, kDepthOfFieldOn = 3;

}  // namespace

// Returns false when either parameter is not declared (paramIndex throws std::invalid_argument),
// and whenever the composition camera is not used or none is active at the scene's time, whatever
// the mode.
bool depthOfField(Host& host) {
    int mode = 0, useCamera = 0;
    try {
        mode = host.params[paramIndex(host, "Depth Of Field")].u.pd.value;
        useCamera = host.params[paramIndex(host, "Use Composition Camera")].u.bd.value;
    } catch (const std::invalid_argument&) {
        return false;
    }
    Scene& sc = host.ext<Scene>();
    const Layer* camera = useCamera ? sc.effectCamera(sc.time) : nullptr;
    // In Camera Settings mode, the camera layer's depth-of-field stream decides: any nonzero value
    // turns it on.
    return camera && (mode == kDepthOfFieldOn ||
                      (mode == kDepthOfFieldCamera && sc.stream(*camera, AEGP_LayerStream_DEPTH_OF_FIELD).one_d != 0));
}

FrameMemory frameMemory(Host& host, PF_PixelFormat format) {
    auto width = [](const PF_LRect& r) { return std::max(0, r.right - r.left); };
    auto height = [](const PF_LRect& r) { return std::max(0, r.bottom - r.top); };
    auto world = [&](const PF_LRect& r, PF_PixelFormat f) {
        return WorldBlocks::footprint(Worlds::bytesFor(width(r), height(r), f));
    };
    auto table = [&](const PF_LRect& r) {
        // When IntegralImage::exactSums holds for the render's format, a table counts 0 bytes,
        // because its boxes are then summed from the pixels.
        return IntegralImage::exactSums(format) ? 0 : WorldBlocks::footprint(IntegralImage::bytesFor(width(r), height(r)));
    };
    FrameMemory m;
    const ImageBytes images = sceneImageBytes(host);
    m.images = images.held;
    m.reading = images.reading;
    const PF_LRect frame = layerBounds(host, 0);
    // held starts with the output world; input and the render phase are the two later peaks, and
    // only one of them is added.
    uint64_t held = world(frame, format), input = 0, layerTables = 0;
    std::vector<std::pair<int, bool>> chosen;
    {
        ParamStore& ps = host.ext<ParamStore>();
        std::lock_guard<std::mutex> g(ps.mu);
        // Only layers whose parameter index is in range and carries a layer handle are kept; the
        // bool records whether the layer converts to the render's depth once.
        for (const auto& kv : ps.layers)
            if (kv.first < static_cast<int>(host.params.size()) && host.params[kv.first].u.ld.layer_handle)
                chosen.emplace_back(kv.first, !kv.second.blank() && convertsOnce(kv.second, format));
    }
    for (const auto& c : chosen) {
        const PF_LRect r = layerBounds(host, c.first);
        held += world(r, format);
        // A conversion is counted at its exact size on the heap, width × height × bytes per pixel,
        // with no world-block rounding.
        if (c.second) m.conversions += static_cast<uint64_t>(width(r)) * height(r) * bytesPerPixel(format);
        // Index 0 is the input parameter, whose second world is one alternative peak; every other
        // layer adds its summed-area table instead.
        if (c.first == 0) input = world(r, format);
        else layerTables += table(r);
    }
    uint64_t render = layerTables;
    // With depth of field the render phase holds two output-sized worlds in the render's depth,
    // two in 8 bits, and whichever is larger: the layers' tables or the two colour worlds' tables.
    if (depthOfField(host))
        render = 2 * world(frame, format) + 2 * world(frame, PF_PixelFormat_ARGB32) + std::max(layerTables, 2 * table(frame));
    // The input check-out and the render phase follow one another, so only the larger is added to
    // what is held throughout.
    m.worlds = held + std::max(input, render);
    return m;
}

}  // namespace vhost
