// Single-precision 3-D vector and matrix math, array-of-structures form.
// Scalar implementation of the subset the renderer and the render setup use,
// keeping the Vectormath::Aos interface's names and conventions:
//   - Matrix4 is column-major: columns are the x axis, y axis, z axis and the
//     translation, and a matrix multiplies a column vector from the left.
//   - Matrix4 * Vector3 applies the upper 3x3 only (a direction: no translation)
//     and returns a Vector4 whose w is the dot of the columns' w with the vector.
//   - getElem/setElem take (column, row).
//   - Default constructors leave the components uninitialised.
//
// VECTORMATH_SSE_NORMALIZE selects the normalisation of the interface's SSE form
// (approximate reciprocal square root, refined by one Newton-Raphson step)
// instead of the exact scalar one, so the Windows build's results can be
// reproduced. Define it for a whole program or not at all.
#ifndef VECTORMATH_AOS_H
#define VECTORMATH_AOS_H

#include <cmath>

#if defined(VECTORMATH_SSE_NORMALIZE) && (defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64))
#include <xmmintrin.h>
// Defined only when SSE normalisation is requested and the target has SSE. Otherwise rsqrtNewton
// starts from the exact value and still applies the Newton step.
#define VECTORMATH_HAVE_RSQRTSS 1
#endif

namespace Vectormath {
namespace Aos {

class Vector3;
class Vector4;
class Matrix3;
class Matrix4;

namespace detail {

// 1/sqrt(x) the way the SSE form computes it: the hardware's ~12-bit estimate,
// then one Newton-Raphson step 0.5 * a * (3 - x * a * a).
inline float rsqrtNewton(float x)
{
#ifdef VECTORMATH_HAVE_RSQRTSS
    // The hardware estimate for lane 0 only.
    const float a = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
#else
    // Starting from the exact value, muls is about 1 and the step returns about a.
    const float a = 1.0f / std::sqrt(x);
#endif
    // The grouping (x*a)*a, then (0.5*a)*(3-muls), fixes the order of the float operations. For x
    // = 4 and an estimate a = 0.49: muls = 0.9604, and the result is 0.245 * 2.0396 ≈ 0.49970,
    // against the exact 0.5. For x = 0 the result is NaN.
    const float muls = (x * a) * a;
    return (0.5f * a) * (3.0f - muls);
}

// Reciprocal length factor used by normalize().
inline float recipLength(float lenSqr)
{
#ifdef VECTORMATH_SSE_NORMALIZE
    // recipLength is inline, so translation units compiled with and without the macro would hold
    // different definitions of the same function.
    return rsqrtNewton(lenSqr);
#else
    return 1.0f / std::sqrt(lenSqr);
#endif
}

} // namespace detail

// ---------------------------------------------------------------------------
// Vector3 (16 bytes: the fourth slot is padding)

class alignas(16) Vector3 {
    // Slot 3 is padding. Every constructor except the default one sets it to 0, and alignas(16)
    // makes the class 16 bytes.
    float mV[4];

public:
    Vector3() = default;
    Vector3(float x, float y, float z) : mV{x, y, z, 0.0f} {}
    explicit Vector3(float scalar) : mV{scalar, scalar, scalar, 0.0f} {}

    Vector3& setX(float x) { mV[0] = x; return *this; }
    Vector3& setY(float y) { mV[1] = y; return *this; }
    Vector3& setZ(float z) { mV[2] = z; return *this; }
    float getX() const { return mV[0]; }
    float getY() const { return mV[1]; }
    float getZ() const { return mV[2]; }

    // idx is not checked. Only 0..2 are components; 3 reaches the padding.
    Vector3& setElem(int idx, float value) { mV[idx] = value; return *this; }
    float getElem(int idx) const { return mV[idx]; }
    float& operator[](int idx) { return mV[idx]; }
    float operator[](int idx) const { return mV[idx]; }

