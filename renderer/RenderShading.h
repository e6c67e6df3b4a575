// Shading of one camera-ray hit on the surface: surface colour (texture or
// coordinate colouring), emission, ambient and diffuse light, light from
// behind, self shadow, specular highlight with metal tint, reflection map,
// depth fog or fade-out, and the pivot line.
#pragma once

#include <cmath>

#include <emmintrin.h>

#include "RenderInfo.h"
#include "RenderLights.h"
#include "RenderReflection.h"
#include "RenderTexture.h"
#include "vectormath_aos.h"

// Depth fog or fade-out (by dc.mode) of `pixel` at ray distance `depth`.
void depthComposite(const RenderInfo::DepthCompositeInfo& dc, double depth, PF_PixelFloat& pixel) noexcept;

// Sets the shading's per-frame values of the description (the light batch,
// the single tile) from its bound; prepareFastPaths calls it.
void prepareShading(RenderInfo& info) noexcept;

// One light's part in a hit's shading, before its shadow.
struct LightTerm {
    const vLight* light;
    const LightRecord* batch;  // its batch record, when batched
    Vectormath::Aos::Vector3 dir, hit;
    double v;     // texture v of the shadow test's hit
    float wL, h;  // diffuse and specular weights
    bool diffuse, specular, shadow, blocked;
};

// The rest of a light's term once its power P (with the intensity) and its
// direction are known; castsShadow: the light's shadow is tested at all.
inline bool lightTermOf(const RenderInfo& info, const vLight* light, bool ambient, bool castsShadow, double P,
                        const Vectormath::Aos::Vector3& dir, const Vectormath::Aos::Vector3& n,
                        const Vectormath::Aos::Vector3& d, LightTerm& e) noexcept {
    using namespace Vectormath::Aos;
    const float ndl = dot(n, dir);
    const Vector3 R = dir - n * (2.0f * ndl);

    const float ndl2 = ndl > 0 ? -info.transmission * ndl : ndl;
    const float L = static_cast<float>(P * -static_cast<double>(ndl2));
    const float rd = dot(R, d);
    const bool diffuseTerm = ndl2 < 0;
    const bool specularTerm = rd < 0 && !ambient;
    if (!diffuseTerm && !specularTerm) return false;

    e.light = light;
    e.dir = dir;
    e.diffuse = diffuseTerm;
    e.specular = specularTerm;
    e.shadow = castsShadow && P != 0.0;  // no light arriving: the shadow would scale nothing
    e.wL = diffuseTerm ? (ambient ? info.ambient : info.diffuse) * L : 0.0f;  // read only with diffuse
    if (specularTerm) e.h = std::pow(-rd, info.shininess) * (L * info.specular);
    return true;
}

// One light's term at the hit p (normal n toward the viewer, view direction
// d), before its shadow; false when the light adds nothing there.
inline bool lightTerm(const RenderInfo& info, const vLight* light, const Vectormath::Aos::Vector4& point,
                      const Vectormath::Aos::Vector3& n, const Vectormath::Aos::Vector3& d, LightTerm& e) noexcept {
    using namespace Vectormath::Aos;
    if (!light) return false;
    double power = 0;
    Vector3 dir(0.0f, 0.0f, 0.0f);
    if (!GetLightPower(info, *light, point, power, dir)) return false;  // contributes nothing
    const bool ambient = light->type == AEGP_LightType_AMBIENT;
    if (ambient) dir = -n;  // meets the surface head-on

    const double P = light->intensity * power;
    return lightTermOf(info, light, ambient, info.selfShadow && !ambient && light->castsShadows, P, dir, n, d, e);
}

// lightTerm of a batch light at the hit p, for the frame's falloff mode.
template <int Falloff>
inline bool batchLightTerm(const RenderInfo& info, const LightRecord& b, const Vectormath::Aos::Vector3& p,
                           const Vectormath::Aos::Vector3& n, const Vectormath::Aos::Vector3& d,
                           LightTerm& e) noexcept {
    double power;
    Vectormath::Aos::Vector3 dir;
    lightAt<Falloff>(info, b, p, power, dir);
    const bool ambient = b.type == AEGP_LightType_AMBIENT;
    if (ambient) dir = -n;  // meets the surface head-on
    return lightTermOf(info, b.light, ambient, b.shadow, b.intensity * power, dir, n, d, e);
}

