// A whole frame through the plug-in: every parameter it checks out is checked
// back in, the texture and reflection-map layers included.
#include <gtest/gtest.h>

#include "core/HostCore.h"
#include "model/ParamStore.h"
#include "ParamsTable.h"
#include "driver/RenderDriver.h"
#include "scenefile/SceneFile.h"
#include "suites/Suites.h"

namespace {

// Renders the demo scene at one-eighth resolution. It then checks that the parameter store's
// counters and the log's check-out and check-in entries balance. Balanced counts alone could hide
// a missed layer, so the texture and reflection-map check-ins are also looked for by their exact
// log entries.
TEST(RenderCheckOuts, EveryCheckOutOfAFrameIsCheckedIn) {
    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin{vhost::Plugin::defaultPath()};
    vhost::RenderOptions options;
    options.downsample = 8;
    vhost::RenderReport r = vhost::renderFrame(host, plugin, vhost::sceneFromText(vhost::demoSceneText(), "demo"), options);
    ASSERT_TRUE(r.ok()) << r.describe();
    const vhost::ParamStore& s = host.ext<vhost::ParamStore>();
    EXPECT_GT(s.checkouts, 0);
    EXPECT_EQ(s.checkouts, s.checkins);
    EXPECT_EQ(s.badCheckins, 0);
    EXPECT_EQ(host.log.count("checkout_param"), host.log.count("checkin_param"));
    bool texture = false, reflection = false;
    for (const std::string& e : host.log.entries()) {
        texture |= e == "checkin_param(" + std::to_string(PARAM_TEXTURE) + ")";
        reflection |= e == "checkin_param(" + std::to_string(PARAM_REFLECTION_MAP) + ")";
    }
    EXPECT_TRUE(texture);
    EXPECT_TRUE(reflection);
}

}  // namespace