    Vector3 operator+(const Vector3& v) const { return Vector3(mV[0] + v.mV[0], mV[1] + v.mV[1], mV[2] + v.mV[2]); }
    Vector3 operator-(const Vector3& v) const { return Vector3(mV[0] - v.mV[0], mV[1] - v.mV[1], mV[2] - v.mV[2]); }
    // The arithmetic rebuilds through the three-argument constructor, so the result's padding is 0
    // again.
    Vector3 operator*(float s) const { return Vector3(mV[0] * s, mV[1] * s, mV[2] * s); }
    Vector3 operator/(float s) const { return Vector3(mV[0] / s, mV[1] / s, mV[2] / s); }
    Vector3 operator-() const { return Vector3(-mV[0], -mV[1], -mV[2]); }

    Vector3& operator+=(const Vector3& v) { return *this = *this + v; }
    Vector3& operator-=(const Vector3& v) { return *this = *this - v; }
    Vector3& operator*=(float s) { return *this = *this * s; }
    Vector3& operator/=(float s) { return *this = *this / s; }

    static Vector3 xAxis() { return Vector3(1.0f, 0.0f, 0.0f); }
    static Vector3 yAxis() { return Vector3(0.0f, 1.0f, 0.0f); }
    static Vector3 zAxis() { return Vector3(0.0f, 0.0f, 1.0f); }
};

inline Vector3 operator*(float s, const Vector3& v) { return v * s; }

inline Vector3 mulPerElem(const Vector3& a, const Vector3& b)
{
    return Vector3(a.getX() * b.getX(), a.getY() * b.getY(), a.getZ() * b.getZ());
}
inline Vector3 divPerElem(const Vector3& a, const Vector3& b)
{
    // Division by a zero component follows IEEE rules and gives an infinity or NaN in that
    // component.
    return Vector3(a.getX() / b.getX(), a.getY() / b.getY(), a.getZ() / b.getZ());
}
inline Vector3 recipPerElem(const Vector3& v)
{
    return Vector3(1.0f / v.getX(), 1.0f / v.getY(), 1.0f / v.getZ());
}
inline Vector3 absPerElem(const Vector3& v)
{
    return Vector3(std::fabs(v.getX()), std::fabs(v.getY()), std::fabs(v.getZ()));
}
inline Vector3 sqrtPerElem(const Vector3& v)
{
    return Vector3(std::sqrt(v.getX()), std::sqrt(v.getY()), std::sqrt(v.getZ()));
}
inline Vector3 maxPerElem(const Vector3& a, const Vector3& b)
{
    // Comparisons with a NaN are false. A NaN in a gives b's component, and a NaN in b is passed
    // through, so the result depends on argument order.
    return Vector3(a.getX() > b.getX() ? a.getX() : b.getX(), a.getY() > b.getY() ? a.getY() : b.getY(),
                   a.getZ() > b.getZ() ? a.getZ() : b.getZ());
}
inline Vector3 minPerElem(const Vector3& a, const Vector3& b)
{
    return Vector3(a.getX() < b.getX() ? a.getX() : b.getX(), a.getY() < b.getY() ? a.getY() : b.getY(),
                   a.getZ() < b.getZ() ? a.getZ() : b.getZ());
}
inline float maxElem(const Vector3& v)
{
    // NaN handling here follows the same argument-order rule as maxPerElem.
    float r = v.getX() > v.getY() ? v.getX() : v.getY();
    return v.getZ() > r ? v.getZ() : r;
}
inline float minElem(const Vector3& v)
{
    float r = v.getX() < v.getY() ? v.getX() : v.getY();
    return v.getZ() < r ? v.getZ() : r;
}
inline float sum(const Vector3& v) { return (v.getX() + v.getY()) + v.getZ(); }

inline float dot(const Vector3& a, const Vector3& b)
{
    // The sum is grouped ((x + y) + z), so rounding is the same wherever it is compiled.
    return ((a.getX() * b.getX()) + (a.getY() * b.getY())) + (a.getZ() * b.getZ());
}
inline float lengthSqr(const Vector3& v) { return dot(v, v); }
inline float length(const Vector3& v) { return std::sqrt(lengthSqr(v)); }
inline Vector3 normalize(const Vector3& v)
{
    // Multiplies by a reciprocal instead of dividing by the length. For (3,0,4): lengthSqr is 25
    // and inv is 0.2, giving (0.6, 0, 0.8); the SSE path's inv may differ in the last bits. A zero
    // vector gives NaN components on both paths.
    const float inv = detail::recipLength(lengthSqr(v));
    return Vector3(v.getX() * inv, v.getY() * inv, v.getZ() * inv);
}
// Right-handed: cross(xAxis, yAxis) == zAxis.
inline Vector3 cross(const Vector3& a, const Vector3& b)
{
    return Vector3((a.getY() * b.getZ()) - (a.getZ() * b.getY()), (a.getZ() * b.getX()) - (a.getX() * b.getZ()),
                   (a.getX() * b.getY()) - (a.getY() * b.getX()));
}
// t = 0 returns a exactly. t = 1 returns a + (b - a), which can differ from b in the last bit.
inline Vector3 lerp(float t, const Vector3& a, const Vector3& b) { return a + (b - a) * t; }

// ---------------------------------------------------------------------------
// Vector4

class alignas(16) Vector4 {
    float mV[4];

public:
    Vector4() = default;
    Vector4(float x, float y, float z, float w) : mV{x, y, z, w} {}
    // With w = 1 the vector is a point, which the Matrix4 product moves by the translation column.
    Vector4(const Vector3& xyz, float w) : mV{xyz.getX(), xyz.getY(), xyz.getZ(), w} {}
    // A direction: w = 0.
    explicit Vector4(const Vector3& v) : mV{v.getX(), v.getY(), v.getZ(), 0.0f} {}
    // Unlike Vector3(scalar), this fills w too.
    explicit Vector4(float scalar) : mV{scalar, scalar, scalar, scalar} {}

