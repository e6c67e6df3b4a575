// The ray's quadratic against the quadric: the discriminant's sign where the
// terms of H² - A·C lie many orders of magnitude above it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Quadric.h"

namespace {

using Vectormath::Aos::Vector3;

// D of the float ray, in long double from the form without cancellation,
// and the size of its terms.
long double referenceD(const Vector3& is, const Vector3& o, const Vector3& d, long double& size) {
    const long double ix = is.getX(), iy = is.getY(), iz = is.getZ();
    const long double dx = d.getX(), dy = d.getY(), dz = d.getZ();
    const long double ox = o.getX(), oy = o.getY(), oz = o.getZ();
    const long double X = dx * oy - dy * ox, Y = dx * oz - dz * ox, Z = dy * oz - dz * oy;
    const long double ax = ix * dx * dx, ay = iy * dy * dy, az = iz * dz * dz;
    const long double t0 = ix * iy * X * X, t1 = ix * iz * Y * Y, t2 = iy * iz * Z * Z;
    size = ax + ay + az + t0 + t1 + t2;
    return (ax + ay - az) - t0 + t1 + t2;
}

// Rays from near and far at the rim of thin ribbons (elliptic cylinders and
// hyperboloids whose x semi-axis is 1e4 to 1e7 times their y semi-axis),
// aimed a little inside and a little beyond it.
TEST(QuadricDiscriminant, ThinRibbonsKeepTheSign) {
    std::mt19937 rng(1515u);
    auto u = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    int compared = 0, wrong = 0, plainWrong = 0;
    for (int i = 0; i < 20000; ++i) {
        const float a = static_cast<float>(u(0.5, 60)), b = static_cast<float>(a / std::pow(10.0, u(4, 7)));
        const float c = i % 3 == 0 ? static_cast<float>(u(0.5, 2) * std::sqrt(a * b)) : 0.0f;
        const Vector3 inv(1.0f / a, 1.0f / b, c > 0 ? 1.0f / c : 0.0f);
        const Vector3 is(inv.getX() * inv.getX(), inv.getY() * inv.getY(), inv.getZ() * inv.getZ());
        const float dist = static_cast<float>(std::pow(10.0, u(1.5, 4.3)));
        const Vector3 o = Vectormath::Aos::normalize(Vector3(u(-1, 1), u(-1, 1), u(-1, 1))) * dist;
        const float rim = static_cast<float>(a * (1.0 + u(-1e-2, 1e-2)) * (i % 2 ? 1 : -1));
        const Vector3 d = Vectormath::Aos::normalize(Vector3(rim, 0.0f, static_cast<float>(u(-10, 10))) - o);

        const QuadricOrigin s(is, o);
        const QuadricRay q(s, d);
        long double size;
        const long double ref = referenceD(is, o, d, size);
        if (!(std::fabs(ref) > 1e-9L * size)) continue;
        ++compared;
        wrong += (q.discriminant(s, d) >= 0) != (ref >= 0);
        plainWrong += (q.H * q.H - q.A * s.C >= 0) != (ref >= 0);
    }
    EXPECT_GT(compared, 15000);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(plainWrong, compared / 20);  // where H² - A·C alone is lost
}

}  // namespace
