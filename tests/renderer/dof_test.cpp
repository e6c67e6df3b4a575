// The two depth-of-field passes through the host's iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "RenderFixture.h"

namespace {

using rtest::Image;
using rtest::RenderScene;
using rtest::toFloat;

// A cylinder of radius 20 at depth 0 seen by the default camera at 200: the
// front meets the centre ray at distance 180.
void scene(RenderScene& s) {
    s.cylinder(20, 30);
    s.info->dofActive = true;
}

template <class T>
double lsb();
template <>
double lsb<PF_PixelFloat>() { return 1e-4; }
template <>
double lsb<PF_Pixel16>() { return 1.0 / 32768 + 1e-4; }
template <>
double lsb<PF_Pixel>() { return 1.0 / 255 + 1e-6; }

template <class T>
class DofDepths : public ::testing::Test {};
using Depths = ::testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;
TYPED_TEST_SUITE(DofDepths, Depths);

TYPED_TEST(DofDepths, InFocusInteriorEqualsTheOnePassRender) {
    using T = TypeParam;
    RenderScene s(64, 48);
    scene(s);
    auto one = s.render<T>();
    s.info->focusDistance = 180;
    s.info->dofScale = 0.5;
    PF_Err err = -1;
    auto dof = s.renderDof<T>(&err);
    EXPECT_EQ(err, PF_Err_NONE);
    int compared = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 16; x <= 47; ++x) {
            const PF_PixelFloat a = toFloat(one->at(x, y));
            if (a.alpha < 1) continue;  // interior only: covered and opaque
            const PF_PixelFloat b = toFloat(dof->at(x, y));
            EXPECT_NEAR(b.alpha, a.alpha, lsb<T>()) << x << "," << y;
            EXPECT_NEAR(b.red, a.red, lsb<T>()) << x << "," << y;
            EXPECT_NEAR(b.green, a.green, lsb<T>()) << x << "," << y;
            EXPECT_NEAR(b.blue, a.blue, lsb<T>()) << x << "," << y;
            ++compared;
        }
    }
    EXPECT_GT(compared, 500);
}

TYPED_TEST(DofDepths, FarFromFocusTheEdgeSpreads) {
    using T = TypeParam;
    RenderScene s(64, 48);
    scene(s);
    auto one = s.render<T>();
    s.info->focusDistance = 1;
    s.info->dofScale = 6;
    auto dof = s.renderDof<T>();
    auto partial = [](const Image<T>& img, int y) {
        int n = 0;
        for (int x = 0; x < 64; ++x) {
            const float a = toFloat(img.at(x, y)).alpha;
            if (a > 0 && a < 1) ++n;
        }
        return n;
    };
    EXPECT_GE(partial(*dof, 24), partial(*one, 24) + 8);
    // beyond the sharp silhouette (12..52) the blurred edge still shows
    EXPECT_GT(toFloat(dof->at(54, 24)).alpha, 0);
    EXPECT_GT(toFloat(dof->at(9, 24)).alpha, 0);
    // far away from the surface nothing
    EXPECT_EQ(toFloat(dof->at(0, 24)).alpha, 0);
}

TEST(Dof, UniformInteriorStaysUniformWhenBlurred) {
    RenderScene s(64, 48);
    scene(s);
    Image<PF_PixelFloat> tex(16, 16);
    tex.fill(PF_PixelFloat{1, 0.2f, 0.4f, 0.6f});
    s.info->texture = tex.asLayer();
    s.info->focusDistance = 1;
    s.info->dofScale = 4;
    auto dof = s.renderDof<PF_PixelFloat>();
    for (int x = 22; x <= 42; x += 2) {
        const PF_PixelFloat p = dof->at(x, 24);
        EXPECT_NEAR(p.alpha, 1, 1e-4) << x;
        EXPECT_NEAR(p.red, 0.2, 1e-4) << x;
        EXPECT_NEAR(p.green, 0.4, 1e-4) << x;
        EXPECT_NEAR(p.blue, 0.6, 1e-4) << x;
    }
}

