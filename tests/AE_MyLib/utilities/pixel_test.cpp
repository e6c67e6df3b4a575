// Pixel conversions, mixing and the point samplers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "PixelUtil.h"

namespace {

// Argument order follows PF_PixelFloat: alpha, red, green, blue.
PF_PixelFloat pf(float a, float r, float g, float b) { return {a, r, g, b}; }

// 8-bit channels are divided by 255, so 128 becomes 128/255 ≈ 0.50196 and 1 becomes 1/255.
TEST(PixelConvert, EightBitToFloat) {
    PF_Pixel p{255, 128, 0, 1};
    PF_PixelFloat f = Pixel8ToF(&p);
    EXPECT_EQ(f.alpha, 1.0f);
    EXPECT_EQ(f.red, 128.0f / 255.0f);
    EXPECT_NEAR(f.red, 0.50196081, 1e-7);
    EXPECT_EQ(f.green, 0.0f);
    EXPECT_EQ(f.blue, 1.0f / 255.0f);
}

TEST(PixelConvert, WritingBackClampsAndTruncates) {
    struct Case {
        float in;
        int to8;
        int to16;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    for (Case c : {Case{0.999f, 254, 32735}, Case{0.5f, 127, 16384}, Case{-0.2f, 0, 0}, Case{1.7f, 255, 32768},
                   Case{1.0f, 255, 32768}, Case{1.5f, 255, 32768}, Case{nan, 0, 0}}) {
        PF_PixelFloat f = pf(c.in, c.in, c.in, c.in);
        PF_Pixel p8 = PixelFTo8(&f);
        PF_Pixel16 p16 = PixelFTo16(&f);
        EXPECT_EQ(p8.alpha, c.to8) << c.in;
        EXPECT_EQ(p8.blue, c.to8) << c.in;
        EXPECT_EQ(p16.red, c.to16) << c.in;
        EXPECT_EQ(p16.green, c.to16) << c.in;
    }
}

// Every 8-bit value and every 16-bit value from 0 to 32768 must come back exactly after a trip
// through float, so truncation may not drop a value to the step below.
TEST(PixelConvert, EveryValueSurvivesTheRoundTrip) {
    for (int v = 0; v <= 255; ++v) {
        PF_Pixel p{A_u_char(v), A_u_char(255 - v), A_u_char(v), A_u_char(v)};
        PF_PixelFloat f = toPixelF<PF_Pixel>(&p);
        PF_Pixel q = fromPixelF<PF_Pixel>(&f);
        ASSERT_EQ(q.alpha, p.alpha);
        ASSERT_EQ(q.red, p.red);
    }
    for (int v = 0; v <= 32768; ++v) {
        PF_Pixel16 p{A_u_short(v), A_u_short(32768 - v), A_u_short(v), A_u_short(v)};
        PF_PixelFloat f = toPixelF<PF_Pixel16>(&p);
        PF_Pixel16 q = fromPixelF<PF_Pixel16>(&f);
        ASSERT_EQ(q.alpha, p.alpha);
        ASSERT_EQ(q.red, p.red);
    }
    PF_PixelFloat big = pf(2.0f, -1.0f, 0.5f, 7.0f);  // float pixels are never clamped
    PF_PixelFloat same = fromPixelF<PF_PixelFloat>(&big);
    EXPECT_EQ(same.alpha, 2.0f);
    EXPECT_EQ(toPixelF<PF_PixelFloat>(&big).red, -1.0f);
}

// With bounds (0, 1) the pixel comes back unchanged. With (1, 0) each channel is clamped into
// 0..1: alpha -0.5 → 0, red 1.5 → 1, and green 0.25 stays.
TEST(PixelConvert, ClipWithInvertedBoundsKeepsThePixel) {
    PF_PixelFloat p = pf(-0.5f, 1.5f, 0.25f, 3.0f);
    PF_PixelFloat q = ClipPixelF(&p, 0.0, 1.0);
    EXPECT_EQ(q.alpha, -0.5f);
    EXPECT_EQ(q.blue, 3.0f);
    PF_PixelFloat c = ClipPixelF(&p, 1.0, 0.0);
    EXPECT_EQ(c.alpha, 0.0f);
    EXPECT_EQ(c.red, 1.0f);
    EXPECT_EQ(c.green, 0.25f);
}

// ! gives 1 minus each channel, alpha included, so blue 2 becomes -1. Products, sums and
// differences work channel by channel: red 0.25 * 2 = 0.5, alpha 1 + 0.5 = 1.5, blue 2 - 0.5 =
// 1.5.
TEST(PixelArithmetic, OperatorsWorkOnAllFourChannels) {
    PF_PixelFloat p = pf(1.0f, 0.25f, 0.0f, 2.0f);
    PF_PixelFloat n = !p;
    EXPECT_EQ(n.alpha, 0.0f);
    EXPECT_EQ(n.red, 0.75f);
    EXPECT_EQ(n.green, 1.0f);
    EXPECT_EQ(n.blue, -1.0f);
    PF_PixelFloat s = 0.5 * p;
    EXPECT_EQ(s.alpha, 0.5f);
    EXPECT_EQ(s.blue, 1.0f);
    PF_PixelFloat q = pf(0.5f, 2.0f, 1.0f, 0.5f);
    EXPECT_EQ((p * q).red, 0.5f);
    EXPECT_EQ((p + q).alpha, 1.5f);
    EXPECT_EQ((p - q).blue, 1.5f);
    // double product rounded once to float
    PF_PixelFloat t = pf(0.1f, 0, 0, 0);
    // The scalar product is computed in double and rounded to float once.
    EXPECT_EQ((1.0 / 3.0 * t).alpha, static_cast<float>(static_cast<double>(0.1f) * (1.0 / 3.0)));
}

// When both pixels have alpha 0, the upper pixel comes back unchanged in modes 1 to 4 and in mode
// 9.
TEST(PixelMix, TransparentOverTransparentKeepsTheUpperPixel) {
    PF_PixelFloat a = pf(0, 0.2f, 0.4f, 0.6f), b = pf(0, 0.9f, 0.9f, 0.9f);
    for (int mode : {1, 2, 3, 4, 9}) {
        PF_PixelFloat r = PixelMixF(&a, &b, mode);
        EXPECT_EQ(r.alpha, 0);
        EXPECT_EQ(r.red, 0.2f);
        EXPECT_EQ(r.blue, 0.6f);
    }
}

TEST(PixelMix, ModesOnKnownPixels) {
    PF_PixelFloat a = pf(1, 0.8f, 0.5f, 0.3f), b = pf(1, 0.5f, 0.7f, 0.1f);
    PF_PixelFloat n = PixelMixF(&a, &b, 1);
    EXPECT_EQ(n.alpha, 1);
    EXPECT_NEAR(n.red, 0.8f, 1e-6);
    PF_PixelFloat add = PixelMixF(&a, &b, 2);
    EXPECT_NEAR(add.red, 1.0f, 1e-6);
    EXPECT_NEAR(add.green, 1.0f, 1e-6);
    EXPECT_NEAR(add.blue, 0.4f, 1e-6);
    PF_PixelFloat scr = PixelMixF(&a, &b, 3);
    EXPECT_NEAR(scr.red, 1 - 0.2f * 0.5f, 1e-6);
    PF_PixelFloat mul = PixelMixF(&a, &b, 4);
    EXPECT_NEAR(mul.green, 0.35f, 1e-6);
    // an unknown mode blends as normal
    PF_PixelFloat other = PixelMixF(&a, &b, 7);
    EXPECT_EQ(other.red, n.red);
    // half-transparent upper over opaque lower, normal: colour is the average
    PF_PixelFloat h = pf(0.5f, 1, 0, 0), o = pf(1, 0, 0, 1);
    PF_PixelFloat m = PixelMixF(&h, &o, 1);
    EXPECT_EQ(m.alpha, 1.0f);
    EXPECT_NEAR(m.red, 0.5f, 1e-7);
    EXPECT_NEAR(m.blue, 0.5f, 1e-7);
}

// An upper alpha of 0 yields the lower pixel in modes 1 to 4, and the 8- and 16-bit wrappers
// behave the same way.
TEST(PixelMix, InvisibleUpperShowsTheLowerPixelInEveryMode) {
    PF_PixelFloat a = pf(0, 0.9f, 0.1f, 0.3f), b = pf(1, 0.25f, 0.5f, 0.75f);
    for (int mode : {1, 2, 3, 4}) {
        PF_PixelFloat r = PixelMixF(&a, &b, mode);
        EXPECT_EQ(r.alpha, 1.0f) << mode;
        EXPECT_EQ(r.red, 0.25f) << mode;
        EXPECT_EQ(r.blue, 0.75f) << mode;
    }
    PF_Pixel a8{0, 200, 10, 30}, b8{255, 64, 128, 192};
    PF_Pixel r8 = PixelMix8(&a8, &b8, 3);
    EXPECT_EQ(r8.alpha, 255);
    EXPECT_EQ(r8.green, 128);
    PF_Pixel16 a16{0, 1, 2, 3}, b16{32768, 100, 16384, 32768};
    PF_Pixel16 r16 = PixelMix16(&a16, &b16, 4);
    EXPECT_EQ(r16.alpha, 32768);
    EXPECT_EQ(r16.green, 16384);
}

// A small world in any depth with padded rows (rowbytes > width * pixel size).
template <class T>
struct World {
    std::vector<T> store;
    PF_LayerDef def{};
    // Each row is w + pad pixels long. For an upside-down world, data points at the last stored
    // row and rowbytes is negative, so row j lies j rows before it in memory.
    World(int w, int h, int pad = 3, bool upsideDown = false) {
        int const stride = w + pad;
        store.assign(static_cast<size_t>(stride) * h, T{});
        def.width = w;
        def.height = h;
        def.rowbytes = stride * static_cast<int>(sizeof(T));
        def.data = store.data();
        if (upsideDown) {
            def.data = store.data() + static_cast<size_t>(stride) * (h - 1);
            def.rowbytes = -def.rowbytes;
        }
    }
    T& at(int i, int j) {
        // rowbytes divided by the pixel size is the signed row stride in pixels, negative when the
        // world is upside down.
        return static_cast<T*>(def.data)[static_cast<std::ptrdiff_t>(j) * (def.rowbytes / int(sizeof(T))) + i];
    }
};

// 8-bit channels are scaled by 255 and 16-bit channels by 32768, both truncated; float channels
// are kept as given.
template <class T>
T make(double a, double r, double g, double b);
template <>
PF_Pixel make<PF_Pixel>(double a, double r, double g, double b) {
    return {A_u_char(a * 255), A_u_char(r * 255), A_u_char(g * 255), A_u_char(b * 255)};
}
template <>
PF_Pixel16 make<PF_Pixel16>(double a, double r, double g, double b) {
    return {A_u_short(a * 32768), A_u_short(r * 32768), A_u_short(g * 32768), A_u_short(b * 32768)};
}
template <>
PF_PixelFloat make<PF_PixelFloat>(double a, double r, double g, double b) {
    return {float(a), float(r), float(g), float(b)};
}

template <class T>
bool same(T const& a, T const& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

template <class T>
class Samplers : public ::testing::Test {};
using Depths = ::testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;
// Every Samplers test runs once each for 8-bit, 16-bit and float pixels.
TYPED_TEST_SUITE(Samplers, Depths);

// 4x4 world: pixel (i, j) has red i/4, green j/4, blue (i+j)/8, alpha 1.
template <class T>
World<T> fixture(bool upsideDown = false) {
    World<T> w(4, 4, 3, upsideDown);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) w.at(i, j) = make<T>(1.0, i / 4.0, j / 4.0, (i + j) / 8.0);
    return w;
}

// At integer coordinates Bilinear returns the stored pixel exactly. NearestNeighbor truncates, so
// i + 0.7 and j + 0.2 land on (i, j). Running the same checks upside down shows negative rowbytes
// are followed.
TYPED_TEST(Samplers, IntegerCoordinatesGiveTheExactPixel) {
    for (bool flip : {false, true}) {
        auto w = fixture<TypeParam>(flip);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                TypeParam b{}, n{};
                EXPECT_EQ(Bilinear<TypeParam>(&w.def, i, j, &b), 0);
                EXPECT_EQ(NearestNeighbor<TypeParam>(&w.def, i + 0.7, j + 0.2, &n), 0);
                EXPECT_TRUE(same(b, w.at(i, j))) << i << "," << j << " flip " << flip;
                EXPECT_TRUE(same(n, w.at(i, j))) << i << "," << j << " flip " << flip;
            }
    }
}

// x 1.5 lies between red 1/4 and 2/4, giving 1.5/4, and y 2.25 gives green 2.25/4. The tolerance
// of 1/255 allows for 8-bit truncation.
TYPED_TEST(Samplers, InteriorInterpolates) {
    auto w = fixture<TypeParam>();
    TypeParam out{};
    Bilinear<TypeParam>(&w.def, 1.5, 2.25, &out);
    PF_PixelFloat f = toPixelF<TypeParam>(&out);
    EXPECT_NEAR(f.red, 1.5 / 4, 1.0 / 255);
    EXPECT_NEAR(f.green, 2.25 / 4, 1.0 / 255);
    EXPECT_NEAR(f.alpha, 1.0, 1.0 / 255);
}

TYPED_TEST(Samplers, EdgesFadeThroughAlpha) {
    auto w = fixture<TypeParam>();
    for (int y = 0; y < 4; ++y) {
        TypeParam half{}, gone{}, out{};
        Bilinear<TypeParam>(&w.def, -0.5, y, &half);
        TypeParam want = w.at(0, y);
        PF_PixelFloat wf = toPixelF<TypeParam>(&want);
        wf.alpha *= 0.5f;
        EXPECT_TRUE(same(half, fromPixelF<TypeParam>(&wf))) << y;
        Bilinear<TypeParam>(&w.def, -1.0, y, &gone);
        EXPECT_EQ(toPixelF<TypeParam>(&gone).alpha, 0.0f);
        EXPECT_EQ(gone.red, want.red);
        EXPECT_EQ(gone.green, want.green);
        Bilinear<TypeParam>(&w.def, -1.5, y, &out);
        EXPECT_TRUE(same(out, TypeParam{}));
    }
    TypeParam corner{};
    Bilinear<TypeParam>(&w.def, 4 - 0.25, 4 - 0.25, &corner);
    TypeParam last = w.at(3, 3);
    PF_PixelFloat lf = toPixelF<TypeParam>(&last);
    lf.alpha *= 0.0625f;
    EXPECT_TRUE(same(corner, fromPixelF<TypeParam>(&lf)));
    // right and bottom edges, one pixel past the last centre is outside
    TypeParam right{}, below{};
    Bilinear<TypeParam>(&w.def, 3.75, 1.0, &right);
    EXPECT_NEAR(toPixelF<TypeParam>(&right).alpha, 0.25, 1.0 / 255);
    Bilinear<TypeParam>(&w.def, 2.0, 4.0, &below);
    EXPECT_TRUE(same(below, TypeParam{}));
    // top-left corner
    TypeParam tl{};
    Bilinear<TypeParam>(&w.def, -0.5, -0.5, &tl);
    EXPECT_NEAR(toPixelF<TypeParam>(&tl).alpha, 0.25, 1.0 / 255);
}

// 255 * 0.5 = 127.5, truncated to 127.
TEST(Samplers8, EdgeAlphaTruncates) {
    auto w = fixture<PF_Pixel>();
    PF_Pixel out{};
    Bilinear<PF_Pixel>(&w.def, -0.5, 1, &out);
    EXPECT_EQ(out.alpha, 127);
}

TYPED_TEST(Samplers, NarrowWorlds) {
    World<TypeParam> one(1, 3);
    for (int j = 0; j < 3; ++j) one.at(0, j) = make<TypeParam>(1.0, 0.5, j / 4.0, 0.0);
    TypeParam out{};
    Bilinear<TypeParam>(&one.def, 0.0, 1.0, &out);  // no interior: the edge column
    EXPECT_TRUE(same(out, one.at(0, 1)));
    Bilinear<TypeParam>(&one.def, 0.5, 1.0, &out);
    EXPECT_NEAR(toPixelF<TypeParam>(&out).alpha, 0.5, 1.0 / 255);
    World<TypeParam> dot(1, 1);
    dot.at(0, 0) = make<TypeParam>(1.0, 0.25, 0.5, 0.75);
    Bilinear<TypeParam>(&dot.def, 0.0, 0.0, &out);
    EXPECT_TRUE(same(out, dot.at(0, 0)));
    Bilinear<TypeParam>(&dot.def, 0.5, -0.5, &out);
    EXPECT_NEAR(toPixelF<TypeParam>(&out).alpha, 0.25, 1.0 / 255);
    Bilinear<TypeParam>(&dot.def, 1.0, 0.0, &out);
    EXPECT_TRUE(same(out, TypeParam{}));
}

// x 3.999 still truncates to column 3. For x 4, -0.001 and NaN the preset pixel is overwritten
// with zero.
TYPED_TEST(Samplers, NearestNeighborBounds) {
    auto w = fixture<TypeParam>();
    TypeParam out{};
    NearestNeighbor<TypeParam>(&w.def, 4 - 0.001, 0, &out);
    EXPECT_TRUE(same(out, w.at(3, 0)));
    for (double x : {4.0, -0.001, std::nan("")}) {
        out = w.at(1, 1);
        NearestNeighbor<TypeParam>(&w.def, x, 0, &out);
        EXPECT_TRUE(same(out, TypeParam{})) << x;
    }
}

// For NaN, for infinities and for coordinates too large for the sampling, Bilinear still returns 0
// and writes a zero pixel over the preset one.
TYPED_TEST(Samplers, BadCoordinatesAndEmptyWorldsGiveZero) {
    auto w = fixture<TypeParam>();
    double const inf = std::numeric_limits<double>::infinity();
    double const bad[][2] = {{std::nan(""), 1}, {1, std::nan("")}, {inf, 1}, {-inf, 1}, {1, inf},
                             {3e9, 1},         {-3e9, 1},         {1, 1e300}, {-1e300, -1e300}};
    for (auto const& c : bad) {
        TypeParam out = w.at(1, 1);
        EXPECT_EQ(Bilinear<TypeParam>(&w.def, c[0], c[1], &out), 0);
        EXPECT_TRUE(same(out, TypeParam{})) << c[0] << "," << c[1];
    }
    // zero width with rows: formerly read column 0 of a world without columns
    PF_LayerDef empty = w.def;
    empty.width = 0;
    PF_LayerDef noData = w.def;
    noData.data = nullptr;
    PF_LayerDef negative = w.def;
    negative.height = -2;
    // A world with zero width, no data or a negative height gives a zero pixel from both samplers.
    for (PF_LayerDef* d : {&empty, &noData, &negative}) {
        TypeParam out = w.at(1, 1);
        Bilinear<TypeParam>(d, -0.5, 0.5, &out);
        EXPECT_TRUE(same(out, TypeParam{}));
        out = w.at(1, 1);
        NearestNeighbor<TypeParam>(d, 0.0, 0.0, &out);
        EXPECT_TRUE(same(out, TypeParam{}));
    }
}

}  // namespace
