// A ray o + t·d against the drawn quadric F(p) = p.x²·ix + p.y²·iy - p.z²·iz - 1
// ((ix, iy, iz) = invAxesSq): F(o + t·d) = A·t² + 2H·t + C, which is 0 at
// t = (-H ∓ √D) / A with D = H² - A·C. The camera rays and the shadow and
// reflection tests all take their quadratic from here, in double precision
// from the float components.
#pragma once

#include <cmath>

#include "vectormath_aos.h"

// F(o), the quadric function at o.
inline double quadricAt(const Vectormath::Aos::Vector3& invAxesSq, const Vectormath::Aos::Vector3& o) noexcept {
    const double ox = o.getX(), oy = o.getY(), oz = o.getZ();
    return ((invAxesSq.getX() * ox) * ox + (invAxesSq.getY() * oy) * oy) - (invAxesSq.getZ() * oz) * oz - 1.0;
}

// A ray origin's own terms, shared by the rays leaving it.
struct QuadricOrigin {
    double ix, iy, iz;  // the quadric's inverse squared semi-axes
    double ox, oy, oz;
    double mx, my, mz;  // ix·ox, iy·oy, iz·oz: products of two floats, exact
    double C;           // F(o)
    // (|terms of C| + 1) · kCancelled, |terms of C| + 1 being C + 2 + 2·iz·oz²
    double cancelled;

    // A ray's D = H² - A·C is off by less than 2^-48 · |terms of A| ·
    // (|terms of C| + 1); below this share of that it is found without the
    // cancellation, above it keeps its bits and is also accurate to many digits.
    static constexpr double kCancelled = 0x1p-30;

    // F(o) computed here.
    QuadricOrigin(const Vectormath::Aos::Vector3& invAxesSq, const Vectormath::Aos::Vector3& o) noexcept
        : QuadricOrigin(invAxesSq, o, quadricAt(invAxesSq, o)) {}
    // F(o) given (the camera's, found once per frame with these operations).
    QuadricOrigin(const Vectormath::Aos::Vector3& invAxesSq, const Vectormath::Aos::Vector3& o, double c) noexcept
        : ix(invAxesSq.getX()),
          iy(invAxesSq.getY()),
          iz(invAxesSq.getZ()),
          ox(o.getX()),
          oy(o.getY()),
          oz(o.getZ()),
          mx(ix * ox),
          my(iy * oy),
          mz(iz * oz),
          C(c),
          cancelled(((C + 2.0) + 2.0 * (mz * oz)) * kCancelled) {}
};

// A and H of a ray; D once asked for.
struct QuadricRay {
    double A, H;

    QuadricRay(const QuadricOrigin& s, const Vectormath::Aos::Vector3& d) noexcept {
        const double dx = d.getX(), dy = d.getY(), dz = d.getZ();
        A = (s.ix * dx * dx + s.iy * dy * dy) - s.iz * dz * dz;
        H = (s.mx * dx + s.my * dy) - s.mz * dz;
    }

    // D = H² - A·C. Its terms can lie many orders of magnitude above D (a
    // thin ribbon: iy far above ix), and then their rounding decides its
    // sign. There it is found from the same D written as
    // A - ix·iy·(dx·oy - dy·ox)² + ix·iz·(dx·oz - dz·ox)² + iy·iz·(dy·oz - dz·oy)²,
    // whose terms are of D's own size (and whose differences are of exact
    // products of floats).
    double discriminant(const QuadricOrigin& s, const Vectormath::Aos::Vector3& d) const noexcept {
        const double D = H * H - A * s.C;
        const double dx = d.getX(), dy = d.getY(), dz = d.getZ();
        const double termsOfA = (s.ix * dx * dx + s.iy * dy * dy) + s.iz * dz * dz;
        if (!(std::fabs(D) <= termsOfA * s.cancelled)) return D;
        const double X = dx * s.oy - dy * s.ox, Y = dx * s.oz - dz * s.ox, Z = dy * s.oz - dz * s.oy;
        return (A - (s.ix * s.iy) * (X * X)) + s.iz * (s.ix * (Y * Y) + s.iy * (Z * Z));
    }
};
