// Frames of the one-pass ray tracer through the host's iteration, checked
// against the geometry of the scene worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "RenderFixture.h"
#include "core/ThreadPool.h"

namespace {

using rtest::Image;
using rtest::Matrix4;
using rtest::RenderScene;
using rtest::toFloat;
using rtest::Vector3;
using rtest::Vector4;
constexpr double kPi = 3.14159265358979323846;

// Scene A: an untextured cylinder seen head-on by an orthographic camera.
// Radius 20.45 around x = 32.15, so the left silhouette lies at 11.7 and the
// right one at 52.6; height 30.4 around y = 24 (rows 8.8 to 39.2). Every
// pixel shows its own (u, v) in red and green.
constexpr float kCx = 32.15f, kR = 20.45f, kH = 30.4f;

void sceneA(RenderScene& s) {
    s.place(RenderScene::defaultOrientation(kCx, 24, 0), kR, kR, 0, kH);
    s.camera(rtest::translation(32, 24, -500), 200, false);
}

// u and v of the front face where the orthographic ray through (px, py) meets it.
double frontU(double px) { return 0.5 + std::asin((px - kCx) / kR) / (2 * kPi); }
double frontV(double py) { return (py - 24) / kH + 0.5; }

// Tolerance of a channel in each depth: the float path itself (single
// precision) plus the step of the integer formats.
template <class T>
double tol();
template <>
double tol<PF_PixelFloat>() { return 2e-5; }
template <>
double tol<PF_Pixel16>() { return 2e-5 + 1.0 / 32768; }
template <>
double tol<PF_Pixel>() { return 2e-5 + 1.0 / 255; }

template <class T>
class RayTraceDepths : public ::testing::Test {};
using Depths = ::testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;
TYPED_TEST_SUITE(RayTraceDepths, Depths);

void expectPixel(const PF_PixelFloat& got, double a, double r, double g, double b, double t, int x, int y) {
    EXPECT_NEAR(got.alpha, a, t) << "alpha at " << x << "," << y;
    EXPECT_NEAR(got.red, r, t) << "red at " << x << "," << y;
    EXPECT_NEAR(got.green, g, t) << "green at " << x << "," << y;
    EXPECT_NEAR(got.blue, b, t) << "blue at " << x << "," << y;
}

TYPED_TEST(RayTraceDepths, HeadOnCylinderShowsItsCoordinatesWithNinthsAtTheSides) {
    using T = TypeParam;
    RenderScene s(64, 48);
    sceneA(s);
    PF_Err err = -1;
    auto img = s.render<T>(&err);
    EXPECT_EQ(err, PF_Err_NONE);
    const double t = tol<T>();

    // interior: covered, shaded through the sample at (5/6, 5/6)
    for (int y = 8; y <= 38; ++y)
        for (int x = 12; x <= 51; ++x)
            expectPixel(toFloat(img->at(x, y)), 1, frontU(x + 5.0 / 6), frontV(y + 5.0 / 6), 0, t, x, y);

    // right silhouette at 52.6: samples at 1/6 and 1/2 hit, the centre is kept
    // left silhouette at 11.7: only the samples at 5/6 hit, (5/6, 1/2) is kept
    for (int y = 10; y <= 36; ++y) {
        expectPixel(toFloat(img->at(52, y)), 2.0 / 3, frontU(52.5), frontV(y + 0.5), 0, t, 52, y);
        expectPixel(toFloat(img->at(11, y)), 1.0 / 3, frontU(11 + 5.0 / 6), frontV(y + 0.5), 0, t, 11, y);
    }
    // outside the silhouette, above and below the height: nothing
    for (int y = 0; y < 48; ++y) {
        for (int x : {0, 10, 53, 63}) expectPixel(toFloat(img->at(x, y)), 0, 0, 0, 0, 0, x, y);
    }
    for (int x = 11; x <= 52; ++x) {
        for (int y : {0, 7, 39, 47}) expectPixel(toFloat(img->at(x, y)), 0, 0, 0, 0, 0, x, y);
    }
}

TYPED_TEST(RayTraceDepths, CameraInsideSeesTheInnerWallByRenderSide) {
    using T = TypeParam;
    // Scene B: perspective camera on the axis of a tall cylinder, looking
    // along world +z at u = 0: the seam runs down the middle of the frame.
    const float zoom = 40, r = 20, h = 1000;
    struct SideCase {
        int side;
        bool visible;
    };
    for (const SideCase c : {SideCase{1, true}, SideCase{2, true}, SideCase{3, false}}) {
        RenderScene s(64, 48);
        s.place(RenderScene::defaultOrientation(32, 24, 0), r, r, 0, h);
        s.camera(rtest::translation(32, 24, 0), zoom);
        s.info->renderSide = c.side;
        ASSERT_LT(s.info->cameraQuadric, 0);
        auto img = s.render<T>();
        for (int y = 0; y < 48; y += 5) {
            for (int x = 0; x < 64; ++x) {
                const PF_PixelFloat p = toFloat(img->at(x, y));
                if (!c.visible) {
                    expectPixel(p, 0, 0, 0, 0, 0, x, y);
                    continue;
                }
                const double X = x + 5.0 / 6 - 32, Y = y + 5.0 / 6 - 24;
                double u = -std::atan2(X, zoom) / (2 * kPi);
                if (u < 0) u += 1;
                const double v = Y * r / std::hypot(X, zoom) / h + 0.5;
                // single-precision directions, scaled by the radius
                expectPixel(p, 1, u, v, 0, tol<T>() + 1e-4, x, y);
            }
        }
        if (c.visible) {
            // the seam: u close to 1 just right of the middle, close to 0 just left
            EXPECT_GT(toFloat(img->at(32, 24)).red, 0.99f);
            EXPECT_LT(toFloat(img->at(31, 24)).red, 0.01f);
        }
    }
}

TYPED_TEST(RayTraceDepths, RenderSideChoosesTheFaceSeenFromOutside) {
    using T = TypeParam;
    struct SideCase {
        int side;
        bool outer;  // the outer face shows, else the inner one through the removed front
    };
    for (const SideCase c : {SideCase{1, true}, SideCase{3, true}, SideCase{2, false}}) {
        RenderScene s(64, 48);
        sceneA(s);
        s.info->renderSide = c.side;
        auto img = s.render<T>();
        for (int x = 12; x <= 51; x += 3) {
            const double X = x + 5.0 / 6 - kCx;
            double u;
            if (c.outer) {
                u = frontU(x + 5.0 / 6);
            } else {
                u = -std::asin(X / kR) / (2 * kPi);  // the back of the wall, object +x
                if (u < 0) u += 1;
            }
            expectPixel(toFloat(img->at(x, 20)), 1, u, frontV(20 + 5.0 / 6), 0, tol<T>(), x, 20);
        }
    }
}

TYPED_TEST(RayTraceDepths, LambertTermOfAParallelLight) {
    using T = TypeParam;
    RenderScene s(64, 48);
    sceneA(s);
    s.info->emit = 0.25f;
    s.info->diffuse = 0.5f;
    // a parallel light travelling along world +z, from in front of the surface
    s.light(0, rtest::translation(32, 24, -300));
    auto img = s.render<T>();
    for (int x = 12; x <= 51; x += 3) {
        const double X = x + 5.0 / 6 - kCx;
        const double cosPhi = std::sqrt(1 - (X / kR) * (X / kR));  // normal against the light
        const double k = 0.25 + 0.5 * cosPhi;
        const double u = frontU(x + 5.0 / 6), v = frontV(20 + 5.0 / 6);
        expectPixel(toFloat(img->at(x, 20)), 1, u * k, v * k, 0, tol<T>() + 1e-5, x, 20);
    }
}

TEST(RayTrace, ReducedResolutionAndNonSquarePixelsMapToCompositionPixels) {
    // half resolution: output pixel (x, y) covers composition pixels 2x..2x+2;
    // with a pixel aspect of 2 each output column is two square pixels wide too
    struct Case {
        double ds, par;
        int w, h;
    };
    for (const Case c : {Case{0.5, 1, 32, 24}, Case{1, 2, 32, 48}}) {
        RenderScene s(64, 48);
        sceneA(s);
        s.info->downsample_x = s.info->downsample_y = c.ds;
        s.info->pixel_aspect = c.par;
        auto img = s.render<PF_PixelFloat>(nullptr, c.w, c.h);
        for (int x = 0; x < c.w; ++x) {
            const double px = ((x + 5.0 / 6) / c.ds - 32) * c.par + 32;  // composition x of the kept ray
            const double pxl = ((x + 1.0 / 6) / c.ds - 32) * c.par + 32, pxr = ((x + 5.0 / 6) / c.ds - 32) * c.par + 32;
            if (pxl < kCx - kR || pxr > kCx + kR) continue;  // silhouette columns
            const int y = c.h / 2;
            const double py = (y + 5.0 / 6) / c.ds;
            expectPixel(img->at(x, y), 1, frontU(px), frontV(py), 0, 2e-5, x, y);
        }
    }
}

TEST(RayTrace, IntegerOutputsAreTheWriteRuleOfTheFloatOutput) {
    RenderScene s(64, 48);
    sceneA(s);
    s.info->emit = 0.5f;
    s.info->diffuse = 1.5f;  // pushes some channels above 1
    s.info->specular = 1.0f;
    s.info->shininess = 8;
    s.light(2, rtest::translation(20, 10, -60), 1.0f, 0.8f, 0.6f);
    auto f = s.render<PF_PixelFloat>();
    auto b8 = s.render<PF_Pixel>();
    auto b16 = s.render<PF_Pixel16>();
    auto rule = [](float v, int full) -> int {
        const float sv = v * static_cast<float>(full);
        if (sv > full) return full;
        if (!(sv > 0)) return 0;
        return static_cast<int>(sv);
    };
    int above = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const PF_PixelFloat p = f->at(x, y);
            const float ch[4] = {p.alpha, p.red, p.green, p.blue};
            const PF_Pixel q8 = b8->at(x, y);
            const PF_Pixel16 q16 = b16->at(x, y);
            const int c8[4] = {q8.alpha, q8.red, q8.green, q8.blue};
            const int c16[4] = {q16.alpha, q16.red, q16.green, q16.blue};
            for (int c = 0; c < 4; ++c) {
                ASSERT_FALSE(std::isnan(ch[c])) << x << "," << y;
                if (ch[c] > 1) ++above;
                ASSERT_EQ(c8[c], rule(ch[c], 255)) << "channel " << c << " at " << x << "," << y;
                ASSERT_EQ(c16[c], rule(ch[c], 32768)) << "channel " << c << " at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(above, 0) << "float output keeps values above 1";
}

// The channel writes of every depth follow the write rule for any float,
// NaN, infinities, negatives and the values around full scale included, in
// each of the four channels.
TEST(RayTrace, ChannelWritesFollowTheRuleForAnyFloat) {
    auto rule = [](float v, int full) -> int {
        const float sv = v * static_cast<float>(full);
        if (sv > full) return full;
        if (!(sv > 0)) return 0;
        return static_cast<int>(sv);
    };
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-30f, -1e-30f, 1e-45f, 2.0f, 1e30f, -1e30f,
                                 std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), 1.0f / 255, 254.5f / 255,
                                 1.0f / 32768, 32767.5f / 32768, std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> near(-0.25f, 1.25f);
    for (int i = 0; i < 20000; ++i) values.push_back(near(rng));
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(rng());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
    }
    for (size_t i = 0; i < values.size(); ++i) {
        // each value in each channel, beside three others
        const PF_PixelFloat c{values[i], values[(i + 1) % values.size()], values[(i + 2) % values.size()],
                              values[(i + 3) % values.size()]};
        const float ch[4] = {c.alpha, c.red, c.green, c.blue};
        PF_Pixel p8;
        PF_Pixel16 p16;
        writePixel(c, &p8);
        writePixel(c, &p16);
        const int c8[4] = {p8.alpha, p8.red, p8.green, p8.blue};
        const int c16[4] = {p16.alpha, p16.red, p16.green, p16.blue};
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(c8[k], rule(ch[k], 255)) << ch[k] << " in channel " << k;
            ASSERT_EQ(c16[k], rule(ch[k], 32768)) << ch[k] << " in channel " << k;
        }
    }
}

