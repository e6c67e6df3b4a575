#include "Cylinder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "RenderInfo.h"

using Vectormath::Aos::Vector3;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// Distance measure shared by the cylinder and the hyperboloid.
double quadricDistance(const Vector3& p, const Vector3& invAxes, const Vector3& invAxesSq) {
    const double px = p.getX(), py = p.getY(), pz = p.getZ();
    const double s = px * px + py * py;
    const double w = px * px * invAxesSq.getX() + py * py * invAxesSq.getY();
    const double r = std::sqrt(w);
    const double zc = pz * invAxes.getZ();
    const double m = std::min(std::fabs(zc - r), std::fabs(zc + r));
    const double denom = invAxesSq.getZ() * s + w;
    // On the axis the radial direction is undefined: count it as far away.
    if (!(s > 0) || !(denom > 0)) return std::numeric_limits<double>::infinity();
    const double k = std::sqrt(s / denom);
    return m * k - k;
}

}  // namespace

// ---- Cylinder ---------------------------------------------------------------

Vector3 Cylinder::getHitcoordFromUV(double height, const Vector3& ax, double u, double v) const {
    double a = ax.getX(), b = ax.getY(), c = ax.getZ();
    double z = (0.5 - v) * height;
    double s = 1.0;
    if (c > 0) s = std::sqrt(1.0 + z * z / (c * c));
    double angle = (1.0 - u) * kTwoPi;
    return Vector3(static_cast<float>(a * s * std::cos(angle)), static_cast<float>(b * s * std::sin(angle)),
                   static_cast<float>(z));
}

void Cylinder::getJacobian(const RenderInfoTemplate<Cylinder>& info, const Vector3& q, double& du,
                           double& dv) const {
    const double a = axes.getX(), b = axes.getY();
    const double qx = q.getX(), qy = q.getY(), qz = q.getZ();
    du = kTwoPi * std::sqrt(b * b * qx * qx + a * a * qy * qy);
    const double qz2 = qz * qz;
    const double h = info.height;
    dv = info.openFactor * std::sqrt(h * h + (a * a * qx * qx + b * b * qy * qy) * qz2 / ((qz2 + 1) * (qz2 + 1)));
}

double Cylinder::evaluateDistance(const Vector3& p) const { return quadricDistance(p, invAxes, invAxesSq); }

// ---- Sphere (not used by the renderer) ----------------------------------------

void Sphere::getUVFromCoordinate(const RenderInfoTemplate<Cylinder>& /*info*/, const Vector3& p, double& u,
                                 double& v) const {
    Vector3 n = Vectormath::Aos::mulPerElem(p, invAxes);
    float len = Vectormath::Aos::length(n);
    if (len > 0) n = n / len;
    float nz = std::max(-1.0f, std::min(1.0f, static_cast<float>(n.getZ())));
    v = static_cast<double>(std::acos(nz)) / -kPi + 1.0;
    u = angleToU(n.getX(), n.getY());
}

Vector3 Sphere::getHitcoordFromUV(double /*height*/, const Vector3& ax, double u, double v) const {
    double polar = (1.0 - v) * kPi, angle = (1.0 - u) * kTwoPi;
    return Vector3(static_cast<float>(ax.getX() * std::sin(polar) * std::cos(angle)),
                   static_cast<float>(ax.getY() * std::sin(polar) * std::sin(angle)),
                   static_cast<float>(ax.getZ() * std::cos(polar)));
}

void Sphere::modifyUVByOpenParam(const RenderInfoTemplate<Cylinder>& info, double& u, double& v) const {
    const double U = info.fixedPointU, V = info.fixedPointV, f = info.openFactor;
    const double g = (f - 1.0) * std::sin(v * kPi) + 1.0;
    u = g * (u - U) + U + info.slide;
    u = u - std::floor(u / g) * g;
    v = (v - V) * f + V;
    if (info.texture.height != 0) v *= 1.0 - 1.0 / info.texture.height;
}

void Sphere::getJacobian(const RenderInfoTemplate<Cylinder>& info, const Vector3& q, double& du,
                         double& dv) const {
    const double a = axes.getX(), b = axes.getY(), c = axes.getZ(), f = info.openFactor;
    const double z = std::min(static_cast<double>(q.getZ()), 1.0);
    const double r = std::max(std::sqrt(1.0 - z * z), 1e-10);
    const double c2 = (q.getX() / r) * (q.getX() / r);
    const double w = kTwoPi * r / ((1.0 - 1.0 / f) * r + 1.0 / f);
    du = w * std::sqrt(c2 * b * b + (1.0 - c2) * a * a);
    dv = kPi * std::sqrt(c * c * r * r + z * z * ((1.0 - c2) * b * b + c2 * a * a));
}

