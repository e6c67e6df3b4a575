// Single-precision vector math: layout, rotation sense, products and inverse.
// Built twice: as is, and with the SSE-form normalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "vectormath_aos.h"

namespace Vectormath {
namespace Aos {
// Readable parameters in test names and failures.
void PrintTo(const Vector3& v, std::ostream* os) { *os << "(" << v[0] << ", " << v[1] << ", " << v[2] << ")"; }
// Prints one bracketed group per column, matching the column-major storage.
void PrintTo(const Matrix4& m, std::ostream* os)
{
    for (int c = 0; c < 4; ++c)
        *os << (c ? " " : "") << "[" << m[c][0] << ", " << m[c][1] << ", " << m[c][2] << ", " << m[c][3] << "]";
}
} // namespace Aos
} // namespace Vectormath

using namespace Vectormath::Aos;

namespace {

// Pi/2 rounded to float, so rotation results are checked with 1e-6 tolerances rather than exactly.
constexpr float kHalfPi = 1.57079632679489662f;

::testing::AssertionResult near3(const Vector3& a, const Vector3& b, float tol)
{
    // Written as !(diff <= tol) so that a NaN component fails, since every comparison with NaN is
    // false.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tol))
            return ::testing::AssertionFailure() << "component " << i << ": (" << a.getX() << ", " << a.getY()
                                                 << ", " << a.getZ() << ") vs (" << b.getX() << ", " << b.getY()
                                                 << ", " << b.getZ() << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult near4(const Vector4& a, const Vector4& b, float tol)
{
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tol))
            return ::testing::AssertionFailure() << "component " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult nearM(const Matrix4& a, const Matrix4& b, float tol)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!(std::fabs(a.getElem(c, r) - b.getElem(c, r)) <= tol))
                return ::testing::AssertionFailure() << "col " << c << " row " << r << ": " << a.getElem(c, r)
                                                     << " vs " << b.getElem(c, r);
    return ::testing::AssertionSuccess();
}

// Element (col c, row r) = 4c + r.
Matrix4 counting()
{
    // Each row is an arithmetic progression, so the matrix is singular. Its translation column is
    // (12, 13, 14).
    return Matrix4(Vector4(0, 1, 2, 3), Vector4(4, 5, 6, 7), Vector4(8, 9, 10, 11), Vector4(12, 13, 14, 15));
}

TEST(VectormathLayout, StorageIsFourFloatsPerVectorAndFourColumnsPerMatrix)
{
    // Vector3 occupies the same 16 bytes as Vector4, so it has a fourth, padding float.
    EXPECT_EQ(sizeof(Vector3), 16u);
    EXPECT_EQ(alignof(Vector3), 16u);
    EXPECT_EQ(sizeof(Vector4), 16u);
    EXPECT_EQ(alignof(Vector4), 16u);
    EXPECT_EQ(sizeof(Matrix4), 64u);
    EXPECT_EQ(alignof(Matrix4), 16u);
}

TEST(VectormathLayout, MatrixIsColumnMajorThroughEveryAccessor)
{
    Matrix4 m = counting();
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const float want = float(4 * c + r);
            EXPECT_EQ(m.getElem(c, r), want);
            EXPECT_EQ(m.getCol(c)[r], want);
            EXPECT_EQ(m[c][r], want);
            // getRow(r) gathers element r of each column, so its element c is element (c, r).
            EXPECT_EQ(m.getRow(r)[c], want);
            EXPECT_EQ(transpose(m).getElem(r, c), want);
        }
    }
    EXPECT_TRUE(near4(m.getCol0(), m.getCol(0), 0));
    EXPECT_TRUE(near4(m.getCol1(), m.getCol(1), 0));
    EXPECT_TRUE(near4(m.getCol2(), m.getCol(2), 0));
    EXPECT_TRUE(near4(m.getCol3(), m.getCol(3), 0));
    EXPECT_TRUE(near3(m.getTranslation(), Vector3(12, 13, 14), 0));

    // setElem takes (column, row), so this writes the y of column 2.
    m.setElem(2, 1, 99.0f);
    EXPECT_EQ(m.getCol2().getY(), 99.0f);
    m[3][0] = -1.0f;
    EXPECT_EQ(m.getCol3().getX(), -1.0f);
    // setRow writes element 0 of every column, so column 1's x becomes 21.
    m.setRow(0, Vector4(20, 21, 22, 23));
    EXPECT_TRUE(near4(m.getRow(0), Vector4(20, 21, 22, 23), 0));
    EXPECT_EQ(m.getCol1().getX(), 21.0f);
    // A single-float Vector4 fills all four components.
    m.setCol(1, Vector4(-5));
    EXPECT_TRUE(near4(m.getCol1(), Vector4(-5, -5, -5, -5), 0));
}

