// Shared by both fuzz targets and the tests that replay their inputs: the rule
// the images of a scene loaded as vantorel-render loads it (the driver's
// loadScene) then keep.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/HostCore.h"
#include "driver/RenderDriver.h"
#include "formats/Raster.h"
#include "model/ParamStore.h"
#include "model/Scene.h"
#include "scenefile/SceneFile.h"

namespace renderpath {

using Outcome = vhost::SceneLoadOutcome;

// The text loaded by the renderer's own sequence, the frame refused beyond
// `memory` bytes.
inline vhost::SceneLoad load(vhost::Host& host, const std::string& text, const std::string& name,
                             const std::string& baseDir, int64_t maxImagePixels, uint64_t memory) {
    vhost::RenderOptions options;
    options.memoryAvailable = memory;
    return vhost::loadScene(host, vhost::sceneFromText(text, name, baseDir, maxImagePixels), options);
}

// "" when the loaded scene's images keep the rule: once made, every one holds
// its pixels and every chosen layer checks out (when `readMade`: filling the
// worlds of a large frame would slow the fuzzing down); otherwise (a refusal
// after the load) none holds memory or is made, and a check-out of one is
// refused with kImageNotMade, never handed pixels.
inline std::string imagesFault(vhost::Host& host, bool made, bool readMade = true) {
    vhost::Scene& sc = host.ext<vhost::Scene>();
    for (int i = 0; i < sc.numLayers(); ++i) {
        const vhost::Item* item = sc.itemById(sc.layerAt(i)->sourceId);
        if (!item || !item->image.raster) continue;
        const vhost::Raster& r = *item->image.raster;
        const uint64_t holds = r.p8.size() * sizeof(PF_Pixel) + r.p16.size() * sizeof(uint16_t) +
                               r.pf.size() * sizeof(PF_PixelFloat);
        if (r.kind == vhost::Raster::Kind::Uniform) {
            if (!r.made()) return "a solid not made";
        } else if (r.made() != made) {
            return made ? "an image left unmade after the images were made" : "an image made after a refusal";
        } else if (made ? holds != vhost::rasterBytes(r.kind, r.width, r.height) : holds != 0) {
            return made ? "an image made without its pixels" : "an image not made that holds memory";
        }
    }
    // the chosen layers, as the effect checks them out (after a refusal only
    // those not made: the renderer would not go on to the others)
    std::vector<std::pair<PF_ParamIndex, bool>> chosen;
    {
        vhost::ParamStore& ps = host.ext<vhost::ParamStore>();
        std::lock_guard<std::mutex> g(ps.mu);
        for (const auto& kv : ps.layers)
            if (kv.first < static_cast<int>(host.params.size()) && host.params[kv.first].u.ld.layer_handle &&
                (made ? readMade : kv.second.notMade()))
                chosen.emplace_back(kv.first, kv.second.notMade());
    }
    const PF_InData in = host.inData();
    for (const auto& c : chosen) {
        PF_ParamDef d{};
        const A_Err e = in.inter.checkout_param(in.effect_ref, c.first, 0, in.time_step, in.time_scale, &d);
        in.inter.checkin_param(in.effect_ref, &d);
        const A_Err want = c.second ? vhost::kImageNotMade : PF_Err_NONE;
        if (e != want)
            return "the check-out of layer parameter " + std::to_string(c.first) + " answered " + std::to_string(e) +
                   ", not " + std::to_string(want);
    }
    return "";
}

}  // namespace renderpath
