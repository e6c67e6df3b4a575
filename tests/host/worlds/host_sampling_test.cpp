// The host's sampling suites: hand-computed fixtures in the three depths, the
// area kernel against a brute-force overlap sum, and integral image lifetime.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <cstring>
#include <random>
#include <vector>

#include "WorldsFixture.h"
#include "core/ThreadPool.h"
#include "worlds/Sampling.h"

namespace {

using worldstest::HostFixture;

// 4x4 world: red = column / 4, green = row / 4, blue = 0.5; alpha 1, but 0.5
// in the last column.
void fillFixture(vhost::World& w) {
    for (A_long y = 0; y < 4; ++y)
        for (A_long x = 0; x < 4; ++x) w.set(x, y, PF_PixelFloat{x == 3 ? 0.5f : 1.0f, x / 4.0f, y / 4.0f, 0.5f});
}

// Rounds to the nearest 16.16 fixed value, so 1.5 becomes 98304 and -0.5 becomes -32768.
PF_Fixed fix(double v) { return static_cast<PF_Fixed>(std::lround(v * 65536.0)); }

struct Depth {
    PF_PixelFormat format;
    double tolerance;  // stored values and result are each rounded once
};
// The 8-bit tolerance is one 8-bit step. The 16-bit tolerance is 1/32768 because 16-bit channels
// here run from 0 to 32768, as `call` divides by.
const Depth kDepths[] = {
    {PF_PixelFormat_ARGB32, 1.0 / 255},
    {PF_PixelFormat_ARGB64, 1.0 / 32768},
    {PF_PixelFormat_ARGB128, 1e-6},
};

// Runs each test once per entry of kDepths, with the 8-bit, 16-bit and float sampling suites
// acquired for the whole test.
class HostSamplingTest : public HostFixture, public ::testing::WithParamInterface<Depth> {
protected:
    // Acquires all three suites at version 1 whatever the depth; `call` picks the one that matches
    // the parameter.
    void SetUp() override {
        inData.pica_basicP->AcquireSuite("PF Sampling8 Suite", 1, reinterpret_cast<const void**>(&s8));
        inData.pica_basicP->AcquireSuite("PF Sampling16 Suite", 1, reinterpret_cast<const void**>(&s16));
        inData.pica_basicP->AcquireSuite("PF SamplingFloat Suite", 1, reinterpret_cast<const void**>(&sf));
    }
    // Gives the three suites back before the base fixture's own teardown runs.
    void TearDown() override {
        inData.pica_basicP->ReleaseSuite("PF Sampling8 Suite", 1);
        inData.pica_basicP->ReleaseSuite("PF Sampling16 Suite", 1);
        inData.pica_basicP->ReleaseSuite("PF SamplingFloat Suite", 1);
        HostFixture::TearDown();
    }

    // Selects the suite member that `call` invokes: nn_sample, subpixel_sample or area_sample.
    enum Kind { NN, SUB, AREA };

    // One suite call of the world's depth, as floats in 0..1.
    PF_Err call(Kind k, PF_EffectWorld& w, double x, double y, double rx, double ry, PF_PixelFloat& out) {
        // Value-initialised, so every field other than the source and the two radii is zero.
        PF_SampPB pb{};
        pb.src = &w;
        // Radii go in as 16.16 fixed values; the nearest-neighbour and bilinear cases pass 0.
        pb.x_radius = fix(rx);
        pb.y_radius = fix(ry);
        const PF_Fixed fx = fix(x), fy = fix(y);
        PF_Err e;
        // Dispatches on the test parameter, not on the world's own format. A world of another
        // depth therefore reaches the suite of the parameter's depth, which the refusal test
        // relies on.
        switch (GetParam().format) {
        case PF_PixelFormat_ARGB32: {
            PF_Pixel p{};
            e = (k == NN ? s8->nn_sample : k == SUB ? s8->subpixel_sample : s8->area_sample)(inData.effect_ref, fx, fy, &pb, &p);
            // 8-bit channels are scaled by 1/255, so a stored 191 reads back as about 0.749.
            out = PF_PixelFloat{p.alpha / 255.0f, p.red / 255.0f, p.green / 255.0f, p.blue / 255.0f};
            break;
        }
        case PF_PixelFormat_ARGB64: {
            PF_Pixel16 p{};
            e = (k == NN ? s16->nn_sample : k == SUB ? s16->subpixel_sample : s16->area_sample)(inData.effect_ref, fx, fy, &pb, &p);
            // 16-bit channels are scaled by 1/32768, the largest 16-bit channel value here.
            out = PF_PixelFloat{p.alpha / 32768.0f, p.red / 32768.0f, p.green / 32768.0f, p.blue / 32768.0f};
            break;
        }
        // Covers ARGB128. The float suite writes straight into `out`, which is cleared first so it
        // does not start from the caller's leftover values.
        default:
            out = PF_PixelFloat{};
            e = (k == NN ? sf->nn_sample : k == SUB ? sf->subpixel_sample : sf->area_sample)(inData.effect_ref, fx, fy, &pb, &out);
            break;
        }
        return e;
    }