TEST(VectormathLayout, TranslationIsTheFourthColumnAndMovesPointsNotDirections)
{
    const Matrix4 t = Matrix4::translation(Vector3(3, -4, 5));
    EXPECT_TRUE(near4(t.getCol3(), Vector4(3, -4, 5, 1), 0));
    // w = 1 picks up the fourth column and is moved; w = 0 ignores it and is left unchanged.
    EXPECT_TRUE(near4(t * Vector4(1, 1, 1, 1), Vector4(4, -3, 6, 1), 0));
    EXPECT_TRUE(near4(t * Vector4(1, 1, 1, 0), Vector4(1, 1, 1, 0), 0));
    // Matrix4 * Vector3 is the upper 3x3 only; w comes from the columns' w.
    Matrix4 m = counting();
    // The Vector3 acts with w = 0, so (1,0,0) gives all of column 0, (0, 1, 2, 3), including that
    // column's w of 3.
    EXPECT_TRUE(near4(m * Vector3(1, 0, 0), m.getCol0(), 0));
    EXPECT_TRUE(near4(m * Vector3(1, 2, 3), m * Vector4(1, 2, 3, 0), 0));
    EXPECT_TRUE(near3((m.getUpper3x3() * Vector3(1, 2, 3)), (m * Vector3(1, 2, 3)).getXYZ(), 0));
}

struct RotationCase {
    const char* name;
    // A pointer to a static member function returning const Matrix4, the form of rotationX,
    // rotationY and rotationZ.
    const Matrix4 (*make)(float);
    Vector3 from, to;
};
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class VectormathRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(VectormathRotation, QuarterTurnIsCounterClockwiseAboutTheAxis)
{
    const RotationCase& c = GetParam();
    // A quarter turn; each case gives the axis it should send `from` to.
    const Matrix4 r = c.make(kHalfPi);
    EXPECT_TRUE(near3((r * c.from).getXYZ(), c.to, 1e-6f));
    EXPECT_TRUE(near4(r * Vector4(c.from, 1.0f), Vector4(c.to, 1.0f), 1e-6f));
    // Orthonormal: the transpose undoes it.
    EXPECT_TRUE(nearM(transpose(r) * r, Matrix4::identity(), 1e-6f));
}

// Test names come from each case's name field, which must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Axes, VectormathRotation,
    ::testing::Values(RotationCase{"XturnsYtoZ", &Matrix4::rotationX, Vector3::yAxis(), Vector3::zAxis()},
                      RotationCase{"XturnsZtoMinusY", &Matrix4::rotationX, Vector3::zAxis(), -Vector3::yAxis()},
                      RotationCase{"YturnsZtoX", &Matrix4::rotationY, Vector3::zAxis(), Vector3::xAxis()},
                      RotationCase{"YturnsXtoMinusZ", &Matrix4::rotationY, Vector3::xAxis(), -Vector3::zAxis()},
                      RotationCase{"ZturnsXtoY", &Matrix4::rotationZ, Vector3::xAxis(), Vector3::yAxis()},
                      RotationCase{"ZturnsYtoMinusX", &Matrix4::rotationZ, Vector3::yAxis(), -Vector3::xAxis()}),
    [](const ::testing::TestParamInfo<RotationCase>& i) { return std::string(i.param.name); });

