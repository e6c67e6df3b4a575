/*
 * Finds a hit's texture filter radii from the angle between the view ray and the surface, the
 * distance to the camera and the texture's stretch at q.
 */
#include "RenderTexture.h"

using namespace Vectormath::Aos;

void getSampRadius(const RenderInfo& info, const Ray& ray, const double& t, const Vector3& q, const Vector3& n,
                   double& ru, double& rv) noexcept {
    const Vector3& axes = info.shape.axes;
    const Vector3& d = ray.direction;

    // tangent along u
    Vector3 T(-axes.getX() * q.getY(), axes.getY() * q.getX(), 0.0f);
    // At q = (0, 0) the tangent has no length, so the x axis stands in and normalize never divides
    // by zero.
    if (length(T) > 0.0f)
        T = normalize(T);
    else
        T = Vector3(1.0f, 0.0f, 0.0f);

    // size of one screen pixel at the hit
    const double s = info.perspective ? t / (-static_cast<double>(info.cameraCenter.getZ())) : 1.0;

    // Clamping c keeps h above zero, so fu and fv stay finite even for head-on or grazing rays.
    double c = std::fabs(static_cast<double>(dot(n, d)));
    if (c < 0.0001) c = 0.0001;
    if (c > 0.9999) c = 0.9999;
    const double td = dot(T, d);
    const double g = td * td;
    const double c2 = c * c;
    const double h = c * std::sqrt(1.0 - c2);

    // stretch of the footprint along u and v
    const double fu = std::sqrt((1.0 - g - c2) * c2 + g) / h;
    const double fv = std::sqrt(g * c2 + (1.0 - g - c2)) / h;

    double du = 0, dv = 0;
    info.shape.getJacobian(info, q, du, dv);

    const double Tw = info.texture.width;
    const double H = info.texture.height;
    const double f = info.openFactor;
    ru = std::fabs(Tw * fu * s * f / du);
    rv = std::fabs(H * fv * s * f / dv);
    // Capped before the sharpness scaling, then held to 128 pixels, the top of FixRadius's range.
    if (ru >= 32768.0) ru = 32768.0;
    if (rv >= 32768.0) rv = 32768.0;

    ru *= info.oneMinusSharpness;
    rv *= info.oneMinusSharpness;
    // NaN included
    if (!(ru < 128.0)) ru = 128.0;
    if (!(rv < 128.0)) rv = 128.0;
}
