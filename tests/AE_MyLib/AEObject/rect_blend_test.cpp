// FixedRect and the alpha-weighted mixes: pure functions, exact values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AEO_Pixel.h"
#include "AEO_Rect.h"

namespace {

using AEO::FixedRect;
using AEO::Pixel::f32;
using AEO::Pixel::Blend::AlphaWeightMix;

// The largest pixel count a 16.16 fixed value can hold is INT32_MAX / 65536, about 32767.99998, so
// it must convert to exactly 0x7FFFFFFF.
constexpr double kFixMaxPx = 2147483647.0 / 65536.0;

// Builds a rectangle from pixel coordinates in left, top, right, bottom order.
FixedRect px(double l, double t, double r, double b) { return FixedRect(l, t, r, b); }

// Converts the expected pixel edges with the same Float2Fix, so rounding cannot make equal
// rectangles differ.
void expectRect(const FixedRect& r, double l, double t, double rr, double b) {
    EXPECT_EQ(r.left, FixedRect::Float2Fix(l));
    EXPECT_EQ(r.top, FixedRect::Float2Fix(t));
    EXPECT_EQ(r.right, FixedRect::Float2Fix(rr));
    EXPECT_EQ(r.bottom, FixedRect::Float2Fix(b));
}

// Worked values: 1.5 * 65536 = 98304, and 0.00001 * 65536 is about 0.66, which rounds to 1. -32768
// * 65536 is exactly INT32_MIN. 1e9 and infinity saturate to INT32_MAX, and NaN gives 0.
TEST(FixedRectTest, Float2FixRoundsHalfAwayFromZeroAndSaturates) {
    struct Case {
        double in;
        PF_Fixed out;
    } cases[] = {
        {1.5, 98304},         {-1.5, -98304},   {0.5, 32768},         {0.00001, 1},
        {-0.00001, -1},       {kFixMaxPx, 0x7FFFFFFF}, {-32768.0, INT32_MIN}, {1e9, INT32_MAX},
        {-1e9, INT32_MIN},    {std::numeric_limits<double>::infinity(), INT32_MAX},
        {std::nan(""), 0},
    };
    // The input is streamed into the failure message so a failing case can be identified.
    for (const Case& c : cases) EXPECT_EQ(FixedRect::Float2Fix(c.in), c.out) << c.in;
}

TEST(FixedRectTest, SlideMovesBothEdgesOfEachAxis) {
    // Sliding by (0.5, -2) moves left 1 to 1.5 and right 3 to 3.5, and moves top 2 to 0 and bottom
    // 4 to 2.
    FixedRect r = px(1, 2, 3, 4).slide(0.5, -2);
    expectRect(r, 1.5, 0, 3.5, 2);
    // 32767 + 1000 = 33767 pixels is beyond about 32768, so the right edge saturates instead of
    // wrapping.
    FixedRect big = px(32000, 0, 32767, 1).slide(1000, 0);  // past the fixed range: saturates
    EXPECT_EQ(big.right, INT32_MAX);
}

TEST(FixedRectTest, SplitCutsOnlyStrictlyInside) {
    FixedRect out[2];
    const FixedRect r = px(0, 0, 10, 10);
    // A cut at 10 lies on the right edge, not strictly inside, so it fails. The first slot then
    // receives the whole rectangle. With true the cut is at an x value, giving left and right
    // pieces; with false it is at a y value, giving top and bottom pieces.
    EXPECT_FALSE(r.split(FixedRect::Float2Fix(10), out, true));
    expectRect(out[0], 0, 0, 10, 10);
    ASSERT_TRUE(r.split(FixedRect::Float2Fix(4), out, true));
    expectRect(out[0], 0, 0, 4, 10);
    expectRect(out[1], 4, 0, 10, 10);
    ASSERT_TRUE(r.split(FixedRect::Float2Fix(3), out, false));
    expectRect(out[0], 0, 0, 10, 3);
    expectRect(out[1], 0, 3, 10, 10);
    // With a null output the call only reports whether the cut would succeed.
    EXPECT_TRUE(r.split(FixedRect::Float2Fix(3), nullptr, false));  // only answers
    FixedRect untouched[2];
    untouched[0].left = 77;
    // A rectangle of zero width never splits, and its output slots keep their old contents, as the
    // 77 shows.
    EXPECT_FALSE(px(5, 5, 5, 9).split(FixedRect::Float2Fix(5), untouched, true));  // empty
    EXPECT_EQ(untouched[0].left, 77);
}

TEST(FixedRectTest, RectToSplitExtGivesPiecesRelativeToTheRegion) {
    const FixedRect R = px(0, 0, 10, 10);
    FixedRect out[4];
    // Pieces come back in the region's coordinates. Here the rectangle crosses the region's left
    // edge at 0, giving two pieces.
    ASSERT_EQ(R.rectToSplitExt(px(-2, 3, 4, 5), out), 2);
    expectRect(out[0], -2, 3, 0, 5);
    expectRect(out[1], 0, 3, 4, 5);

    // Crossing both the left and top edges gives four pieces. The left column comes first, top
    // then bottom, followed by the right column in the same order.
    ASSERT_EQ(R.rectToSplitExt(px(-2, -2, 4, 4), out), 4);
    expectRect(out[0], -2, -2, 0, 0);
    expectRect(out[1], -2, 0, 0, 4);
    expectRect(out[2], 0, -2, 4, 0);
    expectRect(out[3], 0, 0, 4, 4);

    // A rectangle wholly inside the region comes back as one unchanged piece.
    ASSERT_EQ(R.rectToSplitExt(px(2, 2, 4, 4), out), 1);
    expectRect(out[0], 2, 2, 4, 4);

    // wider than the region: cut at the left edge only
    ASSERT_EQ(R.rectToSplitExt(px(-3, 2, 14, 4), out), 2);
    expectRect(out[0], -3, 2, 0, 4);
    expectRect(out[1], 0, 2, 14, 4);

    // relative to a region not at the origin
    const FixedRect R2 = px(0.5, 0.5, 3.5, 3.5);
    // Relative to R2's corner at 0.5, the rectangle becomes (2.5, 0.5, 4.5, 1.5). It crosses R2's
    // relative right edge at 3 (width 3), so it is cut there.
    ASSERT_EQ(R2.rectToSplitExt(px(3, 1, 5, 2), out), 2);
    expectRect(out[0], 2.5, 0.5, 3, 1.5);
    expectRect(out[1], 3, 0.5, 4.5, 1.5);
}

TEST(FixedRectTest, ToTileCoord) {
    const FixedRect T = px(0, 0, 4, 4);
    int tx, ty;
    double lx, ly;
    // With 4-pixel tiles, x = -0.5 falls in tile floor(-0.5 / 4) = -1 at local 3.5. y = 9 falls in
    // tile 2 at local 1.
    T.toTileCoord(-0.5, 9, tx, ty, lx, ly);
    EXPECT_EQ(tx, -1);
    EXPECT_DOUBLE_EQ(lx, 3.5);
    EXPECT_EQ(ty, 2);
    EXPECT_DOUBLE_EQ(ly, 1);
    // a rectangle without width does not divide by zero
    px(0, 0, 0, 0).toTileCoord(5, 5, tx, ty, lx, ly);
    EXPECT_EQ(tx, 0);
    EXPECT_EQ(ty, 0);
}

// Compares raw bytes, so weights of 0 and 1 must return the operand bit for bit, not merely an
// equal float.
bool bitsEqual(const f32& a, const f32& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(AlphaWeightMixTest, WeightedForm) {
    const f32 red{1, 1, 0, 0}, blue{0, 0, 0, 1}, odd{0.3f, 0.123f, -2.0f, 7.5f};
    EXPECT_TRUE(bitsEqual(AlphaWeightMix(odd, red, 0.0f), odd));
    EXPECT_TRUE(bitsEqual(AlphaWeightMix(red, odd, 1.0f), odd));

    // Components are alpha, red, green, blue. Colours are weighted by alpha, so red = 0.5·1·1 /
    // (0.5·1 + 0.5·0) = 1 and blue contributes nothing.
    f32 m = AlphaWeightMix(red, blue, 0.5f);  // a transparent pixel adds no colour
    EXPECT_FLOAT_EQ(m.alpha, 0.5f);
    EXPECT_FLOAT_EQ(m.red, 1.0f);
    EXPECT_FLOAT_EQ(m.green, 0.0f);
    EXPECT_FLOAT_EQ(m.blue, 0.0f);

    // With zero total alpha the colours mix plainly by weight: red 0.75·1 = 0.75 and blue 0.25·1 =
    // 0.25.
    m = AlphaWeightMix(f32{0, 1, 0, 0}, blue, 0.25f);  // both transparent: plain mix
    EXPECT_FLOAT_EQ(m.alpha, 0.0f);
    EXPECT_FLOAT_EQ(m.red, 0.75f);
    EXPECT_FLOAT_EQ(m.blue, 0.25f);

    // Alpha is 0.5·1 + 0.5·0.5 = 0.75, red is 0.5 / 0.75 = 2/3 and green is 0.25 / 0.75 = 1/3.
    m = AlphaWeightMix(f32{1, 1, 0, 0}, f32{0.5f, 0, 1, 0}, 0.5f);
    EXPECT_FLOAT_EQ(m.alpha, 0.75f);
    EXPECT_FLOAT_EQ(m.red, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(m.green, 1.0f / 3.0f);
}

TEST(AlphaWeightMixTest, AdditiveForm) {
    // The two-argument form adds alphas: 0.5 + 0.25 = 0.75. Red is 0.5 / 0.75 = 2/3 and blue is
    // 0.25 / 0.75 = 1/3.
    f32 m = AlphaWeightMix(f32{0.5f, 1, 0, 0}, f32{0.25f, 0, 0, 1});
    EXPECT_FLOAT_EQ(m.alpha, 0.75f);
    EXPECT_FLOAT_EQ(m.red, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(m.blue, 1.0f / 3.0f);
    // Alphas that sum to exactly 1 stay at 1.
    m = AlphaWeightMix(f32{0.5f, 0, 0, 0}, f32{0.5f, 0, 0, 0});
    EXPECT_FLOAT_EQ(m.alpha, 1.0f);
    // Two transparent pixels average their colours, giving 0.5 each.
    m = AlphaWeightMix(f32{0, 1, 0, 0}, f32{0, 0, 1, 0});
    EXPECT_FLOAT_EQ(m.alpha, 0.0f);
    EXPECT_FLOAT_EQ(m.red, 0.5f);
    EXPECT_FLOAT_EQ(m.green, 0.5f);
}

}  // namespace
