/*
 * Double-precision vector and matrix operations over the library's own types and the host's
 * PF_FloatMatrix and A_Matrix4. Determinants go through det3, which sums six products in a fixed
 * order; det4 expands along row 0 with minor4. inverse4 builds the adjugate from the same minors
 * and divides by the determinant. rotation fills one plane of a 3x3 matrix for both axis forms of
 * MakeRotMat and for MakeRotMatCosine. Matrix4 and A_Matrix4 share det4 and inverse4, so their
 * determinants and inverses agree.
 */
#include "FloatMath.h"

#include <cmath>

namespace {

// Terms in a fixed order so that results do not depend on the compiler.
inline double det3(double m00, double m01, double m02, double m10, double m11, double m12, double m20, double m21,
                   double m22) {
    // This is the rule of Sarrus: three forward diagonal products minus three backward ones. The
    // identity gives 1.
    return m00 * m11 * m22 + m01 * m12 * m20 + m02 * m10 * m21 - m02 * m11 * m20 - m01 * m10 * m22 -
           m00 * m12 * m21;
}

// Minor of a 4x4 array: the rows other than row, the columns other than col.
double minor4(double const (&a)[4][4], int row, int col) {
    double s[3][3];
    // sj restarts for each kept row, and si advances only after one. For row 0 and col 1, rows
    // 1..3 and columns 0, 2 and 3 are kept.
    for (int i = 0, si = 0; i < 4; ++i) {
        if (i == row) continue;
        for (int j = 0, sj = 0; j < 4; ++j) {
            if (j == col) continue;
            s[si][sj++] = a[i][j];
        }
        ++si;
    }
    return det3(s[0][0], s[0][1], s[0][2], s[1][0], s[1][1], s[1][2], s[2][0], s[2][1], s[2][2]);
}

double det4(double const (&a)[4][4]) {
    double d = 0.0;
    // Laplace expansion along row 0, with signs + - + - by column parity.
    for (int j = 0; j < 4; ++j) d += ((j & 1) ? -a[0][j] : a[0][j]) * minor4(a, 0, j);
    return d;
}

void inverse4(double const (&a)[4][4], double (&r)[4][4]) {
    double const d = det4(a);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[i][j] = 0.0;
    // Zeroing r first makes a singular matrix give all zeros. Only an exactly zero determinant
    // counts as singular.
    if (d == 0.0) return;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Taking the minor at (j, i) transposes the cofactors into the adjugate. For
            // diag(2,1,1,1), r[0][0] is minor (0,0) = 1 over d = 2, giving 0.5.
            double const c = minor4(a, j, i);
            r[i][j] = (((i + j) & 1) ? -c : c) / d;
        }
}

PF_FloatMatrix identity3() {
    PF_FloatMatrix r{};
    r.mat[0][0] = r.mat[1][1] = r.mat[2][2] = 1.0;
    return r;
}

PF_FloatMatrix rotation(int axis, double c, double s) {
    PF_FloatMatrix r = identity3();
    // anything but x, y or z would index outside the matrix
    if (axis < 0 || axis > 2) return r;
    // i and j are the two other axes in cyclic order. For z (2) they are x and y, giving
    // [[c,-s],[s,c]]; for y (1) they are z and x, so z' = c z - s x.
    int const i = (axis + 1) % 3;
    int const j = (axis + 2) % 3;
    r.mat[i][i] = c;
    r.mat[i][j] = -s;
    r.mat[j][i] = s;
    r.mat[j][j] = c;
    return r;
}

}  // namespace

double PF_FloatVector::norm() const { return std::sqrt(norm2()); }
double Vector4::norm() const { return std::sqrt(norm2()); }

// Row vector: component j sums v[k] * M[k][j] down column j.
Vector4 Vector4::operator*(Matrix4 const& M) const {
    double const v[4] = {x, y, z, w};
    double r[4];
    for (int j = 0; j < 4; ++j) r[j] = v[0] * M.m[0][j] + v[1] * M.m[1][j] + v[2] * M.m[2][j] + v[3] * M.m[3][j];
    return {r[0], r[1], r[2], r[3]};
}

// ---- Matrix3x3f -----------------------------------------------------------

Matrix3x3f& Matrix3x3f::operator=(PF_FloatMatrix const& M) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = M.mat[i][j];
    return *this;
}