TEST(RayTrace, OneThreadAndAllThreadsGiveTheSameBytes) {
    RenderScene s(96, 64);
    s.cylinder(30, 50);
    s.info->diffuse = 0.8f;
    s.info->specular = 0.5f;
    s.info->shininess = 20;
    s.info->selfShadow = true;
    s.info->transmission = 0.3f;
    s.light(1, rtest::translation(40, 20, -100));
    s.light(2, rtest::translation(70, 50, 30));
    vhost::setIterateThreads(1);
    auto one = s.render<PF_PixelFloat>();
    vhost::setIterateThreads(0);
    auto all = s.render<PF_PixelFloat>();
    for (int y = 0; y < 64; ++y)
        ASSERT_EQ(std::memcmp(&one->at(0, y), &all->at(0, y), 96 * sizeof(PF_PixelFloat)), 0) << "row " << y;
}

TEST(RayTrace, TheIterationLoadsNoSuites) {
    RenderScene s(64, 48);
    sceneA(s);
    s.info->loadSamplingSuites();
    const int before8 = s.host.suites.acquired("PF Sampling8 Suite", 1);
    const int beforeF = s.host.suites.acquired("PF SamplingFloat Suite", 1);
    auto img = s.render<PF_Pixel>();
    auto imgF = s.render<PF_PixelFloat>();
    EXPECT_EQ(s.host.suites.acquired("PF Sampling8 Suite", 1), before8);
    EXPECT_EQ(s.host.suites.acquired("PF SamplingFloat Suite", 1), beforeF);
}

