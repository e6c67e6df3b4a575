// Area samples of worlds up to 4096 x 4096 against direct summation of every
// pixel's overlap with the box: exact for 8 and 16 bits, within 1e-6 for
// float; from inside an iteration (the world's table) and outside one (the
// pixels), at radii from one fixed unit to beyond the world.
#include <array>
#include <cmath>
#include <random>
#include <cstddef>
#include <vector>

#include "WorldsFixture.h"

namespace {

// Weighted 8- and 16-bit sums over large boxes can pass 2^63, so the reference sums are kept in
// 128 bits.
__extension__ typedef __int128 Int128;

// Box centre and half-widths in 16.16 fixed point, the same units area_sample takes as PF_Fixed.
struct Box {
    int64_t x, y, rx, ry;  // 16.16
};

// Pixels to 16.16, rounded to nearest: fx(2.5) is 163840.
int64_t fx(double v) { return static_cast<int64_t>(std::llround(v * 65536.0)); }

// Hand-picked boxes for the borders, for exact pixel edges and for overflow, followed by random
// boxes.
std::vector<Box> boxes(A_long W, A_long H) {
    std::vector<Box> b = {
        {fx(W - 1.3), fx(H - 2.6), 1, 1},                            // point sample at the far corner
        {fx(W / 2 + 0.5), fx(H / 2 - 0.5), 1, 1},                    // point sample on a pixel corner
        {fx(W - 1), fx(H - 1), 32768, 32768},                        // exactly the last pixel
        {fx(W * 0.7 + 0.3), fx(H * 0.9 + 0.1), fx(0.3), fx(2.7)},    // within a column
        {fx(W * 0.3), fx(H * 0.6), fx(17.25), fx(3.001)},            // small
        {fx(W * 0.5), fx(H * 0.5), 1, fx(W * 0.4)},                  // a sliver
        {fx(-3), fx(H - 4), fx(5.5), fx(7.25)},                      // across two borders
        {fx(W / 2.0 - 0.5), fx(H / 2.0 - 0.5), fx(W / 2.0), fx(H / 2.0)},  // the whole world exactly
        {fx(W * 0.6), fx(H * 0.3), fx(30000), fx(29999.99)},         // far beyond it
        {fx(W + 10), fx(H / 2), fx(3), fx(3)},                       // outside
        {fx(-0.3), fx(-0.2), fx(0.4), fx(0.45)},                     // within one pixel, cut by two borders
        {fx(W * 0.5 + 0.1), fx(H * 0.5 - 0.05), fx(0.3), fx(0.2)},   // within one pixel
        {fx(W / 2 + 0.5), fx(H / 2 + 0.5), fx(3), fx(3)},            // 6 x 6 whole pixels: summed from the pixels
        {fx(W / 2 + 0.5), fx(H / 2 + 0.5), fx(3.25), fx(2.75)},      // 8 x 6: from the table
        {fx(W / 2), fx(H / 2), fx(90.85), fx(90.86)},                // 8-bit sums just below 2^63 at most
        {fx(W / 2), fx(H / 2), fx(90.87), fx(90.88)},                // and just above
    };
    // Seeded from the size, so each world size sees the same random boxes on every run.
    std::mt19937 rng(W * 31 + H);
    // radii up to 64 pixels: the large boxes above cost the reference most
    std::uniform_real_distribution<double> px(-16, W + 16), py(-16, H + 16), lr(-16, std::log2(std::min(W, 64) + 1.0));
    // Centres fall up to 16 pixels past each border, and radii are spread evenly in log2 from
    // 2^-16 pixel to min(W, 64) + 1 pixels: a 1 x 1 world gets radii of at most 2.
    for (int i = 0; i < 24; ++i)
        b.push_back({fx(px(rng)), fx(py(rng)), fx(std::exp2(lr(rng))), fx(std::exp2(lr(rng)))});
    return b;
}

// Every pixel's overlap with the box, in 2^-32 pixel^2.
template <class F>
void overlaps(A_long W, A_long H, const Box& b, F&& f) {
    // A zero radius is raised to one unit (1/65536 pixel), so a point sample still has an area and
    // the divisor below is never 0.
    const int64_t rx = std::max<int64_t>(b.rx, 1), ry = std::max<int64_t>(b.ry, 1);
    // Adding half a pixel puts pixel i at [i << 16, (i + 1) << 16): the box {W - 1, H - 1, 0.5,
    // 0.5} gives X0 = (W - 1) << 16 and X1 = W << 16, exactly the last pixel.
    const int64_t X0 = b.x + 32768 - rx, X1 = b.x + 32768 + rx, Y0 = b.y + 32768 - ry, Y1 = b.y + 32768 + ry;
    // Columns are clipped to [0, W); the + 1 can take in a column with no overlap, and the ox > 0
    // test below drops it.
    const A_long i0 = static_cast<A_long>(std::max<int64_t>(0, X0 >> 16)), i1 = static_cast<A_long>(std::min<int64_t>(W, (X1 >> 16) + 1));
    const A_long j0 = static_cast<A_long>(std::max<int64_t>(0, Y0 >> 16)), j1 = static_cast<A_long>(std::min<int64_t>(H, (Y1 >> 16) + 1));
    for (A_long j = j0; j < j1; ++j) {
        // Overlap of the box's vertical span with row j, in 1/65536 pixel; rows the box misses are
        // skipped.
        const int64_t oy = std::min<int64_t>(Y1, (j + 1LL) << 16) - std::max<int64_t>(Y0, int64_t(j) << 16);
        if (oy <= 0) continue;
        for (A_long i = i0; i < i1; ++i) {
            const int64_t ox = std::min<int64_t>(X1, (i + 1LL) << 16) - std::max<int64_t>(X0, int64_t(i) << 16);
            // Each overlap is at most 65536 per axis, so the product fits easily in int64 as 2^-32
            // pixel^2.
            if (ox > 0) f(i, j, ox * oy);
        }
    }
}

// (2n + d) / 2d: n / d rounded, halves up
int64_t rounded(Int128 n, Int128 d, int64_t max) {
    // Rounds halves up for non-negative n: n = 1, d = 2 gives 4 / 4 = 1, and n = 1, d = 3 gives 5
    // / 6 = 0. Results above max are clamped.
    const Int128 q = (2 * n + d) / (2 * d);
    return q > max ? max : static_cast<int64_t>(q);
}

// Reference integer sample: alpha is the overlap-weighted mean of alpha, and each colour is the
// mean weighted by overlap times alpha.
template <class P>
P expectedInt(const vhost::World& w, const Box& b, int64_t max) {
    Int128 n[4] = {0, 0, 0, 0};
    overlaps(w.rec().width, w.rec().height, b, [&](A_long i, A_long j, int64_t o) {
        const P& p = vhost::pixelAt<P>(w.rec(), i, j);
        // Weight of this pixel is overlap times alpha, so transparent pixels add nothing to any
        // sum.
        const Int128 a = static_cast<Int128>(o) * p.alpha;
        n[0] += a, n[1] += a * p.red, n[2] += a * p.green, n[3] += a * p.blue;
    });
    // Box area in 2^-32 pixel^2: (2 rx)(2 ry) = 4 rx ry, so rx = ry = 32768 gives 2^32, one pixel.
    const Int128 d = Int128(4) * std::max<int64_t>(b.rx, 1) * std::max<int64_t>(b.ry, 1);
    using C = decltype(P{}.alpha);
    P r{};
    r.alpha = static_cast<C>(rounded(n[0], d, max));
    // With no alpha inside the box the colours stay 0 rather than being divided by zero.
    if (n[0] > 0) {
        r.red = static_cast<C>(rounded(n[1], n[0], max));
        r.green = static_cast<C>(rounded(n[2], n[0], max));
        r.blue = static_cast<C>(rounded(n[3], n[0], max));
    }
    return r;
}

// Float reference: the same sums in long double, with overlaps scaled to pixel^2 and non-finite
// channels counted as 0. The total alpha weight goes to *scale.
PF_PixelFloat expectedFloat(const vhost::World& w, const Box& b, double* scale) {
    long double s[4] = {0, 0, 0, 0};
    overlaps(w.rec().width, w.rec().height, b, [&](A_long i, A_long j, int64_t o) {
        const PF_PixelFloat& p = vhost::pixelAt<PF_PixelFloat>(w.rec(), i, j);
        auto v = [](float c) { return std::isfinite(c) ? c : 0.0f; };  // non-finite channels count as 0
        const long double a = static_cast<long double>(o) * 0x1p-32L * v(p.alpha);
        s[0] += a, s[1] += a * v(p.red), s[2] += a * v(p.green), s[3] += a * v(p.blue);
    });
    // Area in pixel^2, the same 4 rx ry as the integer divisor.
    const long double area = 4.0L * (std::max<int64_t>(b.rx, 1) / 65536.0L) * (std::max<int64_t>(b.ry, 1) / 65536.0L);
    *scale = static_cast<double>(s[0]);
    // When the total alpha weight is zero or negative, the colour sums are returned as they are,
    // undivided.
    if (s[0] <= 0) return PF_PixelFloat{static_cast<float>(s[0] / area), static_cast<float>(s[1]), static_cast<float>(s[2]), static_cast<float>(s[3])};
    return PF_PixelFloat{static_cast<float>(s[0] / area), static_cast<float>(s[1] / s[0]), static_cast<float>(s[2] / s[0]),
                         static_cast<float>(s[3] / s[0])};
}

struct Size {
    A_long w, h;
};

// Parameterised by pixel format and world size; each case samples the same boxes in three ways.
class AreaExactTest : public worldstest::HostFixture, public ::testing::WithParamInterface<std::tuple<PF_PixelFormat, Size>> {
protected:
    void SetUp() override {
        // The suites are acquired per test and released in TearDown before the fixture's own
        // teardown runs.
        inData.pica_basicP->AcquireSuite("PF Sampling8 Suite", 1, reinterpret_cast<const void**>(&s8));
        inData.pica_basicP->AcquireSuite("PF Sampling16 Suite", 1, reinterpret_cast<const void**>(&s16));
        inData.pica_basicP->AcquireSuite("PF SamplingFloat Suite", 1, reinterpret_cast<const void**>(&sf));
        host.log.setEnabled(false);
    }
    void TearDown() override {
        inData.pica_basicP->ReleaseSuite("PF Sampling8 Suite", 1);
        inData.pica_basicP->ReleaseSuite("PF Sampling16 Suite", 1);
        inData.pica_basicP->ReleaseSuite("PF SamplingFloat Suite", 1);
        HostFixture::TearDown();
    }

