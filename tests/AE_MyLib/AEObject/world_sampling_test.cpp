// Sampling operations of AEO::EffectWorld and the static entry points, through
// the headless host, in the three depths.
#include <cmath>
#include <limits>

#include "WorldsFixture.h"

namespace {

using AEO::EffectWorld;
using AEO::Pixel::f32;
using worldstest::HostFixture;
using worldstest::px;
using worldstest::same;

// Non-finite x position for the second pass of EmptyWorldsAndNonFinitePositionsReadNothing.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One instantiation row per pixel depth. format builds the world, nn and area are the host-log
// names that calls() counts, and tol is the per-channel slack of expectNear, about two steps of
// the depth's channel range (255 for 8-bit, 32768 for 16-bit).
struct Depth {
    PF_PixelFormat format;
    const char* nn;    // call-log names of the depth's samplers
    const char* area;
    float tol;
};
// Each TEST_P below runs once per row and is named by vhost::formatName of the format.
const Depth kDepths[] = {
    {PF_PixelFormat_ARGB32, "nn_sample8", "area_sample8", 2.0f / 255},
    {PF_PixelFormat_ARGB64, "nn_sample16", "area_sample16", 2.0f / 32768},
    {PF_PixelFormat_ARGB128, "nn_sample_float", "area_sample_float", 2e-5f},  // positions are 16.16
};

// W x H world, opaque; red = column / 4, green = row / 4, blue = 0.5
class WorldSamplingTest : public HostFixture, public ::testing::WithParamInterface<Depth> {
protected:
    // Fills the world so that every pixel can be told apart by its value, then wraps it in the
    // EffectWorld under test. For example, pixel (3, 1) is alpha 1, red 0.75, green 0.25, blue
    // 0.5.
    void make(A_long W, A_long H) {
        w.reset(new vhost::World(W, H, GetParam().format));
        for (A_long y = 0; y < H; ++y)
            for (A_long x = 0; x < W; ++x) w->set(x, y, PF_PixelFloat{1.0f, x / 4.0f, y / 4.0f, 0.5f});
        view.reset(new EffectWorld(in(), w->rec()));
        ASSERT_EQ(view->_err, 0);
        // Setup may already have logged host calls. Clearing the log here makes calls() and the
        // log-size checks count only what the sampling under test does.
        host.log.clear();
    }
    // The view is built over the world's record, so it is released before the world, and both are
    // released before the host fixture's own teardown.
    void TearDown() override {
        view.reset();
        w.reset();
        HostFixture::TearDown();
    }
    // Reads the stored pixel back through the view, so expected values carry the same depth
    // rounding as the samples they are compared with.
    f32 pixel(A_long i, A_long j) const { return view->from(view->pixelAddress(i, j)); }
    size_t calls(const char* fn) const { return host.log.count(fn); }
    // Compares each channel within the depth's tol; 'what' labels the failing case.
    void expectNear(const f32& got, const f32& want, const char* what) {
        const float t = GetParam().tol;
        EXPECT_NEAR(got.alpha, want.alpha, t) << what;
        EXPECT_NEAR(got.red, want.red, t) << what;
        EXPECT_NEAR(got.green, want.green, t) << what;
        EXPECT_NEAR(got.blue, want.blue, t) << what;
    }