    Vector4& setXYZ(const Vector3& v) { mV[0] = v.getX(); mV[1] = v.getY(); mV[2] = v.getZ(); return *this; }
    Vector3 getXYZ() const { return Vector3(mV[0], mV[1], mV[2]); }

    Vector4& setX(float x) { mV[0] = x; return *this; }
    Vector4& setY(float y) { mV[1] = y; return *this; }
    Vector4& setZ(float z) { mV[2] = z; return *this; }
    Vector4& setW(float w) { mV[3] = w; return *this; }
    float getX() const { return mV[0]; }
    float getY() const { return mV[1]; }
    float getZ() const { return mV[2]; }
    float getW() const { return mV[3]; }

    Vector4& setElem(int idx, float value) { mV[idx] = value; return *this; }
    float getElem(int idx) const { return mV[idx]; }
    float& operator[](int idx) { return mV[idx]; }
    float operator[](int idx) const { return mV[idx]; }

    Vector4 operator+(const Vector4& v) const
    {
        return Vector4(mV[0] + v.mV[0], mV[1] + v.mV[1], mV[2] + v.mV[2], mV[3] + v.mV[3]);
    }
    Vector4 operator-(const Vector4& v) const
    {
        return Vector4(mV[0] - v.mV[0], mV[1] - v.mV[1], mV[2] - v.mV[2], mV[3] - v.mV[3]);
    }
    Vector4 operator*(float s) const { return Vector4(mV[0] * s, mV[1] * s, mV[2] * s, mV[3] * s); }
    Vector4 operator/(float s) const { return Vector4(mV[0] / s, mV[1] / s, mV[2] / s, mV[3] / s); }
    Vector4 operator-() const { return Vector4(-mV[0], -mV[1], -mV[2], -mV[3]); }

    Vector4& operator+=(const Vector4& v) { return *this = *this + v; }
    Vector4& operator-=(const Vector4& v) { return *this = *this - v; }
    Vector4& operator*=(float s) { return *this = *this * s; }
    Vector4& operator/=(float s) { return *this = *this / s; }

