// Whole frames pinned to hashes of their pixel bytes: any change to the
// per-pixel path that moves a single bit in one of these scenes shows here.
// The hashes were taken from the renderer before its speed work; a change
// that alters one is a change of output, not a refactoring. They also pin the
// headless host's sampler: after a deliberate change there, take the new
// values from the failure message.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>

#include "RenderFixture.h"
#include "RenderTexture.h"

namespace {

using rtest::Image;
using rtest::pixelOf;
using rtest::RenderScene;
using Vectormath::Aos::Matrix4;
using Vectormath::Aos::Vector3;
using Vectormath::Aos::Vector4;

// FNV-1a over the pixel bytes of each row (padding at row ends is skipped).
void fnv(uint64_t& h, const PF_LayerDef& w, size_t pixelBytes) {
    // Each row starts rowbytes apart, and only width·pixelBytes bytes of it are hashed. Each byte
    // is XORed in and then multiplied, in FNV-1a order. h is passed by reference so that several
    // layers can chain into one hash.
    for (int y = 0; y < w.height; ++y) {
        const unsigned char* p = static_cast<const unsigned char*>(w.data) + static_cast<ptrdiff_t>(y) * w.rowbytes;
        for (size_t i = 0; i < static_cast<size_t>(w.width) * pixelBytes; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
}
// This is the 64-bit FNV-1a starting value. Changing it, or the multiplier above, changes every
// golden hash.
constexpr uint64_t kFnvBasis = 14695981039346656037ull;

// Gradients under a checkerboard, a half-transparent band and a fully
// transparent one, so that back faces, transmission and self shadow all read
// texels.
template <class T>
void paintTexture(Image<T>& t) {
    for (int y = 0; y < t.height(); ++y)
        for (int x = 0; x < t.width(); ++x) {
            // Cells are 8 texels square. On cells keep r and take blue 0.25. Off cells mirror r
            // and take blue 0.75.
            const bool on = ((x / 8) + (y / 8)) & 1;
            // Bands are 10 rows tall and cycle through 5. Example: y = 35 is band 3, which gives
            // alpha 0, while band 1 gives alpha 0.5.
            const int band = (y / 10) % 5;
            const float a = band == 1 ? 0.5f : band == 3 ? 0.0f : 1.0f;
            const float r = static_cast<float>(x) / t.width();
            const float g = static_cast<float>(y) / t.height();
            t.at(x, y) = pixelOf<T>(a, on ? r : 1.0f - r, g, on ? 0.25f : 0.75f);
        }
}

// A sky-like map: bright above, coloured stripes around.
template <class T>
void paintMap(Image<T>& m) {
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) {
            // Stripes are 4 texels wide and alternate 0.9 and 0.3. Green falls from 1 on the top
            // row.
            const float s = ((x / 4) & 1) ? 0.9f : 0.3f;
            const float g = 1.0f - static_cast<float>(y) / m.height();
            m.at(x, y) = pixelOf<T>(1.0f, s, g, 0.5f * s + 0.25f * g);
        }
}

Matrix4 placed(const Matrix4& rotation, float x, float y, float z) {
    // The rotation is multiplied on the left, after the default orientation. setTranslation then
    // overwrites the translation column, so the position is not rotated.
    Matrix4 m = RenderScene::defaultOrientation(0, 0, 0);
    m = rotation * m;
    m.setTranslation(Vector3(x, y, z));
    return m;
}

constexpr int kW = 120, kH = 90;

enum class Scene { TexturedLights, Untextured, Reflection, RepeatsOpening, InsideOrtho, Dof };

// Lights of all four kinds with an awkward spot direction.
void lights(RenderScene& s) {
    // The light type codes match those in the light tests: 0 parallel, 1 spot, 2 point, 3 ambient.
    // Spot and parallel axes are turned about two axes so that no direction is axis-aligned.
    Matrix4 spot = Matrix4::rotationY(0.25f) * Matrix4::rotationX(-0.15f);
    spot.setTranslation(Vector3(kW * 0.2f, kH * 0.35f, -250));
    s.light(1, spot);
    s.light(2, rtest::translation(kW * 0.7f, kH * 0.4f, 60), 1.0f, 0.8f, 0.6f);
    Matrix4 par = Matrix4::rotationX(0.6f) * Matrix4::rotationY(-0.4f);
    s.light(0, par, 0.7f, 0.7f, 1.0f);
    s.light(3, Matrix4::identity(), 0.2f, 0.2f, 0.25f);
}

void shading(RenderScene& s) {
    // Every scene except InsideOrtho's overrides shares this material. Reflection then raises
    // metal after calling it.
    s.info->emit = 0.15f;
    s.info->ambient = 0.5f;
    s.info->diffuse = 0.8f;
    s.info->specular = 0.6f;
    s.info->shininess = 12;
    s.info->metal = 0.3f;
}

template <class T>
struct Frame {
    // tex and map are members, so their images last as long as the scene that is given their
    // layers. All scenes paint the same pictures.
    Frame(Scene which) : s(kW, kH, 300.0f), tex(96, 64), map(64, 32) {
        paintTexture(tex);
        paintMap(map);
        const Matrix4 tilt = Matrix4::rotationX(0.25f) * Matrix4::rotationZ(0.15f);
        switch (which) {
        case Scene::TexturedLights:
            s.place(placed(tilt, kW / 2.0f, kH / 2.0f, 0), 28, 22, 0, 60);
            s.info->texture = tex.asLayer();
            s.info->oneMinusSharpness = 0.6;
            shading(s);
            s.info->selfShadow = true;
            s.info->transmission = 0.4f;
            s.info->falloff = 2;
            s.info->falloffRadius = 200;
            s.info->falloffDistance = 300;
            lights(s);
            break;
        case Scene::Untextured:
            s.place(placed(tilt, kW / 2.0f, kH / 2.0f, 10), 30, 30, 0, 70);
            shading(s);
            s.info->selfShadow = true;
            s.info->transmission = 0.3f;
            s.info->falloff = 3;
            s.info->falloffRadius = 250;
            s.info->depth.mode = 2;
            s.info->depth.start = 260;
            s.info->depth.range = 80;
            s.info->depth.fogColour[0] = 1.0f;
            s.info->depth.fogColour[1] = 0.2f;
            s.info->depth.fogColour[2] = 0.4f;
            s.info->depth.fogColour[3] = 0.9f;
            lights(s);
            break;
        case Scene::Reflection:
            s.place(placed(tilt, kW / 2.0f, kH / 2.0f, 0), 30, 26, 0, 64);
            s.info->texture = tex.asLayer();
            s.info->reflection = map.asLayer();
            s.info->oneMinusSharpness = 0.3;
            shading(s);
            s.info->metal = 0.5f;
            s.info->reflIntensity = 0.8f;
            s.info->reflRolloff = 0.15f;
            s.info->selfShadow = true;
            s.info->transmission = 0.2f;
            s.info->depth.mode = 3;
            s.info->depth.start = 250;
            s.info->depth.range = 100;
            s.light(0, Matrix4::rotationX(0.5f));
            s.light(2, rtest::translation(kW * 0.4f, kH * 0.2f, -200));
            break;
        case Scene::RepeatsOpening:
            s.info->openFactor = 1.5;
            s.info->slide = 0.1;
            s.info->fixedPointU = 0.3;
            s.info->showPivot = true;
            s.place(placed(Matrix4::rotationZ(0.3f), kW / 2.0f, kH / 2.0f, 0), 16, 16, 0, 20);
            s.info->texture = tex.asLayer();
            s.info->oneMinusSharpness = 1.0;
            s.info->extension.headCount = 1;
            s.info->extension.tailCount = 2;
            s.info->extension.flip = true;
            s.info->extension.screw = 0.25;
            s.info->extension.interval = 0.25;
            shading(s);
            s.light(2, rtest::translation(kW * 0.6f, kH * 0.3f, -150));
            break;
        // The braces give cam its own scope. A declaration with an initialiser may not be jumped
        // over by later case labels.
        case Scene::InsideOrtho: {
            s.place(placed(tilt, kW / 2.0f, kH / 2.0f, 0), 40, 34, 0, 80);
            Matrix4 cam = Matrix4::rotationY(0.2f);
            cam.setTranslation(Vector3(kW / 2.0f, kH / 2.0f, -300));
            s.camera(cam, 300.0f, false);
            s.info->renderSide = 2;
            s.info->texture = tex.asLayer();
            s.info->reflection = map.asLayer();
            s.info->reflIntensity = 0.5f;
            s.info->reflRolloff = 0.0f;
            s.info->oneMinusSharpness = 0.8;
            shading(s);
            s.light(0, Matrix4::rotationY(0.7f));
            break;
        }
        case Scene::Dof:
            s.place(placed(tilt, kW / 2.0f, kH / 2.0f, 0), 28, 22, 0, 60);
            s.info->texture = tex.asLayer();
            s.info->oneMinusSharpness = 0.5;
            shading(s);
            s.info->selfShadow = true;
            s.info->transmission = 0.4f;
            lights(s);
            s.info->dofActive = true;
            s.info->focusDistance = 270;
            s.info->dofScale = 5;
            break;
        }
    }
    RenderScene s;
    Image<T> tex;
    Image<T> map;
};

// Share of pixels with some alpha: a scene that draws little pins little.
template <class T>
double coveredShare(const Image<T>& img) {
    // The check only needs whether alpha is above zero, so every depth is compared through its
    // float form.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += rtest::toFloat(img.at(x, y)).alpha > 0;
    return static_cast<double>(n) / (img.width() * img.height());
}

template <class T>
uint64_t frameHash(Scene which) {
    Frame<T> f(which);
    uint64_t h = kFnvBasis;
    // The error starts at −1, so the check at the end passes only if the render sets PF_Err_NONE.
    PF_Err err = -1;
    if (which == Scene::Dof) {
        // f is a dependent type here, so the template keyword is needed for the call to parse.
        auto img = f.s.template renderDof<T>(&err);
        // The share thresholds keep a scene that draws next to nothing from being pinned, since an
        // empty frame also has a stable hash.
        EXPECT_GT(coveredShare(*img), 0.2);
        fnv(h, img->def(), sizeof(T));
        fnv(h, dofWorld(f.s.frontColour.get()), sizeof(T));
        fnv(h, dofWorld(f.s.backColour.get()), sizeof(T));
        // Depth buffers are always hashed at the size of PF_Pixel, whatever the frame's depth.
        fnv(h, dofWorld(f.s.frontDepth.get()), sizeof(PF_Pixel));
        fnv(h, dofWorld(f.s.backDepth.get()), sizeof(PF_Pixel));
    } else {
        auto img = f.s.template render<T>(&err);
        EXPECT_GT(coveredShare(*img), 0.1);
        fnv(h, img->def(), sizeof(T));
    }
    EXPECT_EQ(err, PF_Err_NONE);
    return h;
}

struct Golden {
    const char* name;
    Scene scene;
    uint64_t h8, h16, hFloat;
};

class GoldenFrames : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenFrames, PixelBytesUnchanged) {
    const Golden& g = GetParam();
    const uint64_t h8 = frameHash<PF_Pixel>(g.scene);
    const uint64_t h16 = frameHash<PF_Pixel16>(g.scene);
    const uint64_t hF = frameHash<PF_PixelFloat>(g.scene);
    // The message is a ready-to-paste initialiser in the same layout as the table below. 160 bytes
    // hold the name plus three 18-character hex fields.
    char got[160];
    std::snprintf(got, sizeof got, "{\"%s\", 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull}", g.name,
                  h8, h16, hF);
    EXPECT_EQ(h8, g.h8) << got;
    EXPECT_EQ(h16, g.h16) << got;
    EXPECT_EQ(hF, g.hFloat) << got;
}

// The name generator turns each entry's name into the test name, so names must stay valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Scenes, GoldenFrames,
    ::testing::Values(Golden{"TexturedLights", Scene::TexturedLights,
                             0xf3ada9839dd76df0ull, 0xfafc5a1d86150303ull, 0x65cc668cb15cef99ull},
                      Golden{"Untextured", Scene::Untextured,
                             0x41fbd5c8864846cfull, 0xe4f24e2fcaad566cull, 0x7026df74a1124cf1ull},
                      Golden{"Reflection", Scene::Reflection,
                             0x37f38bce5a4b3b5bull, 0xad1eb8623a58ba14ull, 0xf412d5061e603f99ull},
                      Golden{"RepeatsOpening", Scene::RepeatsOpening,
                             0x3e617dc5aec529a7ull, 0x2bdf351e89d4499full, 0x3c3f983b472a7646ull},
                      Golden{"InsideOrtho", Scene::InsideOrtho,
                             0x8e38195d63aad744ull, 0x44b3a06a352f7c7full, 0xa5eabdd43dfe6ffaull},
                      Golden{"Dof", Scene::Dof,
                             0x0bb4be5498dc82e2ull, 0x25c95e7657f1c504ull, 0x8c36bf9e16d66f95ull}),
    [](const ::testing::TestParamInfo<Golden>& i) { return std::string(i.param.name); });

// The 8-bit sample conversion's table holds exactly what the division gives.
TEST(SampleConversion, TableEqualsDivisionForEveryByte) {
    // Every byte value from 0 to 255 is checked. The comparison is exact, not near.
    for (int i = 0; i < 256; ++i) {
        volatile float c = static_cast<float>(i);  // divided at run time
        EXPECT_EQ(kUnit8.v[i], c / 255.0f) << i;
    }
}

}  // namespace