// The batch lights' terms of the hit p into lt, for the frame's falloff
// mode; returns how many lights count.
template <int Falloff>
inline int batchLightTerms(const RenderInfo& info, const Vectormath::Aos::Vector3& p, const Vectormath::Aos::Vector3& d,
                           const Vectormath::Aos::Vector3& n, LightTerm* lt) noexcept {
    const int count = info.lightBatchCount;
    int m = 0;
    for (int i = 0; i < count; ++i)
        if (batchLightTerm<Falloff>(info, info.lightBatch[i], p, n, d, lt[m])) {
            lt[m].batch = &info.lightBatch[i];
            ++m;
        }
    return m;
}

// The batch lights' terms of the hit p and their shadow tests' hits, into
// lt; returns how many lights count. Pure: run before the hit's colour is
// known, so that the lights' shadow tests and the hit's own arc tangent run
// side by side. The same as lightTerm and obstacleHit light by light.
inline int lightTerms(const RenderInfo& info, const Vectormath::Aos::Vector3& p, const Vectormath::Aos::Vector3& d,
                      const Vectormath::Aos::Vector3& n, LightTerm* lt) noexcept {
    const int m = info.falloff == kFalloffInverseSquare ? batchLightTerms<kFalloffInverseSquare>(info, p, d, n, lt)
                  : info.falloff == kFalloffSmooth      ? batchLightTerms<kFalloffSmooth>(info, p, d, n, lt)
                                                        : batchLightTerms<kFalloffNone>(info, p, d, n, lt);
    const ShadowOrigin s(info, p);
    for (int j = 0; j < m; ++j)
        lt[j].blocked = lt[j].shadow && shadowHit(info, s, p, -lt[j].dir, lt[j].batch->type == AEGP_LightType_PARALLEL,
                                                  lt[j].batch->position, lt[j].hit, lt[j].v);
    return m;
}

// Adds the lights' terms to the colour sums of a hit of colour K: acc and M
// hold (unused, red, green, blue), as K and the lights' colours do; every
// channel takes its own operations in the scalar order. err takes a refused
// shadow sample's error unless it holds one.
template <class T>
inline void addLightTerms(const RenderInfo& info, const LightTerm* lt, int m, const PF_PixelFloat& K, __m128 M,
                          __m128& acc, AEO::FirstError& err) noexcept {
    using namespace Vectormath::Aos;
    const __m128 k4 = _mm_loadu_ps(&K.alpha);
    const __m128 one = _mm_set1_ps(1.0f);
    for (int j = 0; j < m; ++j) {
        const LightTerm& e = lt[j];
        const vLight* light = e.light;
        __m128 S = one;
        if (e.shadow) {
            Vector4 O(1.0f, 1.0f, 1.0f, 1.0f);
            if (e.blocked) err.take(obstacleColour<T>(info, e.hit, e.v, O));
            const float k = light->shadowDarkness;
            S = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float*>(&O)), _mm_set1_ps(k)),
                           _mm_set1_ps(1.0f - k));
        }
        const __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(&light->colour));
        if (e.diffuse)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(c, k4), S), _mm_set1_ps(e.wL)));
        if (e.specular) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_mul_ps(S, _mm_mul_ps(M, c)), _mm_set1_ps(e.h)));
    }
}

