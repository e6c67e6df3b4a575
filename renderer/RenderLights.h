// One light seen from one surface point: how much of it arrives and from
// where, and what the surface itself lets through on the way (self shadow
// and transmission through the textured surface).
#pragma once

#include <cmath>

#include "PixelMath.h"
#include "Quadric.h"
#include "RenderInfo.h"
#include "RenderTexture.h"
#include "vectormath_aos.h"

// The falloff factor of a light at distance d for falloff mode Falloff
// (inverse square beyond the radius, or a smooth step to the distance; 1 for
// none).
template <int Falloff>
inline double falloffOf(const RenderInfo& info, double d) noexcept {
    const double R = info.falloffRadius;
    if (Falloff == kFalloffInverseSquare) {
        const double r = R / d;
        const double m = r < 1.0 ? r : 1.0;
        return m * m;
    }
    if (Falloff == kFalloffSmooth) {
        const double s = clamp01((d - R) / ((R + info.falloffDistance) - R));
        return 1.0 - (3.0 - 2.0 * s) * s * s;
    }
    return 1.0;
}

// What the light model reads of `light`, into b; selfShadow: the frame's
// "Self Shadow". False for a light that adds nothing at any hit: an unknown
// type, or a parallel light without a usable axis.
inline bool lightRecordOf(const vLight& light, bool selfShadow, LightRecord& b) noexcept {
    using namespace Vectormath::Aos;
    if (light.type < AEGP_LightType_PARALLEL || light.type > AEGP_LightType_AMBIENT) return false;
    b.light = &light;
    b.type = light.type;
    b.position = light.lightToObject.getCol3().getXYZ();
    b.axis = light.lightToObject.getCol2().getXYZ();
    b.direction = Vector3(0.0f, 0.0f, 0.0f);
    if (b.type == AEGP_LightType_PARALLEL) {
        const float len = length(b.axis);
        const float inv = 1.0f / len;
        if (!(len > 0.0f) || !std::isfinite(inv)) return false;  // no direction to shine in
        b.direction = b.axis * inv;
    }
    b.intensity = light.intensity;
    b.cosHalfCone = light.cosHalfCone;
    b.coneSpan = (1.0 - light.cosHalfCone) * light.feather;
    b.shadow = selfShadow && b.type != AEGP_LightType_AMBIENT && light.castsShadows;
    return true;
}

