// Reflection of the surroundings: the view ray mirrored at the surface,
// looked up in the reflection map as a latitude-longitude map of the world.
#pragma once

#include <cmath>

#include "RenderInfo.h"
#include "RenderLights.h"
#include "RenderTexture.h"
#include "vectormath_aos.h"

// Map coordinates of a unit world direction W: column fraction in [0, 1)
// (+z at 0, -x at 0.25, -z at 0.5, +x at 0.75) and row fraction vv
// (0 toward -y, 1 toward +y).
void reflectionMapCoordinates(const Vectormath::Aos::Vector3& W, double& column, double& vv) noexcept;

// Red, green, blue to add for the hit p with normal n turned toward the
// viewer (n · ray direction <= 0) and surface colour K. err takes a refused
// sample's error (the map's or the self shadow's) unless it holds one.
template <class T>
Vectormath::Aos::Vector3 GetReflectColor(const RenderInfo& info, const Ray& ray, const Vectormath::Aos::Vector3& p,
                                         const Vectormath::Aos::Vector3& n, const PF_PixelFloat& K,
                                         AEO::FirstError& err) noexcept {
    using namespace Vectormath::Aos;
    const Vector3& d = ray.direction;
    const float metal = info.metal;
    const Vector3 M(K.red * metal + (1.0f - metal), K.green * metal + (1.0f - metal), K.blue * metal + (1.0f - metal));

    const float e = dot(n, d);
    // |e| can exceed 1 by rounding head-on: a negative base would make pow NaN
    double base = 1.0 - std::fabs(static_cast<double>(e));
    if (base < 0.0) base = 0.0;
    const float w = static_cast<float>(info.reflIntensity * std::pow(base, 10.0 * info.reflRolloff));
    if (w == 0.0f) return Vector3(0.0f, 0.0f, 0.0f);

    const Vector3 Rv = d - n * (2.0f * e);

    Vector3 S(1.0f, 1.0f, 1.0f);
    if (info.selfShadow) {
        const Vector4 O = GetObstColor<T>(info, Ray{Rv, p}, nullptr, err);
        S = Vector3(O.getY(), O.getZ(), O.getW());
    }

    const Matrix3 M3 = info.shape.objectToWorld.getUpper3x3();
    const Vector3 W = normalize(M3 * Rv);
    const Vector3 B = normalize(M3 * cross(d, n));
    const Vector3 Tn = normalize(Vector3(W.getZ(), 0.0f, -W.getX()));
    const Vector3 U = cross(W, Tn);
    const Vector3 V = cross(W, B);

    const double e2 = static_cast<double>(e * e);
    const double bu = dot(B, U), vu = dot(V, U), bt = dot(B, Tn), vt = dot(V, Tn);
    const double yTerm = std::sqrt(bu * bu + vu * vu / e2);
    const double xTerm = std::sqrt(bt * bt + vt * vt / e2);

    double column = 0, vv = 0;
    reflectionMapCoordinates(W, column, vv);
    const double s = 1.0 - vv * vv;
    const double sinTerm = s > 0 ? std::sqrt(s) : 1e-5;

    PF_SampPB pb{};
    pb.x_radius = FixRadius(xTerm / sinTerm * info.oneMinusSharpness);
    pb.y_radius = FixRadius(yTerm * info.oneMinusSharpness);
    pb.src = const_cast<PF_LayerDef*>(&info.reflection);

    PF_PixelFloat R;
    err.take(AreaSample<T>(info, Fix(info.reflection.width * column), Fix(vv * info.reflection.height), pb, R));

    return Vector3((S.getX() * (M.getX() * R.red)) * w, (S.getY() * (M.getY() * R.green)) * w,
                   (S.getZ() * (M.getZ() * R.blue)) * w);
}