    std::unique_ptr<vhost::World> w;
    std::unique_ptr<EffectWorld> view;
    // A background that differs from every world pixel (theirs have blue 0.5), so a returned
    // background is never mistaken for a read.
    const f32 bg = px(1.0f, 0.1f, 0.2f, 0.3f);
};

// Positions round to the nearest pixel, so -0.5 lands on -1 and 3.5 on 4, both outside a 4-wide
// world. Repeat wraps modulo 4: -1 goes to 3, and 4.5 rounds to 5 and wraps to 1. Flipflop mirrors
// with period 8, so 4 maps to 3, 5 to 2, 8 to 0 and -1 back to 0.
TEST_P(WorldSamplingTest, NearestEdgeModes) {
    make(4, 4);
    struct Case {
        const char* what;
        int mode;  // 0 bg, 1 edge, 2 repeat, 3 flipflop
        double x, y;
        int i, j;  // -1: the background
    } cases[] = {
        {"bg: -0.5 rounds to -1", 0, -0.5, 0, -1, 0},  {"bg: -0.49 is pixel 0", 0, -0.49, 0, 0, 0},
        {"bg: W - 0.5 is outside", 0, 3.5, 0, -1, 0},  {"bg: inside", 0, 1.2, 2.6, 1, 3},
        {"edge: left", 1, -10, 3.2, 0, 3},             {"edge: right and above", 1, 9, -2, 3, 0},
        {"repeat: -1 is 3", 2, -1, 0, 3, 0},            {"repeat: 4.5 is 1", 2, 4.5, 0, 1, 0},
        {"repeat: both axes", 2, -5, 6, 3, 2},          {"flipflop: -1 is 0", 3, -1, 0, 0, 0},
        {"flipflop: 4 is 3", 3, 4, 0, 3, 0},            {"flipflop: 5 is 2", 3, 5, 0, 2, 0},
        {"flipflop: 8 is 0", 3, 8, 0, 0, 0},            {"flipflop: y -2 is 1", 3, 0, -2, 0, 1},
    };
    // Three of these cases are repeat and five are flipflop, which gives the 8 host nn calls
    // counted below; the bg and edge cases add none.
    for (const Case& c : cases) {
        f32 got;
        switch (c.mode) {
        case 0: got = view->nn_sample_bg(c.x, c.y, bg); break;
        case 1: got = view->nn_sample_edge(c.x, c.y); break;
        case 2: got = view->nn_sample_repeat(c.x, c.y); break;
        default: got = view->nn_sample_flipflop(c.x, c.y); break;
        }
        EXPECT_TRUE(same(got, c.i < 0 ? bg : pixel(c.i, c.j))) << c.what << ": " << got;
    }
    // only the tiled forms go through the host, once each
    EXPECT_EQ(calls(GetParam().nn), 8u);
    // No case, not even an outside one, sets the view's error.
    EXPECT_EQ(view->_err, 0);
}

// Integer positions are pixel centres, and samples mix the neighbours bilinearly. For example,
// (1.5, 0.5) averages pixels (1,0), (2,0), (1,1) and (2,1): red (0.25 + 0.5) / 2 = 0.375, green
// 0.125.
TEST_P(WorldSamplingTest, SubpixelEdgeModes) {
    make(4, 4);
    const f32 clear = px(0, 0, 0, 0);
    // on a centre the first pixel comes back as it is
    EXPECT_TRUE(same(view->subpixel_sample_bg(1, 2, bg), pixel(1, 2)));
    EXPECT_TRUE(same(view->subpixel_sample_edge(2, 1), pixel(2, 1)));
    // the last column and row are pixels, not background
    EXPECT_TRUE(same(view->subpixel_sample_bg(3, 0, bg), pixel(3, 0)));
    EXPECT_TRUE(same(view->subpixel_sample_bg(0, 3, bg), pixel(0, 3)));
    // half a pixel past the border: the pixel with half the coverage
    const f32 half = view->subpixel_sample_bg(3.5, 0, clear);
    // Mixed with a clear background, alpha halves to 0.5, but red stays at pixel (3, 0)'s 0.75 and
    // blue at 0.5. Colour channels are therefore weighted by alpha rather than averaged straight.
    expectNear(half, px(0.5f, 0.75f, 0, 0.5f), "bg half outside");
    // Far outside, with no pixel within reach, the background comes back unchanged.
    EXPECT_TRUE(same(view->subpixel_sample_bg(-5, -5, bg), bg));
    expectNear(view->subpixel_sample_bg(1.5, 0.5, bg), px(1, 0.375f, 0.125f, 0.5f), "bg inside");

    // x clamps to column 0 (red 0), while y = 0.5 still mixes rows 0 and 1, giving green 0.125.
    expectNear(view->subpixel_sample_edge(-3, 0.5), px(1, 0, 0.125f, 0.5f), "edge: left column mixed vertically");
    expectNear(view->subpixel_sample_edge(7, 9), pixel(3, 3), "edge: corner");
    // Column 3 (red 0.75), mixed half and half with column 0 wrapped in after it (red 0), gives
    // 0.375.
    expectNear(view->subpixel_sample_repeat(3.5, 0), px(1, 0.375f, 0, 0.5f), "repeat: last and first column");
    // x = -0.5 mixes column 3 and column 0 (red 0.375). y = 4.25 wraps to 0.25, a quarter of the
    // way from row 0 to row 1, giving green 0.0625.
    expectNear(view->subpixel_sample_repeat(-0.5, 4.25), px(1, 0.375f, 0.0625f, 0.5f), "repeat: negative");
    // Past the right edge the mirror of column 3 is column 3 itself, so the pixel comes back
    // unmixed.
    expectNear(view->subpixel_sample_flipflop(3.5, 0), pixel(3, 0), "flipflop: mirrored at the right");
    expectNear(view->subpixel_sample_flipflop(-0.5, 1), pixel(0, 1), "flipflop: mirrored at the left");
    EXPECT_EQ(host.log.entries().size(), 0u);  // no host calls
}

// With one column, y = 0.5 mixes rows 0 and 1 (green 0.125). The absent right neighbour brings no
// background in, so alpha stays 1.
TEST_P(WorldSamplingTest, SubpixelBackgroundOnAWorldOnePixelWide) {
    make(1, 2);
    expectNear(view->subpixel_sample_bg(0, 0.5, bg), px(1, 0, 0.125f, 0.5f), "one column");
    EXPECT_TRUE(same(view->subpixel_sample_bg(0, 0, bg), pixel(0, 0)));
}

// subpixel at (1.5, 1) mixes columns 1 and 2 of row 1 (red 0.375, green 0.25). The unit area box
// at (1.5, 1.5) averages the four pixels around it (red and green 0.375).
TEST_P(WorldSamplingTest, HostSamplersByFormat) {
    make(4, 4);
    expectNear(view->nn_sample(2, 1), pixel(2, 1), "nn");
    expectNear(view->subpixel_sample(1.5, 1), px(1, 0.375f, 0.25f, 0.5f), "subpixel");
    expectNear(view->area_sample(1.5, 1.5, 1, 1), px(1, 0.375f, 0.375f, 0.5f), "area");
    // nn_sample and area_sample each reach the depth's host sampler once; subpixel_sample logs
    // under neither name.
    EXPECT_EQ(calls(GetParam().nn), 1u);
    EXPECT_EQ(calls(GetParam().area), 1u);
    // radii are clamped to 1 fixed unit .. 128 pixels
    view->area_sample(1, 1, 0, 200);
    // Positions and radii go out in 16.16 fixed point, where 1 px is 65536. Radius 0 is raised to
    // 1 fixed unit, and 200 is cut to 128 px = 8388608.
    EXPECT_EQ(host.log.entries().back(), std::string(GetParam().area) + "(65536, 65536, 1, 8388608)");
}

// The edge-mode box is cut at the world borders, and each piece goes to the host sampler with one
// call per piece: two across one edge, four over a corner. When the box is wider than the world,
// [-8.5, 11.5] splits into 8.5 px of border column (red 0) and 11.5 px of centre region, so red is
// 0.375 * 11.5 / 20.
TEST_P(WorldSamplingTest, AreaEdgeCutsAtTheCentreRegion) {
    make(4, 4);
    struct Case {
        const char* what;
        double x, y, rx, ry;
        size_t calls;
        f32 want;
    } cases[] = {
        {"inside", 1.5, 1.5, 0.5, 0.5, 1, px(1, 0.375f, 0.375f, 0.5f)},
        {"across the left edge", 0.2, 1, 0.5, 0.5, 2, px(1, 0.05f, 0.25f, 0.5f)},
        {"over a corner", 0.2, 0.2, 0.5, 0.5, 4, px(1, 0.05f, 0.05f, 0.5f)},
        {"wholly left: the border column", -5, 1, 0.5, 0.5, 1, px(1, 0, 0.25f, 0.5f)},
        // left piece: the border column over 8.5 px; right piece: the centre region over 11.5 px
        {"wider than the world", 1.5, 1, 10, 0.5, 2, px(1, 0.375f * 0.575f, 0.25f, 0.5f)},
    };
    for (const Case& c : cases) {
        host.log.clear();
        // The log is cleared for each case, so the call count belongs to that case alone.
        const f32 got = view->area_sample_edge(c.x, c.y, c.rx, c.ry);
        EXPECT_EQ(calls(GetParam().area), c.calls) << c.what;
        expectNear(got, c.want, c.what);
    }
}

// Across the right border (box x from 3 to 4), the repeat form samples twice, with the second
// piece shifted left by the width 4: 3.5 - 4 = -0.5, which is -32768 in 16.16. Its colour mixes
// column 3 (0.75) with column 0 (0) to red 0.375, while flipflop mirrors column 3 back and keeps
// 0.75.
TEST_P(WorldSamplingTest, AreaRepeatAndFlipflopSampleOncePerTile) {
    make(4, 4);
    f32 got = view->area_sample_repeat(1.5, 1.5, 0.5, 0.5);
    EXPECT_EQ(calls(GetParam().area), 1u);
    expectNear(got, px(1, 0.375f, 0.375f, 0.5f), "repeat inside");

    host.log.clear();
    got = view->area_sample_repeat(3.5, 1, 0.5, 0.5);
    std::vector<std::string> log = host.log.entries();
    ASSERT_EQ(calls(GetParam().area), 2u);
    // the second piece is the box moved left by the width
    EXPECT_NE(log.back().find("(-32768, 65536"), std::string::npos) << log.back();
    expectNear(got, px(1, 0.375f, 0.25f, 0.5f), "repeat across the right border");

    host.log.clear();
    got = view->area_sample_flipflop(3.5, 1, 0.5, 0.5);
    EXPECT_EQ(calls(GetParam().area), 2u);
    expectNear(got, px(1, 0.75f, 0.25f, 0.5f), "flipflop across the right border");

    host.log.clear();
    // Over the corner both axes wrap, giving four pieces and four host calls.
    got = view->area_sample_repeat(3.5, 3.5, 0.5, 0.5);
    EXPECT_EQ(calls(GetParam().area), 4u);
    expectNear(got, px(1, 0.375f, 0.375f, 0.5f), "repeat over the corner");
}

// Wholly inside, the background form gives exactly what area_sample gives. The box x range -2.9 ..
// -1.1 lies wholly outside, so the background is returned without any host call.
TEST_P(WorldSamplingTest, AreaBackground) {
    make(4, 4);
    EXPECT_TRUE(same(view->area_sample_bg(1.5, 1.5, 0.5, 0.5, bg), view->area_sample(1.5, 1.5, 0.5, 0.5)));
    host.log.clear();
    EXPECT_TRUE(same(view->area_sample_bg(-2, 1, 0.9, 0.5, bg), bg));  // more than half a pixel outside
    EXPECT_EQ(host.log.entries().size(), 0u);
}

// Two passes: a world with no columns at a finite position, then a 4x4 world at a NaN x. Every
// form answers with its background or a clear pixel, calls no host sampler and leaves the error at
// 0.
TEST_P(WorldSamplingTest, EmptyWorldsAndNonFinitePositionsReadNothing) {
    const f32 clear = px(0, 0, 0, 0);
    for (A_long W : {0, 4}) {
        make(W, W == 0 ? 3 : 4);
        const double x = W == 0 ? 1.0 : kNaN;
        EXPECT_TRUE(same(view->nn_sample_bg(x, 1, bg), bg));
        EXPECT_TRUE(same(view->nn_sample_edge(x, 1), clear));
        EXPECT_TRUE(same(view->nn_sample_repeat(x, 1), clear));
        EXPECT_TRUE(same(view->nn_sample_flipflop(x, 1), clear));
        EXPECT_TRUE(same(view->subpixel_sample_bg(x, 1, bg), bg));
        EXPECT_TRUE(same(view->subpixel_sample_edge(x, 1), clear));
        EXPECT_TRUE(same(view->subpixel_sample_repeat(x, 1), clear));
        EXPECT_TRUE(same(view->subpixel_sample_flipflop(x, 1), clear));
        EXPECT_TRUE(same(view->area_sample_bg(x, 1, 2, 2, bg), bg));
        EXPECT_TRUE(same(view->area_sample_edge(x, 1, 2, 2), clear));
        EXPECT_TRUE(same(view->area_sample_repeat(x, 1, 2, 2), clear));
        EXPECT_TRUE(same(view->area_sample_flipflop(x, 1, 2, 2), clear));
        EXPECT_EQ(host.log.entries().size(), 0u) << W;
        EXPECT_EQ(view->_err, 0);
    }
    // The plain host samplers also refuse NaN and infinite positions without calling the host.
    make(4, 4);
    EXPECT_TRUE(same(view->area_sample(kNaN, 1, 1, 1), clear));
    EXPECT_TRUE(same(view->nn_sample(1, std::numeric_limits<double>::infinity()), clear));
    EXPECT_EQ(host.log.entries().size(), 0u);
}

// Test names come from the format, so a failure names its depth.
INSTANTIATE_TEST_SUITE_P(Depths, WorldSamplingTest, ::testing::ValuesIn(kDepths),
                         [](const ::testing::TestParamInfo<Depth>& i) {
                             return std::string(vhost::formatName(i.param.format));
                         });

// ---- the parameter block and the static entry points --------------------------

PF_SampPB g_lastBlock;
// Host sampler that copies the parameter block it receives into g_lastBlock and answers with a
// fixed pixel of 9s. A test can then see both the block that was sent and that the host's pixel
// came back.
PF_Err recordBlock(PF_ProgPtr, PF_Fixed, PF_Fixed, const PF_SampPB* pb, PF_Pixel* dst) {
    g_lastBlock = *pb;
    *dst = PF_Pixel{9, 9, 9, 9};
    return 0;
}

class SamplingEntryTest : public HostFixture {};

// Radii below 1 fixed unit rise to 1, and radii above 128 px fall to 0x800000. area is the low 32
// bits of x_radius * y_radius: 16384 * 16384 = 2^28 = 0x10000000, while 65536 * 65536 = 2^32
// leaves 0.
TEST_F(SamplingEntryTest, AreaBlockClampsRadiiAndWrapsTheArea) {
    // All three slots answer with recordBlock, so whichever one the 8-bit area sampler uses gets
    // recorded.
    PF_Sampling8Suite1 recorder{recordBlock, recordBlock, recordBlock};
    host.suites.add("PF Sampling8 Suite", 1, &recorder);
    vhost::World w(4, 4, PF_PixelFormat_ARGB32);
    EffectWorld view(in(), w.rec());
    struct Case {
        double rx, ry;
        PF_Fixed xr, yr, area;
    } cases[] = {
        {0, -3, 1, 1, 1},
        {200, 0.5, 0x800000, 32768, 0},  // 2^23 * 2^15 = 2^38: low 32 bits are 0
        {1, 1, 65536, 65536, 0},          // one square pixel already wraps
        {0.25, 0.25, 16384, 16384, 0x10000000},
    };
    for (const Case& c : cases) {
        PF_Pixel p = view.area_sample8(1, 2, c.rx, c.ry);
        EXPECT_EQ(p.alpha, 9);
        EXPECT_EQ(g_lastBlock.x_radius, c.xr) << c.rx;
        EXPECT_EQ(g_lastBlock.y_radius, c.yr) << c.ry;
        EXPECT_EQ(g_lastBlock.area, c.area) << c.rx;
        // The block points at the view's own world and asks for default sampling behaviour.
        EXPECT_EQ(g_lastBlock.src, &view.world);
        EXPECT_EQ(g_lastBlock.samp_behave, 0);
    }
}

// Without the 16-bit suite, the sampler returns a zero pixel and leaves the acquisition error in
// _err; the static Sampling16 entry returns the same error directly.
TEST_F(SamplingEntryTest, MissingSuiteReturnsTheAcquisitionError) {
    host.suites.setMode("PF Sampling16 Suite", 1, vhost::SuiteRegistry::Mode::Missing);
    vhost::World w(4, 4, PF_PixelFormat_ARGB64);
    EffectWorld view(in(), w.rec());
    PF_Pixel16 p = view.nn_sample16(1, 1);
    EXPECT_EQ(p.alpha, 0);
    EXPECT_EQ(view._err, vhost::SuiteRegistry::kNotFound);
    PF_SampPB pb{};
    pb.src = &view.world;
    EXPECT_EQ(AEO::Sampling16::area_sample(in(), 0, 0, pb, p), vhost::SuiteRegistry::kNotFound);
    // the other depths are there
    PF_Pixel p8;
    // The 8-bit suite is present, yet the entry refuses the block because its source is a 16-bit
    // world.
    EXPECT_EQ(AEO::Sampling8::nn_sample(in(), 0, 0, pb, p8), PF_Err_BAD_CALLBACK_PARAM);  // 16-bit world
}

// World-suite format query that always answers PF_PixelFormat_INVALID.
PF_Err oddFormat(const PF_EffectWorld*, PF_PixelFormat* f) {
    *f = PF_PixelFormat_INVALID;
    return 0;
}

// A world of unknown format must not be sampled as float.
TEST_F(SamplingEntryTest, UnknownFormatIsAnErrorNotAFloatWorld) {
    // Only the format query is filled in. Construction still reports no error with it; the refusal
    // shows up at the first sample.
    PF_WorldSuite2 odd{nullptr, nullptr, oddFormat};
    host.suites.add("PF World Suite", 2, &odd);
    vhost::World w(4, 4, PF_PixelFormat_ARGB32);
    EffectWorld view(in(), w.rec());
    ASSERT_EQ(view._err, 0);
    EXPECT_TRUE(same(view.area_sample(1, 1, 1, 1), px(0, 0, 0, 0)));
    // The refusal sets BAD_CALLBACK_PARAM and no float sampler is called; the edge form then
    // returns clear, and the background form returns its background.
    EXPECT_EQ(view._err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.log.count("area_sample_float"), 0u);
    EXPECT_TRUE(same(view.nn_sample_edge(1, 1), px(0, 0, 0, 0)));
    EXPECT_TRUE(same(view.subpixel_sample_bg(1, 1, px(1, 1, 1, 1)), px(1, 1, 1, 1)));
}

}  // namespace
