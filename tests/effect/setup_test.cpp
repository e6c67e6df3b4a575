// The render description that the setup fills for one frame, from parameter
// values and a composition of the headless host.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "model/ParamStore.h"
#include "RenderSetup.h"
#include "model/Scene.h"
#include "scenefile/SceneFile.h"
#include "suites/Suites.h"
#include "SmartFixture.h"

namespace {

using smart::kPi;
using Vectormath::Aos::Vector3;

// The declarations from the built plug-in, the scene, then `set` for the
// parameter values; `check` sees the filled description.
void withSetup(const std::string& scene, const std::function<void(vhost::Host&)>& set,
               const std::function<void(const RenderInfo&)>& check) {
    // The host is declared outside the session's scope, so the leak check at the end sees what
    // remains once the session is gone. The order matters: the plug-in declares its parameters,
    // the defaults come from those declarations, the scene then overrides them, and `set` runs
    // last so that its values win.
    vhost::Host host{vhost::installSuites};
    {
        vhost::Session session(host, smart::plugin());
        ASSERT_EQ(session.globalSetup(), PF_Err_NONE);
        ASSERT_EQ(session.paramsSetup(), PF_Err_NONE);
        vhost::initParamsFromDeclarations(host);
        std::string error;
        ASSERT_TRUE(vhost::loadSceneText(host, scene, "setup scene", ".", &error)) << error;
        // `set` may be empty; `check` is always called.
        if (set) set(host);
        PF_InData in = host.inData();
        {
            // The inner scope destroys the RenderInfo before global setdown, so whatever it holds
            // is released before the leak check.
            RenderInfo info(&in);
            EXPECT_EQ(ConstructRenderInfo(&in, info), PF_Err_NONE);
            check(info);
        }
        EXPECT_EQ(session.globalSetdown(), PF_Err_NONE);
    }
    // An empty string means that nothing taken from the host was left held.
    EXPECT_EQ(host.leaks(), "");
}

// 1000 x 500 texture, composition 1000 x 600
std::string scene(const std::string& layers = "") {
    smart::SceneText s;
    s.W = 1000;
    s.H = 600;
    s.TW = 1000;
    s.TH = 500;
    s.flat = false;
    // At most one extra layer; an empty string adds none.
    if (!layers.empty()) s.layers.push_back(layers);
    return s.str();
}

TEST(RenderSetup, OpenFactorOverTheOpenParameter) {
    struct Case {
        double open, factor;
        bool inverted;
    };
    // The five cases fit 1 / |1 - open|. Both 0.5 and 1.5 give 2, 2 gives 1, and open 1 is held at
    // 10000 rather than dividing by zero. Above 1 the surface opens the other way, which is
    // flagged as inverted.
    for (const Case& c : {Case{0, 1, false}, Case{0.5, 2, false}, Case{1, 10000, false}, Case{1.5, 2, true},
                          Case{2, 1, true}}) {
        SCOPED_TRACE(c.open);
        withSetup(scene(), [&](vhost::Host& h) { vhost::setParam(h, "Open Parameter", c.open); },
                  [&](const RenderInfo& info) {
                      // The tolerance scales with the factor, so 10000 is checked to 1e-5 just as
                      // 1 is checked to 1e-9.
                      EXPECT_NEAR(info.openFactor, c.factor, 1e-9 * c.factor);
                      EXPECT_EQ(info.openInverted, c.inverted);
                  });
    }
}

TEST(RenderSetup, DefaultPlacementFromATextureOf1000Pixels) {
    withSetup(scene(), {}, [](const RenderInfo& info) {
        // The circumference matches the 1000-pixel texture width: r = 1000 / 2π ≈ 159.15.
        const double r = 1000 / (2 * kPi);
        EXPECT_NEAR(info.shape.axes.getX(), r, 1e-3);
        EXPECT_NEAR(info.shape.axes.getY(), r, 1e-3);
        // At the default hyperboloid both the z semi-axis and its inverse are 0.
        EXPECT_EQ(info.shape.axes.getZ(), 0.0f);
        EXPECT_EQ(info.shape.invAxes.getZ(), 0.0f);
        EXPECT_NEAR(info.shape.invAxes.getX(), 1 / r, 1e-7);
        // Width and height come from the 1000 x 500 texture, not from the 600-pixel composition
        // height.
        EXPECT_EQ(info.textureWidth, 1000);
        EXPECT_EQ(info.height, 500);
        // Rx(-90) Rz(-90): object x looks away from the viewer, y to the right, z down
        const auto& m = info.shape.objectToWorld;
        const Vector3 cols[3] = {Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(0, 1, 0)};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.getCol(i)[k], cols[i][k], 1e-6) << i << "," << k;
        // the layer's centre
        EXPECT_NEAR(m.getCol3().getX(), 500, 1e-3);
        // The centre of the 1000 x 600 composition is at 500, 300.
        EXPECT_NEAR(m.getCol3().getY(), 300, 1e-3);
        EXPECT_NEAR(m.getCol3().getZ(), 0, 1e-3);
        // default camera: in front of the composition's centre
        const double d = 1000 / (2 * std::tan(19.8 * kPi / 180));
        // With a half angle of 19.8 degrees across the 1000-pixel width, d = 1000 / (2 tan 19.8°)
        // ≈ 1389 pixels in front of the centre.
        EXPECT_NEAR(info.cameraCenter.getX(), 500, 1e-3);
        EXPECT_NEAR(info.cameraCenter.getY(), 300, 1e-3);
        EXPECT_NEAR(info.cameraCenter.getZ(), -d, 1e-2);
        // With no camera layer, depth of field stays off with a scale of 1.
        EXPECT_EQ(info.dofScale, 1.0);
        EXPECT_FALSE(info.dofActive);
        EXPECT_TRUE(info.perspective);
        EXPECT_EQ(info.lights.size(), 0u);
        // the camera sits outside the surface
        EXPECT_GT(info.cameraQuadric, 0);
        // "Roughness" at its default
        EXPECT_NEAR(info.shininess, 63.69, 0.01);
    });
}