TEST(VectormathRotation, ColumnsAreSinesAndCosinesOfTheAngle)
{
    // Compared exactly, so each rotation must put sin and cos in exactly these places: rotationX
    // sends y to (0, c, s).
    const float a = 0.3f, s = std::sin(a), c = std::cos(a);
    EXPECT_TRUE(nearM(Matrix4::rotationX(a),
                      Matrix4(Vector4::xAxis(), Vector4(0, c, s, 0), Vector4(0, -s, c, 0), Vector4::wAxis()), 0));
    EXPECT_TRUE(nearM(Matrix4::rotationY(a),
                      Matrix4(Vector4(c, 0, -s, 0), Vector4::yAxis(), Vector4(s, 0, c, 0), Vector4::wAxis()), 0));
    EXPECT_TRUE(nearM(Matrix4::rotationZ(a),
                      Matrix4(Vector4(c, s, 0, 0), Vector4(-s, c, 0, 0), Vector4::zAxis(), Vector4::wAxis()), 0));
}

TEST(VectormathProduct, RightFactorIsAppliedFirst)
{
    // In translation * rotation, the rotation acts on the vector first.
    const Matrix4 a = Matrix4::translation(Vector3(10, 0, 0)) * Matrix4::rotationZ(kHalfPi);
    // Rotate (1,0,0) to (0,1,0), then move by 10 along x.
    EXPECT_TRUE(near4(a * Vector4(1, 0, 0, 1), Vector4(10, 1, 0, 1), 1e-6f));

    // m is singular but still exercises associativity; the 1e-4 tolerance allows for rounding in
    // values up to about 30.
    const Matrix4 m = counting(), n = Matrix4::rotationY(0.7f) * Matrix4::scale(Vector3(2, 3, 4));
    const Vector4 v(0.5f, -1.5f, 2.0f, 1.0f);
    EXPECT_TRUE(near4((m * n) * v, m * (n * v), 1e-4f));
    // rotationZYX with angles (x, y, z) applies X first, then Y, then Z, to match this product
    // exactly.
    EXPECT_TRUE(nearM(Matrix4::rotationZYX(Vector3(0.1f, 0.2f, 0.3f)),
                      Matrix4::rotationZ(0.3f) * Matrix4::rotationY(0.2f) * Matrix4::rotationX(0.1f), 0));
    // appendScale multiplies on the right, so scaling happens before m; prependScale multiplies on
    // the left, so it happens after.
    EXPECT_TRUE(nearM(appendScale(m, Vector3(2, 3, 4)), m * Matrix4::scale(Vector3(2, 3, 4)), 0));
    EXPECT_TRUE(nearM(prependScale(Vector3(2, 3, 4), m), Matrix4::scale(Vector3(2, 3, 4)) * m, 0));
}

// a * b is the identity up to float rounding: each element within rel times
// the same element of |a| * |b| (large translations carry large absolute error).
::testing::AssertionResult productIsIdentity(const Matrix4& a, const Matrix4& b, float rel)
{
    // Checks every element of a * b against the identity, each with its own tolerance.
    const Matrix4 p = a * b;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float bound = 0.0f;
            // bound is element (c, r) of |a| * |b|. For PlacedSurface, a translation of 960 makes
            // bound large in the translation column, so the absolute tolerance there grows with
            // it.
            for (int k = 0; k < 4; ++k) bound += std::fabs(a.getElem(k, r)) * std::fabs(b.getElem(c, k));
            const float want = c == r ? 1.0f : 0.0f;
            // A NaN element fails here because the comparison is written negated.
            if (!(std::fabs(p.getElem(c, r) - want) <= rel * bound))
                return ::testing::AssertionFailure() << "col " << c << " row " << r << ": " << p.getElem(c, r);
        }
    return ::testing::AssertionSuccess();
}

struct InverseCase {
    const char* name;
    Matrix4 m;
};
void PrintTo(const InverseCase& c, std::ostream* os) { *os << c.name; }

class VectormathInverse : public ::testing::TestWithParam<InverseCase> {};

