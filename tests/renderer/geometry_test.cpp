// Surface coordinates, opening, repeats and distances of the quadric.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RenderFixture.h"

namespace {

using rtest::Vector3;
constexpr double kPi = 3.14159265358979323846;

class GeometryTest : public ::testing::Test {
protected:
    rtest::RenderScene scene{64, 64};
    RenderInfo& info = *scene.info;
    const Cylinder& cyl = info.shape;

    // The expectations below fit a radius of 20 and a height of 40. Examples: the surface lies 20
    // from the axis, and v = 0.5 + z / 40.
    void SetUp() override { scene.cylinder(20, 40); }
};

struct AngleCase {
    float x, y;
    double u;
};

TEST_F(GeometryTest, UIsTheTurnAroundTheAxisClockwiseFromPlusX) {
    // Going from +x towards −y adds a quarter turn, so (0, −20) gives 0.25. The point on the axis,
    // where the angle is undefined, must come out as 0.
    const AngleCase cases[] = {{20, 0, 0.0}, {0, -20, 0.25}, {-20, 0, 0.5}, {0, 20, 0.75}, {0, 0, 0.0}};
    for (const auto& c : cases) {
        double u = -1, v = -1;
        cyl.getUVFromCoordinate(info, Vector3(c.x, c.y, 0), u, v);
        EXPECT_NEAR(u, c.u, 1e-7) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(v, 0.5);
    }
}

TEST_F(GeometryTest, VRunsFromMinusHalfHeightToPlusHalfHeight) {
    double u, v;
    // With height 40, z = −20 gives 0 and z = 20 gives 1. z = 10 gives 0.5 + 10 / 40 = 0.75.
    cyl.getUVFromCoordinate(info, Vector3(20, 0, -20), u, v);
    EXPECT_DOUBLE_EQ(v, 0.0);
    cyl.getUVFromCoordinate(info, Vector3(20, 0, 20), u, v);
    EXPECT_DOUBLE_EQ(v, 1.0);
    cyl.getUVFromCoordinate(info, Vector3(20, 0, 10), u, v);
    EXPECT_DOUBLE_EQ(v, 0.75);
}

TEST_F(GeometryTest, ATinyAngleBelowTheSeamStaysBelowOne) {
    double u, v;
    // atan2 of a tiny positive y' is tiny: 1 - tiny must not round up to 1
    cyl.getUVFromCoordinate(info, Vector3(20, 1e-30f, 0), u, v);
    // u must stay in the half-open range [0, 1), so the seam itself maps to 0 and never to 1.
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
}

struct ShapeCase {
    float a, b, c;
};

TEST_F(GeometryTest, PointOfUOnTheWaistMapsBackToU) {
    const ShapeCase shapes[] = {{20, 20, 0}, {20, 20, 15}, {30, 12, 0}, {30, 12, 8}};
    for (const auto& s : shapes) {
        scene.place(info.shape.objectToWorld, s.a, s.b, s.c, 40);
        // A step of 1/64 is exact in binary, so the loop visits exactly 64 values of u.
        for (double u = 0; u < 1.0; u += 1.0 / 64) {
            const Vector3 p = cyl.getHitcoordFromUV(info.height, cyl.axes, u, 0.5);
            double u2, v2;
            cyl.getUVFromCoordinate(info, p, u2, v2);
            const double d = std::fabs(u2 - u);
            // Taking the smaller of d and 1 − d treats 0 and a value just below 1 as equal across
            // the seam.
            EXPECT_LT(std::fmin(d, 1.0 - d), 1e-6) << "u " << u << " shape " << s.a << "," << s.b << "," << s.c;
            EXPECT_DOUBLE_EQ(v2, 0.5);
            // on the quadric
            const double x = p.getX() / s.a, y = p.getY() / s.b;
            EXPECT_NEAR(x * x + y * y, 1.0, 1e-5);
        }
    }
}

TEST_F(GeometryTest, HitcoordAwayFromTheWaistFollowsTheHyperbola) {
    scene.place(info.shape.objectToWorld, 20, 20, 10, 40);
    // At z = c the hyperbola gives x = a·√(1 + (z/c)²) = 20·√2.
    const Vector3 p = cyl.getHitcoordFromUV(40, cyl.axes, 0.0, 0.25);  // z = 10 = c
    EXPECT_NEAR(p.getZ(), 10.0f, 1e-5);
    EXPECT_NEAR(p.getX(), 20.0f * std::sqrt(2.0f), 1e-4);
}

struct OpenCase {
    double f, U, slide, u, expected;
};

TEST_F(GeometryTest, OpeningStretchesAboutThePivotAndSlides) {
    // The expectations fit u' = U + f·((u − U) mod 1), plus a wrapped slide. Example: f 2, U 0.5,
    // u 0 gives 0.5 + 2·0.5 = 1.5. Example: slide 0.25 on u 0.9 gives 1.15, which wraps to 0.15.
    const OpenCase cases[] = {
        {1, 0.3, 0, 0.42, 0.42},    // closed, no slide: unchanged
        {2, 0.5, 0, 0.0, 1.5},      // into the opening
        {2, 0.5, 0, 0.75, 1.0},
        {2, 0.5, 0, 0.5, 0.5},      // the pivot stays
        {1, 0.0, 0.25, 0.9, 0.15},  // slide wraps
        {1, 0.0, -0.25, 0.1, 0.85},
    };
    for (const auto& c : cases) {
        info.openFactor = c.f;
        info.fixedPointU = c.U;
        info.slide = c.slide;
        double u = c.u, v = 0.3;
        cyl.modifyUVByOpenParam(info, u, v);
        EXPECT_NEAR(u, c.expected, 1e-12) << c.f << " " << c.U << " " << c.slide << " " << c.u;
        EXPECT_EQ(v, 0.3);
    }
}

TEST_F(GeometryTest, OpeningKeepsUBelowTheFactor) {
    info.openFactor = 1.0;
    // Wrapping −1e−18 by adding 1 rounds to exactly 1.0 in double. The result must still land in
    // [0, 1).
    double u = -1e-18, v = 0;
    cyl.modifyUVByOpenParam(info, u, v);
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
}

struct TileCase {
    double interval;
    int head, tail;
    bool flip;
    double screw;
    double u, v;
    int k;
    double uOut, vOut;
};

TEST_F(GeometryTest, RepeatsMapOntoTheBaseTile) {
    // These expectations fit a tile period of 1 + interval and tile k = ⌊v / period⌋. Tail counts
    // cover positive tiles and head counts cover negative ones. An odd tile with flip gives 1 − v.
    // Screw adds k·screw to u, wrapped. Example: v 1.7 with interval 0.5 is tile 1, and 1.7 − 1.5
    // = 0.2. A tile that is not drawn keeps v unchanged.
    const TileCase cases[] = {
        {0.5, 0, 1, false, 0, 0.3, 1.2, 0, 0.3, 1.2},     // the gap of tile 0
        {0.5, 0, 1, false, 0, 0.3, 1.7, 1, 0.3, 0.2},     // tile 1
        {0.5, 0, 1, true, 0, 0.3, 1.7, 1, 0.3, 0.8},      // flipped
        {0.5, 0, 0, false, 0, 0.3, 1.7, 1, 0.3, 1.7},     // not drawn
        {0.0, 0, 0, false, 0, 0.3, -0.25, -1, 0.3, -0.25},
        {0.0, 1, 0, false, 0, 0.3, -0.25, -1, 0.3, 0.75},
        {0.0, 1, 0, true, 0, 0.3, -0.25, -1, 0.3, 0.25},  // negative odd tile flips
        {0.0, 2, 2, true, 0, 0.3, -1.25, -2, 0.3, 0.75},  // even tile does not
        {0.0, 0, 3, false, 0.25, 0.9, 2.5, 2, 0.4, 0.5},  // screw wraps u
        {0.0, 3, 0, false, 0.25, 0.1, -0.5, -1, 0.85, 0.5},
    };
    for (const auto& c : cases) {
        info.extension.interval = c.interval;
        info.extension.headCount = c.head;
        info.extension.tailCount = c.tail;
        info.extension.flip = c.flip;
        info.extension.screw = c.screw;
        double u = c.u, v = c.v;
        const int k = info.extension.modifyUVByExtendedCylinder(Vector3(0, 0, 0), info, u, v);
        EXPECT_EQ(k, c.k) << "v " << c.v;
        EXPECT_NEAR(u, c.uOut, 1e-12) << "v " << c.v;
        EXPECT_NEAR(v, c.vOut, 1e-12) << "v " << c.v;
    }
}

TEST_F(GeometryTest, FarAndUndefinedTilesAreNotDrawn) {
    info.extension.headCount = 3;
    info.extension.tailCount = 3;
    const double far[] = {1e12, -1e12, 3e9, std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), std::nan("")};
    for (double v0 : far) {
        double u = 0.3, v = v0;
        const int k = info.extension.modifyUVByExtendedCylinder(Vector3(0, 0, 0), info, u, v);
        EXPECT_FALSE(info.extension.isDrawn(k)) << v0;
        EXPECT_EQ(u, 0.3);
        // This is written as !(v in range) rather than v < 0 || v >= 1, so that NaN, which fails
        // every comparison, also passes.
        EXPECT_FALSE(v >= 0 && v < 1) << v0;
    }
}