    // random pixels over the whole range of the depth, filled without the
    // host's writers (the world is new, so nothing is stale)
    void fill(vhost::World& w) {
        // A fixed seed, so every run fills the same pixels.
        uint64_t state = 99;
        auto next = [&state] {  // xorshift: filling 4096 x 4096 pixels stays quick
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            return state;
        };
        auto u8 = [&](std::nullptr_t) { return static_cast<int>(next() & 255); };
        auto u16 = [&](std::nullptr_t) { return static_cast<int>(next() & 65535); };
        // The top 24 bits scaled by 2^-24 give floats in [0, 1) that are exactly representable.
        auto unit = [&](std::nullptr_t) { return static_cast<float>(next() >> 40) * 0x1p-24f; };
        constexpr std::nullptr_t rng = nullptr;
        for (A_long y = 0; y < w.rec().height; ++y)
            for (A_long x = 0; x < w.rec().width; ++x) switch (std::get<0>(GetParam())) {
                case PF_PixelFormat_ARGB32:
                    // The elements of a braced initialiser are evaluated left to right, so the
                    // order of the channel draws is fixed.
                    vhost::pixelAt<PF_Pixel>(w.rec(), x, y) = PF_Pixel{A_u_char(u8(rng)), A_u_char(u8(rng)), A_u_char(u8(rng)), A_u_char(u8(rng))};
                    break;
                case PF_PixelFormat_ARGB64:
                    vhost::pixelAt<PF_Pixel16>(w.rec(), x, y) =
                        PF_Pixel16{A_u_short(u16(rng)), A_u_short(u16(rng)), A_u_short(u16(rng)), A_u_short(u16(rng))};
                    break;
                default:
                    vhost::pixelAt<PF_PixelFloat>(w.rec(), x, y) = PF_PixelFloat{unit(rng), unit(rng), unit(rng), unit(rng)};
                    break;
                }
    }