double Sphere::evaluateDistance(const Vector3& p) const {
    float big = std::max(std::max(static_cast<float>(axes.getX()), static_cast<float>(axes.getY())),
                         static_cast<float>(axes.getZ()));
    return Vectormath::Aos::length(p) - big;
}

// ---- Hyperboloid of two sheets (not used by the renderer) ---------------------

void Hyperboloid::getUVFromCoordinate(const RenderInfoTemplate<Cylinder>& info, const Vector3& p, double& u,
                                      double& v) const {
    const double c = axes.getZ(), hf = info.height * info.openFactor;
    if (p.getZ() > 0) {
        v = (p.getZ() - c) / hf;
    } else {
        v = (p.getZ() + c) / hf;
        if (info.texture.height != 0) v -= 1.0 / info.texture.height;
    }
    u = angleToU(p.getX() * invAxes.getX(), p.getY() * invAxes.getY());
}

Vector3 Hyperboloid::getHitcoordFromUV(double height, const Vector3& ax, double u, double v) const {
    const double c = ax.getZ();
    const double s = (v > 0 ? 1.0 : -1.0) + height * v / c;
    const double angle = (1.0 - u) * kTwoPi;
    const double r = std::sqrt(s * s - 1.0);
    return Vector3(static_cast<float>(ax.getX() * r * std::cos(angle)),
                   static_cast<float>(ax.getY() * r * std::sin(angle)), static_cast<float>(s * c));
}

void Hyperboloid::modifyUVByOpenParam(const RenderInfoTemplate<Cylinder>& info, double& u, double& v) const {
    const double U = info.fixedPointU, V = info.fixedPointV, f = info.openFactor, h = info.height;
    const double s = (v > 0 ? 1.0 : -1.0) + h * f * v / axes.getZ();
    const double g = (f - 1.0) * std::sqrt(std::max(s * s - 1.0, 0.0)) + 1.0;
    u = g * (u - U) + U + info.slide;
    u = u - std::floor(u / g) * g;
    v = (v - V) * f + V;
}

void Hyperboloid::getJacobian(const RenderInfoTemplate<Cylinder>& info, const Vector3& q, double& du,
                              double& dv) const {
    const double a = axes.getX(), b = axes.getY(), c = axes.getZ(), f = info.openFactor, h = info.height;
    const double qx = q.getX(), qy = q.getY(), qz = q.getZ();
    const double z2 = std::max(qz * qz, 1.0);
    const double r = std::sqrt(z2 - 1.0);
    du = kTwoPi * std::sqrt(b * b * qx * qx + a * a * qy * qy) / ((1.0 - 1.0 / f) * r + 1.0 / f);
    dv = (h * f / c) * std::sqrt((a * a * qx * qx + b * b * qy * qy) * z2 / (z2 * z2 - 2.0 * z2 + 1.0) + c * c);
}

double Hyperboloid::evaluateDistance(const Vector3& p) const { return quadricDistance(p, invAxes, invAxesSq); }

bool ExtraRenderInfo<Hyperboloid>::ExtensionInfo::isTextureInExtension(int k, const Vector3& p) const {
    if (p.getZ() > 0) return tailShown && (k == 0 || (k > 0 && k <= tailCount));
    return k < 0 && headShown && -k < headCount + 2;
}

int ExtraRenderInfo<Hyperboloid>::ExtensionInfo::modifyUVByExtendedCylinder(
    const Vector3& q, const RenderInfoTemplate<Cylinder>& info, double& u, double& v) const {
    const double P = interval + 1.0;
    const int k = tileIndex(v, P, headCount + 1, tailCount);
    if (k == 0 || k == kNoTile || !isTextureInExtension(k, q)) return k;
    u += screw * (k < 0 ? k + 1 : k);
    const double qz = q.getZ();
    const double g = (info.openFactor - 1.0) * std::sqrt(qz * qz - 1.0) + 1.0;
    u = u - std::floor(u / g) * g;
    v -= P * k;
    if (k < 0) v -= interval;
    if ((k & 1) && flip) v = 1.0 - v;
    return k;
}