PF_FloatVector Matrix3x3f::operator*(PF_FloatVector const& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

Matrix3x3f Matrix3x3f::operator*(Matrix3x3f const& B) const {
    Matrix3x3f r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * B.m[0][j] + m[i][1] * B.m[1][j] + m[i][2] * B.m[2][j];
    return r;
}

Matrix3x3f Matrix3x3f::transpose() const {
    Matrix3x3f r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
    return r;
}

double Matrix3x3f::determinant() const {
    return det3(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
}

Matrix3x3f Matrix3x3f::inverse() const {
    double const d = determinant();
    if (d == 0.0) return *this;
    Matrix3x3f r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // 2x2 minor of row j and column i, kept in order
            int const r0 = j == 0 ? 1 : 0, r1 = j == 2 ? 1 : 2;
            int const c0 = i == 0 ? 1 : 0, c1 = i == 2 ? 1 : 2;
            double const mn = m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
            // Writing the cofactor of (j, i) into r.m[i][j] transposes it, giving the adjugate
            // over the determinant.
            r.m[i][j] = (((i + j) & 1) ? -mn : mn) / d;
        }
    return r;
}

Matrix3x3f::operator Matrix4() const {
    // Value-initialising zeroes row 3 and column 3 first, so the result has no translation and
    // m[3][3] is 1.
    Matrix4 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][j];
    r.m[3][3] = 1.0;
    return r;
}

// ---- Matrix4 --------------------------------------------------------------

Matrix4& Matrix4::operator=(A_Matrix4 const& M) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = M.mat[i][j];
    return *this;
}

Vector4 Matrix4::operator*(Vector4 const& v) const {
    double r[4];
    for (int i = 0; i < 4; ++i) r[i] = m[i][0] * v.x + m[i][1] * v.y + m[i][2] * v.z + m[i][3] * v.w;
    return {r[0], r[1], r[2], r[3]};
}

Matrix4 Matrix4::operator+(PF_FloatVector const& t) const {
    Matrix4 r = *this;
    // The translation sits in row 3, matching the row-vector convention; column 3 and m[3][3] are
    // left as they were.
    r.m[3][0] += t.x;
    r.m[3][1] += t.y;
    r.m[3][2] += t.z;
    return r;
}

// Keeps only the upper-left 3x3 and drops row 3's translation.
Matrix4::operator Matrix3x3f() const {
    Matrix3x3f r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][j];
    return r;
}

Matrix4::operator PF_FloatVector() const { return {m[3][0], m[3][1], m[3][2]}; }

Matrix4::operator A_Matrix4() const {
    A_Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.mat[i][j] = m[i][j];
    return r;
}

double Matrix4::determinant() const { return det4(m); }

Matrix4 Matrix4::inverse() const {
    Matrix4 r;
    inverse4(m, r.m);
    return r;
}

// ---- free operations ------------------------------------------------------

PF_FloatVector operator*(double s, PF_FloatVector const& v) { return {s * v.x, s * v.y, s * v.z}; }

PF_FloatVector operator*(PF_FloatMatrix const& M, PF_FloatVector const& v) {
    return {M.mat[0][0] * v.x + M.mat[0][1] * v.y + M.mat[0][2] * v.z,
            M.mat[1][0] * v.x + M.mat[1][1] * v.y + M.mat[1][2] * v.z,
            M.mat[2][0] * v.x + M.mat[2][1] * v.y + M.mat[2][2] * v.z};
}

// v * M equals M transposed times v as a column, so for a rotation matrix it turns the opposite
// way.
PF_FloatVector operator*(PF_FloatVector const& v, PF_FloatMatrix const& M) {
    return {v.x * M.mat[0][0] + v.y * M.mat[1][0] + v.z * M.mat[2][0],
            v.x * M.mat[0][1] + v.y * M.mat[1][1] + v.z * M.mat[2][1],
            v.x * M.mat[0][2] + v.y * M.mat[1][2] + v.z * M.mat[2][2]};
}

// With column vectors, (A * B) * v applies B first and then A.
PF_FloatMatrix operator*(PF_FloatMatrix const& A, PF_FloatMatrix const& B) {
    PF_FloatMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.mat[i][j] = A.mat[i][0] * B.mat[0][j] + A.mat[i][1] * B.mat[1][j] + A.mat[i][2] * B.mat[2][j];
    return r;
}