    // State for one iterate_generic over all boxes; out has a slot per box, so each thread writes
    // only its own entries.
    struct Pass {
        AreaExactTest* t;
        vhost::World* w;
        const std::vector<Box>* boxes;
        std::vector<PF_PixelFloat> out;  // raw channel values
        PF_Err err = 0;
    };

    // Calls the sampling suite that matches the depth and widens 8- and 16-bit results to floats,
    // so that one type holds all three depths; the float suite writes straight into out.
    PF_Err sampleOne(PF_EffectWorld& w, const Box& b, PF_PixelFloat& out) {
        PF_SampPB pb{};
        pb.src = &w;
        pb.x_radius = static_cast<PF_Fixed>(b.rx);
        pb.y_radius = static_cast<PF_Fixed>(b.ry);
        // The 64-bit box values are narrowed to PF_Fixed; the largest radius, fx(30000) =
        // 1966080000, still fits below 2^31.
        const PF_Fixed x = static_cast<PF_Fixed>(b.x), y = static_cast<PF_Fixed>(b.y);
        PF_Err e;
        switch (std::get<0>(GetParam())) {
        case PF_PixelFormat_ARGB32: {
            PF_Pixel p{};
            e = s8->area_sample(inData.effect_ref, x, y, &pb, &p);
            out = PF_PixelFloat{float(p.alpha), float(p.red), float(p.green), float(p.blue)};
            break;
        }
        case PF_PixelFormat_ARGB64: {
            PF_Pixel16 p{};
            e = s16->area_sample(inData.effect_ref, x, y, &pb, &p);
            out = PF_PixelFloat{float(p.alpha), float(p.red), float(p.green), float(p.blue)};
            break;
        }
        default: e = sf->area_sample(inData.effect_ref, x, y, &pb, &out); break;
        }
        return e;
    }