TEST(Dof, OutsideLeavesNoInnerLayer) {
    RenderScene s(64, 48);
    scene(s);
    s.info->renderSide = 3;
    s.info->focusDistance = 180;
    s.info->dofScale = 2;
    auto dof = s.renderDof<PF_PixelFloat>();
    const PF_LayerDef& front = dofWorld(s.info->frontDepth);
    const PF_LayerDef& back = dofWorld(s.info->backDepth);
    const PF_LayerDef& backColour = dofWorld(s.info->backColour);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const PF_PixelFloat c = *worldPixel<PF_PixelFloat>(backColour, x, y);
            ASSERT_TRUE(c.alpha == 0 && c.red == 0 && c.green == 0 && c.blue == 0) << x << "," << y;
        }
        // where the rays hit (near misses keep their closest-approach depth)
        for (int x = 14; x <= 50; ++x) ASSERT_EQ(readDepth(back, x, y), -1.0f) << x << "," << y;
    }
    // the front depth is the distance along the ray: 180 at the centre
    EXPECT_NEAR(readDepth(front, 32, 24), 180.0, 0.1);
    EXPECT_EQ(readDepth(front, 0, 0), -1.0f);  // far from the surface
}

TEST(Dof, AnOpaqueNearLayerIsTheOnlySample) {
    // the surface fills the frame: every pixel's near layer is opaque
    RenderScene s(32, 24);
    s.place(RenderScene::defaultOrientation(16, 12, 0), 200, 200, 0, 1000);
    s.camera(rtest::translation(16, 12, -400), 200);
    s.info->focusDistance = 200;
    s.info->dofScale = 3;
    s.host.log.clear();
    auto dof = s.renderDof<PF_PixelFloat>();
    EXPECT_EQ(s.host.log.count("area_sample_float"), 32u * 24u);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_NEAR(dof->at(x, y).alpha, 1.0f, 1e-4) << x << "," << y;
}

// The composite of pixel (16, 12) alone over the four worlds of a 32 x 24
// render, its two depths set by hand; focus 100, dofScale 8.
struct CompositePixel {
    static constexpr int x = 16, y = 12;
    RenderScene s{32, 24};
    Image<PF_PixelFloat> out{32, 24};

    CompositePixel(float frontDepth, float backDepth) {
        scene(s);
        s.renderDof<PF_PixelFloat>();  // makes the four worlds
        s.info->output = &out.def();
        s.info->focusDistance = 100;
        s.info->dofScale = 8;
        std::memcpy(worldPixel<PF_Pixel>(dofWorld(s.info->frontDepth), x, y), &frontDepth, sizeof frontDepth);
        std::memcpy(worldPixel<PF_Pixel>(dofWorld(s.info->backDepth), x, y), &backDepth, sizeof backDepth);
        s.host.log.clear();
    }
    ~CompositePixel() { s.info->output = nullptr; }
    PF_Err composite() { return DofCompositeCallback<PF_PixelFloat>(s.info.get(), 0, y * 32 + x, 32 * 24); }
};

// The blur radius is in full-resolution pixels: at a reduced resolution the
// sample window shrinks with it, on each axis by its own factor.
TEST(Dof, TheSampleWindowFollowsTheDownsampleFactor) {
    // one pixel with a single layer at twice the focus distance: radius 8 / 2
    CompositePixel c1(200, -1);
    RenderScene& s = c1.s;
    const int x = CompositePixel::x, y = CompositePixel::y;
    struct Case {
        double dsx, dsy;
        long rx, ry;  // expected half-widths in 16.16
    } cases[] = {{1, 1, 4 << 16, 4 << 16}, {0.5, 0.5, 2 << 16, 2 << 16}, {0.5, 1, 2 << 16, 4 << 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dsx) + " x " + std::to_string(c.dsy));
        s.info->downsample_x = c.dsx;
        s.info->downsample_y = c.dsy;
        s.host.log.clear();
        EXPECT_EQ(PF_Err_NONE, c1.composite());
        const std::vector<std::string> log = s.host.log.entries();
        ASSERT_EQ(1u, log.size());
        long px, py, rx, ry;
        ASSERT_EQ(4, std::sscanf(log[0].c_str(), "area_sample_float(%ld, %ld, %ld, %ld)", &px, &py, &rx, &ry)) << log[0];
        EXPECT_EQ(x << 16, px);
        EXPECT_EQ(y << 16, py);
        EXPECT_EQ(c.rx, rx);
        EXPECT_EQ(c.ry, ry);
    }
}

