// Renders the demo scene small, the frame the Windows build must reproduce.
#include <gtest/gtest.h>

#include "core/HostCore.h"
#include "RawFrame.h"
#include "driver/RenderDriver.h"
#include "scenefile/SceneFile.h"
#include "suites/Suites.h"
#include "WindowsScene.h"

// Renders the demo scene with windowsComparisonOptions and writes it to VANTOREL_REFERENCE_FRAME.
// It then reads the file back, so a write that loses width or pixels fails here and not in the
// Windows comparison that reads this file.
TEST(WindowsReference, DemoFrameRendersCleanAndIsWritten) {
    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin(vhost::Plugin::defaultPath());
    const vhost::RenderReport r = vhost::renderFrame(host, plugin, vhost::sceneFromText(vhost::demoSceneText(), "demo"),
                                                     windowsComparisonOptions());
    ASSERT_TRUE(r.ok()) << r.describe();
    ASSERT_GT(r.frame.width, 0);
    ASSERT_TRUE(rawframe::write(VANTOREL_REFERENCE_FRAME, r.frame));
    vhost::RenderedFrame back;
    ASSERT_TRUE(rawframe::read(VANTOREL_REFERENCE_FRAME, &back));
    EXPECT_EQ(back.width, r.frame.width);
    EXPECT_EQ(back.pixels.size(), r.frame.pixels.size());
}