// Colour of the hit at ray parameter t (straight colour). Always writes out;
// returns the first refused sample's error (out then means nothing).
template <class T>
PF_Err Ray_GetColor(const Ray& ray, double t, const RenderInfo& info, PF_PixelFloat& out) noexcept {
    using namespace Vectormath::Aos;
    const Vector3& d = ray.direction;
    const Vector3& o = ray.origin;
    const Cylinder& shape = info.shape;

    // hit point, normalised point, outward normal
    const Vector3 p = d * static_cast<float>(t) + o;
    const Vector3 q = mulPerElem(p, shape.invAxes);
    const Vector3& ia2 = shape.invAxesSq;
    const Vector3 g = normalize(Vector3(p.getX() * ia2.getX(), p.getY() * ia2.getY(), -p.getZ() * ia2.getZ()));

    // the lights first when they go in one batch (unused if the hit shows nothing)
    const bool batched = info.lightBatchCount >= 0;
    LightTerm lt[kLightBatch];
    int m = 0;
    // the normal turned toward the viewer
    const float e0 = dot(g, d);
    const Vector3 n = e0 > 0 ? -g : g;
    if (batched) m = lightTerms(info, p, d, n, lt);

    double u = 0, v = 0;
    shape.getUVFromCoordinate(info, p, u, v);
    shape.modifyUVByOpenParam(info, u, v);

    PF_PixelFloat K;
    bool lit;
    AEO::FirstError err;
    if (!layerChosen(info.texture)) {
        lit = coordinateColour(info, q, u, v, K);
    } else if (!textureReachable(info, &info.texture, v)) {
        K = transparentPixel();  // off every drawn tile: no footprint needed
        lit = false;
    } else {
        double ru = 0, rv = 0;
        getSampRadius(info, ray, t, q, g, ru, rv);
        err.take(TopologycalSampling<T>(info, q, u, v, ru, rv, &info.texture, K));
        lit = K.alpha > 0;
    }

    if (lit) {
        // (alpha, red, green, blue) lanes; the alpha lane is not kept
        const __m128 k4 = _mm_loadu_ps(&K.alpha);
        __m128 acc = _mm_mul_ps(_mm_set1_ps(info.emit), k4);
        const Vector4 point(p, 1.0f);

        const float metal = info.metal;
        const __m128 M = _mm_add_ps(_mm_mul_ps(k4, _mm_set1_ps(metal)), _mm_set1_ps(1.0f - metal));

        if (batched) {
            addLightTerms<T>(info, lt, m, K, M, acc, err);
        } else {
            // one light at a time: its shadow test, then its term
            for (size_t i = 0; i < info.lights.size(); ++i) {
                LightTerm e;
                if (!lightTerm(info, info.lights[i], point, n, d, e)) continue;
                e.blocked = e.shadow && obstacleHit(info, Ray{-e.dir, p}, e.light, e.hit, e.v);
                addLightTerms<T>(info, &e, 1, K, M, acc, err);
            }
        }

        alignas(16) float sums[4];
        _mm_store_ps(sums, acc);
        if (layerChosen(info.reflection) && info.reflIntensity > 0) {
            const Vector3 refl = GetReflectColor<T>(info, ray, p, n, K, err);
            sums[1] += refl.getX();
            sums[2] += refl.getY();
            sums[3] += refl.getZ();
        }
        K.red = sums[1];
        K.green = sums[2];
        K.blue = sums[3];
    }

    if (info.depth.mode == kDepthFog || info.depth.mode == kDepthFadeOut) depthComposite(info.depth, t, K);
    out = K;

    if (info.showPivot && v < 1 && v >= 0 && u < 1 && u >= 0 && std::fabs(u - info.fixedPointU) < 0.001)
        out = PF_PixelFloat{1.0f, 0.0f, 1.0f, 0.0f};
    return err.err;
}

// Ray_GetColor of a hit, or for a pixel outside the surface's bound (drawn
// false) what it gives there: a transparent surface under the depth effect.
// Returns Ray_GetColor's error (none outside the bound: nothing is sampled).
template <class T>
inline PF_Err shadeHit(bool drawn, const Ray& ray, double t, const RenderInfo& info, PF_PixelFloat& out) noexcept {
    if (drawn) return Ray_GetColor<T>(ray, t, info, out);
    out = transparentPixel();
    if (info.depth.mode == kDepthFog || info.depth.mode == kDepthFadeOut) depthComposite(info.depth, t, out);
    return PF_Err_NONE;
}
