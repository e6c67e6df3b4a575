// Texture reads through the headless host's area sampling (a box of the
// given half-widths, pixel i covering [i - 0.5, i + 0.5), transparent
// outside): point samples, the u seam, the tiles with flip, interval and
// screw, neighbouring tiles, and the filter radii.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "TextureFixture.h"

using namespace shadingtest;

namespace {

template <class T>
class Texture : public TextureFixture<T> {};
TYPED_TEST_SUITE(Texture, PixelTypes);

TYPED_TEST(Texture, ZeroRadiiReadTheTexelAtTheCentre) {
    for (int j = 0; j < this->kH; ++j)
        for (int i = 0; i < this->kTw; ++i)
            this->expectNear(this->sample(double(i) / this->kTw, double(j) / this->kH, 0, 0), this->stored(i, j));
}

// Row 2; a box of half-width 2 texels in x.
TYPED_TEST(Texture, ClosedSurfaceWrapsAcrossTheSeam) {
    const double v = 2.0 / this->kH;
    // x = 7.992: the box [5.992, 9.992] over the wrapped texture
    const PF_PixelFloat late = this->boxOf({{{6, 2}, 0.508}, {{7, 2}, 1}, {{0, 2}, 1}, {{1, 2}, 1}, {{2, 2}, 0.492}}, 4);
    this->expectNear(this->sample(0.999, v, 2, 0), late, "before the seam");
    // x = 0.008: the box [-1.992, 2.008]
    const PF_PixelFloat early = this->boxOf({{{6, 2}, 0.492}, {{7, 2}, 1}, {{0, 2}, 1}, {{1, 2}, 1}, {{2, 2}, 0.508}}, 4);
    this->expectNear(this->sample(0.001, v, 2, 0), early, "after the seam");
}

TYPED_TEST(Texture, OpenedSurfaceFiltersTheEdgeAgainstTheOpening) {
    this->info->openFactor = 2;
    const double v = 2.0 / this->kH;
    this->expectNear(this->sample(0.999, v, 2, 0), this->boxOf({{{6, 2}, 0.508}, {{7, 2}, 1}}, 4));
    this->expectNear(this->sample(0.001, v, 2, 0), this->boxOf({{{0, 2}, 1}, {{1, 2}, 1}, {{2, 2}, 0.508}}, 4));
    // inside the opening, far from both edges: nothing
    this->expectNear(this->sample(1.5, v, 2, 0), PF_PixelFloat{0, 0, 0, 0});
}

struct TileCase {
    const char* name;
    int head, tail;
    bool flip;
    double interval, screw;
    double v;      // in texel rows of height 1/5
    int column, row;  // expected texel, row -1 for transparent
};

TYPED_TEST(Texture, TilesFlipIntervalAndScrew) {
    const TileCase cases[] = {
        {"tile 1", 0, 1, false, 0, 0, 5 + 1, 2, 1},
        {"tile 1 flipped starts at the last row", 0, 1, true, 0, 0, 5, 2, 4},
        {"tile 1 flipped", 0, 1, true, 0, 0, 5 + 1, 2, 3},
        {"tile 2 is not flipped", 0, 2, true, 0, 0, 10 + 1, 2, 1},
        {"beyond the repeats", 0, 1, false, 0, 0, 10 + 1, 2, -1},
        {"no tail repeats", 1, 0, false, 0, 0, 5 + 1, 2, -1},
        {"tile -1", 1, 0, false, 0, 0, -1, 2, 4},
        {"tile -1 flipped", 1, 0, true, 0, 0, -1, 2, 0},
        {"interval: the gap", 0, 1, false, 0.5, 0, 6, 2, -1},
        {"interval: tile 1", 0, 1, false, 0.5, 0, 7.5 + 1, 2, 1},
        {"screw a quarter turn", 0, 1, false, 0, 0.25, 5 + 1, 4, 1},
        {"screw wraps", 0, 1, false, 0, 0.875, 5 + 1, 1, 1},
    };
    for (const TileCase& c : cases) {
        auto& ext = this->info->extension;
        ext.headCount = c.head;
        ext.tailCount = c.tail;
        ext.flip = c.flip;
        ext.interval = c.interval;
        ext.screw = c.screw;
        const PF_PixelFloat got = this->sample(2.0 / this->kTw, c.v / this->kH, 0, 0);
        if (c.row < 0)
            this->expectNear(got, PF_PixelFloat{0, 0, 0, 0}, c.name);
        else
            this->expectNear(got, this->stored(c.column, c.row), c.name);
    }
}

// Interval 0.4 (period 1.4): tile 1 begins at y = 7 in sample coordinates,
// its row r covering [6.5 + r, 7.5 + r]; tile 0's last row covers [3.5, 4.5].
TYPED_TEST(Texture, FootprintReachesIntoTheNeighbouringTile) {
    auto& ext = this->info->extension;
    ext.tailCount = 1;
    ext.interval = 0.4;
    const double u = 2.0 / this->kTw;
    // in tile 0's gap at y = 6, box [3.5, 8.5]: tile 0 row 4, tile 1 rows 0 and 1
    this->expectNear(this->sample(u, 6.0 / this->kH, 0, 2.5),
                     this->boxOf({{{2, 4}, 1}, {{2, 0}, 1}, {{2, 1}, 1}}, 5), "next tile");
    // in tile 1 at y = 7.2, box [3.7, 10.7]: 0.8 of tile 0's row 4, tile 1 rows 0..3 and 0.2 of row 4
    this->expectNear(this->sample(u, 7.2 / this->kH, 0, 3.5),
                     this->boxOf({{{2, 4}, 0.8}, {{2, 0}, 1}, {{2, 1}, 1}, {{2, 2}, 1}, {{2, 3}, 1}, {{2, 4}, 0.2}}, 7),
                     "previous tile");
    // at y = 7.5, box [4.5, 10.5]: it begins where tile 0 ends
    this->expectNear(this->sample(u, 7.5 / this->kH, 0, 3),
                     this->boxOf({{{2, 0}, 1}, {{2, 1}, 1}, {{2, 2}, 1}, {{2, 3}, 1}}, 6), "tile 0 just out of reach");
    // beyond the last repeat: only what reaches back into it
    this->expectNear(this->sample(u, 14.0 / this->kH, 0, 4),
                     this->boxOf({{{2, 3}, 0.5}, {{2, 4}, 1}}, 8), "after the last tile");  // box [10, 18]
}

TYPED_TEST(Texture, NothingToReadIsTransparentWithoutSampling) {
    const size_t before = this->samplerCalls();
    // far outside the texture: an opened surface, and a hit far along the axis
    this->info->openFactor = 10000;
    this->expectNear(this->sample(5000.0, 0.5, 2, 2), PF_PixelFloat{0, 0, 0, 0}, "u far in the opening");
    this->info->openFactor = 1;
    this->expectNear(this->sample(0.5, 1e12, 2, 2), PF_PixelFloat{0, 0, 0, 0}, "far tile");
    this->expectNear(this->sample(0.5, std::nan(""), 2, 2), PF_PixelFloat{0, 0, 0, 0}, "NaN v");
    // a layer without pixels
    PF_LayerDef empty = this->info->texture;
    empty.width = 0;
    PF_PixelFloat out{-1, -1, -1, -1};
    TopologycalSampling<TypeParam>(*this->info, Vector3(0, 0, 0), 0.5, 0.5, 0, 0, &empty, out);
    this->expectNear(out, PF_PixelFloat{0, 0, 0, 0}, "no pixels");
    EXPECT_EQ(this->samplerCalls(), before);
}

// Through the shading: with Sharpness 100 % the front hit (u 0.25, v 0.6)
// reads texel (2, 3), lit by emission alone.
TYPED_TEST(Texture, ShadingReadsTheTexelUnderTheHit) {
    this->info->oneMinusSharpness = 0;
    this->info->emit = 0.5f;
    PF_PixelFloat out;
    Ray_GetColor<TypeParam>(frontRay(20), kFrontT, *this->info, out);
    const PF_PixelFloat t = this->stored(2, 3);
    this->expectNear(out, PF_PixelFloat{t.alpha, 0.5f * t.red, 0.5f * t.green, 0.5f * t.blue});
}

// A head-on light would add a white highlight to any lit texel.
TYPED_TEST(Texture, TransparentTexelIsNotLit) {
    this->info->oneMinusSharpness = 0;
    this->info->emit = 1;
    this->info->specular = 1;
    this->addLight(0, Vector3(0, -1000, 0), Vector3(0, 1, 0));
    PF_PixelFloat out;
    Ray_GetColor<TypeParam>(frontRay(20), kFrontT, *this->info, out);
    EXPECT_NEAR(out.blue, 0.5f + 1.0f, DepthOf<TypeParam>::tol) << "lit when opaque";
    this->texWorld->set(2, 3, PF_PixelFloat{0, 0.5f, 0.25f, 1});
    Ray_GetColor<TypeParam>(frontRay(20), kFrontT, *this->info, out);
    this->expectNear(out, PF_PixelFloat{0, 0, 0, 0});
}

TYPED_TEST(Texture, PivotLineStaysOnTheBaseTileWithATexture) {
    this->info->oneMinusSharpness = 0;
    this->info->showPivot = true;
    this->info->fixedPointU = 0.25;
    this->info->extension.tailCount = 1;
    PF_PixelFloat out;
    Ray_GetColor<TypeParam>(frontRay(20), kFrontT, *this->info, out);
    this->expectNear(out, PF_PixelFloat{1, 0, 1, 0}, "base tile");
    Ray_GetColor<TypeParam>(frontRay(150), kFrontT, *this->info, out);  // tile 1, v' = 0.25: row 1.25
    EXPECT_NEAR(out.blue, 0.5f, DepthOf<TypeParam>::tol) << "texture, not the line";
}

struct ObstTexelCase {
    PF_PixelFloat texel;
    float transmission;
    Vector4 expected;
};

// The shadow ray from the front wall meets the far wall at u 0.75, v 0.6:
// texel (6, 3).
TYPED_TEST(Texture, ObstructionByATexel) {
    const ObstTexelCase cases[] = {
        {{0, 0.3f, 0.3f, 0.3f}, 0.0f, Vector4(1, 1, 1, 1)},      // transparent: passes
        {{1, 0.3f, 0.6f, 0.9f}, 0.0f, Vector4(0, 0, 0, 0)},      // opaque: blocks
        {{1, 1, 1, 1}, 1.0f, Vector4(1, 1, 1, 1)},               // white, full transmission
        {{1, 1, 0.5f, 0.25f}, 0.5f, Vector4(0.5f, 0.5f, 0.25f, 0.125f)},
        {{0.5f, 1, 0, 0}, 0.0f, Vector4(0.5f, 0.5f, 0.5f, 0.5f)},  // half the light passes
    };
    for (const auto& c : cases) {
        this->texWorld->set(6, 3, c.texel);
        this->info->transmission = c.transmission;
        const Vector4 f = GetObstColor<TypeParam>(*this->info, Ray{Vector3(0, 1, 0), Vector3(0, -100, 20)}, nullptr);
        const float tol = DepthOf<TypeParam>::tol;
        EXPECT_NEAR(f.getX(), c.expected.getX(), tol);
        EXPECT_NEAR(f.getY(), c.expected.getY(), tol);
        EXPECT_NEAR(f.getZ(), c.expected.getZ(), tol);
        EXPECT_NEAR(f.getW(), c.expected.getW(), tol);
    }
}

// ---- radii --------------------------------------------------------------------

// The hit is always (0, -100, 20) on the front wall; t only sets the pixel
// size at the hit.
class Radius : public TextureFixture<PF_Pixel> {
protected:
    void radii(const Vector3& d, double t, double& ru, double& rv) {
        const Vector3 p(0, -100, 20);
        const Vector3 q = mulPerElem(p, info->shape.invAxes);
        const Vector3 g(0, -1, 0);
        getSampRadius(*info, Ray{d, p - d * static_cast<float>(t)}, t, q, g, ru, rv);
    }
};

// 8 texels around 2π·100 pixels, 5 rows along 200 pixels.
TEST_F(Radius, HeadOnAtTheZoomDistanceIsTexelsPerScreenPixel) {
    double ru = 0, rv = 0;
    info->oneMinusSharpness = 0.5;
    radii(Vector3(0, 1, 0), 1000.0, ru, rv);  // t = zoom
    EXPECT_NEAR(ru, 8 / (2 * M_PI * 100) * 0.5, 1e-9);
    EXPECT_NEAR(rv, 5 / 200.0 / 0.9999 * 0.5, 1e-9);  // the cosine is held below 0.9999
}

TEST_F(Radius, GrowsWithDistanceAndAlongTheGrazingDirection) {
    double ru1 = 0, rv1 = 0, ru2 = 0, rv2 = 0;
    radii(Vector3(0, 1, 0), 1000.0, ru1, rv1);
    radii(Vector3(0, 1, 0), 2000.0, ru2, rv2);
    EXPECT_NEAR(ru2 / ru1, 2.0, 1e-6);
    EXPECT_NEAR(rv2 / rv1, 2.0, 1e-6);
    // 45 degrees across u: stretched by 1/cos along u only
    const float s = 0.70710678f;
    radii(Vector3(s, s, 0), 1000.0, ru2, rv2);
    EXPECT_NEAR(ru2, 8 / (2 * M_PI * 100) * std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(rv2, 5 / 200.0, 1e-5);
    // 45 degrees along the axis: stretched along v only
    radii(Vector3(0, s, s), 1000.0, ru2, rv2);
    EXPECT_NEAR(ru2, 8 / (2 * M_PI * 100), 1e-5);
    EXPECT_NEAR(rv2, 5 / 200.0 * std::sqrt(2.0), 1e-5);
}

TEST_F(Radius, OrthographicIgnoresDistanceAndCapsAt128) {
    double ru = 0, rv = 0;
    info->perspective = false;
    radii(Vector3(0, 1, 0), 100000.0, ru, rv);
    EXPECT_NEAR(ru, 8 / (2 * M_PI * 100), 1e-9);
    info->perspective = true;
    radii(Vector3(0, 1, 0), 1e9, ru, rv);
    EXPECT_EQ(ru, 128.0);
    EXPECT_EQ(rv, 128.0);
    info->oneMinusSharpness = 0;
    radii(Vector3(0, 1, 0), 1000.0, ru, rv);
    EXPECT_EQ(ru, 0.0);
    EXPECT_EQ(rv, 0.0);
}

TEST(FixedPoint, RoundsHalfAwayFromZeroAndSaturates) {
    EXPECT_EQ(Fix(1.5), 98304);
    EXPECT_EQ(Fix(0.5 / 65536), 1);
    EXPECT_EQ(Fix(-0.5 / 65536), -1);
    EXPECT_EQ(Fix(-2.0), -131072);
    EXPECT_EQ(Fix(1e9), INT32_MAX);
    EXPECT_EQ(Fix(-1e9), INT32_MIN);
    EXPECT_EQ(Fix(std::nan("")), 0);
    EXPECT_EQ(FixRadius(0.0), 1);
    EXPECT_EQ(FixRadius(std::nan("")), 1);
    EXPECT_EQ(FixRadius(1e30), 0x800000);
    EXPECT_EQ(FixRadius(200.0), 0x800000);
    EXPECT_EQ(FixRadius(2.0), 131072);
}

// Half away from zero, the ends saturated, NaN 0: the values at and next to
// the halves and the ends, both signs, and random positions.
TEST(FixedPoint, EqualsTheRoundingFormulaEverywhere) {
    auto formula = [](double r) -> PF_Fixed {
        double s = r * 65536.0;
        if (!(s == s)) return 0;
        s += (r < 0) ? -0.5 : 0.5;
        if (s >= 2147483647.0) return INT32_MAX;
        if (s <= -2147483648.0) return INT32_MIN;
        return static_cast<PF_Fixed>(s);
    };
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {0.0, -0.0, inf, -inf, std::nan(""), 1e300, -1e300, std::numeric_limits<double>::denorm_min()};
    for (double k : {0.0, 1.0, 2.0, 12345.0, 32767.0, 32768.0, 2147483646.0, 2147483647.0, 2147483648.0})
        for (double f : {k, k + 0.5, k - 0.5})
            for (double sign : {1.0, -1.0}) {
                const double r = sign * f / 65536.0;
                v.insert(v.end(), {r, std::nextafter(r, 0.0), std::nextafter(r, sign * inf)});
            }
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-40000.0, 40000.0);
    for (int i = 0; i < 10000; ++i) v.push_back(u(rng));
    for (double r : v) ASSERT_EQ(Fix(r), formula(r)) << r;
}

}  // namespace
