// Double-precision vectors and matrices of the utility library, and free
// operations on the host's PF_FloatMatrix and A_Matrix4.
//
// Conventions: m[row][column]; "matrix * vector" takes the vector as a column,
// "vector * matrix" as a row. Host-form 4x4 transforms keep the translation in
// row 3 (points are row vectors). Rotation builders turn column vectors
// counter-clockwise about the axis.
//
// Vector4 and Matrix4 here are global names: do not write
// `using namespace Vectormath::Aos` where this header is visible.
#pragma once

#include "AE_SDK.h"

struct Vector4;
struct Matrix4;
struct Matrix3x3f;

struct PF_FloatVector {
    double x, y, z;

    double operator*(PF_FloatVector const& b) const { return x * b.x + y * b.y + z * b.z; }
    double norm() const;
    double norm2() const { return x * x + y * y + z * z; }
    PF_FloatVector& operator*=(double s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // no test for a zero length
    PF_FloatVector& normalize() { return *this *= 1.0 / norm(); }
    PF_FloatVector operator+(PF_FloatVector const& b) const { return {x + b.x, y + b.y, z + b.z}; }
    PF_FloatVector operator-(PF_FloatVector const& b) const { return {x - b.x, y - b.y, z - b.z}; }
    PF_FloatVector& operator+=(PF_FloatVector const& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    PF_FloatVector& operator-=(PF_FloatVector const& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    PF_FloatVector operator-() const { return {-x, -y, -z}; }
    operator Vector4() const;  // (x, y, z, 1)
};

struct Vector4 {
    double x, y, z, w;

    double operator*(Vector4 const& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
    double norm() const;
    double norm2() const { return x * x + y * y + z * z + w * w; }
    Vector4& operator*=(double s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    // divides all four components by the four-component length
    Vector4& normalize() { return *this *= 1.0 / norm(); }
    Vector4 operator+(Vector4 const& b) const { return {x + b.x, y + b.y, z + b.z, w + b.w}; }
    Vector4 operator-(Vector4 const& b) const { return {x - b.x, y - b.y, z - b.z, w - b.w}; }
    Vector4& operator+=(Vector4 const& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        w += b.w;
        return *this;
    }
    Vector4& operator-=(Vector4 const& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        w -= b.w;
        return *this;
    }
    Vector4 operator-() const { return {-x, -y, -z, -w}; }
    Vector4 operator*(Matrix4 const& M) const;  // row vector times matrix
    operator PF_FloatVector() const { return {x, y, z}; }  // w dropped, no divide
};

inline PF_FloatVector::operator Vector4() const { return {x, y, z, 1.0}; }

struct Matrix3x3f {
    double m[3][3];

    Matrix3x3f& operator=(PF_FloatMatrix const& M);
    PF_FloatVector operator*(PF_FloatVector const& v) const;  // column vector
    Matrix3x3f operator*(Matrix3x3f const& B) const;
    Matrix3x3f transpose() const;
    Matrix3x3f inverse() const;  // a singular matrix gives back itself
    double determinant() const;
    operator Matrix4() const;
};

struct Matrix4 {
    double m[4][4];

    Matrix4& operator=(A_Matrix4 const& M);
    Vector4 operator*(Vector4 const& v) const;          // column vector
    Matrix4 operator+(PF_FloatVector const& t) const;   // translation moved by t
    operator Matrix3x3f() const;                        // upper-left 3x3
    operator PF_FloatVector() const;                    // translation, row 3
    operator A_Matrix4() const;
    double determinant() const;
    Matrix4 inverse() const;  // a singular matrix gives all zeros
};

PF_FloatVector operator*(double s, PF_FloatVector const& v);
PF_FloatVector operator*(PF_FloatMatrix const& M, PF_FloatVector const& v);  // column
PF_FloatVector operator*(PF_FloatVector const& v, PF_FloatMatrix const& M);  // row
PF_FloatMatrix operator*(PF_FloatMatrix const& A, PF_FloatMatrix const& B);

PF_FloatVector Cross(PF_FloatVector const* a, PF_FloatVector const* b);
// a point at distance r, polar angle from +z with cosine c, azimuth phi from +x
PF_FloatVector RCPToVector(double r, double c, double phi);
PF_FloatMatrix TransposeMat(PF_FloatMatrix const* M);
// axis 0 x, 1 y, 2 z; any other axis gives the identity
PF_FloatMatrix MakeRotMat(int axis, double angle);
PF_FloatMatrix MakeRotMatCosine(int axis, double c);
// turns the direction of a onto that of b; identity when a x b is exactly 0
// (this includes opposite directions)
PF_FloatMatrix MakeRotMat(PF_FloatVector* a, PF_FloatVector* b);
// inverse of a matrix with mutually orthogonal rows; a zero row gives M back
PF_FloatMatrix InvertRotationScalingMatrix(PF_FloatMatrix const* M);

A_Matrix4 operator*(A_Matrix4 const& A, A_Matrix4 const& B);
double determinant(A_Matrix4 const* M);
// the unsigned minor: rows other than row, columns other than col
double cofactor(A_Matrix4 const* M, int row, int col);
double cofactor(Matrix4 const* M, int row, int col);
A_Matrix4 inverse(A_Matrix4 const* M);  // a singular matrix gives all zeros
A_Matrix4 operator+(A_Matrix4 const& M, Vector4 const& v);         // w is added to m[3][3] too
A_Matrix4 operator+(A_Matrix4 const& M, PF_FloatVector const& t);  // translation only
Vector4 operator*(A_Matrix4 const& M, Vector4 const& v);           // column
Vector4 operator*(Vector4 const& v, A_Matrix4 const& M);           // row