    static Vector4 xAxis() { return Vector4(1.0f, 0.0f, 0.0f, 0.0f); }
    static Vector4 yAxis() { return Vector4(0.0f, 1.0f, 0.0f, 0.0f); }
    static Vector4 zAxis() { return Vector4(0.0f, 0.0f, 1.0f, 0.0f); }
    static Vector4 wAxis() { return Vector4(0.0f, 0.0f, 0.0f, 1.0f); }
};

inline Vector4 operator*(float s, const Vector4& v) { return v * s; }

inline Vector4 mulPerElem(const Vector4& a, const Vector4& b)
{
    return Vector4(a.getX() * b.getX(), a.getY() * b.getY(), a.getZ() * b.getZ(), a.getW() * b.getW());
}
inline Vector4 divPerElem(const Vector4& a, const Vector4& b)
{
    return Vector4(a.getX() / b.getX(), a.getY() / b.getY(), a.getZ() / b.getZ(), a.getW() / b.getW());
}
inline Vector4 recipPerElem(const Vector4& v)
{
    return Vector4(1.0f / v.getX(), 1.0f / v.getY(), 1.0f / v.getZ(), 1.0f / v.getW());
}
inline Vector4 absPerElem(const Vector4& v)
{
    return Vector4(std::fabs(v.getX()), std::fabs(v.getY()), std::fabs(v.getZ()), std::fabs(v.getW()));
}
inline Vector4 maxPerElem(const Vector4& a, const Vector4& b)
{
    return Vector4(a.getX() > b.getX() ? a.getX() : b.getX(), a.getY() > b.getY() ? a.getY() : b.getY(),
                   a.getZ() > b.getZ() ? a.getZ() : b.getZ(), a.getW() > b.getW() ? a.getW() : b.getW());
}
inline Vector4 minPerElem(const Vector4& a, const Vector4& b)
{
    return Vector4(a.getX() < b.getX() ? a.getX() : b.getX(), a.getY() < b.getY() ? a.getY() : b.getY(),
                   a.getZ() < b.getZ() ? a.getZ() : b.getZ(), a.getW() < b.getW() ? a.getW() : b.getW());
}
inline float sum(const Vector4& v) { return ((v.getX() + v.getY()) + v.getZ()) + v.getW(); }

inline float dot(const Vector4& a, const Vector4& b)
{
    return (((a.getX() * b.getX()) + (a.getY() * b.getY())) + (a.getZ() * b.getZ())) + (a.getW() * b.getW());
}
inline float lengthSqr(const Vector4& v) { return dot(v, v); }
inline float length(const Vector4& v) { return std::sqrt(lengthSqr(v)); }
inline Vector4 normalize(const Vector4& v)
{
    // w is part of the length: (1,0,0,1) becomes (1,0,0,1)/sqrt(2).
    const float inv = detail::recipLength(lengthSqr(v));
    return Vector4(v.getX() * inv, v.getY() * inv, v.getZ() * inv, v.getW() * inv);
}
inline Vector4 lerp(float t, const Vector4& a, const Vector4& b) { return a + (b - a) * t; }

// ---------------------------------------------------------------------------
// Matrix3: the upper 3x3 of a Matrix4 (columns x, y, z axis)

class Matrix3 {
    Vector3 mCol[3];

public:
    Matrix3() = default;
    Matrix3(const Vector3& c0, const Vector3& c1, const Vector3& c2) : mCol{c0, c1, c2} {}
    explicit Matrix3(float scalar) : mCol{Vector3(scalar), Vector3(scalar), Vector3(scalar)} {}

