/*
 * Computes how strongly one light reaches one surface point, and the unit direction it travels
 * there, scaled by the frame's falloff mode. Returns false for an unknown light type or a parallel
 * light without an axis.
 */
#include "RenderLights.h"

using namespace Vectormath::Aos;

namespace {

// [0, 1]; NaN gives 0 (written out: std::clamp passes NaN through).
inline double clamp01(double x) noexcept {
    if (!(x > 0)) return 0.0;
    return x < 1.0 ? x : 1.0;
}

}  // namespace

bool GetLightPower(const RenderInfo& info, const vLight& light, const Vector4& point, double& power,
                   Vector3& direction) noexcept {
    power = 1.0;

    const Vector3 pos = light.lightToObject.getCol3().getXYZ();
    const Vector3 delta = point.getXYZ() - pos;
    double d = length(delta);
    // A zero or NaN distance becomes 1e-15, so the falloff and direction divisions stay finite.
    if (!(d > 1e-15)) d = 1e-15;

    double f = 1.0;
    const double R = info.falloffRadius;
    if (info.falloff == 3) {
        // Inverse square, capped at 1 inside the radius: R=10, d=20 gives 0.25, and d=5 gives 1.
        const double r = R / d;
        const double m = r < 1.0 ? r : 1.0;
        f = m * m;
    } else if (info.falloff == 2) {
        const double s = clamp01((d - R) / ((R + info.falloffDistance) - R));
        // Smooth step from 1 at R down to 0 at R plus falloffDistance: s=0.5 gives 0.5.
        f = 1.0 - (3.0 - 2.0 * s) * s * s;
    }

    switch (light.type) {
    case 0: {  // parallel
        const Vector3 axis = light.lightToObject.getCol2().getXYZ();
        const float len = length(axis);
        const float inv = 1.0f / len;
        if (!(len > 0.0f) || !std::isfinite(inv)) return false;  // no direction to shine in
        direction = axis * inv;
        power = f;
        return true;
    }
    case 1: {  // spot
        direction = delta / static_cast<float>(d);
        const float c = dot(direction, light.lightToObject.getCol2().getXYZ());
        // Zero at the cone's edge, rising to 1 across the feathered span inside it.
        const double k = clamp01((c - light.cosHalfCone) / ((1.0 - light.cosHalfCone) * light.feather));
        power = f * k;
        return true;
    }
    case 2:  // point
        direction = delta / static_cast<float>(d);
        power = f;
        return true;
    case 3:  // ambient
        // Ambient ignores the falloff computed above.
        direction = Vector3(0.0f, 0.0f, 0.0f);
        power = 1.0;
        return true;
    default:
        return false;
    }
}