TEST_P(VectormathInverse, InverseTimesMatrixIsIdentityBothWays)
{
    const Matrix4 m = GetParam().m;
    const Matrix4 inv = inverse(m);
    // A matrix and its inverse are checked in both multiplication orders.
    EXPECT_TRUE(productIsIdentity(inv, m, 1e-6f));
    EXPECT_TRUE(productIsIdentity(m, inv, 1e-6f));
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, VectormathInverse,
    ::testing::Values(
        InverseCase{"Identity", Matrix4::identity()},
        // Rotation, non-uniform scale and a translation in pixels.
        InverseCase{"PlacedSurface", Matrix4::translation(Vector3(960, 540, -2666)) * Matrix4::rotationX(-kHalfPi) *
                                         Matrix4::rotationZ(-kHalfPi) * Matrix4::scale(Vector3(1.5f, 0.5f, 2.0f))},
        InverseCase{"General", Matrix4(Vector4(2, 1, 0, 0.5f), Vector4(-1, 3, 1, 0), Vector4(0.5f, 0, 4, 1),
                                       Vector4(1, -2, 3, 2))},
        InverseCase{"Mirror", Matrix4::scale(Vector3(1, -1, 1)) * Matrix4::rotationY(0.4f)}),
    [](const ::testing::TestParamInfo<InverseCase>& i) { return std::string(i.param.name); });

TEST(VectormathInverse, KnownValues)
{
    // The determinant of scale(2, 3, 4) is 2*3*4 = 24, exact in float.
    EXPECT_EQ(determinant(Matrix4::scale(Vector3(2, 3, 4))), 24.0f);
    EXPECT_EQ(determinant(counting()), 0.0f);
    EXPECT_TRUE(nearM(inverse(Matrix4::identity()), Matrix4::identity(), 0));
    EXPECT_TRUE(nearM(inverse(Matrix4::translation(Vector3(1, 2, 3))), Matrix4::translation(Vector3(-1, -2, -3)), 0));
    // Powers of two invert exactly, so no tolerance is needed.
    EXPECT_TRUE(nearM(inverse(Matrix4::scale(Vector3(2, 4, 8))), Matrix4::scale(Vector3(0.5f, 0.25f, 0.125f)), 0));
}

TEST(VectormathInverse, SingularMatrixIsNotDetected)
{
    // inverse does not check for a zero determinant; dividing by it is expected to leave element
    // (0, 0) infinite or NaN.
    const Matrix4 inv = inverse(counting());
    EXPECT_FALSE(std::isfinite(inv.getElem(0, 0)));
}

TEST(VectormathVector, CrossIsRightHanded)
{
    EXPECT_TRUE(near3(cross(Vector3::xAxis(), Vector3::yAxis()), Vector3::zAxis(), 0));
    EXPECT_TRUE(near3(cross(Vector3::yAxis(), Vector3::zAxis()), Vector3::xAxis(), 0));
    EXPECT_TRUE(near3(cross(Vector3::zAxis(), Vector3::xAxis()), Vector3::yAxis(), 0));
    // Swapping the operands flips the sign.
    EXPECT_TRUE(near3(cross(Vector3::yAxis(), Vector3::xAxis()), -Vector3::zAxis(), 0));
    const Vector3 a(1, 2, 3), b(-4, 0.5f, 2);
    const Vector3 c = cross(a, b);
    EXPECT_EQ(dot(c, a), 0.0f);
    EXPECT_EQ(dot(c, b), 0.0f);
    // (1,2,3) x (-4,0.5,2) = (2*2-3*0.5, 3*(-4)-1*2, 1*0.5-2*(-4)) = (2.5, -14, 8.5). Its dot with
    // a is 2.5-28+25.5 = 0 and with b is -10-7+17 = 0.
    EXPECT_TRUE(near3(c, Vector3(2.5f, -14, 8.5f), 0));
}