    Matrix3& setCol0(const Vector3& c) { mCol[0] = c; return *this; }
    Matrix3& setCol1(const Vector3& c) { mCol[1] = c; return *this; }
    Matrix3& setCol2(const Vector3& c) { mCol[2] = c; return *this; }
    const Vector3 getCol0() const { return mCol[0]; }
    const Vector3 getCol1() const { return mCol[1]; }
    const Vector3 getCol2() const { return mCol[2]; }
    Matrix3& setCol(int col, const Vector3& c) { mCol[col] = c; return *this; }
    const Vector3 getCol(int col) const { return mCol[col]; }
    Vector3& operator[](int col) { return mCol[col]; }
    const Vector3 operator[](int col) const { return mCol[col]; }
    Matrix3& setElem(int col, int row, float value) { mCol[col][row] = value; return *this; }
    float getElem(int col, int row) const { return mCol[col][row]; }
    // A row is one element taken from each column.
    const Vector3 getRow(int row) const { return Vector3(mCol[0][row], mCol[1][row], mCol[2][row]); }

    const Vector3 operator*(const Vector3& v) const
    {
        // Each result component is a row dotted with v, summed in column order.
        return Vector3(((mCol[0].getX() * v.getX()) + (mCol[1].getX() * v.getY())) + (mCol[2].getX() * v.getZ()),
                       ((mCol[0].getY() * v.getX()) + (mCol[1].getY() * v.getY())) + (mCol[2].getY() * v.getZ()),
                       ((mCol[0].getZ() * v.getX()) + (mCol[1].getZ() * v.getY())) + (mCol[2].getZ() * v.getZ()));
    }
    const Matrix3 operator*(const Matrix3& m) const
    {
        // Column i of the product is this matrix times column i of m, so m is applied first.
        return Matrix3(*this * m.mCol[0], *this * m.mCol[1], *this * m.mCol[2]);
    }

    static const Matrix3 identity() { return Matrix3(Vector3::xAxis(), Vector3::yAxis(), Vector3::zAxis()); }
};

inline const Matrix3 transpose(const Matrix3& m) { return Matrix3(m.getRow(0), m.getRow(1), m.getRow(2)); }

// ---------------------------------------------------------------------------
// Matrix4: columns x axis, y axis, z axis, translation

class Matrix4 {
    Vector4 mCol[4];

public:
    Matrix4() = default;
    Matrix4(const Vector4& c0, const Vector4& c1, const Vector4& c2, const Vector4& c3) : mCol{c0, c1, c2, c3} {}
    // The w row becomes 0,0,0,1, which makes the matrix affine.
    Matrix4(const Matrix3& upper, const Vector3& translate)
        : mCol{Vector4(upper.getCol0(), 0.0f), Vector4(upper.getCol1(), 0.0f), Vector4(upper.getCol2(), 0.0f),
               Vector4(translate, 1.0f)}
    {
    }
    // Fills all sixteen elements, the w row included.
    explicit Matrix4(float scalar) : mCol{Vector4(scalar), Vector4(scalar), Vector4(scalar), Vector4(scalar)} {}

    Matrix4& setCol0(const Vector4& c) { mCol[0] = c; return *this; }
    Matrix4& setCol1(const Vector4& c) { mCol[1] = c; return *this; }
    Matrix4& setCol2(const Vector4& c) { mCol[2] = c; return *this; }
    Matrix4& setCol3(const Vector4& c) { mCol[3] = c; return *this; }
    const Vector4 getCol0() const { return mCol[0]; }
    const Vector4 getCol1() const { return mCol[1]; }
    const Vector4 getCol2() const { return mCol[2]; }
    const Vector4 getCol3() const { return mCol[3]; }
    Matrix4& setCol(int col, const Vector4& c) { mCol[col] = c; return *this; }
    const Vector4 getCol(int col) const { return mCol[col]; }
    // A row is spread over the four columns, one element in each.
    Matrix4& setRow(int row, const Vector4& r)
    {
        mCol[0][row] = r.getX();
        mCol[1][row] = r.getY();
        mCol[2][row] = r.getZ();
        mCol[3][row] = r.getW();
        return *this;
    }
    const Vector4 getRow(int row) const { return Vector4(mCol[0][row], mCol[1][row], mCol[2][row], mCol[3][row]); }
    Vector4& operator[](int col) { return mCol[col]; }
    const Vector4 operator[](int col) const { return mCol[col]; }
    Matrix4& setElem(int col, int row, float value) { mCol[col][row] = value; return *this; }
    float getElem(int col, int row) const { return mCol[col][row]; }