TEST(RayTrace, DegenerateSurfacesDrawNothing) {
    struct Case {
        const char* what;
        float r;
        double h;
        bool alongAxis;
    };
    const Case cases[] = {
        {"height 0", 20, 0, false},
        {"radius 0", 0, 30, false},
        {"looking along the axis", 20, 30, true},  // A = 0 for every ray
    };
    for (const auto& c : cases) {
        RenderScene s(32, 32);
        if (c.alongAxis)
            s.place(rtest::translation(16, 16, 100), c.r, c.r, 0, c.h);  // axis along world z
        else
            s.place(RenderScene::defaultOrientation(16, 16, 0), c.r, c.r, 0, c.h);
        s.camera(rtest::translation(16, 16, -500), 200, false);
        auto img = s.render<PF_PixelFloat>();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const PF_PixelFloat p = img->at(x, y);
                ASSERT_TRUE(p.alpha == 0 && p.red == 0 && p.green == 0 && p.blue == 0)
                    << c.what << " at " << x << "," << y;
            }
    }
}

TEST(RayTrace, RepeatsWithFlipScrewAndTheirGapsAlongTheAxis) {
    RenderScene s(64, 96);
    // height 20 around y = 48: tile 0 covers rows 38..58, the tail side below
    s.place(RenderScene::defaultOrientation(32, 48, 0), 20, 20, 0, 20);
    s.camera(rtest::translation(32, 48, -500), 200, false);
    s.info->extension.tailCount = 1;
    s.info->extension.flip = true;
    s.info->extension.interval = 0.25;  // 5 rows of gap, then tile 1 flipped
    s.info->extension.screw = 0.25;     // and turned by a quarter
    auto img = s.render<PF_PixelFloat>();
    const int x = 32;
    const double u0 = 0.5 + std::asin((x + 5.0 / 6 - 32) / 20) / (2 * kPi);
    for (int y = 30; y < 96; ++y) {
        const double Y = y + 5.0 / 6 - 48;
        const double v = Y / 20 + 0.5;
        double uu = u0, vv = -1;
        if (v >= 0 && v < 1) {
            vv = v;  // tile 0
        } else if (v >= 1.25 && v < 2.25) {
            vv = 1 - (v - 1.25);  // tile 1, flipped
            uu = u0 + 0.25;
        }
        const PF_PixelFloat p = img->at(x, y);
        if (vv < 0) {
            EXPECT_EQ(p.alpha, 0) << y;
        } else {
            EXPECT_EQ(p.alpha, 1) << y;
            EXPECT_NEAR(p.red, uu, 1e-5) << y;
            EXPECT_NEAR(p.green, vv, 1e-5) << y;
        }
    }
}