// With the default pose (object x away from the viewer, y to the right) and
// "Fixed Point U" 0.25 the pivot line is the circle's left edge, R left of the
// axis. Opening to factor 2 keeps that line: the axis moves R to the right;
// opening the other way mirrors the frame there and puts the axis 3R left.
TEST(RenderSetup, OpeningKeepsThePivotLineAndMirrorsAboutIt) {
    // R ≈ 159.15. At factor 2 the x semi-axis is 2R, so with the axis at 500 + R the left edge
    // stays at 500 + R - 2R = 500 - R. Mirroring that axis about x = 500 - R gives 500 - R - 2R =
    // 500 - 3R ≈ 22.5.
    const double R = 1000 / (2 * kPi);
    struct Case {
        double open, axisX;
        bool inverted;
    };
    for (const Case& c : {Case{0, 500, false}, Case{0.5, 500 + R, false}, Case{1.5, 500 - 3 * R, true}}) {
        SCOPED_TRACE(c.open);
        withSetup(scene(),
                  [&](vhost::Host& h) {
                      vhost::setParam(h, "Fixed Point U", 0.25);
                      vhost::setParam(h, "Open Parameter", c.open);
                  },
                  [&](const RenderInfo& info) {
                      const auto& m = info.shape.objectToWorld;
                      EXPECT_NEAR(m.getCol3().getX(), c.axisX, 1e-2);
                      EXPECT_NEAR(m.getCol3().getY(), 300, 1e-3);
                      EXPECT_NEAR(m.getCol3().getZ(), 0, 1e-3);
                      // the mirror plane is x = 500 - R: only the axis column along x flips
                      const Vector3 y = m.getCol1().getXYZ();
                      EXPECT_NEAR(y.getX(), c.inverted ? -1 : 1, 1e-6);
                      // Columns 0 and 2 keep their sign whichever way the surface opens.
                      EXPECT_NEAR(m.getCol0().getZ(), 1, 1e-6);
                      EXPECT_NEAR(m.getCol2().getY(), 1, 1e-6);
                      // The x semi-axis grows with the open factor.
                      EXPECT_NEAR(info.shape.axes.getX(), info.openFactor * R, 1e-2);
                  });
    }
}