// The light model: power (0..1, without the intensity) and travel direction
// (light toward the point, unit) of light b at point p, for falloff mode
// Falloff. An ambient light gets power 1 and the zero direction.
template <int Falloff>
inline void lightAt(const RenderInfo& info, const LightRecord& b, const Vectormath::Aos::Vector3& p, double& power,
                    Vectormath::Aos::Vector3& direction) noexcept {
    using namespace Vectormath::Aos;
    if (b.type == AEGP_LightType_AMBIENT) {
        power = 1.0;
        direction = Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    const Vector3 delta = p - b.position;
    double d = length(delta);
    if (!(d > 1e-15)) d = 1e-15;
    const double f = falloffOf<Falloff>(info, d);
    if (b.type == AEGP_LightType_PARALLEL) {
        direction = b.direction;
        power = f;
        return;
    }
    direction = delta / static_cast<float>(d);
    power = f;
    if (b.type == AEGP_LightType_SPOT) {
        const float c = dot(direction, b.axis);
        power = f * clamp01((c - b.cosHalfCone) / b.coneSpan);
    }
}

// Power and travel direction of `light` at `point`, the light model for one
// light at a time. Returns false for a light that must contribute nothing
// (see lightRecordOf); `direction` is then not written.
inline bool GetLightPower(const RenderInfo& info, const vLight& light, const Vectormath::Aos::Vector4& point,
                          double& power, Vectormath::Aos::Vector3& direction) noexcept {
    power = 1.0;
    LightRecord b;
    if (!lightRecordOf(light, false, b)) return false;
    const Vectormath::Aos::Vector3 p = point.getXYZ();
    if (info.falloff == kFalloffInverseSquare)
        lightAt<kFalloffInverseSquare>(info, b, p, power, direction);
    else if (info.falloff == kFalloffSmooth)
        lightAt<kFalloffSmooth>(info, b, p, power, direction);
    else
        lightAt<kFalloffNone>(info, b, p, power, direction);
    return true;
}

// A shadow ray's origin o on the surface, with its own terms of the ray's
// quadratic against the quadric.
struct ShadowOrigin : QuadricOrigin {
    explicit ShadowOrigin(const RenderInfo& info, const Vectormath::Aos::Vector3& o) noexcept
        : QuadricOrigin(info.shape.invAxesSq, o) {}
};

// Where the ray from o (terms s) along d meets the drawn surface again before
// the light at lightPos (unbounded: no such bound), and the texture v there:
// false when nothing there can hold light back.
inline bool shadowHit(const RenderInfo& info, const ShadowOrigin& s, const Vectormath::Aos::Vector3& o,
                      const Vectormath::Aos::Vector3& d, bool unbounded, const Vectormath::Aos::Vector3& lightPos,
                      Vectormath::Aos::Vector3& hit, double& v) noexcept {
    using namespace Vectormath::Aos;
    const QuadricRay q(s, d);
    const double A = q.A, B = q.H;
    // B > 0 and A > 0: -B - √disc is the numerator of the larger magnitude,
    // also after rounding, so the root kept below is not positive
    if (info.bound.outwardPasses && B > 0 && A > 0) return false;
    const double disc = q.discriminant(s, d);
    if (!(disc > 0)) return false;

    // the root near 0 is the origin itself
    const double sq = std::sqrt(disc);
    const double t1 = (sq - B) / A;
    const double t2 = (-B - sq) / A;
    const double t = (std::fabs(t2) < std::fabs(t1)) ? t1 : t2;
    const double limit = unbounded ? t + 1.0 : static_cast<double>(dot(lightPos - o, d));
    // also false for the infinite or undefined roots of A == 0
    if (!(t > 0 && t < limit)) return false;

    hit = d * static_cast<float>(t) + o;
    // off the drawn surface nothing is in the way
    v = Cylinder::vOfHeight(hit.getZ(), info.height);
    return !info.bound.passesLight(v);
}

// Where `ray` (origin on the surface) meets the drawn surface again before
// `light` (null, the reflection test, or a parallel light: unbounded), and
// the texture v there: false when nothing there can hold light back.
inline bool obstacleHit(const RenderInfo& info, const Ray& ray, const vLight* light, Vectormath::Aos::Vector3& hit,
                        double& v) noexcept {
    const bool unbounded = !light || light->type == AEGP_LightType_PARALLEL;
    const Vectormath::Aos::Vector3 lightPos =
        unbounded ? Vectormath::Aos::Vector3(0.0f, 0.0f, 0.0f) : light->lightToObject.getCol3().getXYZ();
    return shadowHit(info, ShadowOrigin(info, ray.origin), ray.origin, ray.direction, unbounded, lightPos, hit, v);
}

// Fraction of each channel (x alpha, y red, z green, w blue) that the surface
// at `hit` (texture v given) lets through, into O; returns the texture
// sample's error. Inlined into the shading: the call cost more than the body
// besides its arc tangent.
template <class T>
__attribute__((always_inline)) inline PF_Err obstacleColour(const RenderInfo& info,
                                                            const Vectormath::Aos::Vector3& hit, double v,
                                                            Vectormath::Aos::Vector4& O) noexcept {
    using namespace Vectormath::Aos;
    const Vector3& ia = info.shape.invAxes;
    double u = angleToU(hit.getX() * ia.getX(), hit.getY() * ia.getY());  // getUVFromCoordinate's u
    info.shape.modifyUVByOpenParam(info, u, v);
    const Vector3 qn = mulPerElem(hit, info.shape.invAxes);

    PF_PixelFloat c;
    PF_Err err = PF_Err_NONE;
    if (layerChosen(info.texture))
        err = TopologycalSampling<T>(info, qn, u, v, 0.0, 0.0, &info.texture, c);
    else
        coordinateColour(info, qn, u, v, c);  // the colour the surface shows there; no sampler call

    const float tr = info.transmission;
    const float a = c.alpha;
    O = Vector4((1.0f - a) + (tr * a) * c.alpha, (1.0f - a) + (tr * a) * c.red, (1.0f - a) + (tr * a) * c.green,
                (1.0f - a) + (tr * a) * c.blue);
    return err;
}

// Fraction of each channel (x alpha, y red, z green, w blue) that passes the
// surface along `ray` (origin on the surface). `light` bounds the ray at the
// light's distance; null (the reflection test) or a parallel light leaves it
// unbounded. err takes a refused texture sample's error unless it holds one.
template <class T>
Vectormath::Aos::Vector4 GetObstColor(const RenderInfo& info, const Ray& ray, const vLight* light,
                                      AEO::FirstError& err) noexcept {
    Vectormath::Aos::Vector3 hit;
    double v;
    if (!obstacleHit(info, ray, light, hit, v)) return Vectormath::Aos::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    Vectormath::Aos::Vector4 O;
    err.take(obstacleColour<T>(info, hit, v, O));
    return O;
}

// The same for a caller that takes the colour whatever the sample said.
template <class T>
Vectormath::Aos::Vector4 GetObstColor(const RenderInfo& info, const Ray& ray, const vLight* light) noexcept {
    AEO::FirstError ignored;
    return GetObstColor<T>(info, ray, light, ignored);
}