TEST(RayTrace, TexturedSurfaceHalfTransparentFrontOverBack) {
    RenderScene s(64, 48);
    sceneA(s);
    Image<PF_PixelFloat> tex(32, 32);
    tex.fill(PF_PixelFloat{0.5f, 0.2f, 0.4f, 0.6f});
    s.info->texture = tex.asLayer();
    s.info->oneMinusSharpness = 0;  // point samples: no reads across the edges
    auto img = s.render<PF_PixelFloat>();
    // both faces show the texture: 0.5 over 0.5 gives 0.75, the colour stays
    // (the host's summed-area sampler loses a few units in the fifth digit)
    for (int x = 14; x <= 49; x += 5)
        expectPixel(img->at(x, 24), 0.75, 0.2, 0.4, 0.6, 1e-4, x, 24);
}

}  // namespace

namespace {

TEST(RayTrace, OpeningLeavesAGapAndThePivotLineStaysGreen) {
    // Opened by 1.5 about the pivot u = 0.5, which faces the camera at x = 31.9.
    const float cx = 31.9f, r = 20.45f, f = 1.5f;
    for (int side : {1, 2}) {
        RenderScene s(64, 48);
        s.info->openFactor = f;
        s.info->fixedPointU = 0.5;
        s.info->showPivot = true;
        s.place(RenderScene::defaultOrientation(cx, 24, 0), r, r, 0, kH);  // semi-axes become f * r
        s.camera(rtest::translation(32, 24, -500), 200, false);
        s.info->renderSide = side;
        auto img = s.render<PF_PixelFloat>();
        const double fr = f * r;
        for (int x = 0; x < 64; ++x) {
            const double X = x + 5.0 / 6 - cx;
            if (std::fabs(X) >= fr - 1) continue;  // interior columns only
            const PF_PixelFloat p = img->at(x, 24);
            double u;
            if (side == 1) {
                u = 0.5 + std::asin(X / fr) / (2 * kPi);
            } else {
                u = -std::asin(X / fr) / (2 * kPi);  // the inner wall at the back
                if (u < 0) u += 1;
            }
            u = (u - 0.5) * f + 0.5;
            u -= std::floor(u / f) * f;
            if (side == 1 && std::fabs(u - 0.5) < 0.001) {
                expectPixel(p, 1, 0, 1, 0, 0, x, 24);  // the pivot line
            } else if (u < 1) {
                expectPixel(p, 1, u, frontV(24 + 5.0 / 6), 0, 1e-4, x, 24);
            } else {
                expectPixel(p, 0, 0, 0, 0, 0, x, 24);  // the opening
            }
        }
        if (side == 1) {
            EXPECT_EQ(img->at(31, 24).green, 1.0f);
        } else {
            EXPECT_EQ(img->at(32, 24).alpha, 0.0f);
        }
    }
}

TEST(RenderDescription, LightBlocksAndTheListAreGivenBack) {
    RenderScene s(16, 16);
    s.cylinder(5, 10);
    const size_t before = s.host.handles.live();
    for (int i = 0; i < 3; ++i) ASSERT_NE(s.light(2, rtest::translation(0, 0, -10 * i)), nullptr);
    EXPECT_GT(s.host.handles.live(), before + 3);  // three blocks and the list
    auto img = s.render<PF_Pixel>();
    img.reset();
    s.info.reset();
    EXPECT_EQ(s.host.handles.live(), before);
    EXPECT_EQ(s.host.suites.outstanding(), 0);
}

TEST(RenderDescription, StartsWithEveryFieldDefined) {
    rtest::RenderScene s(8, 8);
    RenderInfo fresh(&s.in);
    EXPECT_EQ(fresh.shape.objectToWorld.getElem(0, 0), 0.0f);
    EXPECT_EQ(fresh.shape.objectToWorld.getElem(3, 3), 0.0f);
    EXPECT_EQ(fresh.output, nullptr);
    EXPECT_EQ(fresh.lights.size(), 0u);
    EXPECT_EQ(fresh.falloff, 1);
    EXPECT_EQ(fresh.falloffRadius, 1.0);
    EXPECT_EQ(fresh.falloffDistance, 1.0);
    EXPECT_EQ(fresh.reflection.layer_handle, nullptr);
    EXPECT_EQ(fresh.oneMinusSharpness, 1.0);
    EXPECT_EQ(fresh.extension.headCount, 0);
    EXPECT_FALSE(fresh.extension.flip);
    EXPECT_EQ(fresh.depth.mode, 1);
    EXPECT_EQ(fresh.depth.range, 1.0);
    EXPECT_EQ(fresh.depth.start, 0.0);
    EXPECT_EQ(fresh.focusDistance, 0.0);
    EXPECT_EQ(fresh.frontColour, nullptr);
    EXPECT_EQ(fresh.backDepth, nullptr);
    EXPECT_EQ(fresh.sampling8Suite(), nullptr);  // nothing loaded until asked
}

TEST(RenderDescription, WithoutABasicSuiteTheHolderThrows516) {
    PF_InData none{};
    try {
        RenderInfo info(&none);
        FAIL() << "no exception";
    } catch (int e) {
        EXPECT_EQ(e, 516);
    }
}

}  // namespace
