// The drawn quadric x²/a² + y²/b² - z²/c² = 1 (axis z; c = 0 is the elliptic
// cylinder) and the mapping between its points and texture coordinates: u runs
// once around the axis, v along it. Also the repeat (extension) record.
//
// The methods that read the render description are defined with it
// (RenderInfo.h, RenderInfo.cpp), so that the geometry stands below it.
// All methods are const and stateless: they run per pixel on many threads.
#pragma once

#include <algorithm>
#include <cmath>

#include "ArcTangent.h"
#include "vectormath_aos.h"

template <class Shape>
class RenderInfoTemplate;
class Cylinder;
class Sphere;
class Hyperboloid;

class Cylinder {
public:
    Vectormath::Aos::Matrix4 objectToWorld;
    Vectormath::Aos::Matrix4 worldToObject;
    Vectormath::Aos::Vector3 axes;       // (a, b, c), already times openFactor
    Vectormath::Aos::Vector3 axesSq;     // (a², b², c²)
    Vectormath::Aos::Vector3 invAxes;    // (1/a, 1/b, 1/c), third 0 when c <= 0
    Vectormath::Aos::Vector3 invAxesSq;  // squares of invAxes

    // Raw texture coordinates of a hit point p: v = 0 at z = -height/2, u in [0, 1)
    // (0 toward +x, 0.25 at -y, 0.5 at -x, 0.75 at +y; 0 on the axis).
    inline void getUVFromCoordinate(const RenderInfoTemplate<Cylinder>& info, const Vectormath::Aos::Vector3& p,
                                    double& u, double& v) const;
    // The texture v that getUVFromCoordinate gives a point at height z.
    static double vOfHeight(float z, double height) { return static_cast<double>(z) / height + 0.5; }
    // Point of angle u on the quadric at height v. Only meant for v = 0.5 (the
    // pivot on the waist): its z has the opposite sign to getUVFromCoordinate's.
    Vectormath::Aos::Vector3 getHitcoordFromUV(double height, const Vectormath::Aos::Vector3& axes, double u,
                                               double v) const;
    // Opening about the pivot line and slide: u ends in [0, openFactor).
    inline void modifyUVByOpenParam(const RenderInfoTemplate<Cylinder>& info, double& u, double& v) const;
    // Surface length per unit of u and of v at the normalised point q = p ⊙ invAxes.
    void getJacobian(const RenderInfoTemplate<Cylinder>& info, const Vectormath::Aos::Vector3& q, double& du,
                     double& dv) const;
    // Signed radial distance of p from the surface (positive outside); +inf on the axis.
    double evaluateDistance(const Vectormath::Aos::Vector3& p) const;
};

// Ellipsoid x²/a² + y²/b² + z²/c² = 1, of the cylinder's interface; nothing constructs it.
class Sphere {
public:
    Vectormath::Aos::Matrix4 objectToWorld;
    Vectormath::Aos::Matrix4 worldToObject;
    Vectormath::Aos::Vector3 axes;
    Vectormath::Aos::Vector3 axesSq;
    Vectormath::Aos::Vector3 invAxes;
    Vectormath::Aos::Vector3 invAxesSq;

    void getUVFromCoordinate(const RenderInfoTemplate<Cylinder>& info, const Vectormath::Aos::Vector3& p,
                             double& u, double& v) const;
    Vectormath::Aos::Vector3 getHitcoordFromUV(double height, const Vectormath::Aos::Vector3& axes, double u,
                                               double v) const;
    void modifyUVByOpenParam(const RenderInfoTemplate<Cylinder>& info, double& u, double& v) const;
    void getJacobian(const RenderInfoTemplate<Cylinder>& info, const Vectormath::Aos::Vector3& q, double& du,
                     double& dv) const;
    double evaluateDistance(const Vectormath::Aos::Vector3& p) const;
};

// Hyperboloid of two sheets x²/a² + y²/b² - z²/c² = -1, of the cylinder's interface; nothing constructs it.
class Hyperboloid {
public:
    Vectormath::Aos::Matrix4 objectToWorld;
    Vectormath::Aos::Matrix4 worldToObject;
    Vectormath::Aos::Vector3 axes;
    Vectormath::Aos::Vector3 axesSq;
    Vectormath::Aos::Vector3 invAxes;
    Vectormath::Aos::Vector3 invAxesSq;