TEST_F(GeometryTest, DistanceIsRadialFromTheSurface) {
    // the reciprocal squares are single precision
    EXPECT_NEAR(cyl.evaluateDistance(Vector3(30, 0, 5)), 10.0, 1e-5);  // 1.5 r
    EXPECT_NEAR(cyl.evaluateDistance(Vector3(0, -10, 0)), -10.0, 1e-5);
    EXPECT_NEAR(cyl.evaluateDistance(Vector3(18, 24, -7)), 10.0, 1e-5);
    // On the axis there is no radial direction, and the result must be positive infinity.
    const double onAxis = cyl.evaluateDistance(Vector3(0, 0, 3));
    EXPECT_TRUE(std::isinf(onAxis) && onAxis > 0);
}

TEST_F(GeometryTest, JacobianMatchesTheSurfaceLengthPerUnit) {
    const ShapeCase shapes[] = {{20, 20, 0}, {30, 12, 0}};
    for (const auto& s : shapes) {
        info.openFactor = 1;
        scene.place(info.shape.objectToWorld, s.a, s.b, s.c, 40);
        for (int f = 1; f <= 2; ++f) {
            info.openFactor = f;
            for (double u = 0.05; u < 1; u += 0.1) {
                // q is a unit direction at the angle of u. The expected du is the ellipse's speed
                // at that angle times 2π, so du does not depend on the length of q. dv must grow
                // with the opening factor, f·40.
                const double ang = u * 2 * kPi;
                const Vector3 q(static_cast<float>(std::cos(ang)), static_cast<float>(std::sin(ang)), 0);
                double du, dv;
                cyl.getJacobian(info, q, du, dv);
                // |d(a cos, b sin)/du| by a central difference
                const double h = 1e-6;
                const double x1 = s.a * std::cos(ang - h), y1 = s.b * std::sin(ang - h);
                const double x2 = s.a * std::cos(ang + h), y2 = s.b * std::sin(ang + h);
                const double len = std::hypot(x2 - x1, y2 - y1) / (2 * h) * 2 * kPi;
                EXPECT_NEAR(du, len, len * 1e-6);
                EXPECT_NEAR(dv, f * 40.0, 1e-9);
            }
        }
    }
}

