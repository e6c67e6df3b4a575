// The plug-in DLL driven by the Windows host: loaded with LoadLibraryW, its
// PiPL read from its resources, a frame compared with the Linux render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/HostCore.h"
#include "RawFrame.h"
#include "driver/RenderDriver.h"
#include "scenefile/SceneFile.h"
#include "VantorelPiPL.h"
#include "core/WinPlugin.h"
#include "suites/Suites.h"
#include "WindowsScene.h"

namespace {

using Bytes = std::vector<uint8_t>;

class WindowsHostTest : public ::testing::Test {
protected:
    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin{vhost::Plugin::defaultPath()};
    vhost::Session session{host, plugin};
};

TEST_F(WindowsHostTest, StartsUpAndShutsDownWithItsFlagsAndBalancedHandles) {
    ASSERT_EQ(session.globalSetup(), 0);
    EXPECT_EQ(session.out().my_version, static_cast<decltype(session.out().my_version)>(VANTOREL_VERSION));
    EXPECT_EQ(session.out().out_flags, static_cast<decltype(session.out().out_flags)>(VANTOREL_OUT_FLAGS));
    EXPECT_EQ(session.out().out_flags2, static_cast<decltype(session.out().out_flags2)>(VANTOREL_OUT_FLAGS2));
    ASSERT_NE(session.globalData(), nullptr);
    EXPECT_EQ(host.handles.live(), 1u);  // the global data
    ASSERT_EQ(session.paramsSetup(), 0);
    EXPECT_FALSE(host.declared.empty());
    ASSERT_EQ(session.globalSetdown(), 0);
    EXPECT_EQ(host.handles.live(), 0u);
    EXPECT_EQ(host.handles.badCalls(), 0);
    EXPECT_EQ(host.suites.outstanding(), 0);
    EXPECT_EQ(host.suites.unbalancedReleases(), 0);
    EXPECT_EQ(host.leaks(), "");
}

uint32_t u32At(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// The value of a four-byte property, found by walking the property list.
bool piplU32(const Bytes& b, const char (&key)[5], uint32_t* value) {
    const uint32_t want = (uint32_t(uint8_t(key[0])) << 24) | (uint32_t(uint8_t(key[1])) << 16) |
                          (uint32_t(uint8_t(key[2])) << 8) | uint32_t(uint8_t(key[3]));
    if (b.size() < 10) return false;
    const uint32_t count = u32At(b, 6);
    size_t at = 10;
    for (uint32_t i = 0; i < count && at + 16 <= b.size(); ++i) {
        const uint32_t k = u32At(b, at + 4), len = u32At(b, at + 12);
        if (k == want && len == 4 && at + 20 <= b.size()) {
            *value = u32At(b, at + 16);
            return true;
        }
        at += 16 + ((len + 3) & ~3u);
    }
    return false;
}

TEST_F(WindowsHostTest, PiPLResourceIsTheGeneratedBytesAndMatchesTheCode) {
    const Bytes pipl = vhost::pluginPiPL(plugin);
    std::ifstream f(VANTOREL_PIPL_FILE, std::ios::binary);
    ASSERT_TRUE(f) << VANTOREL_PIPL_FILE;
    const Bytes generated{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(generated.empty());
    EXPECT_EQ(pipl, generated);

    // what the resource declares is what global setup answers
    ASSERT_EQ(session.globalSetup(), 0);
    uint32_t glo = 0, gl2 = 0, ver = 0;
    ASSERT_TRUE(piplU32(pipl, "eGLO", &glo));
    ASSERT_TRUE(piplU32(pipl, "eGL2", &gl2));
    ASSERT_TRUE(piplU32(pipl, "eVER", &ver));
    EXPECT_EQ(glo, static_cast<uint32_t>(session.out().out_flags));
    EXPECT_EQ(gl2, static_cast<uint32_t>(session.out().out_flags2));
    EXPECT_EQ(ver, static_cast<uint32_t>(session.out().my_version));
    ASSERT_EQ(session.globalSetdown(), 0);

    // only under its own type, id and language
    EXPECT_TRUE(vhost::pluginResource(plugin, L"PIPL", 16001, 1033).empty());
    EXPECT_TRUE(vhost::pluginResource(plugin, L"PIPX", 16000, 1033).empty());
}

TEST_F(WindowsHostTest, FrameMatchesTheLinuxRenderWithinTheSseTolerance) {
    const std::string refPath = VANTOREL_LINUX_REFERENCE;
    if (refPath.empty()) GTEST_SKIP() << "no Linux reference frame configured (VANTOREL_LINUX_REFERENCE)";
    vhost::RenderedFrame ref;
    ASSERT_TRUE(rawframe::read(refPath, &ref)) << "cannot read the Linux frame " << refPath;

    const vhost::RenderReport r = vhost::renderFrame(host, plugin, vhost::sceneFromText(vhost::demoSceneText(), "demo"),
                                                     windowsComparisonOptions());
    ASSERT_TRUE(r.ok()) << r.describe();
    if (const char* out = std::getenv("VANTOREL_WINDOWS_FRAME")) rawframe::write(out, r.frame);  // for a look
    ASSERT_EQ(r.frame.width, ref.width);
    ASSERT_EQ(r.frame.height, ref.height);

    // The approximate reciprocal square root moves normals by a few parts in a
    // million: shading moves by far less than one 8-bit step, and only a pixel
    // or two whose edge coverage sits exactly on a sample may change more.
    double sum = 0;
    size_t far = 0, covered = 0;
    for (size_t i = 0; i < ref.pixels.size(); ++i) {
        const PF_PixelFloat& a = r.frame.pixels[i];
        const PF_PixelFloat& b = ref.pixels[i];
        const float d = std::max({std::fabs(a.alpha - b.alpha), std::fabs(a.red - b.red),
                                  std::fabs(a.green - b.green), std::fabs(a.blue - b.blue)});
        sum += d;
        if (d > 1.0f / 255) ++far;
        if (b.alpha > 0) ++covered;
    }
    EXPECT_GT(covered, ref.pixels.size() / 10) << "the reference frame shows little of the surface";
    EXPECT_LT(sum / ref.pixels.size(), 1e-4);
    EXPECT_LE(far, ref.pixels.size() / 1000) << far << " pixels differ by more than one 8-bit step";
}

}  // namespace
