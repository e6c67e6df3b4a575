// The reflection map: where a world direction reads the map, a uniform map
// (the result is then w · M · R whatever the lookup), a point lookup in a map
// of distinct pixels, and the self shadow of the mirrored ray.
#include <functional>

#include "TextureFixture.h"

using namespace shadingtest;

namespace {

struct MapCase {
    Vector3 W;
    double column, vv;
};

class MapCoordinates : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapCoordinates, LatitudeLongitude) {
    double column = -1, vv = -1;
    reflectionMapCoordinates(GetParam().W, column, vv);
    EXPECT_NEAR(column, GetParam().column, 1e-6);
    EXPECT_NEAR(vv, GetParam().vv, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Directions, MapCoordinates,
                         ::testing::Values(MapCase{Vector3(0, 0, 1), 0.0, 0.5},     // +z: left edge
                                           MapCase{Vector3(0, 0, -1), 0.5, 0.5},    // -z: middle
                                           MapCase{Vector3(-1, 0, 0), 0.25, 0.5},
                                           MapCase{Vector3(1, 0, 0), 0.75, 0.5},
                                           MapCase{Vector3(0, -1, 0), 0.0, 0.0},    // up: top row, column 0
                                           MapCase{Vector3(0, 1, 0), 0.0, 1.0},     // down: bottom row
                                           MapCase{Vector3(0, 1.0000001f, 0), 0.0, 1.0},  // overshoot: no NaN
                                           MapCase{Vector3(0.70710678f, -0.70710678f, 0), 0.75, 0.25}));

template <class T>
class Reflection : public TextureFixture<T> {
protected:
    static constexpr int kMw = 8, kMh = 4;

    Reflection() {
        map = std::make_unique<vhost::World>(kMw, kMh, DepthOf<T>::format);
        fillMap(PF_PixelFloat{1, 0.2f, 0.4f, 0.8f});
        this->info->reflection = map->rec();
        this->info->reflection.layer_handle = &this->layerToken;
        this->info->reflIntensity = 0.5f;
        this->info->reflRolloff = 0.1f;  // exponent 1
        this->info->texture = PF_LayerDef{};  // no texture unless a test sets one
    }

    void fillMap(const PF_PixelFloat& p) {
        for (int j = 0; j < kMh; ++j)
            for (int i = 0; i < kMw; ++i) map->set(i, j, p);
    }

    // The front wall's point (0, -100, 20) seen along d; K the coordinate colour there.
    Vector3 reflect(const Vector3& d, const Vector3& n = Vector3(0, -1, 0)) {
        const PF_PixelFloat K{1, 0.25f, 0.6f, 0};
        AEO::FirstError err;
        const Vector3 c = GetReflectColor<T>(*this->info, Ray{d, Vector3(0, -100, 20) - d * 400.0f},
                                             Vector3(0, -100, 20), n, K, err);
        EXPECT_EQ(err.err, PF_Err_NONE);
        return c;
    }

    void expectRGB(const Vector3& got, float r, float g, float b, const char* what = "") {
        const float tol = DepthOf<T>::tol;
        EXPECT_NEAR(got.getX(), r, tol) << what;
        EXPECT_NEAR(got.getY(), g, tol) << what;
        EXPECT_NEAR(got.getZ(), b, tol) << what;
    }

