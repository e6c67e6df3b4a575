// The built plug-in in a headless host with a small composition: a 3-D null
// "Null 1", a text layer and the solid carrying the effect. After each test
// nothing may be held: handles, suites, references, values, batches.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "suites/AEGPMemory.h"
#include "AEO_Base.h"
#include "core/HostCore.h"
#include "model/ParamStore.h"
#include "ParamsTable.h"
#include "model/Scene.h"
#include "scenefile/SceneFile.h"
#include "model/Streams.h"
#include "suites/Suites.h"

namespace streams {

// The composition every test starts from, in layer order "Null 1", "Title", "Surface"; only the
// solid carries the effect, with an empty effect object so its parameters stay at their declared
// defaults.
inline const char* kScene = R"({
  "composition": { "width": 640, "height": 360, "frame_rate": 30, "duration": 10 },
  "time": 1.0,
  "layers": [
    { "name": "Null 1", "type": "null", "three_d": true, "transform": { "position": [100, 50, 25] } },
    { "name": "Title", "type": "text" },
    { "name": "Surface", "type": "solid", "color": [0, 0, 0, 0], "width": 640, "height": 360, "effect": {} }
  ]
})";

// Error value the tests set as a host fault and then expect back unchanged from the command,
// showing the plug-in passes the failure through.
constexpr A_Err kInjected = 777;

class PluginHost : public ::testing::Test {
protected:
    // Each step needs the one before: global setup, then parameter setup, then values from the
    // declarations, then the scene; an ASSERT failure ends SetUp at that step.
    void SetUp() override {
        ASSERT_EQ(PF_Err_NONE, session.globalSetup());
        ASSERT_EQ(PF_Err_NONE, session.paramsSetup());
        vhost::initParamsFromDeclarations(host);
        std::string err;
        ASSERT_TRUE(vhost::loadSceneText(host, kScene, "streams.json", "", &err)) << err;
        in = host.inData();
        // ctx points at the member `in`, which is declared before ctx, so `in` is built before it
        // and destroyed after it.
        ctx = std::make_unique<AEO::InData>(&in);
        // Starts the log empty so that calls() and at() in a test count only the test's own host
        // calls.
        host.log.clear();
    }

    void TearDown() override {
        // Drops the context before global setdown and before the leak checks, so anything it holds
        // is not counted as live.
        ctx.reset();
        EXPECT_EQ(PF_Err_NONE, session.globalSetdown());
        EXPECT_EQ("", host.leaks());
        EXPECT_EQ(0u, host.ext<vhost::MemState>().live());
        EXPECT_EQ(0, host.ext<vhost::MemState>().badCalls);
        // Every effect, stream and mask reference a test opened must be disposed by now.
        EXPECT_EQ(0u, scene().liveEffectRefs() + scene().liveStreamRefs() + scene().liveMaskRefs());
        EXPECT_EQ(0u, streams().valuesOut() + streams().payloadsOut() + streams().openBatches());
    }

    vhost::Scene& scene() { return host.ext<vhost::Scene>(); }
    vhost::Streams& streams() { return host.ext<vhost::Streams>(); }
    vhost::ParamUI& ui() { return host.ext<vhost::ParamUI>(); }
    vhost::Layer& layer(const char* name) { return *scene().layerByName(name); }
    AEGP_LayerH handle(vhost::Layer& l) { return scene().handle(l); }

    // ---- the plug-in's commands ----
    PF_Err changed(int index) {
        // Only param_index is set; the rest stays zero.
        PF_UserChangedParamExtra extra{};
        extra.param_index = index;
        return session.command(PF_Cmd_USER_CHANGED_PARAM, &extra);
    }
    PF_Err updateUI() { return session.command(PF_Cmd_UPDATE_PARAMS_UI); }
    // Sets the control-layer parameter only; the plug-in acts on it when
    // changed(PARAM_CONTROL_LAYER) follows.
    void chooseControl(vhost::Layer& l) {
        vhost::LayerImage img;
        img.handle = handle(l);
        vhost::setLayer(host, PARAM_CONTROL_LAYER, img);
    }
    void clearControl() { vhost::clearLayer(host, PARAM_CONTROL_LAYER); }

    // The model's record of the hidden slider's stream.
    vhost::StreamData& dammy() { return *streams().effectParam(scene(), host.in.effect_ref, PARAM_DAMMY); }

    // ---- direct stream references, as the plug-in would get them ----
    AEGP_StreamRefH newLayerStream(const char* layerName, AEGP_LayerStream which) {
        vhost::StreamRef r;
        r.kind = vhost::StreamRef::Kind::LayerStream;
        r.layerId = layer(layerName).id;
        r.index = which;
        return scene().newStreamRef(r);
    }
    AEGP_StreamRefH newRef(vhost::StreamRef::Kind kind, const char* layerName, A_long index = 0, int effectIndex = -1) {
        vhost::StreamRef r;
        r.kind = kind;
        r.layerId = layer(layerName).id;
        r.index = index;
        r.effectIndex = effectIndex;
        return scene().newStreamRef(r);
    }
    // Effect index 0, the effect on "Surface".
    AEGP_StreamRefH newParamStream(A_long index) {
        return newRef(vhost::StreamRef::Kind::EffectParam, "Surface", index, 0);
    }

    // host calls in the log other than suite acquisition and release
    size_t hostCalls() const {
        size_t n = 0;
        for (const auto& e : host.log.entries())
            if (e.rfind("AcquireSuite", 0) != 0 && e.rfind("ReleaseSuite", 0) != 0) ++n;
        return n;
    }
    // position in the log of the first entry starting with `prefix`, or -1
    long at(const std::string& prefix) const {
        // Works on a copy of the entries. A missing entry gives -1, which sorts before every found
        // position in EXPECT_LT.
        auto e = host.log.entries();
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
        return -1;
    }
    size_t calls(const std::string& fn) const { return host.log.count(fn); }

    // Members are built in this order, so host and plugin exist before session is given them.
    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin{vhost::Plugin::defaultPath()};
    vhost::Session session{host, plugin};
    PF_InData in{};
    std::unique_ptr<AEO::InData> ctx;
};

}  // namespace streams