    // Only x, y and z of the first three columns change; the w row and the translation column are
    // kept.
    Matrix4& setUpper3x3(const Matrix3& m)
    {
        mCol[0].setXYZ(m.getCol0());
        mCol[1].setXYZ(m.getCol1());
        mCol[2].setXYZ(m.getCol2());
        return *this;
    }
    const Matrix3 getUpper3x3() const { return Matrix3(mCol[0].getXYZ(), mCol[1].getXYZ(), mCol[2].getXYZ()); }
    // The w of column 3 is kept.
    Matrix4& setTranslation(const Vector3& t) { mCol[3].setXYZ(t); return *this; }
    const Vector3 getTranslation() const { return mCol[3].getXYZ(); }

    const Matrix4 operator+(const Matrix4& m) const
    {
        return Matrix4(mCol[0] + m.mCol[0], mCol[1] + m.mCol[1], mCol[2] + m.mCol[2], mCol[3] + m.mCol[3]);
    }
    const Matrix4 operator-(const Matrix4& m) const
    {
        return Matrix4(mCol[0] - m.mCol[0], mCol[1] - m.mCol[1], mCol[2] - m.mCol[2], mCol[3] - m.mCol[3]);
    }
    const Matrix4 operator-() const { return Matrix4(-mCol[0], -mCol[1], -mCol[2], -mCol[3]); }
    const Matrix4 operator*(float s) const { return Matrix4(mCol[0] * s, mCol[1] * s, mCol[2] * s, mCol[3] * s); }

    const Vector4 operator*(const Vector4& v) const
    {
        const float x = v.getX(), y = v.getY(), z = v.getZ(), w = v.getW();
        return Vector4(
            (((mCol[0].getX() * x) + (mCol[1].getX() * y)) + (mCol[2].getX() * z)) + (mCol[3].getX() * w),
            (((mCol[0].getY() * x) + (mCol[1].getY() * y)) + (mCol[2].getY() * z)) + (mCol[3].getY() * w),
            (((mCol[0].getZ() * x) + (mCol[1].getZ() * y)) + (mCol[2].getZ() * z)) + (mCol[3].getZ() * w),
            (((mCol[0].getW() * x) + (mCol[1].getW() * y)) + (mCol[2].getW() * z)) + (mCol[3].getW() * w));
    }
    // A direction: the translation column is not applied.
    const Vector4 operator*(const Vector3& v) const
    {
        const float x = v.getX(), y = v.getY(), z = v.getZ();
        return Vector4(((mCol[0].getX() * x) + (mCol[1].getX() * y)) + (mCol[2].getX() * z),
                       ((mCol[0].getY() * x) + (mCol[1].getY() * y)) + (mCol[2].getY() * z),
                       ((mCol[0].getZ() * x) + (mCol[1].getZ() * y)) + (mCol[2].getZ() * z),
                       ((mCol[0].getW() * x) + (mCol[1].getW() * y)) + (mCol[2].getW() * z));
    }
    const Matrix4 operator*(const Matrix4& m) const
    {
        // Built column by column, so A * B applies B first, and the product is not commutative.
        return Matrix4(*this * m.mCol[0], *this * m.mCol[1], *this * m.mCol[2], *this * m.mCol[3]);
    }

    Matrix4& operator+=(const Matrix4& m) { return *this = *this + m; }
    Matrix4& operator-=(const Matrix4& m) { return *this = *this - m; }
    Matrix4& operator*=(float s) { return *this = *this * s; }
    Matrix4& operator*=(const Matrix4& m) { return *this = *this * m; }

