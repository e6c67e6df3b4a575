/*
 * Builds and tears down the frame description and holds the shapes' texture-mapping methods that
 * read its per-frame values. These cover UV from a hit point, the open-parameter warp of u and v,
 * the lengths du and dv of the surface per unit u and v, and the hyperboloid's repeated tiles.
 */
#include "RenderInfo.h"

#include <algorithm>
#include <cmath>

using Vectormath::Aos::Matrix4;
using Vectormath::Aos::Vector3;
using Vectormath::Aos::Vector4;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

Matrix4 zeroMatrix() {
    const Vector4 z(0.0f, 0.0f, 0.0f, 0.0f);
    return Matrix4(z, z, z, z);
}

}  // namespace

template <class Shape>
RenderInfoTemplate<Shape>::RenderInfoTemplate(PF_InData* in)
    : in_data(in), suites(in ? in->pica_basicP : nullptr), indata(in), lights(indata) {
    // Every field starts defined, also those a given frame never writes
    // (focus distance without a camera layer, the worlds without depth of field).
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    shape.objectToWorld = zeroMatrix();
    shape.worldToObject = zeroMatrix();
    shape.axes = zero;
    shape.axesSq = zero;
    shape.invAxes = zero;
    shape.invAxesSq = zero;
    cameraCenter = zero;
    cameraToWorld = zeroMatrix();
    cameraToObject = zeroMatrix();
}

template <class Shape>
RenderInfoTemplate<Shape>::~RenderInfoTemplate() {
    // Each light is a separately aligned block and is freed here, while lights still holds its
    // pointers.
    for (size_t i = 0; i < lights.size(); ++i) indata.aligned_free(lights[i]);
    // then lights, indata and suites go, in that order (reverse declaration)
}

template <class Shape>
void RenderInfoTemplate<Shape>::loadSamplingSuites() {
    // Per the header, a failing get throws, so the tables after it stay null.
    samp8_ = suites.template get<PF_Sampling8Suite1>();
    samp16_ = suites.template get<PF_Sampling16Suite1>();
    sampF_ = suites.template get<PF_SamplingFloatSuite1>();
}

// The explicit instantiation that the header's extern template declaration points to.
template class RenderInfoTemplate<Cylinder>;

// ---- the shapes' methods that read the description --------------------------
// (the cylinder's per-hit mapping is inline in the header)

void Cylinder::getJacobian(const RenderInfo& info, const Vector3& q, double& du, double& dv) const {
    const double a = axes.getX(), b = axes.getY();
    const double qx = q.getX(), qy = q.getY(), qz = q.getZ();
    // Example: a = b = 1 and q = (1, 0, z) give du = 2π.
    du = kTwoPi * std::sqrt(b * b * qx * qx + a * a * qy * qy);
    const double qz2 = qz * qz;
    const double h = info.height;
    // At qz = 0 this reduces to dv = openFactor · h.
    dv = info.openFactor * std::sqrt(h * h + (a * a * qx * qx + b * b * qy * qy) * qz2 / ((qz2 + 1) * (qz2 + 1)));
}

void Sphere::modifyUVByOpenParam(const RenderInfo& info, double& u, double& v) const {
    const double U = info.fixedPointU, V = info.fixedPointV, f = info.openFactor;
    // The scale g is f at the equator (v = 0.5, sin = 1) and 1 at the poles. For example, f = 2
    // gives g = 2 at the equator.
    const double g = (f - 1.0) * std::sin(v * kPi) + 1.0;
    u = g * (u - U) + U + info.slide;
    // Wraps u into [0, g) for positive g. For example, u = 2.5 with g = 2 gives 0.5.
    u = u - std::floor(u / g) * g;
    v = (v - V) * f + V;
    // Shortens v by one texel row. A texture 100 rows high scales v by 0.99.
    if (info.texture.height != 0) v *= 1.0 - 1.0 / info.texture.height;
}