// Whatever the pose and ellipse, the pivot point keeps its place in the
// composition while the surface opens either way, and the surface's normal
// there turns round when it opens the other way.
TEST(RenderSetup, PivotPointStaysForAnyPose) {
    // Maps the surface point at u = Fixed Point U and v = 0.5 into the composition. Its normal is
    // the ellipse gradient (the point's x and y over the squared semi-axes), carried as a
    // direction with w = 0 so that the translation does not move it.
    auto pivot = [](const RenderInfo& info, Vector3* normal) {
        const Vector3 p = info.shape.getHitcoordFromUV(info.height, info.shape.axes, info.fixedPointU, 0.5);
        const Vector3 n(p.getX() * info.shape.invAxesSq.getX(), p.getY() * info.shape.invAxesSq.getY(), 0.0f);
        const Vectormath::Aos::Matrix4& m = info.shape.objectToWorld;
        *normal = Vectormath::Aos::normalize((m * Vectormath::Aos::Vector4(n, 0.0f)).getXYZ());
        return (m * Vectormath::Aos::Vector4(p, 1.0f)).getXYZ();
    };
    // Returns a setter for one skewed pose with ellipse 0.4; the setters differ only in the open
    // value.
    auto pose = [](double open) {
        return [open](vhost::Host& h) {
            vhost::setParam(h, "Rotation X", -70);
            vhost::setParam(h, "Rotation Y", 25);
            vhost::setParam(h, "Rotation Z", -110);
            vhost::setParam(h, "Ellipse X/Y", 0.4);
            vhost::setParam(h, "Fixed Point U", 0.3);
            vhost::setParam(h, "Open Parameter", open);
        };
    };
    Vector3 closed, closedNormal;
    // The closed surface supplies the reference point and normal.
    withSetup(scene(), pose(0), [&](const RenderInfo& info) { closed = pivot(info, &closedNormal); });
    // The values lie on both sides of 1. Each withSetup starts from a fresh host, so no result
    // carries into the next.
    for (double open : {0.5, 0.9, 1.5, 1.2}) {
        SCOPED_TRACE(open);
        withSetup(scene(), pose(open), [&](const RenderInfo& info) {
            Vector3 normal;
            const Vector3 p = pivot(info, &normal);
            // The pivot must stay within 0.05 pixels; the normal turns round (dot product -1) only
            // when open exceeds 1.
            EXPECT_LT(Vectormath::Aos::length(p - closed), 0.05f);
            EXPECT_NEAR(Vectormath::Aos::dot(normal, closedNormal), open > 1 ? -1.0 : 1.0, 1e-4);
        });
    }
}

// A control layer posed like the default parameters; its source's pixel
// aspect 2 halves its x axis (object x, semi-axis a) before anything else.
TEST(RenderSetup, ControlLayerSourceAspectHalvesItsXAxis) {
    // A 100 x 100 solid that is switched off, placed at the composition centre with rotation -90,
    // 0, -90, the same pose the default parameters give, so only the pixel aspect changes the
    // outcome.
    smart::SceneText s;
    s.W = 1000;
    s.H = 600;
    s.TW = 1000;
    s.TH = 500;
    s.layers.push_back(
        "{ \"name\": \"Ctl\", \"type\": \"solid\", \"color\": [0, 0, 0, 0], \"width\": 100, \"height\": 100, "
        "\"three_d\": true, \"enabled\": false, \"transform\": { \"position\": [500, 300, 0], \"anchor\": [0, 0, 0], "
        "\"rotation\": [-90, 0, -90], \"scale\": [100, 100, 100] } }");
    s.effect = "\"Control Layer\": \"Ctl\"";
    const double R = 1000 / (2 * kPi);
    for (A_long num : {1, 2}) {
        SCOPED_TRACE(num);
        withSetup(s.str(),
                  [&](vhost::Host& h) {
                      auto& sc = h.ext<vhost::Scene>();
                      // Sets the pixel aspect of the layer's source item to num:1 after the load.
                      sc.itemById(sc.layerByName("Ctl")->sourceId)->pixelAspect = A_Ratio{num, 1};
                  },
                  [&](const RenderInfo& info) {
                      // Aspect 2 gives an x semi-axis of R/2 ≈ 79.6, while y and the height stay
                      // unchanged.
                      EXPECT_NEAR(info.shape.axes.getX(), R / num, 1e-2);
                      EXPECT_NEAR(info.shape.axes.getY(), R, 1e-2);
                      EXPECT_NEAR(info.height, 500, 1e-9);
                      const auto& m = info.shape.objectToWorld;
                      // A unit column shows that the aspect goes into the semi-axis and not into
                      // the matrix.
                      EXPECT_NEAR(m.getCol0().getZ(), 1, 1e-6);  // unit columns
                      EXPECT_NEAR(m.getCol3().getX(), 500, 1e-3);
                      EXPECT_NEAR(m.getCol3().getY(), 300, 1e-3);
                  });
    }
}