    // iterate_generic callback: index i picks both the box and its output slot.
    static PF_Err passSample(void* refcon, A_long, A_long i, A_long) {
        Pass& p = *static_cast<Pass*>(refcon);
        return p.t->sampleOne(p.w->rec(), (*p.boxes)[i], p.out[i]);
    }

    void check(bool framed);

    const PF_Sampling8Suite1* s8 = nullptr;
    const PF_Sampling16Suite1* s16 = nullptr;
    const PF_SamplingFloatSuite1* sf = nullptr;
};

// Every pixel outside [x0, x1) x [y0, y1) transparent, its colour anything
// (non-finite floats too, and -0 alphas): tables cover only the rest.
void clearOutside(vhost::World& w, A_long x0, A_long x1, A_long y0, A_long y1) {
    // The depth is read from the world itself; only alpha is cleared for the integer depths, and
    // their colours are left as filled.
    const PF_PixelFormat format = vhost::worlds().format(w.rec());
    // Float alphas outside the rectangle cycle through -0, NaN, infinity and 0, and reds through
    // the same values at another phase; none of them may count toward a sample.
    const float odd[4] = {-0.0f, std::nanf(""), INFINITY, 0.0f};
    for (A_long y = 0; y < w.rec().height; ++y)
        for (A_long x = 0; x < w.rec().width; ++x) {
            if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
            if (format == PF_PixelFormat_ARGB32) vhost::pixelAt<PF_Pixel>(w.rec(), x, y).alpha = 0;
            else if (format == PF_PixelFormat_ARGB64) vhost::pixelAt<PF_Pixel16>(w.rec(), x, y).alpha = 0;
            else {
                PF_PixelFloat& p = vhost::pixelAt<PF_PixelFloat>(w.rec(), x, y);
                p.alpha = odd[(x + y) & 3];
                p.red = odd[(x + 2 * y + 1) & 3];
            }
        }
}

TEST_P(AreaExactTest, EqualsDirectSummationInAndOutOfIterations) {
    check(false);
}

// tables over the rectangle of the pixels with alpha read as over the world
TEST_P(AreaExactTest, EqualsDirectSummationWithTransparentBorders) {
    check(true);
}

void AreaExactTest::check(bool framed) {
    const PF_PixelFormat format = std::get<0>(GetParam());
    const Size size = std::get<1>(GetParam());
    vhost::World w(size.w, size.h, format);
    ASSERT_EQ(w.err(), 0);
    fill(w);
    // For 37 x 23 the pixels that keep their alpha are x in [7, 25) and y in [5, 20).
    if (framed) clearOutside(w, size.w / 5, size.w - size.w / 3, size.h / 4, size.h - size.h / 7);
    const std::vector<Box> bs = boxes(size.w, size.h);
    // in an iteration: 8- and 16-bit boxes from the table only once the
    // world's pixels have been summed a few times over, so once with the
    // table at the first large box as well
    Pass pass{this, &w, &bs, std::vector<PF_PixelFloat>(bs.size())};
    // First pass with the default exact budget.
    ASSERT_EQ(inData.utils->iterate_generic(static_cast<A_long>(bs.size()), &pass, passSample), 0);
    Pass tabled{this, &w, &bs, std::vector<PF_PixelFloat>(bs.size())};
    // A zero budget, per the comment above, makes the table serve from the first large box on.
    vhost::worlds().setExactBudget(0);
    // The error is kept and the budget restored before asserting, so a failure does not leave a
    // zero budget for later tests.
    const PF_Err tabledErr = inData.utils->iterate_generic(static_cast<A_long>(bs.size()), &tabled, passSample);
    vhost::worlds().setExactBudget(vhost::Worlds::kExactBudget);
    ASSERT_EQ(tabledErr, 0);
    // Every table built during the iterations must be freed when they end.
    EXPECT_EQ(vhost::IntegralImage::live.load(), 0);  // gone with the iteration

    for (size_t i = 0; i < bs.size(); ++i) {
        const Box& b = bs[i];
        SCOPED_TRACE(::testing::Message() << "box " << i << ": " << b.x / 65536.0 << ", " << b.y / 65536.0 << " radii "
                                          << b.rx / 65536.0 << ", " << b.ry / 65536.0);
        PF_PixelFloat direct{};
        // A third result, sampled outside any iteration, from the pixels.
        ASSERT_EQ(sampleOne(w.rec(), b, direct), 0);
        // All three results are held to the same expectation.
        const PF_PixelFloat* results[3] = {&pass.out[i], &tabled.out[i], &direct};
        if (format == PF_PixelFormat_ARGB128) {
            double scale;
            const PF_PixelFloat e = expectedFloat(w, b, &scale);
            const float* want = &e.alpha;
            for (const PF_PixelFloat* got : results) {
                const float* g = &got->alpha;
                // Relative tolerance of 1e-6, plus 1e-7 absolute for expected values at or near 0.
                for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[k], want[k], 1e-6 * std::fabs(want[k]) + 1e-7) << "channel " << k;
            }
            continue;
        }
        PF_PixelFloat want{};
        if (format == PF_PixelFormat_ARGB32) {
            // Channel maxima of 255 and 65535 clamp the rounded results at the two integer depths.
            const PF_Pixel e = expectedInt<PF_Pixel>(w, b, 255);
            want = PF_PixelFloat{float(e.alpha), float(e.red), float(e.green), float(e.blue)};
        } else {
            const PF_Pixel16 e = expectedInt<PF_Pixel16>(w, b, 65535);
            want = PF_PixelFloat{float(e.alpha), float(e.red), float(e.green), float(e.blue)};
        }
        for (const PF_PixelFloat* got : results) {
            // The integer depths must match the reference exactly.
            EXPECT_EQ(got->alpha, want.alpha);
            EXPECT_EQ(got->red, want.red);
            EXPECT_EQ(got->green, want.green);
            EXPECT_EQ(got->blue, want.blue);
        }
    }
}