    // Filled in by SetUp; each stays null if its suite was not acquired.
    const PF_Sampling8Suite1* s8 = nullptr;
    const PF_Sampling16Suite1* s16 = nullptr;
    const PF_SamplingFloatSuite1* sf = nullptr;
};

// One hand-computed case: its name, a Kind given as an int, the position and radii in pixels, and
// the expected alpha and colour channels.
struct Expect {
    const char* what;
    int kind;
    double x, y, rx, ry;
    float a, r, g, b;
};

TEST_P(HostSamplingTest, HandComputedSamples) {
    vhost::World w(4, 4, GetParam().format);
    fillFixture(w);
    // Traces against fillFixture's world, where pixel i spans [i-0.5, i+0.5). Bilinear at (2.5,
    // 0.5) averages columns 2 and 3 with rows 0 and 1. Alpha is (1+0.5)/2 = 0.75. Premultiplied
    // red is (0.5·1 + 0.75·0.5)/2 = 0.4375, which un-premultiplies to 0.4375/0.75. The area box at
    // (0, 1) with radii (1, 0.5) covers column 0 fully and column 1 by half. That gives a weight
    // of 1.5 over an area of 4·1·0.5 = 2, so alpha is 0.75.
    const Expect cases[] = {
        {"nn at a centre", NN, 1.4, 2.6, 0, 0, 1, 0.25f, 0.75f, 0.5f},
        {"nn: left edge of pixel 0 belongs to it", NN, -0.5, 2, 0, 0, 1, 0, 0.5f, 0.5f},
        {"nn: right edge of the world is outside", NN, 3.5, 0, 0, 0, 0, 0, 0, 0},
        {"nn far outside", NN, -7, 20, 0, 0, 0, 0, 0, 0},
        {"bilinear on a centre", SUB, 2, 1, 0, 0, 1, 0.5f, 0.25f, 0.5f},
        {"bilinear between four", SUB, 2.5, 0.5, 0, 0, 0.75f, 0.4375f / 0.75f, 0.125f, 0.5f},
        {"bilinear half outside", SUB, 3.5, 0, 0, 0, 0.25f, 0.75f, 0, 0.5f},
        {"bilinear outside", SUB, -1.5, 0, 0, 0, 0, 0, 0, 0},
        {"area inside", AREA, 1.5, 1.5, 1, 1, 1, 0.375f, 0.375f, 0.5f},
        {"area across the left border", AREA, 0, 1, 1, 0.5, 0.75f, 0.125f / 1.5f, 0.25f, 0.5f},
        {"area over a corner", AREA, 3, 3, 1, 1, 0.375f, 0.625f, 1.0f / 1.5f, 0.5f},
        {"area outside", AREA, 10, 10, 1, 1, 0, 0, 0, 0},
        {"area radius 128 covers all", AREA, 1.5, 1.5, 128, 128, 14.0f / (256 * 256), 0, 0, 0.5f},
    };
    // Each depth's tolerance is used for every channel.
    const double tol = GetParam().tolerance;
    for (const Expect& c : cases) {
        PF_PixelFloat p;
        // ASSERT rather than EXPECT: after a failed call the returned pixel is not worth
        // comparing.
        ASSERT_EQ(call(static_cast<Kind>(c.kind), w.rec(), c.x, c.y, c.rx, c.ry, p), 0) << c.what;
        // The radius-128 case divides 12 opaque pixels plus 4 half-alpha pixels, 14 in all, by a
        // box area of 4·128·128 = 65536.
        EXPECT_NEAR(p.alpha, c.a, tol) << c.what;
        // Red and green are compared only where the expected alpha is non-zero, and not for the
        // radius-128 case; blue is compared for every case.
        if (c.a > 0 && std::string(c.what) != "area radius 128 covers all") {
            EXPECT_NEAR(p.red, c.r, tol) << c.what;
            EXPECT_NEAR(p.green, c.g, tol) << c.what;
        }
        EXPECT_NEAR(p.blue, c.b, tol) << c.what;
    }
    // The table holds exactly four nearest-neighbour cases, so the host logs each suite call once
    // under the name of its depth.
    EXPECT_EQ(host.log.count("nn_sample8") + host.log.count("nn_sample16") + host.log.count("nn_sample_float"), 4u);
}

// A call should be refused with BAD_CALLBACK_PARAM when the world is of another depth or its
// pixels are not the host's own. An injected fault should come back unchanged.
TEST_P(HostSamplingTest, RefusesWorldsOfAnotherDepthOrUnknown) {
    // Picks a format other than the parameter's: float for the 8- and 16-bit runs, 8-bit for the
    // float run.
    const PF_PixelFormat other = GetParam().format == PF_PixelFormat_ARGB128 ? PF_PixelFormat_ARGB32 : PF_PixelFormat_ARGB128;
    vhost::World w(4, 4, other);
    PF_PixelFloat p;
    EXPECT_EQ(call(AREA, w.rec(), 1, 1, 1, 1, p), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(call(NN, w.rec(), 1, 1, 0, 0, p), PF_Err_BAD_CALLBACK_PARAM);
    // A copy of the record whose `data` points at a local pixel, memory the host did not allocate;
    // it must be refused too.
    PF_EffectWorld stranger = w.rec();
    PF_PixelFloat local;
    stranger.data = &local;
    EXPECT_EQ(call(SUB, stranger, 1, 1, 0, 0, p), PF_Err_BAD_CALLBACK_PARAM);
    // Sets an injected error of 77 under each depth's area-call name, so the next area call of any
    // depth must report it.
    host.faults.set("area_sample8", 77);
    host.faults.set("area_sample16", 77);
    host.faults.set("area_sample_float", 77);
    // A world of the right depth, so only the injected fault can make this call fail.
    vhost::World mine(2, 2, GetParam().format);
    EXPECT_EQ(call(AREA, mine.rec(), 1, 1, 1, 1, p), 77);
}

INSTANTIATE_TEST_SUITE_P(Depths, HostSamplingTest, ::testing::ValuesIn(kDepths),
                         [](const ::testing::TestParamInfo<Depth>& i) {
                             // Names each instance after its pixel format.
                             return std::string(vhost::formatName(i.param.format));
                         });

// ---- the area kernel against a brute-force overlap sum ------------------------

class AreaKernelTest : public HostFixture {};

// every channel of every pixel of a float world uniform in [0, 1)
void fillRandom(vhost::World& w, std::mt19937& rng) {
    // Every channel, alpha included, is drawn from [0, 1).
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (A_long y = 0; y < w.rec().height; ++y)
        for (A_long x = 0; x < w.rec().width; ++x) w.set(x, y, PF_PixelFloat{unit(rng), unit(rng), unit(rng), unit(rng)});
}

// The reference area sample. Pixel i spans [i, i+1] and the box is centred at x+0.5, so sample
// position x is pixel x's centre. Each pixel's overlap area is weighted by its alpha. Alpha is
// that sum over the full box area, including any part outside the world. Each colour is its
// alpha-weighted sum over the alpha sum.
void bruteForce(const vhost::World& w, double x, double y, double rx, double ry, double out[4]) {
    const double X0 = x + 0.5 - rx, X1 = x + 0.5 + rx, Y0 = y + 0.5 - ry, Y1 = y + 0.5 + ry;
    double sum[4] = {0, 0, 0, 0};
    for (A_long j = 0; j < w.rec().height; ++j)
        for (A_long i = 0; i < w.rec().width; ++i) {
            // The overlap is clamped at 0, so pixels beyond the box add nothing.
            const double ox = std::max(0.0, std::min(X1, i + 1.0) - std::max(X0, double(i)));
            const double oy = std::max(0.0, std::min(Y1, j + 1.0) - std::max(Y0, double(j)));
            const PF_PixelFloat& p = vhost::pixelAt<PF_PixelFloat>(w.rec(), i, j);
            const double wa = ox * oy * p.alpha;
            sum[0] += wa;
            sum[1] += wa * p.red;
            sum[2] += wa * p.green;
            sum[3] += wa * p.blue;
        }
    // The box area 4·rx·ry counts parts outside the world, so a box half off the edge of an opaque
    // world gives an alpha of 0.5.
    out[0] = sum[0] / (4 * rx * ry);
    // With no coverage the colours stay at their sums, which are 0.
    for (int k = 1; k < 4; ++k) out[k] = sum[0] > 0 ? sum[k] / sum[0] : sum[k];
}

// State shared with sampleRandomBox across an iteration. Index i reads only boxes[i] and writes
// only out[i].
struct RandomBoxes {
    vhost::World* w;
    std::vector<std::array<PF_Fixed, 4>> boxes;  // x, y, x radius, y radius
    std::vector<std::array<double, 4>> out;
    PF_Err err = 0;
    // Filled from the host's table count by index 0.
    size_t tables = 0;
};

// The host kernel's area sample of float world w over box b (x, y, x radius, y radius).
PF_Err floatArea(vhost::World& w, const std::array<PF_Fixed, 4>& b, double out[4]) {
    PF_SampPB pb{};
    pb.src = w.ptr();
    pb.x_radius = b[2];
    pb.y_radius = b[3];
    return vhost::sampleKernel(vhost::SampleKind::Area, b[0], b[1], pb, PF_PixelFormat_ARGB128, out);
}

// Each call writes only its own output slot, so calls need no locking between them.
PF_Err sampleRandomBox(void* refcon, A_long, A_long i, A_long) {
    RandomBoxes& r = *static_cast<RandomBoxes*>(refcon);
    if (i == 0) r.tables = vhost::worlds().integralCount();
    return floatArea(*r.w, r.boxes[i], r.out[i].data());
}

TEST_F(AreaKernelTest, MatchesBruteForceOnRandomBoxes) {
    // A fixed seed keeps the 2000 boxes the same from run to run.
    std::mt19937 rng(12345);
    vhost::World w(37, 23, PF_PixelFormat_ARGB128);
    fillRandom(w, rng);
    // Positions run from -8 to 45 around a 37x23 world, so many boxes lie partly or wholly outside
    // it. Radii run up to 30 pixels.
    std::uniform_real_distribution<double> pos(-8, 45), rad(0.01, 30);
    RandomBoxes r{&w, {}, {}};
    for (int n = 0; n < 2000; ++n) r.boxes.push_back({fix(pos(rng)), fix(pos(rng)), fix(rad(rng)), fix(rad(rng))});
    r.out.resize(r.boxes.size());
    // in an iteration from the world's table, then from the pixels
    vhost::setIterateThreads(1);
    ASSERT_EQ(inData.utils->iterate_generic(static_cast<A_long>(r.boxes.size()), &r, sampleRandomBox), 0);
    // No table may survive the end of the iteration.
    EXPECT_EQ(vhost::worlds().integralCount(), 0u);  // gone with the iteration
    double worst = 0;
    for (size_t n = 0; n < r.boxes.size(); ++n) {
        const auto& bx = r.boxes[n];
        double direct[4], b[4];
        // The same box sampled outside any iteration.
        ASSERT_EQ(floatArea(w, bx, direct), 0);
        bruteForce(w, bx[0] / 65536.0, bx[1] / 65536.0, bx[2] / 65536.0, bx[3] / 65536.0, b);
        for (int c = 0; c < 4; ++c) {
            if (c > 0 && b[0] == 0) continue;  // no colour without coverage
            // Error is measured relative to the reference value, floored at 1e-3. A reference of
            // 1e-5 is therefore judged on absolute error over 1e-3.
            const double scale = std::max(std::fabs(b[c]), 1e-3);
            worst = std::max({worst, std::fabs(r.out[n][c] - b[c]) / scale, std::fabs(direct[c] - b[c]) / scale});
        }
    }
    // Both the in-iteration results and the direct results must match the reference to within
    // 1e-9.
    EXPECT_LT(worst, 1e-9);
}

// Float boxes of a few pixels, summed from the pixels: the same bits as
// the sums taken in their order (rectangles of the pieces row by row, each
// from 0 pixel by pixel, then weighted), non-finite channels counted as 0.
void floatBoxInOrder(const vhost::World& w, const std::array<PF_Fixed, 4>& b, double out[4]) {
    // A run of pixels [lo, hi) along one axis that the box covers by w/65536 of a pixel each.
    struct Piece {
        A_long lo, hi;
        int64_t w;
    };
    // Works in 16.16 units. The box spans c+32768±r, clamped to [0, size<<16], with the radius
    // raised to at least 1. For c = 2.0 and r = 0.75 the span is 114688 to 212992. That yields the
    // pieces {1,2,16384}, {2,3,65536} and {3,4,16384}.
    auto pieces = [](PF_Fixed c, PF_Fixed radius, A_long size) {
        std::vector<Piece> v;
        const int64_t r = std::max<int64_t>(radius, 1);
        const int64_t from = std::max<int64_t>(int64_t(c) + 32768 - r, 0);
        const int64_t to = std::min<int64_t>(int64_t(c) + 32768 + r, int64_t(size) << 16);
        // A box wholly outside the world has no pieces, so all sums stay 0.
        if (from >= to) return v;
        const A_long first = A_long(from >> 16), last = A_long((to - 1) >> 16);
        // Both edges fall in the same pixel, so that pixel alone carries the whole span.
        if (first == last) return std::vector<Piece>{{first, first + 1, to - from}};
        v.push_back({first, first + 1, ((int64_t(first) + 1) << 16) - from});
        // The middle run of full pixels exists only when the edge pixels are at least two apart.
        if (last > first + 1) v.push_back({first + 1, last, 65536});
        v.push_back({last, last + 1, to - (int64_t(last) << 16)});
        return v;
    };
    const std::vector<Piece> px = pieces(b[0], b[2], w.rec().width), py = pieces(b[1], b[3], w.rec().height);
    double sum[4] = {0, 0, 0, 0};
    if (!px.empty() && !py.empty())
        for (const Piece& q : py)
            for (const Piece& p : px) {
                // Each rectangle is summed from 0 before it is weighted. Each sum holds alpha and
                // alpha-premultiplied colour, added pixel by pixel, row by row, so the rounding
                // follows the kernel's order.
                double r[4] = {0, 0, 0, 0};
                for (A_long j = q.lo; j < q.hi; ++j)
                    for (A_long i = p.lo; i < p.hi; ++i) {
                        const PF_PixelFloat& c = vhost::pixelAt<PF_PixelFloat>(w.rec(), i, j);
                        double ch[4] = {c.alpha, c.red, c.green, c.blue};
                        for (double& v : ch)
                            if (!std::isfinite(v)) v = 0.0;
                        r[0] += ch[0], r[1] += ch[0] * ch[1], r[2] += ch[0] * ch[2], r[3] += ch[0] * ch[3];
                    }
                // The product of two 16.16 fractions is the overlap area in units of 2^-32 pixels.
                // The product is at most 2^32, so it converts to double exactly.
                const double wt = static_cast<double>(p.w * q.w) * 0x1p-32;
                for (int k = 0; k < 4; ++k) sum[k] += wt * r[k];
            }
    // Raised to at least 1 like the radii in `pieces`, so a zero radius does not divide by zero.
    const int64_t rx = std::max<PF_Fixed>(b[2], 1), ry = std::max<PF_Fixed>(b[3], 1);
    const double area = 4.0 * (rx / 65536.0) * (ry / 65536.0);
    // Multiplies by the reciprocal of the area rather than dividing, because the test compares
    // bits.
    out[0] = sum[0] * (1.0 / area);
    for (int k = 1; k < 4; ++k) out[k] = sum[0] > 0.0 ? sum[k] / sum[0] : sum[k];
}

// Float area samples of small boxes must equal floatBoxInOrder to the last bit, including when
// channels hold NaN, infinities, negatives or signed zeros.
TEST_F(AreaKernelTest, SmallFloatBoxesKeepTheirSummationOrder) {
    std::mt19937 rng(77);
    vhost::World w(19, 13, PF_PixelFormat_ARGB128);
    fillRandom(w, rng);
    // signed zeros, negatives, NaN and infinities among the channels
    const float odd[] = {-0.0f, 0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1e30f};
    std::uniform_int_distribution<int> pick(0, 6), col(0, 18), row(0, 12), ch(0, 3);
    for (int n = 0; n < 120; ++n) {
        // Treats the four float fields as an array that starts at alpha, so ch picks alpha, red,
        // green or blue.
        PF_PixelFloat& p = w.at<PF_PixelFloat>(col(rng), row(rng));
        (&p.alpha)[ch(rng)] = odd[pick(rng)];
    }
    // Radii up to 2 pixels keep every box a few pixels wide; a drawn radius of 0 becomes the
    // minimum of 1/65536.
    std::uniform_real_distribution<double> pos(-3, 22), rad(0.0, 2.0);
    for (int n = 0; n < 4000; ++n) {
        const std::array<PF_Fixed, 4> b = {fix(pos(rng)), fix(pos(rng)), fix(rad(rng)), fix(rad(rng))};
        double got[4], want[4];
        ASSERT_EQ(floatArea(w, b, got), 0);
        floatBoxInOrder(w, b, want);
        // memcmp compares bits, so the NaN bit patterns and the sign of zero must match as well.
        ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << b[0] << " " << b[1] << " " << b[2] << " " << b[3];
    }
}

// Only columns 0 to 19 are filled. The box at x = 30.2 with radius 3.3 spans pixel coordinates
// 27.4 to 34.0, and the y span lies within the world too. So it covers only pixels the test never
// set, and the result must be exactly 0.0.
TEST_F(AreaKernelTest, TransparentRegionGivesExactZero) {
    vhost::World w(40, 40, PF_PixelFormat_ARGB128);
    for (A_long y = 0; y < 40; ++y)
        for (A_long x = 0; x < 20; ++x) w.set(x, y, PF_PixelFloat{0.7f, 0.3f, 0.9f, 0.1f});
    PF_SampPB pb{};
    pb.src = w.ptr();
    pb.x_radius = fix(3.3);
    pb.y_radius = fix(2.7);
    double k[4];
    ASSERT_EQ(vhost::sampleKernel(vhost::SampleKind::Area, fix(30.2), fix(33.9), pb, PF_PixelFormat_INVALID, k), 0);
    EXPECT_EQ(k[0], 0.0);
    EXPECT_EQ(k[1], 0.0);
    EXPECT_EQ(k[2], 0.0);
}

// The plug-in writes pixels through `data` without telling the host: every
// area sample after the write sees it, whether made in an iteration or not.
struct Stale {
    vhost::World* w;
    std::vector<std::pair<PF_Pixel, bool>> steps;  // fill, then sample (in an iteration?)
    PF_Pixel got{};
};

// Samples the whole 8x8 world at 8-bit depth and rounds each channel to a byte, which the caller
// compares with the fill colour.
PF_Err sampleWholeWorld(void* refcon, A_long, A_long, A_long) {
    Stale& s = *static_cast<Stale*>(refcon);
    PF_SampPB pb{};
    pb.src = s.w->ptr();
    // A centre of 7<<15 is 3.5 pixels. With a radius of 4 pixels the box spans edges 0 to 8 on
    // both axes, so it covers every pixel exactly once.
    pb.x_radius = pb.y_radius = 4 << 16;  // the whole world
    double c[4];
    if (PF_Err e = vhost::sampleKernel(vhost::SampleKind::Area, 7 << 15, 7 << 15, pb, PF_PixelFormat_ARGB32, c)) return e;
    s.got = PF_Pixel{A_u_char(std::lround(c[0])), A_u_char(std::lround(c[1])), A_u_char(std::lround(c[2])),
                     A_u_char(std::lround(c[3]))};
    return 0;
}

TEST_F(AreaKernelTest, SamplesSeeDirectWritesMadeBetweenThem) {
    vhost::World w(8, 8, PF_PixelFormat_ARGB32);
    const PF_Pixel red{255, 255, 0, 0}, green{255, 0, 255, 0}, blue{255, 0, 0, 255};
    Stale s{&w, {{red, false}, {green, false}, {red, true}, {green, true}, {blue, false}, {red, true}}};
    for (size_t i = 0; i < s.steps.size(); ++i) {
        for (A_long y = 0; y < 8; ++y)
            for (A_long x = 0; x < 8; ++x) vhost::pixelAt<PF_Pixel>(w.rec(), x, y) = s.steps[i].first;
        // Cleared before each sample, so a result left over from the previous step cannot pass.
        s.got = PF_Pixel{};
        if (s.steps[i].second) {
            ASSERT_EQ(inData.utils->iterate_generic(1, &s, sampleWholeWorld), 0);
        } else {
            // The same callback called directly, outside any iteration.
            ASSERT_EQ(sampleWholeWorld(&s, 0, 0, 1), 0);
        }
        EXPECT_EQ(std::memcmp(&s.got, &s.steps[i].first, sizeof(PF_Pixel)), 0) << "step " << i;
    }
}

// Tables exist only within an iteration: built by its first area sample,
// dropped by the host's own writers, gone when it ends.
struct Lifetime {
    // State for sampleAndWrite: the table counts seen after each sample and after each write, and
    // each sample's alpha.
    vhost::World* w;
    std::vector<long> live;
    std::vector<double> alpha;
};

// Runs two rounds. Each round samples the whole world, recording the table count and the alpha,
// then writes pixel (1,1) through World::set and records the count again.
PF_Err sampleAndWrite(void* refcon, A_long, A_long, A_long) {
    Lifetime& l = *static_cast<Lifetime*>(refcon);
    PF_SampPB pb{};
    pb.src = l.w->ptr();
    pb.x_radius = pb.y_radius = 4 << 16;  // the whole world: too large to sum from the pixels
    double c[4];
    // Alpha 0.5 is written after the first sample and 1.0 after the second; no sample follows the
    // 1.0 write.
    for (float a : {0.5f, 1.0f}) {
        if (PF_Err e = vhost::sampleKernel(vhost::SampleKind::Area, 7 << 15, 7 << 15, pb, PF_PixelFormat_ARGB64, c)) return e;
        l.live.push_back(static_cast<long>(vhost::worlds().integralCount()));
        l.alpha.push_back(c[0]);
        l.w->set(1, 1, PF_PixelFloat{a, 1, 1, 1});  // a host writer: the world's table goes at once
        l.live.push_back(static_cast<long>(vhost::worlds().integralCount()));
    }
    return 0;
}

// Outside an iteration no table is made. Inside one, each sample builds a table, each host write
// drops it, and none is left when the iteration ends.
TEST_F(AreaKernelTest, TablesLiveWithinOneIteration) {
    vhost::World w(8, 8, PF_PixelFormat_ARGB64);
    PF_SampPB pb{};
    pb.src = w.ptr();
    pb.x_radius = pb.y_radius = 4 << 16;
    double k[4];
    // The fresh world is transparent, so the whole-world sample has alpha 0.
    ASSERT_EQ(vhost::sampleKernel(vhost::SampleKind::Area, 7 << 15, 7 << 15, pb, PF_PixelFormat_ARGB64, k), 0);
    EXPECT_EQ(k[0], 0.0);
    EXPECT_EQ(vhost::IntegralImage::live.load(), 0);  // none outside iterations
    Lifetime l{&w, {}, {}};
    // A budget of 0 makes the first whole-world sample in the iteration use a table.
    vhost::worlds().setExactBudget(0);  // a table at the first large box
    const PF_Err err = inData.utils->iterate_generic(1, &l, sampleAndWrite);
    // Restored before the assertion, so a failed iteration does not leave the budget at 0 for
    // later tests.
    vhost::worlds().setExactBudget(vhost::Worlds::kExactBudget);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(l.live, (std::vector<long>{1, 0, 1, 0}));
    // The second sample sees pixel (1,1) at alpha 0.5. At 16-bit depth that is 16384, and over a
    // box area of 64 pixels it gives 16384/64 = 256.
    EXPECT_EQ(l.alpha, (std::vector<double>{0.0, 16384.0 / 64}));
    EXPECT_EQ(vhost::IntegralImage::live.load(), 0);
}

// 8- and 16-bit boxes are summed from the pixels until an iteration has summed
// kExactBudget times the world's pixels that way; then from a table, to the same bits.
struct Budget {
    // State for sampleWholeAgain: the table count after each of the six samples and each sample's
    // result.
    vhost::World* w;
    std::vector<long> tables;
    std::vector<std::array<double, 4>> got;
};

// Makes six identical 8-bit area samples, each touching all 64 pixels. With kExactBudget 4 the
// budget is 4·64 = 256 pixels. The first four samples therefore sum from the pixels and the fifth
// onward from a table.
PF_Err sampleWholeAgain(void* refcon, A_long, A_long, A_long) {
    Budget& b = *static_cast<Budget*>(refcon);
    PF_SampPB pb{};
    pb.src = b.w->ptr();
    pb.x_radius = fix(4.3), pb.y_radius = fix(3.9);  // the whole 8 x 8 world: 64 pixels summed
    for (int n = 0; n < 6; ++n) {
        std::array<double, 4> c{};
        if (PF_Err e = vhost::sampleKernel(vhost::SampleKind::Area, fix(3.6), fix(3.4), pb, PF_PixelFormat_ARGB32, c.data()))
            return e;
        b.tables.push_back(static_cast<long>(vhost::worlds().integralCount()));
        b.got.push_back(c);
    }
    return 0;
}

TEST_F(AreaKernelTest, ExactBoxesTakeATableOnlyPastTheBudget) {
    std::mt19937 rng(7);
    vhost::World w(8, 8, PF_PixelFormat_ARGB32);
    for (A_long y = 0; y < 8; ++y)
        for (A_long x = 0; x < 8; ++x)
            vhost::pixelAt<PF_Pixel>(w.rec(), x, y) =
                PF_Pixel{A_u_char(rng()), A_u_char(rng()), A_u_char(rng()), A_u_char(rng())};
    // The expected table counts below depend on this budget being 4.
    ASSERT_EQ(vhost::Worlds::kExactBudget, 4);
    Budget b{&w, {}, {}};
    ASSERT_EQ(inData.utils->iterate_generic(1, &b, sampleWholeAgain), 0);
    EXPECT_EQ(b.tables, (std::vector<long>{0, 0, 0, 0, 1, 1}));
    // Samples from the pixels and from the table must agree exactly.
    for (const auto& c : b.got) EXPECT_EQ(c, b.got[0]);
    EXPECT_EQ(vhost::IntegralImage::live.load(), 0);
    Budget again{&w, {}, {}};  // a new iteration starts a new budget
    ASSERT_EQ(inData.utils->iterate_generic(1, &again, sampleWholeAgain), 0);
    // A second iteration shows the same pattern, so the budget does not carry over.
    EXPECT_EQ(again.tables, b.tables);
    EXPECT_EQ(again.got, b.got);
}

// A world disposed of during an iteration is no longer sampled, although the
// sampling thread had it in its cache.
PF_Err sampleDisposeSample(void* refcon, A_long, A_long, A_long) {
    // The refcon owns the world. The record is copied to a local so `pb.src` remains readable
    // after the world is destroyed.
    auto* w = static_cast<std::unique_ptr<vhost::World>*>(refcon);
    PF_EffectWorld rec = (*w)->rec();
    PF_SampPB pb{};
    pb.src = &rec;
    pb.x_radius = pb.y_radius = 65536;
    double c[4];
    // Returns 1 if the sample before the reset fails.
    if (vhost::sampleKernel(vhost::SampleKind::Area, 0, 0, pb, PF_PixelFormat_INVALID, c) != 0) return 1;
    w->reset();
    // Returns 2 unless the same record is refused once its world is gone.
    return vhost::sampleKernel(vhost::SampleKind::Area, 0, 0, pb, PF_PixelFormat_INVALID, c) == PF_Err_BAD_CALLBACK_PARAM ? 0 : 2;
}

// The iteration reports 0 only when sampleDisposeSample takes the expected path, and afterwards no
// world remains live.
TEST_F(AreaKernelTest, WorldDisposedOfDuringAnIterationIsRefused) {
    auto w = std::make_unique<vhost::World>(4, 4, PF_PixelFormat_ARGB32);
    EXPECT_EQ(inData.utils->iterate_generic(1, &w, sampleDisposeSample), 0);
    EXPECT_EQ(vhost::worlds().liveCount(), 0u);
}

}  // namespace

namespace {

// State for blurPixel: the float suite, the effect reference, the source world and one output
// pixel per index.
struct Blur {
    const PF_SamplingFloatSuite1* suite;
    PF_ProgPtr ref;
    PF_EffectWorld* src;
    std::vector<PF_PixelFloat> out;
};

// Like the depth-of-field composite: one area sample per pixel from the
// iteration threads, radius growing with the column.
PF_Err blurPixel(void* refcon, A_long, A_long i, A_long) {
    Blur& b = *static_cast<Blur*>(refcon);
    PF_SampPB pb{};
    pb.src = b.src;
    pb.x_radius = pb.y_radius = 65536 + (i % 64) * 40000;
    // Each index writes only its own output pixel.
    return b.suite->area_sample(b.ref, (i % 64) << 16, (i / 64) << 16, &pb, &b.out[i]);
}

TEST_F(AreaKernelTest, SamplesFromIterationThreadsMatchOneThread) {
    std::mt19937 rng(7);
    vhost::World w(64, 48, PF_PixelFormat_ARGB128);
    fillRandom(w, rng);
    const PF_SamplingFloatSuite1* sf = nullptr;
    ASSERT_EQ(inData.pica_basicP->AcquireSuite("PF SamplingFloat Suite", 1, reinterpret_cast<const void**>(&sf)), 0);
    // 64·48 output slots, one per pixel of the world.
    Blur one{sf, inData.effect_ref, w.ptr(), std::vector<PF_PixelFloat>(64 * 48)};
    // A copy with its own output vector, filled by the 8-thread run.
    Blur many = one;
    vhost::setIterateThreads(1);
    ASSERT_EQ(inData.utils->iterate_generic(64 * 48, &one, blurPixel), 0);
    vhost::setIterateThreads(8);
    ASSERT_EQ(inData.utils->iterate_generic(64 * 48, &many, blurPixel), 0);
    // The one-thread and eight-thread runs must agree to the bit.
    EXPECT_EQ(std::memcmp(one.out.data(), many.out.data(), one.out.size() * sizeof(PF_PixelFloat)), 0);
    EXPECT_EQ(vhost::IntegralImage::live.load(), 0);  // gone with the iteration
    // Checks that the centre pixel, column 32 of row 24, has coverage, so the comparison is not
    // between all-zero outputs.
    EXPECT_GT(one.out[64 * 24 + 32].alpha, 0.0f);
    inData.pica_basicP->ReleaseSuite("PF SamplingFloat Suite", 1);
}

}  // namespace

namespace {

// A table that the threads of an iteration build together gives the same
// samples, to the last bit, as one built by a single thread: worlds of many
// bands and strips, one band, one strip; every index starts with a box over
// most of the world, so every thread needs the table at once.
struct Together {
    vhost::World* w;
    std::vector<std::array<double, 4>> out;
};

// Each index samples a box of about 3/8 of the world in radius, so about 3/4 of it in width,
// centred at a position spread by its index.
PF_Err sampleTogether(void* refcon, A_long, A_long i, A_long) {
    Together& t = *static_cast<Together*>(refcon);
    const A_long W = t.w->rec().width, H = t.w->rec().height;
    PF_SampPB pb{};
    pb.src = t.w->ptr();
    // (W·3)<<13 is W·3/8 pixels in 16.16 units; for W = 1000 that is 375 pixels. The (i%7)·4099
    // term adds under 0.4 pixels, so indices differ slightly.
    pb.x_radius = ((W * 3) << 13) + (i % 7) * 4099;  // 3/8 of the world and a little
    pb.y_radius = ((H * 3) << 13) + (i % 5) * 6007;
    // Multiplies the index by a large constant and takes it modulo the world's width in 16.16
    // units, scattering the centres over the world.
    const PF_Fixed x = static_cast<PF_Fixed>((static_cast<int64_t>(i) * 2654435761u) % (static_cast<uint64_t>(W) << 16));
    const PF_Fixed y = static_cast<PF_Fixed>((static_cast<int64_t>(i) * 40503u) % (static_cast<uint64_t>(H) << 16));
    return vhost::sampleKernel(vhost::SampleKind::Area, x, y, pb, PF_PixelFormat_INVALID, t.out[i].data());
}

// One world for the table test: its pixel format, width and height.
struct TogetherCase {
    PF_PixelFormat format;
    A_long w, h;
};

class TableTogetherTest : public HostFixture, public ::testing::WithParamInterface<TogetherCase> {};

TEST_P(TableTogetherTest, SamplesMatchATableOfOneThread) {
    const TogetherCase c = GetParam();
    vhost::World w(c.w, c.h, c.format);
    // The seed depends on the dimensions, so each world gets different content.
    std::mt19937 rng(c.w * 7 + c.h);
    fillRandom(w, rng);
    host.log.setEnabled(false);
    constexpr A_long n = 512;
    Together one{&w, std::vector<std::array<double, 4>>(n)};
    // Prefilled with -1, so any slot left unwritten fails the comparison.
    Together many{&w, std::vector<std::array<double, 4>>(n, {-1, -1, -1, -1})};
    vhost::setIterateThreads(1);
    ASSERT_EQ(inData.utils->iterate_generic(n, &one, sampleTogether), 0);
    // The same `many` outputs are overwritten by the 3-thread and 8-thread runs, and each is
    // compared in turn.
    for (int threads : {3, 8}) {
        vhost::setIterateThreads(threads);
        ASSERT_EQ(inData.utils->iterate_generic(n, &many, sampleTogether), 0);
        EXPECT_EQ(std::memcmp(one.out.data(), many.out.data(), n * sizeof one.out[0]), 0) << threads << " threads";
    }
    // The first box must have coverage, so the comparison is not between all-zero outputs.
    EXPECT_GT(one.out[0][0], 0.0);
}

// Covers a large world at each depth-mix, a 3001x9 world of one band and a 7x3001 world of one
// strip.
INSTANTIATE_TEST_SUITE_P(Worlds, TableTogetherTest,
                         ::testing::Values(TogetherCase{PF_PixelFormat_ARGB128, 1000, 700},
                                           TogetherCase{PF_PixelFormat_ARGB32, 1000, 700},
                                           TogetherCase{PF_PixelFormat_ARGB64, 3001, 9},
                                           TogetherCase{PF_PixelFormat_ARGB128, 7, 3001}),
                         [](const ::testing::TestParamInfo<TogetherCase>& i) {
                             // For example "_1000x700" after the format's name.
                             return std::string(vhost::formatName(i.param.format)) + "_" + std::to_string(i.param.w) +
                                    "x" + std::to_string(i.param.h);
                         });

}  // namespace

#ifdef __linux__
namespace {

// Address space of the process (kB), from /proc/self/status.
long addressSpaceKB() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmSize: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// A box of radius 100 at 200.5 pixels covers the centre 200x200 of the 400x400 world.
PF_Err sampleOnce(void* refcon, A_long, A_long, A_long) {
    vhost::World& w = *static_cast<vhost::World*>(refcon);
    PF_SampPB pb{};
    pb.src = w.ptr();
    pb.x_radius = pb.y_radius = 100 << 16;
    double c[4];
    return vhost::sampleKernel(vhost::SampleKind::Area, 200 << 16, 200 << 16, pb, PF_PixelFormat_INVALID, c);
}

// Tables of a size that is no whole number of pages, one per iteration:
// each goes with its iteration, leaving no address space behind.
TEST_F(AreaKernelTest, TablesGiveBackAllTheirMemory) {
    vhost::World w(400, 400, PF_PixelFormat_ARGB32);  // a table of 5145632 bytes
    vhost::setIterateThreads(1);  // no new threads, whose heaps would count
    // One iteration before measuring, so any one-time growth is not counted.
    ASSERT_EQ(inData.utils->iterate_generic(1, &w, sampleOnce), 0);
    const long before = addressSpaceKB();
    ASSERT_GT(before, 0);
    // Sixteen more tables of about 4.9 MB each would add about 78 MB if none were given back, far
    // over the 12 MB allowed.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(inData.utils->iterate_generic(1, &w, sampleOnce), 0);
    EXPECT_LT(addressSpaceKB() - before, 12 * 1024);
}

}  // namespace
#endif