void Sphere::getJacobian(const RenderInfo& info, const Vector3& q, double& du, double& dv) const {
    const double a = axes.getX(), b = axes.getY(), c = axes.getZ(), f = info.openFactor;
    // The clamp keeps 1 − z² from going negative, and the floor on r keeps the divisions by r
    // finite at the poles.
    const double z = std::min(static_cast<double>(q.getZ()), 1.0);
    const double r = std::max(std::sqrt(1.0 - z * z), 1e-10);
    const double c2 = (q.getX() / r) * (q.getX() / r);
    // At r = 1 the divisor is 1, so w = 2π for any f. With f = 1, w = 2πr.
    const double w = kTwoPi * r / ((1.0 - 1.0 / f) * r + 1.0 / f);
    du = w * std::sqrt(c2 * b * b + (1.0 - c2) * a * a);
    dv = kPi * std::sqrt(c * c * r * r + z * z * ((1.0 - c2) * b * b + c2 * a * a));
}

void Hyperboloid::getUVFromCoordinate(const RenderInfo& info, const Vector3& p, double& u, double& v) const {
    const double c = axes.getZ(), hf = info.height * info.openFactor;
    // The upper sheet's v is measured from z = c. The lower sheet's is measured from z = −c, less
    // one texel row.
    if (p.getZ() > 0) {
        v = (p.getZ() - c) / hf;
    } else {
        v = (p.getZ() + c) / hf;
        if (info.texture.height != 0) v -= 1.0 / info.texture.height;
    }
    u = angleToU(p.getX() * invAxes.getX(), p.getY() * invAxes.getY());
}

void Hyperboloid::modifyUVByOpenParam(const RenderInfo& info, double& u, double& v) const {
    const double U = info.fixedPointU, V = info.fixedPointV, f = info.openFactor, h = info.height;
    const double s = (v > 0 ? 1.0 : -1.0) + h * f * v / axes.getZ();
    // The max with 0 keeps the square root defined when |s| < 1, which gives g = 1.
    const double g = (f - 1.0) * std::sqrt(std::max(s * s - 1.0, 0.0)) + 1.0;
    u = g * (u - U) + U + info.slide;
    u = u - std::floor(u / g) * g;
    v = (v - V) * f + V;
}

void Hyperboloid::getJacobian(const RenderInfo& info, const Vector3& q, double& du, double& dv) const {
    const double a = axes.getX(), b = axes.getY(), c = axes.getZ(), f = info.openFactor, h = info.height;
    const double qx = q.getX(), qy = q.getY(), qz = q.getZ();
    const double z2 = std::max(qz * qz, 1.0);
    const double r = std::sqrt(z2 - 1.0);
    du = kTwoPi * std::sqrt(b * b * qx * qx + a * a * qy * qy) / ((1.0 - 1.0 / f) * r + 1.0 / f);
    dv = (h * f / c) * std::sqrt((a * a * qx * qx + b * b * qy * qy) * z2 / (z2 * z2 - 2.0 * z2 + 1.0) + c * c);
}

int ExtraRenderInfo<Hyperboloid>::ExtensionInfo::modifyUVByExtendedCylinder(const Vector3& q, const RenderInfo& info,
                                                                           double& u, double& v) const {
    const double P = interval + 1.0;
    const int k = tileIndex(v, P, headCount + 1, tailCount);
    // Tile 0, kNoTile, and a tile whose texture is not in the extension all return k with u and v
    // untouched.
    if (k == 0 || k == kNoTile || !isTextureInExtension(k, q)) return k;
    // Negative tiles screw by k + 1. For example, k = −1 adds nothing and k = −2 adds −screw.
    u += screw * (k < 0 ? k + 1 : k);
    const double qz = q.getZ();
    const double g = (info.openFactor - 1.0) * std::sqrt(qz * qz - 1.0) + 1.0;
    u = u - std::floor(u / g) * g;
    v -= P * k;
    // Negative tiles also step back by one interval past P · k.
    if (k < 0) v -= interval;
    // k & 1 is also set for odd negative k, such as −1, so those tiles mirror too when flip is on.
    if ((k & 1) && flip) v = 1.0 - v;
    return k;
}
