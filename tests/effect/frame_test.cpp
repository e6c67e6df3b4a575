// The frame as a host user sees it: the same picture in 8, 16 and 32 bits
// (each drawn by the instance of its depth), at half resolution, and with
// depth of field through four temporary worlds.
#include "SmartFixture.h"

namespace smart {
namespace {

// Builds a camera layer centred on the composition, 1200 in front of it and looking at its centre;
// the focus distance of 600 is half that distance, so when cameraDof turns depth of field on, the
// surface near the point of interest is out of focus.
std::string dofCamera(const SceneText& s, bool cameraDof) {
    const std::string cx = std::to_string(s.W / 2.0), cy = std::to_string(s.H / 2.0);
    return std::string("{ \"name\": \"Cam\", \"type\": \"camera\", \"camera\": { \"projection\": \"perspective\", "
                       "\"zoom\": 1200, \"depth_of_field\": ") +
           (cameraDof ? "true" : "false") +
           ", \"focus_distance\": 600, \"aperture\": 200, \"blur_level\": 100 }, \"transform\": { \"position\": [" + cx +
           ", " + cy + ", -1200], \"point_of_interest\": [" + cx + ", " + cy + ", 0] } }";
}

// Pixels of the middle row that are neither empty nor full.
int softEdgePixels(const Rendered& r) {
    // Counts only partly covered pixels of the middle row; the 0.02 and 0.98 margins keep
    // near-empty and near-full pixels out of the count, so blur shows up as a larger number.
    int n = 0;
    for (int x = 0; x < r.frame().width; ++x) {
        const float a = r.alpha(x, r.frame().height / 2);
        if (a > 0.02f && a < 0.98f) ++n;
    }
    return n;
}

// Renders one lit, emitting, specular scene at 8, 16 and 32 bits and checks that each depth reads
// its texture only through its own sampling suite.
TEST(SmartFrame, BitDepthsGiveTheSamePictureFromTheirOwnInstance) {
    SceneText s;
    s.flat = false;
    s.effect = "\"Emit\": 60, \"Specular\": 100, \"Roughness\": 0.3";
    s.layers.push_back("{ \"name\": \"L\", \"type\": \"light\", \"light\": { \"kind\": \"point\", \"intensity\": 400 },"
                       " \"transform\": { \"position\": [320, 180, -600] } }");
    struct Depth {
        int bits;
        const char* sampler;  // the texture is read through the suite of the output's depth
    };
    const Depth depths[] = {{8, "area_sample8"}, {16, "area_sample16"}, {32, "area_sample_float"}};
    std::unique_ptr<Rendered> frames[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(depths[i].bits);
        vhost::RenderOptions o;
        o.bitDepth = depths[i].bits;
        frames[i] = render(s.str(), o);
        const Rendered& r = *frames[i];
        ASSERT_TRUE(r.report.ok()) << r.report.describe();
        EXPECT_EQ(r.frame().bitDepth, depths[i].bits);
        const auto it = r.entries("iterate_generic");
        ASSERT_EQ(it.size(), 1u);
        // One iteration covers every output pixel at once; a 640 by 360 frame, for example, logs
        // "iterate_generic(230400)".
        EXPECT_EQ(it[0], "iterate_generic(" + std::to_string(s.W * s.H) + ")");
        EXPECT_GT(r.calls(depths[i].sampler), 0u);
        for (const Depth& other : depths)
            if (other.bits != depths[i].bits) {
                EXPECT_EQ(r.calls(other.sampler), 0u) << other.sampler;
            }
    }
    // 8 and 16 bits may differ by at most three 8-bit steps.
    EXPECT_LE(maxDiff(frames[0]->frame(), frames[1]->frame()), 3.0 / 255);
    // float output keeps what the other depths clip at full scale
    double over = 0;
    // The light pushes red or green above full scale, which only float output can hold.
    for (const PF_PixelFloat& p : frames[2]->frame().pixels) over = std::fmax(over, std::fmax(p.red, p.green));
    EXPECT_GT(over, 1.01);
    double clippedDiff = 0;
    // The float value is clamped to 1 before it is compared, so 8-bit clipping at full scale does
    // not count as a difference.
    for (size_t i = 0; i < frames[0]->frame().pixels.size(); ++i) {
        const PF_PixelFloat &a = frames[0]->frame().pixels[i], &b = frames[2]->frame().pixels[i];
        clippedDiff = std::fmax(clippedDiff, std::fabs(a.green - std::fmin(b.green, 1.0f)));
        clippedDiff = std::fmax(clippedDiff, std::fabs(a.alpha - std::fmin(b.alpha, 1.0f)));
    }
    EXPECT_LE(clippedDiff, 3.0 / 255);
}

TEST(SmartFrame, DownsampleTwoIsTheFullFrameAtHalfSize) {
    SceneText s;
    auto full = render(s.str());
    vhost::RenderOptions o;
    o.downsample = 2;
    auto half = render(s.str(), o);
    ASSERT_TRUE(full->report.ok() && half->report.ok()) << half->report.describe();
    // The half-size frame uses integer halving of each side.
    ASSERT_EQ(half->frame().width, s.W / 2);
    ASSERT_EQ(half->frame().height, s.H / 2);
    // each half-size pixel against the mean of its 2x2 block
    double sum = 0, alphaSum = 0;
    for (int y = 0; y < s.H / 2; ++y)
        for (int x = 0; x < s.W / 2; ++x) {
            // Builds the premultiplied mean of the 2x2 block (colour times alpha), so transparent
            // pixels add no colour; the half-size pixel is premultiplied the same way below.
            PF_PixelFloat m{0, 0, 0, 0};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const PF_PixelFloat p = full->frame().at(2 * x + i, 2 * y + j);
                    m.alpha += p.alpha / 4;
                    m.red += p.red * p.alpha / 4;
                    m.green += p.green * p.alpha / 4;
                }
            const PF_PixelFloat h = half->frame().at(x, y);
            alphaSum += std::fabs(h.alpha - m.alpha);
            sum += std::fabs(h.red * h.alpha - m.red) + std::fabs(h.green * h.alpha - m.green);
        }
    // Integer arithmetic from left to right; for even sides this equals the number of half-size
    // pixels.
    const double n = s.W / 2 * s.H / 2;
    EXPECT_LT(alphaSum / n, 0.01);
    EXPECT_LT(sum / n, 0.01);
    // the silhouette at half size, within the filtering of the rims
    EXPECT_NEAR(half->rowCoverage(s.H / 4) * 2, full->rowCoverage(s.H / 2), 2.0);
    EXPECT_NEAR(half->columnCoverage(s.W / 4) * 2, full->columnCoverage(s.W / 2), 3.0);
}

// A host ratio with a zero side is read as 1: a pixel aspect of 0/1 or 1/0
// draws the square-pixel frame.
TEST(SmartFrame, APixelAspectWithAZeroSideIsSquare) {
    SceneText s;
    s.W = 160;
    s.H = 90;
    s.TW = 150;
    s.TH = 75;
    auto square = render(s.str());
    ASSERT_TRUE(square->report.ok()) << square->report.describe();
    for (A_Ratio par : {A_Ratio{0, 1}, A_Ratio{1, 0}}) {
        SCOPED_TRACE(std::to_string(par.num) + "/" + std::to_string(par.den));
        // The prepare step overrides the host's pixel aspect before the frame; either degenerate
        // ratio must give exactly the square-pixel picture.
        auto r = render(s.str(), {}, [par](vhost::Host& h) { h.in.pixel_aspect_ratio = par; });
        ASSERT_TRUE(r->report.ok()) << r->report.describe();
        EXPECT_EQ(0.0, maxDiff(square->frame(), r->frame()));
    }
}

TEST(SmartFrame, DepthOfFieldRunsTwoPassesOverFourTemporaryWorlds) {
    SceneText s;
    s.layers.push_back(dofCamera(s, true));
    s.effect = "\"Depth Of Field\": \"On\"";
    struct Case {
        int bits;
        const char* colour;  // format of the two colour worlds
    };
    const Case cases[] = {{8, "ARGB32"}, {16, "ARGB64"}, {32, "ARGB128"}};
    // The reference frame uses the same camera with depth of field Off, which makes no temporary
    // world.
    SceneText sharpScene = s;
    sharpScene.effect = "\"Depth Of Field\": \"Off\"";
    auto sharp = render(sharpScene.str());
    ASSERT_TRUE(sharp->report.ok()) << sharp->report.describe();
    EXPECT_EQ(sharp->calls("PF_NewWorld"), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        vhost::RenderOptions o;
        o.bitDepth = c.bits;
        auto r = render(s.str(), o);
        ASSERT_TRUE(r->report.ok()) << r->report.describe();
        const std::string size = std::to_string(s.W) + ", " + std::to_string(s.H) + ", 0, ";
        // Expected order: two full-frame worlds in the output depth's format, then two ARGB32
        // worlds at every depth.
        const std::vector<std::string> expected = {"PF_NewWorld(" + size + c.colour + ")",
                                                   "PF_NewWorld(" + size + c.colour + ")",
                                                   "PF_NewWorld(" + size + "ARGB32)", "PF_NewWorld(" + size + "ARGB32)"};
        EXPECT_EQ(r->entries("PF_NewWorld"), expected);
        // All four worlds are disposed of, and one iteration runs for each of the two passes.
        EXPECT_EQ(r->calls("PF_DisposeWorld"), 4u);
        EXPECT_EQ(r->calls("iterate_generic"), 2u);
        // the surface lies away from the focus: its edges soften
        EXPECT_GT(softEdgePixels(*r), softEdgePixels(*sharp) + 4);
    }
}

// Depth of field is skipped, with one iteration and no worlds, when no camera asks for it: the
// default camera with On, or a camera layer without depth of field under Camera Settings.
TEST(SmartFrame, DepthOfFieldNeedsACameraThatAsksForIt) {
    struct Case {
        const char* name;
        bool camera, cameraDof;
        const char* mode;
    };
    const Case cases[] = {
        {"default camera, On", false, false, "On"},
        {"camera without depth of field, Camera Settings", true, false, "Camera Settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneText s;
        // Without a camera layer the frame uses the default camera.
        if (c.camera) s.layers.push_back(dofCamera(s, c.cameraDof));
        s.effect = std::string("\"Depth Of Field\": \"") + c.mode + "\"";
        auto r = render(s.str());
        ASSERT_TRUE(r->report.ok()) << r->report.describe();
        EXPECT_EQ(r->calls("PF_NewWorld"), 0u);
        EXPECT_EQ(r->calls("iterate_generic"), 1u);
    }
}

}  // namespace
}  // namespace smart
