// Light power with falloff and cone, and the obstruction factor of the
// surface between a point and a light (no texture layer: the obstructing
// point shows the coordinate colouring (1, u, v, 0)).
#include "ShadingFixture.h"

using namespace shadingtest;

namespace {

// The mode codes, as the cases below label them, are 1 none, 3 inverse square clamped and 2
// smooth.
struct FalloffCase {
    int falloff;
    double radius, distance;  // falloff radius and distance
    float at;                 // distance of the point from the light
    double power;
};

class LightPower : public ShadingFixture, public ::testing::WithParamInterface<FalloffCase> {};

TEST_P(LightPower, FalloffIsTheSameForPointParallelAndSpotOnAxis) {
    // The point lies on the light's +z axis at distance at. Parallel, spot and point lights must
    // all agree, and each must point dir along +z. power and dir are filled with impossible values
    // so that a result that is never written fails.
    const FalloffCase c = GetParam();
    info->falloff = c.falloff;
    info->falloffRadius = c.radius;
    info->falloffDistance = c.distance;
    const Vector4 point(0, 0, c.at, 1);
    for (int type : {0, 1, 2}) {
        vLight* l = addLight(type, Vector3(0, 0, 0), Vector3(0, 0, 1));
        double power = -1;
        Vector3 dir(9, 9, 9);
        ASSERT_TRUE(GetLightPower(*info, *l, point, power, dir)) << type;
        EXPECT_NEAR(power, c.power, 1e-6) << "type " << type << " at " << c.at;
        EXPECT_NEAR(dir.getZ(), 1.0f, 1e-6f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Falloff, LightPower,
    ::testing::Values(FalloffCase{1, 200, 200, 5000, 1.0},   // None
                      FalloffCase{3, 200, 0, 100, 1.0},      // inverse square clamped: full inside R
                      FalloffCase{3, 200, 0, 200, 1.0},
                      FalloffCase{3, 200, 0, 400, 0.25},     // (200/400)^2
                      FalloffCase{3, 200, 0, 1000, 0.04},
                      FalloffCase{2, 200, 200, 100, 1.0},    // smooth: full up to R
                      FalloffCase{2, 200, 200, 300, 0.5},    // half way: s = 0.5
                      FalloffCase{2, 200, 200, 350, 0.15625},// s = 0.75: 1 - 1.5 * 0.5625
                      FalloffCase{2, 200, 200, 400, 0.0},    // nothing from R + D on
                      FalloffCase{2, 200, 200, 900, 0.0},
                      FalloffCase{2, 200, 0, 199, 1.0},      // D = 0: a hard step at R
                      FalloffCase{2, 200, 0, 200, 1.0},      // 0/0 counts as 0
                      FalloffCase{2, 200, 0, 201, 0.0}));

struct SpotCase {
    double feather;
    float cosine;  // cosine between the axis and the way to the point
    double power;
};

class SpotCone : public ShadingFixture, public ::testing::WithParamInterface<SpotCase> {};

TEST_P(SpotCone, RampsLinearlyInTheCosineOverTheFeather) {
    // The expectations fit a power of ((cos − cosHalfCone) / (feather·(1 − cosHalfCone))) clamped
    // to [0, 1]. Example: feather 0.5, cos 0.625 gives 0.125 / 0.25 = 0.5.
    const SpotCase c = GetParam();
    vLight* l = addLight(1, Vector3(0, 0, 0), Vector3(0, 0, 1));
    l->cosHalfCone = 0.5;  // 60 degrees off the axis
    l->feather = c.feather;
    // The point is placed 100 away at the given cosine in the x–z plane, so dir must be (s, 0,
    // cos).
    const float s = std::sqrt(1.0f - c.cosine * c.cosine);
    double power = -1;
    Vector3 dir;
    ASSERT_TRUE(GetLightPower(*info, *l, Vector4(100 * s, 0, 100 * c.cosine, 1), power, dir));
    EXPECT_NEAR(power, c.power, 1e-5);
    EXPECT_NEAR(dir.getX(), s, 1e-6f);
    EXPECT_NEAR(dir.getZ(), c.cosine, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Cone, SpotCone,
                         ::testing::Values(SpotCase{1.0, 1.0f, 1.0},     // on the axis
                                           SpotCase{1.0, 0.75f, 0.5},    // half way in cosine
                                           SpotCase{1.0, 0.5f, 0.0},     // the cone's edge
                                           SpotCase{1.0, 0.3f, 0.0},     // outside
                                           SpotCase{0.5, 0.625f, 0.5},   // narrower ramp
                                           SpotCase{0.5, 0.8f, 1.0},
                                           SpotCase{0.0, 0.51f, 1.0},    // feather 0: hard edge
                                           SpotCase{0.0, 0.49f, 0.0}));

TEST_F(ShadingFixture, PointLightShinesFromItsPositionToThePoint) {
    vLight* l = addLight(2, Vector3(10, 20, 30));
    double power = 0;
    Vector3 dir;
    // The direction is (30, 40, 0) / 50. With no falloff set, the power is exactly 1.
    ASSERT_TRUE(GetLightPower(*info, *l, Vector4(40, 60, 30, 1), power, dir));
    EXPECT_NEAR(dir.getX(), 0.6f, 1e-6f);
    EXPECT_NEAR(dir.getY(), 0.8f, 1e-6f);
    EXPECT_NEAR(dir.getZ(), 0.0f, 1e-6f);
    EXPECT_EQ(power, 1.0);
}

TEST_F(ShadingFixture, ParallelLightTravelsAlongItsNormalisedAxisAndFallsOffWithDistance) {
    info->falloff = 3;
    info->falloffRadius = 100;
    // The axis (0, 0, −2) must come out normalised. Distance is measured from the light's
    // position: 200 against R 100 gives (100/200)² = 0.25.
    vLight* l = addLight(0, Vector3(0, 0, 0), Vector3(0, 0, -2));
    double power = 0;
    Vector3 dir;
    ASSERT_TRUE(GetLightPower(*info, *l, Vector4(0, 200, 0, 1), power, dir));
    EXPECT_NEAR(dir.getZ(), -1.0f, 1e-7f);
    EXPECT_NEAR(power, 0.25, 1e-7);
}

TEST_F(ShadingFixture, AmbientLightHasFullPowerAndNoDirection) {
    info->falloff = 3;
    info->falloffRadius = 1;
    vLight* l = addLight(3, Vector3(0, 0, 0));
    double power = 0;
    Vector3 dir(5, 5, 5);
    // Ambient light ignores falloff even at 1000 against R 1, and gives a zero direction.
    ASSERT_TRUE(GetLightPower(*info, *l, Vector4(1000, 0, 0, 1), power, dir));
    EXPECT_EQ(power, 1.0);
    EXPECT_EQ(dir.getX(), 0.0f);
    EXPECT_EQ(dir.getY(), 0.0f);
    EXPECT_EQ(dir.getZ(), 0.0f);
}

TEST_F(ShadingFixture, UnknownTypeAndAxislessParallelLightAreRefused) {
    vLight* unknown = addLight(7, Vector3(0, 0, 0));
    // A zero axis cannot be normalised. Both lights must return false.
    vLight* noAxis = addLight(0, Vector3(0, 0, 0), Vector3(0, 0, 0));
    for (vLight* l : {unknown, noAxis}) {
        double power = 0;
        Vector3 dir(5, 5, 5);
        EXPECT_FALSE(GetLightPower(*info, *l, Vector4(10, 0, 0, 1), power, dir));
        EXPECT_EQ(dir.getX(), 5.0f);  // not written
    }
}

// ---- obstruction ----------------------------------------------------------

struct ObstCase {
    const char* name;
    // When there is no light, nullptr is passed and only the ray decides.
    int lightType;  // -1: no light (the reflection test)
    Vector3 lightPos;
    Vector3 dir;
    int tailCount;
    Vector4 expected;  // alpha, red, green, blue
};

class Obstruction : public ShadingFixture, public ::testing::WithParamInterface<ObstCase> {};

// From (0, -100, 20) on the front wall; the far wall at (0, 100, 20) shows
// u = 0.75, v = 0.6. Transmission 0.5 passes half of an opaque texel, tinted.
TEST_P(Obstruction, FactorOfTheSurfaceInTheWay) {
    const ObstCase c = GetParam();
    // The shading fixture's surface has radius 100 and height 200, since z 20 gives v 0.6.
    // tailCount is set per case so that the last case can reach a repeat.
    info->transmission = 0.5f;
    info->extension.tailCount = c.tailCount;
    const vLight* light = c.lightType < 0 ? nullptr : addLight(c.lightType, c.lightPos);
    const Vector4 f = GetObstColor<PF_Pixel>(*info, Ray{c.dir, Vector3(0, -100, 20)}, light);
    EXPECT_NEAR(f.getX(), c.expected.getX(), 1e-5f) << c.name;
    EXPECT_NEAR(f.getY(), c.expected.getY(), 1e-5f) << c.name;
    EXPECT_NEAR(f.getZ(), c.expected.getZ(), 1e-5f) << c.name;
    EXPECT_NEAR(f.getW(), c.expected.getW(), 1e-5f) << c.name;
}

// A factor of 1 in every channel means nothing is in the way.
const Vector4 kClear(1, 1, 1, 1);
// The far texel (1, 0.75, 0.6, 0) is halved by transmission 0.5.
const Vector4 kFarWall(0.5f, 0.375f, 0.3f, 0.0f);

INSTANTIATE_TEST_SUITE_P(
    Cases, Obstruction,
    ::testing::Values(ObstCase{"unbounded ray", -1, Vector3(0, 0, 0), Vector3(0, 1, 0), 0, kFarWall},
                      ObstCase{"parallel light: any hit ahead", 0, Vector3(0, -5000, 0), Vector3(0, 1, 0), 0, kFarWall},
                      ObstCase{"point light before the wall", 2, Vector3(0, 50, 20), Vector3(0, 1, 0), 0, kClear},
                      ObstCase{"point light beyond the wall", 2, Vector3(0, 300, 20), Vector3(0, 1, 0), 0, kFarWall},
                      ObstCase{"spot light beyond the wall", 1, Vector3(0, 300, 20), Vector3(0, 1, 0), 0, kFarWall},
                      ObstCase{"ray leaving the surface", -1, Vector3(0, 0, 0), Vector3(0, -1, 0), 0, kClear},
                      ObstCase{"ray along the axis", -1, Vector3(0, 0, 0), Vector3(0, 0, 1), 0, kClear},
                      // meets the far wall at z = 20 + 0.8 * 200 / 0.6: v = 1.9333, past the height
                      ObstCase{"hit above the surface", -1, Vector3(0, 0, 0), Vector3(0, 0.6f, 0.8f), 0, kClear},
                      ObstCase{"hit on the first repeat", -1, Vector3(0, 0, 0), Vector3(0, 0.6f, 0.8f), 1,
                               Vector4(0.5f, 0.375f, 0.5f * (1.9333333f - 1.0f), 0.0f)}),
    [](const ::testing::TestParamInfo<ObstCase>& i) {
        std::string s = i.param.name;
        // Test names may hold only letters, digits and underscores, so spaces and colons are
        // replaced.
        for (char& ch : s)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST_F(ShadingFixture, OpaqueObstructionWithoutTransmissionBlocksEverything) {
    // Without transmission, an opaque texel in the way zeroes every channel, whatever its colour.
    info->transmission = 0.0f;
    const Vector4 f = GetObstColor<PF_PixelFloat>(*info, Ray{Vector3(0, 1, 0), Vector3(0, -100, 20)}, nullptr);
    EXPECT_EQ(f.getX(), 0.0f);
    EXPECT_EQ(f.getY(), 0.0f);
    EXPECT_EQ(f.getZ(), 0.0f);
    EXPECT_EQ(f.getW(), 0.0f);
}

}  // namespace