// A refused near-layer sample is the pixel's error, though the far layer's
// sample after it succeeds.
TEST(Dof, ARefusedNearSampleIsTheCompositesError) {
    constexpr PF_Err kRefused = 0x5a5a;
    CompositePixel c(150, 200);
    c.s.host.faults.set("area_sample_float", kRefused, 0, 1);
    EXPECT_EQ(kRefused, c.composite());
    EXPECT_EQ(2u, c.s.host.log.count("area_sample_float"));  // the far layer was sampled after it
    c.s.host.faults.clearAll();
}

TEST(Dof, DegenerateSurfaceGivesNoLayers) {
    RenderScene s(32, 24);
    s.place(RenderScene::defaultOrientation(16, 12, 0), 10, 10, 0, 0);  // height 0
    s.info->focusDistance = 100;
    s.info->dofScale = 3;
    auto dof = s.renderDof<PF_PixelFloat>();
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(readDepth(dofWorld(s.info->frontDepth), x, y), -1.0f);
            ASSERT_EQ(readDepth(dofWorld(s.info->backDepth), x, y), -1.0f);
            ASSERT_EQ(dof->at(x, y).alpha, 0.0f);
        }
}

// The write rule channel by channel.
void ruleWrite(const PF_PixelFloat& c, PF_Pixel* p) {
    *p = PF_Pixel{scaleChannel<255, A_u_char>(c.alpha), scaleChannel<255, A_u_char>(c.red),
                  scaleChannel<255, A_u_char>(c.green), scaleChannel<255, A_u_char>(c.blue)};
}
void ruleWrite(const PF_PixelFloat& c, PF_Pixel16* p) {
    *p = PF_Pixel16{scaleChannel<32768, A_u_short>(c.alpha), scaleChannel<32768, A_u_short>(c.red),
                    scaleChannel<32768, A_u_short>(c.green), scaleChannel<32768, A_u_short>(c.blue)};
}
void ruleWrite(const PF_PixelFloat& c, PF_PixelFloat* p) { *p = c; }

// The passes' four-channel writes give the write rule's bytes: special
// values, the edges of each depth's range and of its steps, and random channels.
template <class T>
void expectStoresLikeWritePixel(float full) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {0.0f, -0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(), -1.0f, 1.0f, 2.0f, 1e30f, -1e30f};
    for (float k : {0.0f, 1.0f, 2.0f, 127.0f, 128.0f, 254.0f, 255.0f, 256.0f, 32767.0f, 32768.0f, 32769.0f, 65535.0f})
        for (float f : {k / full, std::nextafter(k / full, 0.0f), std::nextafter(k / full, 2.0f)}) v.push_back(f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-0.25f, 1.25f);
    for (int i = 0; i < 4000; ++i) v.push_back(u(rng));
    for (size_t i = 0; i < v.size(); ++i) {
        const PF_PixelFloat c{v[i], v[(i * 7 + 1) % v.size()], v[(i * 13 + 2) % v.size()], v[(i * 29 + 3) % v.size()]};
        T want, got;
        std::memset(&want, 0xCD, sizeof want);
        std::memset(&got, 0x5A, sizeof got);
        ruleWrite(c, &want);
        writePixel(c, &got);
        ASSERT_EQ(0, std::memcmp(&want, &got, sizeof(T)))
            << c.alpha << " " << c.red << " " << c.green << " " << c.blue;
    }
}

TEST(Dof, FourChannelStoresGiveWritePixelsBytes) {
    expectStoresLikeWritePixel<PF_Pixel>(255.0f);
    expectStoresLikeWritePixel<PF_Pixel16>(32768.0f);
    expectStoresLikeWritePixel<PF_PixelFloat>(1.0f);
}

}  // namespace