PF_FloatVector Cross(PF_FloatVector const* a, PF_FloatVector const* b) {
    return {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

PF_FloatVector RCPToVector(double r, double c, double phi) {
    // c is the cosine of the polar angle, and this sine is taken as non-negative, which covers
    // polar angles 0 to pi. For r = 2, c = 0 and phi = 0, the result is (2, 0, 0).
    double const s = std::sqrt(1.0 - c * c);
    return {r * s * std::cos(phi), r * s * std::sin(phi), r * c};
}

PF_FloatMatrix TransposeMat(PF_FloatMatrix const* M) {
    PF_FloatMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.mat[i][j] = M->mat[j][i];
    return r;
}

PF_FloatMatrix MakeRotMat(int axis, double angle) { return rotation(axis, std::cos(angle), std::sin(angle)); }

// The sine is taken as non-negative, so only turns of 0 to pi come out. c = 0 gives a
// counter-clockwise quarter turn.
PF_FloatMatrix MakeRotMatCosine(int axis, double c) { return rotation(axis, c, std::sqrt(1.0 - c * c)); }

PF_FloatMatrix MakeRotMat(PF_FloatVector* a, PF_FloatVector* b) {
    PF_FloatVector const n = Cross(a, b);
    if (n.x == 0.0 && n.y == 0.0 && n.z == 0.0) return identity3();
    double const L = n.norm();
    // Rodrigues' form: c I + (1 - c) u u^T + s K, with u the unit axis a x b, c the angle's cosine
    // and s = |a x b| / (|a||b|) its sine. For a = (1,0,0) and b = (0,1,0), c is 0 and s is 1, and
    // the result maps x onto y.
    double const u[3] = {n.x / L, n.y / L, n.z / L};
    double const ab = a->norm() * b->norm();
    double const c = (*a * *b) / ab;
    double const s = L / ab;
    double const K[3][3] = {{0.0, -u[2], u[1]}, {u[2], 0.0, -u[0]}, {-u[1], u[0], 0.0}};
    PF_FloatMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.mat[i][j] = (i == j ? 1.0 : 0.0) * c + u[i] * u[j] * (1.0 - c) + s * K[i][j];
    return r;
}

PF_FloatMatrix InvertRotationScalingMatrix(PF_FloatMatrix const* M) {
    double s[3];
    // s[j] is the squared length of row j. For mutually orthogonal rows, M M^T = diag(s), so the
    // inverse is M^T diag(1/s). For diag(2,1,1), s is (4,1,1) and r[0][0] = 2 / 4 = 0.5.
    for (int j = 0; j < 3; ++j) s[j] = M->mat[j][0] * M->mat[j][0] + M->mat[j][1] * M->mat[j][1] + M->mat[j][2] * M->mat[j][2];
    if (s[0] * s[1] * s[2] == 0.0) return *M;
    PF_FloatMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.mat[i][j] = M->mat[j][i] / s[j];
    return r;
}

// With row vectors, v * (A * B) applies A first and then B.
A_Matrix4 operator*(A_Matrix4 const& A, A_Matrix4 const& B) {
    A_Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.mat[i][j] = A.mat[i][0] * B.mat[0][j] + A.mat[i][1] * B.mat[1][j] + A.mat[i][2] * B.mat[2][j] +
                          A.mat[i][3] * B.mat[3][j];
    return r;
}

double determinant(A_Matrix4 const* M) { return det4(M->mat); }
double cofactor(A_Matrix4 const* M, int row, int col) { return minor4(M->mat, row, col); }
double cofactor(Matrix4 const* M, int row, int col) { return minor4(M->m, row, col); }

A_Matrix4 inverse(A_Matrix4 const* M) {
    A_Matrix4 r;
    inverse4(M->mat, r.mat);
    return r;
}

A_Matrix4 operator+(A_Matrix4 const& M, Vector4 const& v) {
    A_Matrix4 r = M;
    r.mat[3][0] += v.x;
    r.mat[3][1] += v.y;
    r.mat[3][2] += v.z;
    r.mat[3][3] += v.w;
    return r;
}

A_Matrix4 operator+(A_Matrix4 const& M, PF_FloatVector const& t) {
    A_Matrix4 r = M;
    r.mat[3][0] += t.x;
    r.mat[3][1] += t.y;
    r.mat[3][2] += t.z;
    return r;
}

Vector4 operator*(A_Matrix4 const& M, Vector4 const& v) {
    double r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = M.mat[i][0] * v.x + M.mat[i][1] * v.y + M.mat[i][2] * v.z + M.mat[i][3] * v.w;
    return {r[0], r[1], r[2], r[3]};
}

Vector4 operator*(Vector4 const& v, A_Matrix4 const& M) {
    double r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = v.x * M.mat[0][j] + v.y * M.mat[1][j] + v.z * M.mat[2][j] + v.w * M.mat[3][j];
    return {r[0], r[1], r[2], r[3]};
}