TEST(RenderSetup, EllipseHyperboloidAndRoughnessAtTheirEnds) {
    const double r = 1000 / (2 * kPi);
    withSetup(scene(),
              [](vhost::Host& h) {
                  // 65470/65536 ≈ 0.999, just short of each slider's end.
                  vhost::setParam(h, "Ellipse X/Y", 65470 / 65536.0);
                  vhost::setParam(h, "Hyperboloid", 64880 / 65536.0);
                  vhost::setParam(h, "Roughness", 65470 / 65536.0);
              },
              [&](const RenderInfo& info) {
                  // At that end the x semi-axis is about 1264.29 r and z is 500/63.595 ≈ 7.86. The
                  // shininess drops to about 0.00158, down from 63.69 at the default.
                  EXPECT_NEAR(info.shape.axes.getX() / r, 1264.29, 0.05);
                  EXPECT_NEAR(info.shape.axes.getZ(), 500 / 63.595, 1e-3);
                  EXPECT_NEAR(info.shininess, 0.00158, 0.00001);
              });
    // The negative end gives about 0.000791 r, roughly 1/1264.29, the mirror of the positive end.
    withSetup(scene(), [](vhost::Host& h) { vhost::setParam(h, "Ellipse X/Y", -65470 / 65536.0); },
              [&](const RenderInfo& info) { EXPECT_NEAR(info.shape.axes.getX() / r, 0.000791, 0.000001); });
}

TEST(RenderSetup, CameraLayerDepthOfField) {
    const std::string cam =
        "{ \"name\": \"Cam\", \"type\": \"camera\", \"camera\": { \"zoom\": 1000, \"depth_of_field\": true, "
        "\"focus_distance\": FOCUS, \"aperture\": 20, \"blur_level\": 100 }, \"transform\": { \"position\": [500, 300, "
        "-1000], \"point_of_interest\": [500, 300, 0] } }";
    // replace edits the copy and returns it by reference; the lambda returns a copy of that.
    auto with = [&](const char* focus) {
        std::string s = cam;
        return s.replace(s.find("FOCUS"), 5, focus);
    };
    // Depth Of Field at 2 makes depth of field active with a scale of 2. The camera layer at z
    // -1000 becomes the camera centre.
    withSetup(scene(with("1000")), [](vhost::Host& h) { vhost::setParam(h, "Depth Of Field", 2); },
              [](const RenderInfo& info) {
                  EXPECT_NEAR(info.dofScale, 2.0, 1e-9);
                  EXPECT_TRUE(info.dofActive);
                  EXPECT_NEAR(info.cameraCenter.getZ(), -1000, 1e-3);
              });
    // A focus distance of 0.5 comes out as 1.0. With the parameter left at its default, the
    // camera's own depth-of-field flag does not make it active.
    withSetup(scene(with("0.5")), {}, [](const RenderInfo& info) {
        EXPECT_EQ(info.focusDistance, 1.0);
        EXPECT_FALSE(info.dofActive);  // "Depth Of Field" Off
    });
}