// Colours that are a half, or a hair off one (within the slack of the
// quotient in double), round as the exact ratio does: two pixels of one row,
// one of them red 1, weighted by their alphas and their overlaps with the box.
struct HalfCase {
    // Each case is one row of two pixels, sampled with a box one row high.
    int a0, a1;      // alphas
    int redPixel;    // the pixel whose red is 1
    PF_Fixed x, xr;  // box centre and radius along the row
    int red;         // rounded red
};

class AreaRoundingTest : public worldstest::HostFixture {};

TEST_F(AreaRoundingTest, ColoursNearHalvesRoundAsTheExactRatio) {
    // With y = 0 and a y radius of half a pixel, the box covers row 0 exactly, so only the x
    // overlaps vary.
    const HalfCase cases[] = {
        {255, 255, 1, 32768, 32768, 1},  // both pixels whole: 1/2 goes up
        {255, 254, 1, 32768, 32768, 0},  // 254/509: plainly below
        // overlaps 32513 and 32641: 8290814 / 16581629, 3e-8 below a half
        {255, 254, 1, 32832, 32577, 0},
        {255, 254, 0, 32832, 32577, 1},  // 8290815 / 16581629: as far above
    };
    const PF_Sampling8Suite1* s8 = nullptr;
    const PF_Sampling16Suite1* s16 = nullptr;
    inData.pica_basicP->AcquireSuite("PF Sampling8 Suite", 1, reinterpret_cast<const void**>(&s8));
    inData.pica_basicP->AcquireSuite("PF Sampling16 Suite", 1, reinterpret_cast<const void**>(&s16));
    vhost::World w8(2, 1, PF_PixelFormat_ARGB32), w16(2, 1, PF_PixelFormat_ARGB64);
    for (const HalfCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "alphas " << c.a0 << ", " << c.a1 << ", red pixel " << c.redPixel
                                          << ", box " << c.x << " +- " << c.xr);
        // Both pixels are rewritten for each case, so nothing carries over from the case before.
        for (int i = 0; i < 2; ++i) {
            const int a = i ? c.a1 : c.a0, red = i == c.redPixel;
            w8.at<PF_Pixel>(i, 0) = PF_Pixel{A_u_char(a), A_u_char(red), 0, 0};
            w16.at<PF_Pixel16>(i, 0) = PF_Pixel16{A_u_short(a), A_u_short(red), 0, 0};
        }
        PF_SampPB pb{};
        pb.x_radius = c.xr;
        pb.y_radius = 32768;
        PF_Pixel p8{};
        PF_Pixel16 p16{};
        pb.src = w8.ptr();
        ASSERT_EQ(s8->area_sample(inData.effect_ref, c.x, 0, &pb, &p8), 0);
        pb.src = w16.ptr();
        ASSERT_EQ(s16->area_sample(inData.effect_ref, c.x, 0, &pb, &p16), 0);
        // Red is 0 or 1 at both depths, so the 8- and 16-bit samples must both round to the same
        // value.
        EXPECT_EQ(p8.red, c.red);
        EXPECT_EQ(p16.red, c.red);
    }
    inData.pica_basicP->ReleaseSuite("PF Sampling8 Suite", 1);
    inData.pica_basicP->ReleaseSuite("PF Sampling16 Suite", 1);
}

