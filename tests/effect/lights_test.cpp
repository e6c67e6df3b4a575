// Composition lights reach the surface: each kind lights it from where it
// is, and only lights present at the frame's time with video on count.
#include "SmartFixture.h"

namespace smart {
namespace {

// Builds one light layer as scene text. The name joins "L", the x position and the kind, so two
// lights of one kind differ only when their x differs. `extra` is spliced straight after the type,
// so it must begin with a comma, as the callers' strings do. The cone angle and feather take
// effect for spot lights only.
std::string light(const char* kind, double x, double y, double z, double px, double py, double pz,
                  const std::string& extra = "") {
    auto v = [](double a, double b, double c) {
        return "[" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + "]";
    };
    return "{ \"name\": \"L" + std::to_string(x) + kind + "\", \"type\": \"light\"" + extra +
           ", \"light\": { \"kind\": \"" + kind + "\", \"intensity\": 100, \"cone_angle\": 40, \"cone_feather\": 0 }"
           ", \"transform\": { \"position\": " + v(x, y, z) + ", \"point_of_interest\": " + v(px, py, pz) + " } }";
}

// A white surface lit only by the lights (no emit).
SceneText litScene() {
    SceneText s;
    s.flat = false;
    s.textureSource = "\"color\": [255, 255, 255, 255]";
    // Ambient at 100 still leaves the surface dark when there is no light layer (the first test
    // checks this), so any brightness seen comes from a light layer.
    s.effect = "\"Emit\": 0, \"Ambient\": 100, \"Diffuse\": 100, \"Specular\": 0";
    return s;
}

// Mean of one pixel's three colour channels; alpha is left out, so a transparent pixel is judged
// by its colour alone.
float brightness(const Rendered& r, int x, int y) {
    const PF_PixelFloat p = r.frame().at(x, y);
    return (p.red + p.green + p.blue) / 3;
}

TEST(SmartLights, EachKindLightsTheSurfaceFromWhereItIs) {
    const SceneText base = litScene();
    const int cx = base.W / 2, cy = base.H / 2, dx = 50;
    auto dark = render(base.str());
    ASSERT_TRUE(dark->report.ok()) << dark->report.describe();
    // Alpha 1 at the centre shows the surface covers it, so the dark reading that follows comes
    // from the missing light and not from an empty pixel.
    EXPECT_EQ(dark->frame().at(cx, cy).alpha, 1.0f);
    EXPECT_LT(brightness(*dark, cx, cy), 0.01f);

    struct Case {
        const char* name;
        std::string layer;
        int leftVsRight;  // sign of brightness(left) - brightness(right)
        bool centreLit;
    };
    // The parallel light sits 1000 pixels to the left, so the left sample is brighter (+1). The
    // point light sits 600 to the right (-1). The turned-away spot aims along x, 90 degrees off
    // the centre and well outside its 40-degree cone, so the centre stays dark.
    const Case cases[] = {
        {"ambient", light("ambient", cx, cy, -500, cx, cy, 0), 0, true},
        {"parallel from the left", light("parallel", cx - 1000, cy, -300, cx, cy, 0), 1, true},
        {"point on the right", light("point", cx + 600, cy, -400, cx, cy, 0), -1, true},
        {"spot at the centre", light("spot", cx, cy, -600, cx, cy, 0), 0, true},
        {"spot turned away", light("spot", cx, cy, -600, cx + 3000, cy, -600), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneText s = base;
        s.layers.push_back(c.layer);
        auto r = render(s.str());
        ASSERT_TRUE(r->report.ok()) << r->report.describe();
        // pixel centres at -dx - 0.5 and dx + 0.5 from the axis
        const float left = brightness(*r, cx - dx - 1, cy), right = brightness(*r, cx + dx, cy);
        if (c.centreLit) EXPECT_GT(brightness(*r, cx, cy), 0.1f);
        else EXPECT_LT(brightness(*r, cx, cy), 0.01f);
        // A 0.05 margin asks for a clear side difference, while lights placed symmetrically must
        // agree to within 0.01.
        if (c.leftVsRight > 0) {
            EXPECT_GT(left, right + 0.05f);
        }
        if (c.leftVsRight < 0) {
            EXPECT_LT(left + 0.05f, right);
        }
        if (c.leftVsRight == 0) {
            EXPECT_NEAR(left, right, 0.01f);
        }
    }
}

TEST(SmartLights, OnlyPresentActiveLightsCount) {
    const SceneText base = litScene();
    const int cx = base.W / 2, cy = base.H / 2;
    auto none = render(base.str());
    ASSERT_TRUE(none->report.ok()) << none->report.describe();
    // Three ways a light is absent at time 0: it starts at 5, it lasts no time, or it is switched
    // off. Each must leave the frame exactly equal to the one without a light.
    const char* extras[] = {", \"in\": 5", ", \"in\": 0, \"duration\": 0", ", \"enabled\": false"};
    for (const char* extra : extras) {
        SCOPED_TRACE(extra);
        SceneText s = base;
        s.layers.push_back(light("point", cx, cy, -500, cx, cy, 0, extra));
        auto r = render(s.str());
        ASSERT_TRUE(r->report.ok()) << r->report.describe();
        EXPECT_EQ(maxDiff(none->frame(), r->frame()), 0.0);
    }
    // and from its in point on, it does
    SceneText s = base;
    s.layers.push_back(light("point", cx, cy, -500, cx, cy, 0, ", \"in\": 0.5"));
    // Rendered with 0.5 as the third render option, which matches the in point, the same light now
    // brightens the centre. So the equalities above came from its timing and not from where it
    // stands.
    auto later = render(s.str(), vhost::RenderOptions{0, 0, 0.5});
    ASSERT_TRUE(later->report.ok()) << later->report.describe();
    EXPECT_GT(brightness(*later, cx, cy), 0.1f);
}

TEST(SmartLights, ARefusedLightRecordFailsTheFrameForWantOfMemory) {
    SceneText s = litScene();
    s.layers.push_back(light("point", s.W / 2, s.H / 2, -500, s.W / 2, s.H / 2, 0));
    // every host handle refused from the first light record on: a frame
    // without the light would be a wrong one; nothing leaks
    auto refused = render(s.str(), {}, [](vhost::Host& h) {
        h.faults.set("host_new_handle", PF_Err_OUT_OF_MEMORY);
    });
    EXPECT_TRUE(refused->report.leaks.empty()) << refused->report.leaks;
    EXPECT_EQ(refused->report.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(refused->report.failedCommand, "smart render");
    // With no iterate_generic call, the command fails before that host routine is ever reached.
    EXPECT_EQ(refused->calls("iterate_generic"), 0u);
}

}  // namespace
}  // namespace smart