TEST(VectormathVector, ArithmeticAndAccessors)
{
    Vector3 a(1, 2, 3);
    const Vector3 b(4, -5, 6);
    EXPECT_TRUE(near3(a + b, Vector3(5, -3, 9), 0));
    EXPECT_TRUE(near3(a - b, Vector3(-3, 7, -3), 0));
    EXPECT_TRUE(near3(a * 2.0f, Vector3(2, 4, 6), 0));
    EXPECT_TRUE(near3(2.0f * a, Vector3(2, 4, 6), 0));
    EXPECT_TRUE(near3(a / 2.0f, Vector3(0.5f, 1, 1.5f), 0));
    EXPECT_TRUE(near3(-a, Vector3(-1, -2, -3), 0));
    EXPECT_TRUE(near3(mulPerElem(a, b), Vector3(4, -10, 18), 0));
    // 1*4 + 2*(-5) + 3*6 = 12.
    EXPECT_EQ(dot(a, b), 12.0f);
    EXPECT_EQ(lengthSqr(a), 14.0f);
    EXPECT_EQ(length(Vector3(3, 4, 0)), 5.0f);
    EXPECT_EQ(length(Vector4(1, 1, 1, 1)), 2.0f);
    EXPECT_EQ(dot(Vector4(1, 2, 3, 4), Vector4(1, 1, 1, 2)), 14.0f);

    // Setters return the vector itself, so calls chain. a becomes (7, 8, 9) after the subscript
    // write below.
    a.setX(7).setZ(9);
    a[1] = 8;
    EXPECT_EQ(a.getX(), 7.0f);
    EXPECT_EQ(a.getY(), 8.0f);
    EXPECT_EQ(a.getElem(2), 9.0f);
    a += b;
    // (7, 8, 9) + (4, -5, 6) = (11, 3, 15).
    EXPECT_TRUE(near3(a, Vector3(11, 3, 15), 0));

    Vector4 v(a, 2.0f);
    EXPECT_TRUE(near3(v.getXYZ(), a, 0));
    EXPECT_EQ(v.getW(), 2.0f);
    // Building a Vector4 from a Vector3 alone sets w to 0.
    EXPECT_EQ(Vector4(a).getW(), 0.0f);
    v.setW(-1).setXYZ(Vector3(0, 0, 1));
    EXPECT_TRUE(near4(v, Vector4(0, 0, 1, -1), 0));
    EXPECT_TRUE(near4(v / 2.0f, Vector4(0, 0, 0.5f, -0.5f), 0));
    EXPECT_TRUE(near4(mulPerElem(Vector4(1, 2, 3, 4), Vector4(2)), Vector4(2, 4, 6, 8), 0));
}

class VectormathNormalize : public ::testing::TestWithParam<Vector3> {};

TEST_P(VectormathNormalize, GivesAUnitVectorInTheSameDirection)
{
    const Vector3 v = GetParam();
    const Vector3 n = normalize(v);
    EXPECT_NEAR(length(n), 1.0f, 1e-6f);
    EXPECT_GT(dot(n, v), 0.0f);
    // A zero cross product, scaled by the length, means n is parallel to v; the positive dot above
    // rules out the opposite direction.
    EXPECT_TRUE(near3(cross(n, v) / length(v), Vector3(0.0f), 1e-6f));
    const Vector4 n4 = normalize(Vector4(v, 0.5f));
    EXPECT_NEAR(length(n4), 1.0f, 1e-6f);
#ifndef VECTORMATH_SSE_NORMALIZE
    // Scalar form: each component times the reciprocal of the length.
    const float inv = 1.0f / std::sqrt(lengthSqr(v));
    // Without the SSE form, normalize must give exactly each component times 1/sqrt(lengthSqr).
    EXPECT_TRUE(near3(n, Vector3(v.getX() * inv, v.getY() * inv, v.getZ() * inv), 0));
#endif
}

// Inputs range from a length near 0.002 to one near 2.2e6, including zero components and negative
// ones.
INSTANTIATE_TEST_SUITE_P(Vectors, VectormathNormalize,
                         ::testing::Values(Vector3(1, 0, 0), Vector3(0, 0, -3), Vector3(3, 4, 12),
                                           Vector3(-0.001f, 0.002f, 0.0005f), Vector3(1e6f, -2e6f, 3e5f),
                                           Vector3(159.155f, 0.0f, -2666.6667f)));

} // namespace