// Float boxes beside far larger values, whose table entries round by more
// than the boxes' own sums: every box within 1e-6 of the long-double sums, in
// an iteration (where the world has a table) and out of one.
struct Region {
    // Half-open pixel ranges, x in [x0, x1) and y in [y0, y1).
    A_long x0, x1, y0, y1;  // pixels whose channel (0 alpha .. 3 blue) holds value
    int channel;
    float value;
};

struct LargeCase {
    const char* name;
    std::vector<Region> regions;  // over pixels (1, 0.5, 0.25, 0.75)
    Box box;
};

struct InIteration {
    const PF_SamplingFloatSuite1* sf;
    PF_ProgPtr ref;
    PF_EffectWorld* w;
    Box b;
    PF_PixelFloat out;
};

PF_Err areaFloat(const PF_SamplingFloatSuite1* sf, PF_ProgPtr ref, PF_EffectWorld* w, const Box& b, PF_PixelFloat* out) {
    PF_SampPB pb{};
    pb.src = w;
    pb.x_radius = static_cast<PF_Fixed>(b.rx);
    pb.y_radius = static_cast<PF_Fixed>(b.ry);
    return sf->area_sample(ref, static_cast<PF_Fixed>(b.x), static_cast<PF_Fixed>(b.y), &pb, out);
}