TEST(RenderSetup, ExtensionDepthAndSideValues) {
    struct Side {
        int popup, head, tail;
    };
    // With 4 extensions, Extension Side 1 puts all of them at the head, 2 at the tail and 3 at
    // both.
    for (const Side& c : {Side{1, 4, 0}, Side{2, 0, 4}, Side{3, 4, 4}}) {
        withSetup(scene(),
                  [&](vhost::Host& h) {
                      vhost::setParam(h, "Extension Side", c.popup);
                      vhost::setParam(h, "Extensions", 4);
                  },
                  [&](const RenderInfo& info) {
                      EXPECT_EQ(info.extension.headCount, c.head);
                      EXPECT_EQ(info.extension.tailCount, c.tail);
                  });
    }
    withSetup(scene(),
              [](vhost::Host& h) {
                  vhost::setParam(h, "Start depth", 100);
                  vhost::setParam(h, "End depth", 50);
                  vhost::setParam(h, "Render Side", 2);
                  vhost::setParam(h, "Open Parameter", 1.5);
                  vhost::setParam(h, "Interval", 250);
                  vhost::setParam(h, "Screw", 90);
                  vhost::setColor(h, "Fog Color", PF_Pixel{255, 51, 102, 255});
              },
              [](const RenderInfo& info) {
                  // The range is end minus start: 50 - 100 = -50.
                  EXPECT_EQ(info.depth.range, -50);
                  // Render Side 2 together with an inverted opening comes out as 3.
                  EXPECT_EQ(info.renderSide, 3);
                  // Interval 250 comes out as 0.5, and Screw 90 as 0.25, a quarter of 360.
                  EXPECT_NEAR(info.extension.interval, 0.5, 1e-12);
                  EXPECT_NEAR(info.extension.screw, 0.25, 1e-12);
                  // The channels are divided by 255: 255, 51, 102 and 255 become 1, 0.2, 0.4 and
                  // 1.
                  EXPECT_FLOAT_EQ(info.depth.fogColour[0], 1.0f);
                  EXPECT_FLOAT_EQ(info.depth.fogColour[1], 0.2f);
                  EXPECT_FLOAT_EQ(info.depth.fogColour[2], 0.4f);
                  EXPECT_FLOAT_EQ(info.depth.fogColour[3], 1.0f);
              });
}

TEST(RenderSetup, DegeneratePlacementsHaveNoSurface) {
    struct Case {
        const char* name;
        std::function<void(vhost::Host&)> set;
    };
    // A zero radius, or a zero height with a non-zero interval, leaves no surface. The interval
    // must still come out finite.
    const Case cases[] = {
        {"radius 0", [](vhost::Host& h) { vhost::setParam(h, "Radius Scale", 0); }},
        {"height 0 with an interval",
         [](vhost::Host& h) {
             vhost::setParam(h, "Height Scale", 0);
             vhost::setParam(h, "Interval", 10);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        withSetup(scene(), c.set, [](const RenderInfo& info) {
            EXPECT_FALSE(info.hasSurface());
            EXPECT_TRUE(std::isfinite(info.extension.interval));
        });
    }
}

TEST(RenderSetup, LightsInObjectSpace) {
    const std::string light =
        "{ \"name\": \"Key\", \"type\": \"light\", \"light\": { \"kind\": \"spot\", \"color\": [1, 0.5, 0.25], "
        "\"intensity\": 150, \"cone_angle\": 60, \"cone_feather\": 40, \"shadow_darkness\": 100, "
        "\"casts_shadows\": true }, \"transform\": { \"position\": [500, 300, -400], \"point_of_interest\": [500, 300, "
        "0] } }";
    withSetup(scene(light), {}, [](const RenderInfo& info) {
        ASSERT_EQ(info.lights.size(), 1u);
        const vLight& l = *info.lights[0];
        // Each light object must lie on a 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&l) % 16, 0u);
        // The spot kind reads as type 1. Intensity 150 becomes 1.5, the 60-degree cone becomes the
        // cosine of its 30-degree half angle, feather 40 becomes 0.4 and darkness 100 becomes 1.0.
        EXPECT_EQ(l.type, 1);
        EXPECT_NEAR(l.intensity, 1.5, 1e-12);
        EXPECT_NEAR(l.cosHalfCone, std::cos(30 * kPi / 180), 1e-12);
        EXPECT_NEAR(l.feather, 0.4, 1e-12);
        EXPECT_EQ(l.shadowDarkness, 1.0f);
        EXPECT_TRUE(l.castsShadows);
        // The colour's y and z hold the first two given components, 1 and 0.5.
        EXPECT_FLOAT_EQ(l.colour.getY(), 1.0f);
        EXPECT_FLOAT_EQ(l.colour.getZ(), 0.5f);
        // 400 pixels in front of the surface's axis, which is object x away from the viewer
        const Vector3 p = l.lightToObject.getTranslation();
        // The light sits at z -400, in front of the surface at z 0, and object x points away from
        // the viewer, so its object-space x is -400.
        EXPECT_NEAR(p.getX(), -400, 1e-2);
        EXPECT_NEAR(p.getY(), 0, 1e-2);
        EXPECT_NEAR(p.getZ(), 0, 1e-2);
    });
}

}  // namespace