    std::unique_ptr<vhost::World> map;
};
TYPED_TEST_SUITE(Reflection, PixelTypes);

const float kS = 0.70710678f;

TYPED_TEST(Reflection, UniformMapWeightedByTheViewingAngle) {
    // 45 degrees: w = 0.5 · (1 - cos 45°)
    const float w = 0.5f * (1 - kS);
    this->expectRGB(this->reflect(Vector3(kS, kS, 0)), 0.2f * w, 0.4f * w, 0.8f * w, "rolloff 10");
    this->expectRGB(this->reflect(Vector3(0, 1, 0)), 0, 0, 0, "head-on");
    this->info->reflRolloff = 0;
    this->expectRGB(this->reflect(Vector3(0, 1, 0)), 0.1f, 0.2f, 0.4f, "rolloff 0: head-on too");
    this->info->reflRolloff = 0.2f;  // exponent 2
    const float w2 = 0.5f * (1 - kS) * (1 - kS);
    this->expectRGB(this->reflect(Vector3(kS, kS, 0)), 0.2f * w2, 0.4f * w2, 0.8f * w2, "rolloff 20");
}

TYPED_TEST(Reflection, MetalTintsTheReflectionByTheSurface) {
    this->info->reflRolloff = 0;
    this->info->metal = 1;
    this->expectRGB(this->reflect(Vector3(kS, kS, 0)), 0.1f * 0.25f, 0.2f * 0.6f, 0, "metal 100");
    this->info->metal = 0.5f;
    this->expectRGB(this->reflect(Vector3(kS, kS, 0)), 0.1f * 0.625f, 0.2f * 0.8f, 0.4f * 0.5f, "metal 50");
}

// A unit normal whose single-precision self product exceeds 1: |e| > 1
// head-on, and a rolloff of 15 % (exponent 1.5) of a negative base.
TYPED_TEST(Reflection, HeadOnOvershootGivesNoNaN) {
    Vector3 n(0, -1, 0);
    bool found = false;
    for (int i = 1; i < 2000 && !found; ++i) {
        const Vector3 c = normalize(Vector3(0.001f * i, -1.0f, 0.0007f * i));
        if (dot(c, c) > 1.0f) {
            n = c;
            found = true;
        }
    }
    ASSERT_TRUE(found);
    this->info->reflRolloff = 0.15f;
    const Vector3 r = this->reflect(-n, n);
    this->expectRGB(r, 0, 0, 0);
}

// With Sharpness 100 % the lookup is a point: the mirrored ray of a 45 degree
// view, (0.707, -0.707, 0), reads column 0.75, row 0.25 of an 8 x 4 map.
TYPED_TEST(Reflection, PointLookupFollowsTheSurfaceOrientation) {
    for (int j = 0; j < this->kMh; ++j)
        for (int i = 0; i < this->kMw; ++i) this->map->set(i, j, texel(i, j));
    this->info->oneMinusSharpness = 0;
    this->info->reflRolloff = 0;
    this->info->reflIntensity = 1;
    const PF_PixelFloat a = this->map->get(6, 1);
    this->expectRGB(this->reflect(Vector3(kS, kS, 0)), a.red, a.green, a.blue, "identity");
    // object x along world z: the mirrored ray points to world (0, -0.707, 0.707), column 0
    this->info->shape.objectToWorld =
        Matrix4(Vector4(0, 0, 1, 0), Vector4(0, 1, 0, 0), Vector4(-1, 0, 0, 0), Vector4(0, 0, 0, 1));
    const PF_PixelFloat b = this->map->get(0, 1);
    this->expectRGB(this->reflect(Vector3(kS, kS, 0)), b.red, b.green, b.blue, "turned");
}

// Inside the cylinder, the view along (-0.707, -0.707, 0) meets the inner
// front wall at (0, -100, 20) and is mirrored toward (-100, 0, 20) on the
// wall: u 0.5, v 0.6.
TYPED_TEST(Reflection, SelfShadowOfTheMirroredRay) {
    this->info->reflRolloff = 0;
    this->info->reflIntensity = 1;
    this->info->transmission = 0.5f;
    const Vector3 d(-kS, -kS, 0), n(0, 1, 0);
    this->expectRGB(this->reflect(d, n), 0.2f, 0.4f, 0.8f, "self shadow off");
    this->info->selfShadow = true;
    // coordinate colour (1, 0.5, 0.6, 0) met: S = 0.5 · (0.5, 0.6, 0)
    this->expectRGB(this->reflect(d, n), 0.2f * 0.25f, 0.4f * 0.3f, 0, "no texture");
    // with a texture: texel (4, 3) met
    this->useTexture(*this->texWorld);
    this->texWorld->set(4, 3, PF_PixelFloat{1, 1, 0.5f, 0.25f});
    this->expectRGB(this->reflect(d, n), 0.2f * 0.5f, 0.4f * 0.25f, 0.8f * 0.125f, "texel");
    this->texWorld->set(4, 3, PF_PixelFloat{0, 1, 0.5f, 0.25f});
    this->expectRGB(this->reflect(d, n), 0.2f, 0.4f, 0.8f, "transparent texel");
}

// Every sample of a shading refused in turn is its error: the texture's, a
// light's shadow and the map's (Ray_GetColor); the mirrored ray's self shadow
// and the map's (GetReflectColor).
TYPED_TEST(Reflection, EverySampleRefusedInTurnIsTheShadingsError) {
    constexpr PF_Err kRefused = 0x5a5a;
    this->info->selfShadow = true;
    this->info->transmission = 0.5f;
    this->useTexture(*this->texWorld);
    this->addLight(2, Vector3(0, 400, 20));  // behind the far wall: the shadow ray meets it
    const Vector3 d(-kS, -kS, 0), n(0, 1, 0);  // inside, mirrored onto the wall
    const std::function<PF_Err()> shadings[] = {
        [&] {
            PF_PixelFloat out;
            return Ray_GetColor<TypeParam>(frontRay(20), kFrontT, *this->info, out);
        },
        [&] {
            AEO::FirstError err;
            GetReflectColor<TypeParam>(*this->info, Ray{d, Vector3(0, -100, 20) - d * 400.0f}, Vector3(0, -100, 20), n,
                                       PF_PixelFloat{1, 0.25f, 0.6f, 0}, err);
            return err.err;
        },
    };
    for (const auto& shade : shadings) {
        const size_t before = this->samplerCalls();
        ASSERT_EQ(shade(), PF_Err_NONE);
        const size_t samples = this->samplerCalls() - before;
        ASSERT_GE(samples, 2u);
        for (size_t k = 0; k < samples; ++k) {
            this->host.faults.set(DepthOf<TypeParam>::areaSample, kRefused, static_cast<int>(k), 1);
            EXPECT_EQ(shade(), kRefused) << "sample " << k << " of " << samples;
            this->host.faults.clearAll();
        }
    }
}

TYPED_TEST(Reflection, ShadingAddsTheMapWhenPresentAndIntense) {
    this->info->emit = 0;
    this->info->reflRolloff = 0;
    PF_PixelFloat out;
    Ray_GetColor<TypeParam>(frontRay(20), kFrontT, *this->info, out);
    this->expectNear(out, PF_PixelFloat{1, 0.1f, 0.2f, 0.4f}, "map");
    this->info->reflIntensity = 0;
    Ray_GetColor<TypeParam>(frontRay(20), kFrontT, *this->info, out);
    this->expectNear(out, PF_PixelFloat{1, 0, 0, 0}, "intensity 0");
    this->info->reflIntensity = 0.5f;
    this->info->reflection.layer_handle = nullptr;
    const size_t before = this->samplerCalls();
    Ray_GetColor<TypeParam>(frontRay(20), kFrontT, *this->info, out);
    this->expectNear(out, PF_PixelFloat{1, 0, 0, 0}, "no map");
    EXPECT_EQ(this->samplerCalls(), before);
}

}  // namespace