PF_Err sampleInIteration(void* refcon, A_long, A_long, A_long) {
    InIteration& s = *static_cast<InIteration*>(refcon);
    return areaFloat(s.sf, s.ref, s.w, s.b, &s.out);
}

class LargeValuesTest : public worldstest::HostFixture {
protected:
    void SetUp() override {
        inData.pica_basicP->AcquireSuite("PF SamplingFloat Suite", 1, reinterpret_cast<const void**>(&sf));
    }
    void TearDown() override {
        inData.pica_basicP->ReleaseSuite("PF SamplingFloat Suite", 1);
        HostFixture::TearDown();
    }
    const PF_SamplingFloatSuite1* sf = nullptr;
};

TEST_F(LargeValuesTest, BoxesBesideLargeValuesKeepTheirOwnSums) {
    // Centre 32 with radius 3 spans 29.5 to 35.5 once the half-pixel shift is applied, so pixels
    // 29 and 35 are only half covered.
    const Box box{fx(32), fx(40), fx(3), fx(3)};  // pixels [29, 36) x [37, 44), partly
    const Region above{0, 64, 0, 8, 1, 1e20f};
    const LargeCase cases[] = {
        {"red 1e20 in the rows above", {above}, box},
        {"alpha 1e20 in the rows above", {{0, 64, 0, 8, 0, 1e20f}}, box},
        {"red 1e20 in the columns left", {{0, 8, 0, 64, 1, 1e20f}}, box},
        {"red 1e20 in the columns right", {{56, 64, 0, 64, 1, 1e20f}}, box},
        {"red 1e20 in the rows below", {{0, 64, 56, 64, 1, 1e20f}}, box},
        {"red 1e20 next to the box", {{0, 29, 30, 50, 1, 1e20f}}, box},
        {"green 1e30 in the corner above left", {{0, 8, 0, 8, 2, 1e30f}}, box},
        {"blue -1e30 in the rows above", {{0, 64, 0, 8, 3, -1e30f}}, box},
        {"red +1e20 and -1e20 above, cancelling", {{0, 64, 0, 4, 1, 1e20f}, {0, 64, 4, 8, 1, -1e20f}}, box},
        {"red +1e20 and -1e20 above, a row of 0.5 between", {{0, 64, 0, 3, 1, 1e20f}, {0, 64, 4, 7, 1, -1e20f}}, box},
        {"green 1 above, 1e-12 in the box", {{0, 64, 0, 8, 2, 1.0f}, {29, 36, 37, 44, 2, 1e-12f}}, box},
        {"mixed signs in the box", {above, {29, 36, 37, 44, 1, -0.25f}, {31, 33, 38, 41, 1, 2.0f}}, box},
        {"within one pixel", {above}, {fx(32.1), fx(40.2), fx(0.3), fx(0.2)}},
        {"one whole pixel", {above}, {fx(32), fx(40), fx(0.5), fx(0.5)}},
        {"a thin column", {above}, {fx(32), fx(40), fx(0.5), fx(12.25)}},
        {"touching the bottom right edges", {above}, {fx(61.3), fx(61.6), fx(4), fx(4)}},
        {"touching the left edge, large values above", {above}, {fx(1.5), fx(30), fx(2), fx(20)}},
        {"within the large rows", {above}, {fx(20), fx(3), fx(5), fx(3.5)}},
        {"large, reaching into the large rows", {above}, {fx(32), fx(40), fx(20.3), fx(33.7)}},
    };
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world for each case, so no table built for an earlier case carries over.
        vhost::World w(64, 64, PF_PixelFormat_ARGB128);
        for (A_long y = 0; y < 64; ++y)
            for (A_long x = 0; x < 64; ++x) {
                PF_PixelFloat& p = vhost::pixelAt<PF_PixelFloat>(w.rec(), x, y);
                p = PF_PixelFloat{1, 0.5f, 0.25f, 0.75f};
                for (const Region& r : c.regions)
                    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) (&p.alpha)[r.channel] = r.value;
            }
        double scale;
        const PF_PixelFloat want = expectedFloat(w, c.box, &scale);
        InIteration in{sf, inData.effect_ref, w.ptr(), c.box, {}};
        // A one-index iteration, so that the sample is taken inside an iteration.
        ASSERT_EQ(inData.utils->iterate_generic(1, &in, sampleInIteration), 0);
        PF_PixelFloat out{};
        // The same box sampled outside any iteration, from the pixels.
        ASSERT_EQ(areaFloat(sf, inData.effect_ref, w.ptr(), c.box, &out), 0);
        for (const PF_PixelFloat* got : {&in.out, &out})
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR((&got->alpha)[k], (&want.alpha)[k], 1e-6 * std::fabs((&want.alpha)[k]))
                    << (got == &out ? "outside" : "in") << " an iteration, channel " << k;
    }
}