TEST_F(GeometryTest, SphereAndHyperboloidRoundTrip) {
    Sphere sphere;
    // invAxes is filled by hand to match axes, since these shapes are not set up through the
    // scene.
    sphere.axes = Vector3(20, 15, 10);
    sphere.invAxes = Vector3(1 / 20.f, 1 / 15.f, 1 / 10.f);
    Hyperboloid hyp;
    hyp.axes = Vector3(20, 15, 10);
    hyp.invAxes = Vector3(1 / 20.f, 1 / 15.f, 1 / 10.f);
    // u and v stay strictly inside (0, 1), away from the seam and the ends.
    for (double u = 0.05; u < 1; u += 0.2) {
        for (double v = 0.1; v < 1; v += 0.2) {
            double u2, v2;
            sphere.getUVFromCoordinate(info, sphere.getHitcoordFromUV(40, sphere.axes, u, v), u2, v2);
            EXPECT_NEAR(u2, u, 1e-5);
            EXPECT_NEAR(v2, v, 1e-5);
            hyp.getUVFromCoordinate(info, hyp.getHitcoordFromUV(40, hyp.axes, u, v), u2, v2);
            EXPECT_NEAR(u2, u, 1e-5);
            EXPECT_NEAR(v2, v, 1e-5);
        }
    }
}

}  // namespace
