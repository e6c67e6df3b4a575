// Whole frames through the host's iteration: a textured cylinder whose u seam
// faces the camera. The texture is periodic in u (red = 0.5 + 0.5 cos 2πu at
// texel centres), so across the seam the picture must stay opaque and smooth.
#include <gtest/gtest.h>

#include <cmath>

#include "RenderFixture.h"
#include "RenderShading.h"

namespace {

using rtest::Image;
using rtest::RenderScene;

// Scene A of the ray-trace tests: orthographic, radius 20.45 about x = 32.15.
constexpr float kCx = 32.15f, kR = 20.45f, kH = 30.4f;
constexpr int kTw = 64, kTh = 16;

template <class T>
T texelOf(const PF_PixelFloat& p);
template <>
PF_PixelFloat texelOf(const PF_PixelFloat& p) { return p; }
template <>
PF_Pixel texelOf(const PF_PixelFloat& p) {
    auto q = [](float v) { return static_cast<A_u_char>(std::lround(v * 255)); };
    return PF_Pixel{q(p.alpha), q(p.red), q(p.green), q(p.blue)};
}
template <>
PF_Pixel16 texelOf(const PF_PixelFloat& p) {
    auto q = [](float v) { return static_cast<A_u_short>(std::lround(v * 32768)); };
    return PF_Pixel16{q(p.alpha), q(p.red), q(p.green), q(p.blue)};
}

template <class T>
class SeamFrame : public ::testing::Test {};
using Depths = ::testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;
TYPED_TEST_SUITE(SeamFrame, Depths);

TYPED_TEST(SeamFrame, SeamFacingTheCameraStaysOpaqueAndSmooth) {
    using T = TypeParam;
    RenderScene s(64, 48);
    s.place(RenderScene::defaultOrientation(kCx, 24, 0), kR, kR, 0, kH);
    s.camera(rtest::translation(32, 24, -500), 200, false);
    Image<T> tex(kTw, kTh);
    for (int j = 0; j < kTh; ++j)
        for (int i = 0; i < kTw; ++i)
            tex.at(i, j) = texelOf<T>(
                PF_PixelFloat{1, 0.5f + 0.5f * static_cast<float>(std::cos(2 * M_PI * i / kTw)), 0.5f, 0.25f});
    s.info->texture = tex.asLayer();
    s.info->slide = 0.5;            // u = 0 where u = 0.5 faced the camera
    s.info->oneMinusSharpness = 1;  // full footprint
    auto img = s.render<T>();

    const float step = std::is_same<T, PF_Pixel>::value ? 1.0f / 255 : 1.0f / 32768;
    int seamSeen = 0;
    for (int x = 16; x <= 48; ++x) {
        const PF_PixelFloat p = rtest::toFloat(img->at(x, 24));
        // the kept ray of an interior pixel passes (x + 5/6, 24 + 5/6)
        double u = 0.5 + std::asin((x + 5.0 / 6 - kCx) / kR) / (2 * M_PI) + 0.5;
        u -= std::floor(u);
        if (u < 0.02 || u > 0.98) ++seamSeen;
        EXPECT_NEAR(p.alpha, 1.0f, 2.5f * step) << "x " << x << " u " << u;
        EXPECT_NEAR(p.red, 0.5 + 0.5 * std::cos(2 * M_PI * u), 0.02) << "x " << x << " u " << u;
        EXPECT_NEAR(p.green, 0.5f, 2.5f * step) << "x " << x;
        EXPECT_NEAR(p.blue, 0.25f, 2.5f * step) << "x " << x;
    }
    EXPECT_GE(seamSeen, 1);
}

}  // namespace
