// The shapes' geometry that reads no render description (what reads it is
// defined in RenderInfo.cpp).
#include "Cylinder.h"

#include <algorithm>
#include <cmath>
#include <limits>

using Vectormath::Aos::Vector3;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// Distance measure shared by the cylinder and the hyperboloid.
double quadricDistance(const Vector3& p, const Vector3& invAxes, const Vector3& invAxesSq) {
    // s is the squared distance from the z axis. w is that radius with x and y scaled by the
    // inverse axes, and zc is z scaled the same way. With invAxes and invAxesSq all 1, the point
    // (1,0,0) gives m = 1 and k = √0.5, so the distance is 0. The point (2,0,0) gives m = 2 and k
    // = √0.5, so the distance is about 0.707.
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
    // v = 0 maps to z = height/2 and v = 1 maps to z = −height/2.
    double z = (0.5 - v) * height;
    double s = 1.0;
    // When c > 0 the radius grows with |z|. For example, c = 1 and z = 1 give s = √2. When c ≤ 0
    // the radius stays constant.
    if (c > 0) s = std::sqrt(1.0 + z * z / (c * c));
    // As u goes from 0 to 1, the angle runs backwards from 2π to 0.
    double angle = (1.0 - u) * kTwoPi;
    return Vector3(static_cast<float>(a * s * std::cos(angle)), static_cast<float>(b * s * std::sin(angle)),
                   static_cast<float>(z));
}

double Cylinder::evaluateDistance(const Vector3& p) const { return quadricDistance(p, invAxes, invAxesSq); }

// ---- Sphere (nothing constructs it) -----------------------------------------

void Sphere::getUVFromCoordinate(const RenderInfoTemplate<Cylinder>& /*info*/, const Vector3& p, double& u,
                                 double& v) const {
    Vector3 n = Vectormath::Aos::mulPerElem(p, invAxes);
    float len = Vectormath::Aos::length(n);
    if (len > 0) n = n / len;
    // The clamp keeps acos defined when rounding pushes n.z just past ±1.
    float nz = std::max(-1.0f, std::min(1.0f, static_cast<float>(n.getZ())));
    // n.z = 1 gives v = 1 and n.z = −1 gives v = 0. This matches polar = (1 − v)π in
    // getHitcoordFromUV below.
    v = static_cast<double>(std::acos(nz)) / -kPi + 1.0;
    u = angleToU(n.getX(), n.getY());
}

Vector3 Sphere::getHitcoordFromUV(double /*height*/, const Vector3& ax, double u, double v) const {
    double polar = (1.0 - v) * kPi, angle = (1.0 - u) * kTwoPi;
    return Vector3(static_cast<float>(ax.getX() * std::sin(polar) * std::cos(angle)),
                   static_cast<float>(ax.getY() * std::sin(polar) * std::sin(angle)),
                   static_cast<float>(ax.getZ() * std::cos(polar)));
}

double Sphere::evaluateDistance(const Vector3& p) const {
    float big = std::max(std::max(static_cast<float>(axes.getX()), static_cast<float>(axes.getY())),
                         static_cast<float>(axes.getZ()));
    // Measured from a sphere whose radius is the largest semi-axis.
    return Vectormath::Aos::length(p) - big;
}

// ---- Hyperboloid of two sheets (nothing constructs it) ----------------------

Vector3 Hyperboloid::getHitcoordFromUV(double height, const Vector3& ax, double u, double v) const {
    const double c = ax.getZ();
    // s starts at ±1 depending on the sign of v and moves away linearly. At s = ±1, the vertex, r
    // is 0. Note that v = 0 counts as the negative sheet.
    const double s = (v > 0 ? 1.0 : -1.0) + height * v / c;
    const double angle = (1.0 - u) * kTwoPi;
    const double r = std::sqrt(s * s - 1.0);
    return Vector3(static_cast<float>(ax.getX() * r * std::cos(angle)),
                   static_cast<float>(ax.getY() * r * std::sin(angle)), static_cast<float>(s * c));
}

double Hyperboloid::evaluateDistance(const Vector3& p) const { return quadricDistance(p, invAxes, invAxesSq); }

bool ExtraRenderInfo<Hyperboloid>::ExtensionInfo::isTextureInExtension(int k, const Vector3& p) const {
    // On the positive-z side, k from 0 to tailCount is inside. Otherwise only negative k qualify.
    // For example, headCount = 2 accepts k = −1, −2 and −3.
    if (p.getZ() > 0) return tailShown && (k == 0 || (k > 0 && k <= tailCount));
    return k < 0 && headShown && -k < headCount + 2;
}
