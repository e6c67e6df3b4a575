// The hand-filled description of ShadingFixture plus small texture and map
// worlds in the headless host, for each pixel depth.
#pragma once

#include <vector>

#include "ShadingFixture.h"
#include "worlds/Worlds.h"

namespace shadingtest {

template <class T>
struct DepthOf;
template <>
struct DepthOf<PF_Pixel> {
    static constexpr PF_PixelFormat format = PF_PixelFormat_ARGB32;
    static constexpr float tol = 2.5f / 255;  // the sampler rounds each result to 8 bits
    static constexpr const char* areaSample = "area_sample8";
};
template <>
struct DepthOf<PF_Pixel16> {
    static constexpr PF_PixelFormat format = PF_PixelFormat_ARGB64;
    static constexpr float tol = 2.5f / 32768;
    static constexpr const char* areaSample = "area_sample16";
};
template <>
struct DepthOf<PF_PixelFloat> {
    static constexpr PF_PixelFormat format = PF_PixelFormat_ARGB128;
    static constexpr float tol = 1e-5f;
    static constexpr const char* areaSample = "area_sample_float";
};

// Texel (i, j) of the test textures: every texel different, opaque.
inline PF_PixelFloat texel(int i, int j) { return PF_PixelFloat{1.0f, (i + 1) / 16.0f, (j + 1) / 8.0f, 0.5f}; }

template <class T>
class TextureFixture : public ShadingFixture {
protected:
    static constexpr int kTw = 8, kH = 5;

    TextureFixture() {
        info->loadSamplingSuites();
        texWorld = std::make_unique<vhost::World>(kTw, kH, DepthOf<T>::format);
        for (int j = 0; j < kH; ++j)
            for (int i = 0; i < kTw; ++i) texWorld->set(i, j, texel(i, j));
        useTexture(*texWorld);
    }

    void useTexture(vhost::World& w) {
        info->texture = w.rec();
        info->texture.layer_handle = &layerToken;  // a layer is chosen
    }

    // The texel as stored (8 and 16 bits are quantised).
    PF_PixelFloat stored(int i, int j) const { return texWorld->get(i, j); }

    // Weighted mean of stored texels: alpha = sum of weight · alpha / area,
    // colour = alpha-weighted mean.
    PF_PixelFloat boxOf(const std::vector<std::pair<std::pair<int, int>, double>>& texels, double area) const {
        double a = 0, r = 0, g = 0, b = 0;
        for (const auto& t : texels) {
            const PF_PixelFloat p = stored(t.first.first, t.first.second);
            const double wa = t.second * p.alpha;
            a += wa;
            r += wa * p.red;
            g += wa * p.green;
            b += wa * p.blue;
        }
        return PF_PixelFloat{static_cast<float>(a / area), static_cast<float>(r / a), static_cast<float>(g / a),
                             static_cast<float>(b / a)};
    }

    PF_PixelFloat sample(double u, double v, double ru, double rv) {
        PF_PixelFloat out{-1, -1, -1, -1};
        TopologycalSampling<T>(*info, Vector3(0, 0, 0), u, v, ru, rv, &info->texture, out);
        return out;
    }

    size_t samplerCalls() const { return host.log.count(DepthOf<T>::areaSample); }

    void expectNear(const PF_PixelFloat& got, const PF_PixelFloat& want, const char* what = "") const {
        const float tol = DepthOf<T>::tol;
        EXPECT_NEAR(got.alpha, want.alpha, tol) << what;
        EXPECT_NEAR(got.red, want.red, tol) << what;
        EXPECT_NEAR(got.green, want.green, tol) << what;
        EXPECT_NEAR(got.blue, want.blue, tol) << what;
    }

    int layerToken = 0;
    std::unique_ptr<vhost::World> texWorld;
};

using PixelTypes = ::testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;

}  // namespace shadingtest