// Three formats times four sizes give twelve instances of each test, named like the format
// followed by WxH.
INSTANTIATE_TEST_SUITE_P(
    Worlds, AreaExactTest,
    ::testing::Combine(::testing::Values(PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128),
                       ::testing::Values(Size{1, 1}, Size{37, 23}, Size{1024, 512}, Size{4096, 4096})),
    [](const ::testing::TestParamInfo<std::tuple<PF_PixelFormat, Size>>& i) {
        return std::string(vhost::formatName(std::get<0>(i.param))) + "_" + std::to_string(std::get<1>(i.param).w) +
               "x" + std::to_string(std::get<1>(i.param).h);
    });

}  // namespace

// A table covers the smallest rectangle of the pixels whose alpha counts.
struct TableCase {
    const char* name;
    PF_PixelFormat format;
    // Each listed pixel is set with alpha 0.5 and the rest keep alpha 0, so for "two pixels" (3,
    // 2) and (6, 5) the table spans x 3 to 6 and y 2 to 5, a 4 x 4 rectangle.
    std::vector<std::array<A_long, 2>> opaque;  // pixels with alpha; the rest transparent
    A_long left, top, width, height;
};

class TableRectangleTest : public worldstest::HostFixture {};

TEST_F(TableRectangleTest, CoversThePixelsWithAlpha) {
    const TableCase cases[] = {
        {"two pixels", PF_PixelFormat_ARGB32, {{3, 2}, {6, 5}}, 3, 2, 4, 4},
        {"one corner", PF_PixelFormat_ARGB64, {{9, 7}}, 9, 7, 1, 1},
        {"whole world", PF_PixelFormat_ARGB128, {{0, 0}, {9, 7}}, 0, 0, 10, 8},
        {"none", PF_PixelFormat_ARGB32, {}, 0, 0, 0, 0},
        {"only non-finite alphas", PF_PixelFormat_ARGB128, {}, 0, 0, 0, 0},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        vhost::World w(10, 8, c.format);
        // A float world with no opaque pixels gets a NaN and a -infinity alpha, which must still
        // leave the rectangle empty.
        if (c.format == PF_PixelFormat_ARGB128 && c.opaque.empty()) {
            w.at<PF_PixelFloat>(4, 4).alpha = std::nanf("");
            w.at<PF_PixelFloat>(5, 4).alpha = -INFINITY;
        }
        for (const auto& p : c.opaque) w.set(p[0], p[1], PF_PixelFloat{0.5f, 1, 0.25f, 0});
        vhost::IntegralImage t(w.rec(), c.format);
        ASSERT_TRUE(t.build());
        EXPECT_EQ(t.left, c.left);
        EXPECT_EQ(t.top, c.top);
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        // the whole world's sums at its far corner
        const size_t far = t.row(8) + t.column(10);
        // Reads whichever array the table filled, the exact one when it exists and the approximate
        // one otherwise.
        const double alpha = t.exact ? static_cast<double>(t.exact[far]) : t.approx[far];
        const double unit = c.format == PF_PixelFormat_ARGB32 ? 128 : c.format == PF_PixelFormat_ARGB64 ? 16384 : 0.5;
        // One unit per opaque pixel at each depth: "two pixels" at 8 bits expects 256.
        EXPECT_EQ(alpha, unit * static_cast<double>(c.opaque.size()));
        // The origin entry sits at index 0.
        EXPECT_EQ(t.row(0) + t.column(0), 0u);
    }
}
