// Textures much larger than the frame: the host's area samples must read the
// real texels however far from texel (0, 0) they are and however small the
// box (a point sample, a self-shadow obstruction).
#include "SmartFixture.h"

namespace smart {
namespace {

struct TextureSize {
    int w, h;
};
const TextureSize kSizes[] = {{64, 32}, {1024, 512}, {4096, 2048}};

// the cylinder of a 1024 x 512 texture at the default scales, whatever the size
std::string sameCylinder(const TextureSize& t) {
    return "\"Radius Scale\": " + std::to_string(100.0 * 1024 / t.w) + ", \"Height Scale\": " + std::to_string(100.0 * 512 / t.h);
}

std::string parallelFromTheCamera(const SceneText& s) {
    const std::string c = std::to_string(s.W / 2) + ", " + std::to_string(s.H / 2);
    return "{ \"name\": \"Sun\", \"type\": \"light\", \"light\": { \"kind\": \"parallel\", \"intensity\": 100, "
           "\"casts_shadows\": true, \"shadow_darkness\": 100 }, "
           "\"transform\": { \"position\": [" + c + ", -3000], \"point_of_interest\": [" + c + ", 0] } }";
}

// Seen from inside, every visible point of the inner wall has the opaque front
// wall between it and a light on the camera side: all of it is in shadow.
TEST(LargeTexture, OpaqueFrontWallShadowsTheWholeInnerWall) {
    for (const TextureSize& t : kSizes) {
        SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h));
        SceneText s;
        s.TW = t.w, s.TH = t.h;
        s.flat = false;
        s.textureSource = "\"color\": [255, 255, 255, 255]";
        const std::string common = "\"Emit\": 0, \"Ambient\": 0, \"Diffuse\": 100, \"Specular\": 0, "
                                   "\"Render Side\": \"Inside\", \"Light Transmission\": 0, " + sameCylinder(t);
        s.effect = common + ", \"Self Shadow\": true";
        s.layers.push_back(parallelFromTheCamera(s));
        auto r = render(s.str());
        ASSERT_TRUE(r->report.ok()) << r->report.describe();
        int opaque = 0, lit = 0;
        for (int y = 0; y < s.H; ++y)
            for (int x = 0; x < s.W; ++x) {
                const PF_PixelFloat p = r->frame().at(x, y);
                if (p.alpha < 1.0f) continue;
                ++opaque;
                lit += p.red + p.green + p.blue > 0;
            }
        EXPECT_GT(opaque, s.W * s.H / 3);
        EXPECT_EQ(lit, 0);
        if (t.w != kSizes[0].w) continue;
        // without self shadow the same wall is lit
        s.effect = common;
        auto open = render(s.str());
        ASSERT_TRUE(open->report.ok()) << open->report.describe();
        EXPECT_GT(open->frame().at(s.W / 2, s.H / 2).red, 0.1f);
    }
}

// "Sharpness" at its maximum: point samples, each reading the texel under the hit.
TEST(LargeTexture, PointSamplesReadTheTexel) {
    for (const TextureSize& t : kSizes) {
        SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h));
        SceneText s;
        s.TW = t.w, s.TH = t.h;
        s.textureSource = "\"color\": [200, 100, 50, 255]";
        s.effect = "\"Sharpness\": 1, " + sameCylinder(t);
        auto r = render(s.str());
        ASSERT_TRUE(r->report.ok()) << r->report.describe();
        int opaque = 0, wrong = 0;
        for (int y = 0; y < s.H; ++y)
            for (int x = 0; x < s.W; ++x) {
                const PF_PixelFloat p = r->frame().at(x, y);
                if (p.alpha < 1.0f) continue;
                ++opaque;
                wrong += p.red != 200 / 255.0f || p.green != 100 / 255.0f || p.blue != 50 / 255.0f;
            }
        EXPECT_GT(opaque, s.W * s.H / 3);
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace smart