    static const Matrix4 identity()
    {
        return Matrix4(Vector4::xAxis(), Vector4::yAxis(), Vector4::zAxis(), Vector4::wAxis());
    }
    // Counter-clockwise seen from the positive axis looking back at the origin.
    static const Matrix4 rotationX(float radians)
    {
        const float s = std::sin(radians), c = std::cos(radians);
        // At pi/2 the y axis maps to the z axis, and the z axis to -y.
        return Matrix4(Vector4::xAxis(), Vector4(0.0f, c, s, 0.0f), Vector4(0.0f, -s, c, 0.0f), Vector4::wAxis());
    }
    static const Matrix4 rotationY(float radians)
    {
        const float s = std::sin(radians), c = std::cos(radians);
        // At pi/2 the x axis maps to -z, and the z axis to x.
        return Matrix4(Vector4(c, 0.0f, -s, 0.0f), Vector4::yAxis(), Vector4(s, 0.0f, c, 0.0f), Vector4::wAxis());
    }
    static const Matrix4 rotationZ(float radians)
    {
        const float s = std::sin(radians), c = std::cos(radians);
        // At pi/2 the x axis maps to the y axis, and the y axis to -x.
        return Matrix4(Vector4(c, s, 0.0f, 0.0f), Vector4(-s, c, 0.0f, 0.0f), Vector4::zAxis(), Vector4::wAxis());
    }
    // rotationZ(z) * rotationY(y) * rotationX(x): x is applied first.
    static const Matrix4 rotationZYX(const Vector3& radiansXYZ)
    {
        // Evaluated left to right as (Z * Y) * X, and rounding follows that grouping.
        return rotationZ(radiansXYZ.getZ()) * rotationY(radiansXYZ.getY()) * rotationX(radiansXYZ.getX());
    }
    static const Matrix4 scale(const Vector3& s)
    {
        // The diagonal holds s, and the w row and the translation column stay as in the identity.
        return Matrix4(Vector4::xAxis() * s.getX(), Vector4::yAxis() * s.getY(), Vector4::zAxis() * s.getZ(),
                       Vector4::wAxis());
    }
    static const Matrix4 translation(const Vector3& t)
    {
        return Matrix4(Vector4::xAxis(), Vector4::yAxis(), Vector4::zAxis(), Vector4(t, 1.0f));
    }
};

inline const Matrix4 operator*(float s, const Matrix4& m) { return m * s; }

inline const Matrix4 mulPerElem(const Matrix4& a, const Matrix4& b)
{
    // Element by element, not a matrix product.
    return Matrix4(mulPerElem(a.getCol0(), b.getCol0()), mulPerElem(a.getCol1(), b.getCol1()),
                   mulPerElem(a.getCol2(), b.getCol2()), mulPerElem(a.getCol3(), b.getCol3()));
}

inline const Matrix4 transpose(const Matrix4& m)
{
    return Matrix4(m.getRow(0), m.getRow(1), m.getRow(2), m.getRow(3));
}

// m * scale(s) and scale(s) * m without the full product.
inline const Matrix4 appendScale(const Matrix4& m, const Vector3& s)
{
    // Multiplying on the right by a diagonal matrix scales columns. The translation column is
    // unchanged, because scale's w entry is 1.
    return Matrix4(m.getCol0() * s.getX(), m.getCol1() * s.getY(), m.getCol2() * s.getZ(), m.getCol3());
}
inline const Matrix4 prependScale(const Vector3& s, const Matrix4& m)
{
    // Multiplying on the left scales rows. w = 1 in s4 leaves the bottom row as it was.
    const Vector4 s4(s, 1.0f);
    return Matrix4(mulPerElem(m.getCol0(), s4), mulPerElem(m.getCol1(), s4), mulPerElem(m.getCol2(), s4),
                   mulPerElem(m.getCol3(), s4));
}

namespace detail {

// The twelve 2x2 minors of the top two and bottom two rows; both determinant
// and inverse expand over them (a[row][col] below).
struct Minors4 {
    // A row-major copy: a[row][col] = getElem(col, row).
    float a[4][4];
    float s0, s1, s2, s3, s4, s5; // rows 0 and 1
    float c0, c1, c2, c3, c4, c5; // rows 2 and 3