    void getUVFromCoordinate(const RenderInfoTemplate<Cylinder>& info, const Vectormath::Aos::Vector3& p,
                             double& u, double& v) const;
    Vectormath::Aos::Vector3 getHitcoordFromUV(double height, const Vectormath::Aos::Vector3& axes, double u,
                                               double v) const;
    void modifyUVByOpenParam(const RenderInfoTemplate<Cylinder>& info, double& u, double& v) const;
    void getJacobian(const RenderInfoTemplate<Cylinder>& info, const Vectormath::Aos::Vector3& q, double& du,
                     double& dv) const;
    double evaluateDistance(const Vectormath::Aos::Vector3& p) const;
};

// u of the direction (x', y') around the axis, in [0, 1); 0 on the axis. The
// division and wrap run in double so that a tiny angle cannot round u to 1.
inline double angleToU(float xs, float ys) {
    constexpr double kTwoPi = 2.0 * 3.14159265358979323846;
    if (xs == 0.0f && ys == 0.0f) return 0.0;
    double u = static_cast<double>(arcTangent2(ys, xs)) / -kTwoPi;
    if (u < 0) u += 1.0;
    if (u >= 1.0) u -= 1.0;
    return u;
}

// x / d; a divisor of 1 (an unopened surface, tiles without gaps, full
// resolution) gives x exactly, without the division's latency.
inline double divideBy(double x, double d) { return d == 1.0 ? x : x / d; }

// u - floor(u / period) * period, kept below period when rounding lands on it.
inline double wrapU(double u, double period) {
    const double q = divideBy(u, period);
    // floor(q) = 0 for q in (0, 1): u - 0 · period is u itself (u is not 0 there)
    if (!(q > 0.0 && q < 1.0)) u = u - std::floor(q) * period;
    if (u >= period) u -= period;
    return u;
}

// Tile index of v for tile period P = interval + 1, or kNoTile when v / P is
// not finite or lies beyond every tile that can be drawn (no int overflow).
enum : int { kNoTile = 0x40000000 };
inline int tileIndex(double v, double period, int headCount, int tailCount) {
    const double q = divideBy(v, period);
    const double lim = static_cast<double>(std::max(std::max(headCount, tailCount), 0)) + 2.0;
    if (!(std::fabs(q) < lim)) return kNoTile;  // NaN, inf and far tiles
    return q >= 0.0 ? static_cast<int>(q) : static_cast<int>(std::floor(q));  // truncation is floor from 0 up
}

template <class Shape>
struct ExtraRenderInfo;

template <>
struct ExtraRenderInfo<Cylinder> {
    // The repeats of the texture along the axis.
    struct ExtensionInfo {
        int headCount = 0;     // tiles k < 0 drawn
        int tailCount = 0;     // tiles k > 0 drawn
        bool flip = false;     // odd tiles mirrored in v
        double screw = 0;      // turns added per tile
        double interval = 0;   // gap between tiles, in surface heights

        // Maps a point of a drawn repeat into tile 0's coordinates; returns the
        // tile index k (u and v untouched when tile k is not drawn). q is unused.
        inline int modifyUVByExtendedCylinder(const Vectormath::Aos::Vector3& q,
                                              const RenderInfoTemplate<Cylinder>& info, double& u, double& v) const;
        // Tile k is drawn.
        bool isDrawn(int k) const { return k == 0 || (k < 0 && -k <= headCount) || (k > 0 && k <= tailCount); }
    };
};

// The hyperboloid's repeats; nothing calls them.
template <>
struct ExtraRenderInfo<Hyperboloid> {
    struct ExtensionInfo {
        int headCount = 0;
        int tailCount = 0;
        bool flip = false;
        double screw = 0;
        double interval = 0;
        bool headShown = false;  // tiles on the lower sheet (z <= 0)
        bool tailShown = false;  // tiles on the upper sheet (z > 0)

        bool isTextureInExtension(int k, const Vectormath::Aos::Vector3& p) const;
        int modifyUVByExtendedCylinder(const Vectormath::Aos::Vector3& q, const RenderInfoTemplate<Cylinder>& info,
                                       double& u, double& v) const;
    };
};
