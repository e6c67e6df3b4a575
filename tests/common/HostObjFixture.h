// A headless host with a small composition loaded from a scene file, an
// AEO::InData over its input record, and a leak check of every kind of host
// object after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "suites/AEGPMemory.h"
#include "AEO_Base.h"
#include "suites/AppState.h"
#include "core/HostCore.h"
#include "model/Scene.h"
#include "scenefile/SceneFile.h"
#include "suites/Suites.h"

namespace hostobj {

// Top to bottom: camera, spot light, text, a 3-D checker image, the solid
// carrying the effect. Time 1 s at 30 fps.
inline const char* kScene = R"({
  "composition": { "width": 1920, "height": 1080, "frame_rate": 30, "duration": 10 },
  "time": 1.0,
  "layers": [
    { "name": "Camera 1", "type": "camera",
      "camera": { "zoom": 1000, "depth_of_field": true, "focus_distance": 1200, "aperture": 20, "blur_level": 100 },
      "transform": { "position": [960, 540, -1000], "point_of_interest": [960, 540, 0] } },
    { "name": "Spot", "type": "light",
      "light": { "kind": "spot", "color": [1, 0.5, 0.25], "intensity": 150, "cone_angle": 60, "cone_feather": 20,
                 "casts_shadows": true, "shadow_darkness": 40, "shadow_diffusion": 5, "falloff": "smooth",
                 "falloff_radius": 300, "falloff_distance": 700 },
      "transform": { "position": [100, 200, -300] } },
    { "name": "Title", "type": "text" },
    { "name": "Checker", "type": "image", "source": { "pattern": "checker", "width": 64, "height": 32, "cells": 4 },
      "three_d": true, "in": 0.5, "duration": 2,
      "transform": { "anchor": [32, 16, 0], "position": [100, 50, 10], "scale": [200, 100, 100] } },
    { "name": "Surface", "type": "solid", "color": [0, 0, 0, 0], "width": 192, "height": 108, "effect": {} }
  ]
})";

class HostObj : public ::testing::Test {
protected:
    void SetUp() override { load(kScene); }

    void TearDown() override {
        ctx.reset();
        EXPECT_EQ("", host.leaks());
        EXPECT_EQ(0u, host.ext<vhost::MemState>().live());
        EXPECT_EQ(0, host.ext<vhost::MemState>().badCalls);
        EXPECT_EQ(0u, scene().liveEffectRefs() + scene().liveStreamRefs() + scene().liveMaskRefs() +
                          scene().liveTextOutlines());
    }

    void load(const std::string& text) {
        ctx.reset();
        std::string err;
        ASSERT_TRUE(vhost::loadSceneText(host, text, "test.json", "", &err)) << err;
        in = host.inData();
        ctx = std::make_unique<AEO::InData>(&in);
        host.log.clear();
    }

    vhost::Scene& scene() { return host.ext<vhost::Scene>(); }
    vhost::Layer& layer(const char* name) { return *scene().layerByName(name); }
    AEGP_LayerH handle(const char* name) { return scene().handle(layer(name)); }
    SPBasicSuite& pica() { return host.basic; }
    size_t calls(const std::string& fn) const { return host.log.count(fn); }
    // calls of suite functions in the log (not suite acquisition, release or
    // the memory callbacks behind strings)
    size_t hostCalls() const {
        size_t n = 0;
        for (const auto& e : host.log.entries())
            if (e.rfind("AEGP_", 0) == 0 || e.rfind("PF_", 0) == 0) ++n;
        return n;
    }
    bool logged(const std::string& text) const {
        for (const auto& e : host.log.entries())
            if (e.find(text) != std::string::npos) return true;
        return false;
    }
    A_Time now() const { return A_Time{30, 30}; }

    vhost::Host host{vhost::installSuites};
    PF_InData in{};
    std::unique_ptr<AEO::InData> ctx;
};

}  // namespace hostobj