    explicit Minors4(const Matrix4& m)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) a[r][c] = m.getElem(c, r);
        // The s minors take column pairs (0,1), (0,2), (0,3), (1,2), (1,3), (2,3) from rows 0 and
        // 1. The c minors take the same pairs from rows 2 and 3 with the index reversed, c5 for
        // (2,3) down to c0 for (0,1), so s_i pairs with c_(5-i).
        s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
        s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
        s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
        s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
        s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
        s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
        c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
        c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
        c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
        c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
        c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
        c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    }
    // The Laplace expansion over the two row pairs: the signed sum of s_i * c_(5-i). For the
    // identity, s0 = c5 = 1 and all others are 0, giving 1.
    float det() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};

} // namespace detail

inline float determinant(const Matrix4& m) { return detail::Minors4(m).det(); }

// General 4x4 inverse by cofactors. As in the SSE and scalar forms, a singular matrix is not
// detected: the result is then infinite or NaN.
inline const Matrix4 inverse(const Matrix4& m)
{
    const detail::Minors4 k(m);
    const auto& a = k.a;
    // The reciprocal is taken once and every cofactor is multiplied by it. A zero determinant
    // gives an infinite d.
    const float d = 1.0f / k.det();
    float r[4][4]; // r[row][col]
    // Each r entry is an adjugate element built from one row's elements and the opposite pair's
    // minors, scaled by d.
    r[0][0] = (a[1][1] * k.c5 - a[1][2] * k.c4 + a[1][3] * k.c3) * d;
    r[0][1] = (-a[0][1] * k.c5 + a[0][2] * k.c4 - a[0][3] * k.c3) * d;
    r[0][2] = (a[3][1] * k.s5 - a[3][2] * k.s4 + a[3][3] * k.s3) * d;
    r[0][3] = (-a[2][1] * k.s5 + a[2][2] * k.s4 - a[2][3] * k.s3) * d;
    r[1][0] = (-a[1][0] * k.c5 + a[1][2] * k.c2 - a[1][3] * k.c1) * d;
    r[1][1] = (a[0][0] * k.c5 - a[0][2] * k.c2 + a[0][3] * k.c1) * d;
    r[1][2] = (-a[3][0] * k.s5 + a[3][2] * k.s2 - a[3][3] * k.s1) * d;
    r[1][3] = (a[2][0] * k.s5 - a[2][2] * k.s2 + a[2][3] * k.s1) * d;
    r[2][0] = (a[1][0] * k.c4 - a[1][1] * k.c2 + a[1][3] * k.c0) * d;
    r[2][1] = (-a[0][0] * k.c4 + a[0][1] * k.c2 - a[0][3] * k.c0) * d;
    r[2][2] = (a[3][0] * k.s4 - a[3][1] * k.s2 + a[3][3] * k.s0) * d;
    r[2][3] = (-a[2][0] * k.s4 + a[2][1] * k.s2 - a[2][3] * k.s0) * d;
    r[3][0] = (-a[1][0] * k.c3 + a[1][1] * k.c1 - a[1][2] * k.c0) * d;
    r[3][1] = (a[0][0] * k.c3 - a[0][1] * k.c1 + a[0][2] * k.c0) * d;
    r[3][2] = (-a[3][0] * k.s3 + a[3][1] * k.s1 - a[3][2] * k.s0) * d;
    r[3][3] = (a[2][0] * k.s3 - a[2][1] * k.s1 + a[2][2] * k.s0) * d;
    // r is held by row, while Matrix4 takes columns, so column j gathers r[0..3][j].
    return Matrix4(Vector4(r[0][0], r[1][0], r[2][0], r[3][0]), Vector4(r[0][1], r[1][1], r[2][1], r[3][1]),
                   Vector4(r[0][2], r[1][2], r[2][2], r[3][2]), Vector4(r[0][3], r[1][3], r[2][3], r[3][3]));
}

} // namespace Aos
} // namespace Vectormath

#endif
