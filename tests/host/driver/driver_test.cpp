// The render driver tells the plug-in about its supervised controls before a
// frame, as the host does when a composition is opened.
#include <gtest/gtest.h>

#include "core/HostCore.h"
#include "ParamsTable.h"
#include "driver/RenderDriver.h"
#include "model/ParamStore.h"
#include "model/Scene.h"
#include "model/Streams.h"
#include "suites/Suites.h"

namespace {

const char* kScene = R"({
  "composition": { "width": 64, "height": 48, "frame_rate": 30, "duration": 10 },
  "layers": [
    { "name": "Null 1", "type": "null", "three_d": true },
    { "name": "Texture", "type": "image", "source": { "pattern": "checker", "width": 32, "height": 32, "cells": 4 } },
    { "name": "Surface", "type": "solid", "color": [0, 0, 0, 0], "width": 64, "height": 48,
      "effect": { "Texture": "Texture", "Control Layer": "Null 1", "Falloff": "Smooth" } }
  ]
})";

TEST(RenderDriverControls, ControlLayerAndFalloffReachThePluginBeforeTheFrame) {
    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin{vhost::Plugin::defaultPath()};
    vhost::RenderReport r = vhost::renderFrame(host, plugin, vhost::sceneFromText(kScene, "driver.json"), {});
    EXPECT_TRUE(r.ok()) << r.describe();
    vhost::Scene& sc = host.ext<vhost::Scene>();
    vhost::StreamData* dammy = host.ext<vhost::Streams>().effectParam(sc, host.in.effect_ref, PARAM_DAMMY);
    ASSERT_NE(nullptr, dammy);
    EXPECT_EQ("try{length(thisComp.layer(\"Null 1\").toWorld([1,1,1]));}catch(e){value;}\n", dammy->expression);
    const vhost::ParamUI& ui = host.ext<vhost::ParamUI>();
    EXPECT_EQ(10u, ui.calls.size());
    EXPECT_TRUE(ui.greyed(PARAM_POSITION_XY));
    EXPECT_FALSE(ui.greyed(PARAM_FALLOFF_RADIUS));
    EXPECT_FALSE(ui.greyed(PARAM_FALLOFF_DISTANCE));
    EXPECT_EQ(1u, host.log.count("AEGP_SetExpression"));  // Falloff is supervised too, but changes nothing
}

// A frame refused for its memory leaves the scene's images declared, not
// made: a later read of the texture layer is refused, and a frame that has
// the memory makes them.
TEST(RenderDriverImages, AFrameRefusedForItsMemoryLeavesItsImagesUnread) {
    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin{vhost::Plugin::defaultPath()};
    vhost::RenderOptions small;
    small.memoryAvailable = 1;
    vhost::RenderReport r = vhost::renderFrame(host, plugin, vhost::sceneFromText(kScene, "driver.json"), small);
    EXPECT_EQ(PF_Err_OUT_OF_MEMORY, r.err) << r.describe();
    vhost::Scene& sc = host.ext<vhost::Scene>();
    EXPECT_FALSE(sc.itemById(sc.layerByName("Texture")->sourceId)->image.raster->made());
    const PF_InData in = host.inData();
    PF_ParamDef d{};
    EXPECT_EQ(vhost::kImageNotMade,
              in.inter.checkout_param(in.effect_ref, PARAM_TEXTURE, 0, in.time_step, in.time_scale, &d));
    EXPECT_EQ(PF_Err_NONE, in.inter.checkin_param(in.effect_ref, &d));

    r = vhost::renderFrame(host, plugin, {}, {});
    EXPECT_TRUE(r.ok()) << r.describe();
    EXPECT_TRUE(sc.itemById(sc.layerByName("Texture")->sourceId)->image.raster->made());
    EXPECT_EQ("", host.leaks());
}

}  // namespace
