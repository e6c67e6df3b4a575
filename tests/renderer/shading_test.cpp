// Shading of single hits without a texture layer: the surface colour is
// (1, u, v, 0), here u = 0.25 and v = 0.6 on the front wall at z = 20.
#include "ShadingFixture.h"

using namespace shadingtest;

namespace {

const float kU = 0.25f, kV = 0.6f;
const float kInvSqrt2 = 0.70710678f;

TEST_F(ShadingFixture, WithoutLightsTheCoordinateColourTimesEmit) {
    info->emit = 0.5f;
    expectPixel(shade(frontRay(20), kFrontT), 1, 0.5f * kU, 0.5f * kV, 0);
}

TEST_F(ShadingFixture, OutsideTheHeightIsTransparentAndUnlit) {
    addLight(3, Vector3(0, 0, 0));
    info->ambient = 1;
    expectPixel(shade(frontRay(150), kFrontT), 0, 0, 0, 0);   // v = 1.25
    expectPixel(shade(frontRay(-101), kFrontT), 0, 0, 0, 0);  // v < 0
}

TEST_F(ShadingFixture, RepeatsShowTheBaseTileCoordinates) {
    info->extension.tailCount = 1;
    info->extension.flip = true;
    // v = 1.25 is tile 1, mirrored: 1 - 0.25
    expectPixel(shade(frontRay(150), kFrontT), 1, kU, 0.75f, 0);
}

struct LambertCase {
    Vector3 axis;   // travel direction of the parallel light
    float cosine;   // of the angle between the light and the normal
};

class Lambert : public ShadingFixture, public ::testing::WithParamInterface<LambertCase> {};

TEST_P(Lambert, ParallelLightScalesDiffuseByTheCosine) {
    info->emit = 0.1f;
    info->diffuse = 0.8f;
    addLight(0, Vector3(0, -1000, 0), GetParam().axis);
    const float c = GetParam().cosine;
    expectPixel(shade(frontRay(20), kFrontT), 1, kU * (0.1f + 0.8f * c), kV * (0.1f + 0.8f * c), 0);
}

INSTANTIATE_TEST_SUITE_P(Angles, Lambert,
                         ::testing::Values(LambertCase{Vector3(0, 1, 0), 1.0f},       // head-on
                                           LambertCase{Vector3(0, 1, -1), kInvSqrt2}, // 45 degrees
                                           LambertCase{Vector3(0.866025f, 0.5f, 0), 0.5f},
                                           LambertCase{Vector3(0, -1, 0), 0.0f},      // from behind, no transmission
                                           LambertCase{Vector3(1, 0, 0), 0.0f}));     // grazing

struct FalloffShadeCase {
    int falloff;
    double radius, distance;
    float power;
};

class FalloffShade : public ShadingFixture, public ::testing::WithParamInterface<FalloffShadeCase> {};

// A point light 400 pixels in front of the hit, straight on.
TEST_P(FalloffShade, PointLightFalloffScalesTheDiffuseTerm) {
    const FalloffShadeCase c = GetParam();
    info->emit = 0;
    info->diffuse = 1;
    info->falloff = c.falloff;
    info->falloffRadius = c.radius;
    info->falloffDistance = c.distance;
    addLight(2, Vector3(0, -500, 20));
    expectPixel(shade(frontRay(20), kFrontT), 1, kU * c.power, kV * c.power, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, FalloffShade,
                         ::testing::Values(FalloffShadeCase{1, 10, 10, 1.0f},       // None
                                           FalloffShadeCase{3, 200, 0, 0.25f},      // (200 / 400)^2
                                           FalloffShadeCase{3, 500, 0, 1.0f},
                                           FalloffShadeCase{2, 300, 200, 0.5f},     // half way from 300 to 500
                                           FalloffShadeCase{2, 200, 200, 0.0f}));   // ends at 400

TEST_F(ShadingFixture, AmbientLightLightsBothFacesWithoutHighlight) {
    info->emit = 0;
    info->ambient = 0.4f;
    info->specular = 1;
    vLight* l = addLight(3, Vector3(0, 0, 0));
    l->intensity = 0.5;
    l->colour = Vector4(1, 1, 0.5f, 0.25f);
    // outer face, then the inner face seen from the axis
    expectPixel(shade(frontRay(20), kFrontT), 1, kU * 0.2f, kV * 0.5f * 0.2f, 0);
    expectPixel(shade(Ray{Vector3(0, -1, 0), Vector3(0, 0, 20)}, 100.0), 1, kU * 0.2f, kV * 0.5f * 0.2f, 0);
}

struct SpecularCase {
    Vector3 axis;
    float metal;
    float shininess;
    float highlight;  // (-R·d)^shininess · L
};

class Specular : public ShadingFixture, public ::testing::WithParamInterface<SpecularCase> {};

// Blue isolates the highlight: the coordinate colour has no blue, so the
// metal tint of blue is 1 - metal.
TEST_P(Specular, PhongHighlightTintedByMetal) {
    const SpecularCase c = GetParam();
    info->emit = 0;
    info->diffuse = 0;
    info->specular = 0.7f;
    info->metal = c.metal;
    info->shininess = c.shininess;
    addLight(0, Vector3(0, -1000, 0), c.axis);
    const float h = c.highlight * 0.7f;
    const float mR = kU * c.metal + (1 - c.metal), mG = kV * c.metal + (1 - c.metal), mB = 1 - c.metal;
    expectPixel(shade(frontRay(20), kFrontT), 1, mR * h, mG * h, mB * h);
}

INSTANTIATE_TEST_SUITE_P(Highlights, Specular,
                         ::testing::Values(SpecularCase{Vector3(0, 1, 0), 0.0f, 10.0f, 1.0f},  // white
                                           SpecularCase{Vector3(0, 1, 0), 1.0f, 10.0f, 1.0f},  // tinted
                                           SpecularCase{Vector3(0, 1, 0), 0.5f, 10.0f, 1.0f},
                                           // 45 degrees: (1/√2)^4 times L = 1/√2
                                           SpecularCase{Vector3(0, 1, -1), 0.0f, 4.0f, 0.25f * kInvSqrt2}));

struct TransmissionCase {
    float transmission;
    bool selfShadow, casts;
    float darkness;
    float red, green;
};

class Transmission : public ShadingFixture, public ::testing::WithParamInterface<TransmissionCase> {};

// A parallel light from the far side (travelling -y) lights the front wall
// from behind through `transmission`, after passing the far wall at
// (0, 100, 20), which shows u = 0.75, v = 0.6 and passes transmission of it.
// L = transmission · |n·dir| = transmission.
TEST_P(Transmission, LightFromBehindThroughTheFarWall) {
    const TransmissionCase c = GetParam();
    info->emit = 0;
    info->diffuse = 1;
    info->specular = 1;  // the reflected light leaves away from the viewer: no highlight
    info->transmission = c.transmission;
    info->selfShadow = c.selfShadow;
    vLight* l = addLight(0, Vector3(0, 1000, 0), Vector3(0, -1, 0));
    l->castsShadows = c.casts;
    l->shadowDarkness = c.darkness;
    expectPixel(shade(frontRay(20), kFrontT), 1, c.red, c.green, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Transmission,
    ::testing::Values(TransmissionCase{0.0f, true, true, 1.0f, 0, 0},  // nothing passes
                      // S = (0.5·0.75, 0.5·0.6): red 0.25·0.375·0.5, green 0.6·0.3·0.5
                      TransmissionCase{0.5f, true, true, 1.0f, 0.046875f, 0.09f},
                      // half dark: S = O·0.5 + 0.5
                      TransmissionCase{0.5f, true, true, 0.5f, 0.25f * 0.6875f * 0.5f, 0.6f * 0.65f * 0.5f},
                      TransmissionCase{0.5f, true, false, 1.0f, 0.125f, 0.3f},   // light casts no shadow
                      TransmissionCase{0.5f, false, true, 1.0f, 0.125f, 0.3f})); // self shadow off

TEST_F(ShadingFixture, PointLightInsideLightsTheInnerWallUnshadowed) {
    info->emit = 0;
    info->diffuse = 1;
    info->selfShadow = true;
    addLight(2, Vector3(0, 0, 20));
    // the far wall lies beyond the light: no shadow
    expectPixel(shade(Ray{Vector3(0, -1, 0), Vector3(0, 0, 20)}, 100.0), 1, kU, kV, 0);
}

TEST_F(ShadingFixture, LightsAddUpAndUnknownTypesAddNothing) {
    info->emit = 0;
    info->diffuse = 0.5f;
    addLight(0, Vector3(0, -1000, 0), Vector3(0, 1, 0));
    addLight(9, Vector3(0, -1000, 0));
    addLight(2, Vector3(0, -1000, 20));
    expectPixel(shade(frontRay(20), kFrontT), 1, kU, kV, 0);
}

TEST_F(ShadingFixture, FadeOutScalesAlphaByDepth) {
    info->emit = 1;
    info->depth.mode = 3;
    info->depth.start = 300;
    info->depth.range = 200;
    expectPixel(shade(frontRay(20), kFrontT), 0.5f, kU, kV, 0);  // t = 400
}

TEST_F(ShadingFixture, PivotLineIsOpaqueGreenEvenInFullFog) {
    info->showPivot = true;
    info->fixedPointU = 0.25;
    info->depth.mode = 2;
    info->depth.start = 0;
    info->depth.range = 1;
    info->depth.fogColour[1] = 1;
    expectPixel(shade(frontRay(20), kFrontT), 1, 0, 1, 0);
    // a little away from the line: fogged
    info->fixedPointU = 0.252;
    expectPixel(shade(frontRay(20), kFrontT), 1, 1, 0, 0);
}

TEST_F(ShadingFixture, PivotLineRepeatsOnTheTilesWithoutTexture) {
    info->showPivot = true;
    info->fixedPointU = 0.25;
    info->extension.tailCount = 1;
    expectPixel(shade(frontRay(150), kFrontT), 1, 0, 1, 0);   // tile 1
    expectPixel(shade(frontRay(350), 400.0), 0, 0, 0, 0);      // v = 2.25: beyond the repeats
}

// ---- depth compositing ------------------------------------------------------

struct DepthCase {
    int mode;
    double start, range, depth;
    PF_PixelFloat in, expected;
};

class Depth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(Depth, FogAndFade) {
    const DepthCase c = GetParam();
    RenderInfo::DepthCompositeInfo dc;
    dc.mode = c.mode;
    dc.start = c.start;
    dc.range = c.range;
    dc.fogColour[0] = 1;
    dc.fogColour[3] = 1;  // blue fog
    PF_PixelFloat p = c.in;
    depthComposite(dc, c.depth, p);
    expectPixel(p, c.expected.alpha, c.expected.red, c.expected.green, c.expected.blue, 1e-6f);
}

const PF_PixelFloat kRed{1, 1, 0, 0};
const PF_PixelFloat kHalfRed{0.5f, 1, 0, 0};
const PF_PixelFloat kEmpty{0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, Depth,
    ::testing::Values(DepthCase{1, 0, 100, 50, kRed, kRed},                        // off
                      DepthCase{3, 100, 100, 50, kRed, kRed},                      // fade: before start
                      DepthCase{3, 100, 100, 100, kRed, kRed},                     // at start
                      DepthCase{3, 100, 100, 150, kRed, {0.5f, 1, 0, 0}},
                      DepthCase{3, 100, 100, 200, kRed, {0, 1, 0, 0}},             // at end
                      DepthCase{3, 100, 100, 900, kRed, {0, 1, 0, 0}},
                      DepthCase{3, 100, 0, 99, kRed, kRed},                        // range 0: hard step
                      DepthCase{3, 100, 0, 101, kRed, {0, 1, 0, 0}},
                      DepthCase{3, 100, 0, 100, kRed, kRed},                       // range 0 at that depth: 0/0 is 0
                      DepthCase{3, 100, -50, 75, kRed, {0.5f, 1, 0, 0}},           // start 100, end 50: reversed
                      DepthCase{3, 100, -50, 50, kRed, {0, 1, 0, 0}},
                      DepthCase{2, 0, 100, -10, kRed, kRed},                       // fog: before start
                      DepthCase{2, 0, 100, 50, kRed, {1, 0.5f, 0, 0.5f}},
                      DepthCase{2, 0, 100, 100, kRed, {1, 0, 0, 1}},               // full fog keeps alpha
                      DepthCase{2, 0, 100, 100, kHalfRed, {0.5f, 0, 0, 1}},
                      DepthCase{2, 0, 100, 50, kHalfRed, {0.5f, 1.0f / 3, 0, 2.0f / 3}},
                      DepthCase{2, 0, 100, 50, kEmpty, {0, 0, 0, 1}},              // fog colour, no coverage
                      DepthCase{2, 100, 0, 99, kRed, kRed},                        // range 0: hard step
                      DepthCase{2, 100, 0, 101, kRed, {1, 0, 0, 1}},
                      DepthCase{2, 100, 0, 100, kRed, kRed}));

}  // namespace
