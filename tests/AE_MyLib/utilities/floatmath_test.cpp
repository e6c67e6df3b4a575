// Double-precision vectors and matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "FloatMath.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Fills rows first: entry k goes to row k/3, column k%3. Entries left unlisted stay zero.
PF_FloatMatrix mat3(std::initializer_list<double> v) {
    PF_FloatMatrix m{};
    int k = 0;
    for (double d : v) m.mat[k / 3][k % 3] = d, ++k;
    return m;
}

// The same row-first filling as mat3, over four columns.
A_Matrix4 mat4(std::initializer_list<double> v) {
    A_Matrix4 m{};
    int k = 0;
    for (double d : v) m.mat[k / 4][k % 4] = d, ++k;
    return m;
}

A_Matrix4 identity4() { return mat4({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }

// The tolerance 0 used by some callers demands exact equality.
void expectNear3(PF_FloatMatrix const& a, PF_FloatMatrix const& b, double eps = 1e-12) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.mat[i][j], b.mat[i][j], eps) << "at " << i << "," << j;
}

// The product of two vectors is the dot product: 1*3 + 2*(-1) + 2*0.5 = 2. The norm of {1,2,2} is
// 3, so normalizing gives y = 2/3. Widening to Vector4 sets w to 1.
TEST(FloatVector, DotNormsAndArithmetic) {
    PF_FloatVector a{1, 2, 2}, b{3, -1, 0.5};
    EXPECT_DOUBLE_EQ(a * b, 3 - 2 + 1);
    EXPECT_DOUBLE_EQ(a.norm(), 3.0);
    EXPECT_DOUBLE_EQ(a.norm2(), 9.0);
    PF_FloatVector d = a - b;
    EXPECT_EQ(d.x, -2);
    EXPECT_EQ(d.y, 3);
    EXPECT_EQ(d.z, 1.5);
    PF_FloatVector n = -a;
    EXPECT_EQ(n.y, -2);
    PF_FloatVector s = 2.0 * a;
    EXPECT_EQ(s.z, 4);
    a.normalize();
    EXPECT_DOUBLE_EQ(a.y, 2.0 / 3.0);
    Vector4 h = PF_FloatVector{1, 2, 3};
    EXPECT_EQ(h.x, 1);
    EXPECT_EQ(h.z, 3);
    EXPECT_EQ(h.w, 1);
}

// Normalizing a Vector4 divides all four components by sqrt(1+4+9+16) = sqrt(30), w included.
TEST(FloatVector, Vector4NormalizeIncludesW) {
    Vector4 v{1, 2, 3, 4};
    v.normalize();
    double const f = 1.0 / std::sqrt(30.0);
    EXPECT_DOUBLE_EQ(v.x, 1 * f);
    EXPECT_DOUBLE_EQ(v.w, 4 * f);
    PF_FloatVector p = Vector4{5, 6, 7, 2};  // w dropped, no divide
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.z, 7);
}

// The host matrix keeps its translation in row 3. As a row vector, p picks it up: x = 1+10 = 11, y
// = 2+1+20 = 23. As a column, p sums each row: row 0 gives 1+2 = 3, and row 3 gives 10+20+30+1 =
// 61. Adding a vector adds to row 3, so m[3][2] becomes 30+3 = 33.
TEST(FloatMatrix, RowAndColumnProductsDiffer) {
    A_Matrix4 host = mat4({1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1});
    Matrix4 M;
    M = host;
    Vector4 p{1, 1, 1, 1};
    Vector4 row = p * M;  // points as rows: picks up the translation
    EXPECT_EQ(row.x, 11);
    EXPECT_EQ(row.y, 23);
    EXPECT_EQ(row.z, 31);
    EXPECT_EQ(row.w, 1);
    Vector4 col = M * p;
    EXPECT_EQ(col.x, 3);
    EXPECT_EQ(col.y, 1);
    EXPECT_EQ(col.w, 61);
    Vector4 hrow = p * host, hcol = host * p;
    EXPECT_EQ(hrow.y, row.y);
    EXPECT_EQ(hcol.w, col.w);
    PF_FloatVector pos = M;  // a layer-to-world matrix's translation is the position
    EXPECT_EQ(pos.x, 10);
    EXPECT_EQ(pos.y, 20);
    EXPECT_EQ(pos.z, 30);
    Matrix4 moved = M + PF_FloatVector{1, 2, 3};
    EXPECT_EQ(moved.m[3][2], 33);
    A_Matrix4 back = moved;
    EXPECT_EQ(back.mat[0][1], 2);
}

// Expanding along row 0 gives det = 2*(1*1-0*1) + 1*(1*1-1*0) = 3. The inverse is the adjugate in
// want divided by 3. Widening to Matrix4 puts 1 at [3][3] and zeros in the added row and column.
TEST(FloatMatrix, InverseOfAThreeByThree) {
    // hand-computed: det = 1, adjugate below
    Matrix3x3f A;
    A = mat3({2, 0, 1, 1, 1, 0, 0, 1, 1});
    EXPECT_DOUBLE_EQ(A.determinant(), 3.0);
    Matrix3x3f inv = A.inverse();
    double const want[3][3] = {{1, 1, -1}, {-1, 2, 1}, {1, -2, 2}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(inv.m[i][j], want[i][j] / 3.0, 1e-15) << i << j;
    Matrix3x3f I = A * inv;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(I.m[i][j], i == j ? 1 : 0, 1e-15);
    Matrix4 four = A;
    EXPECT_EQ(four.m[3][3], 1);
    EXPECT_EQ(four.m[0][3], 0);
    Matrix3x3f t = A.transpose();
    EXPECT_EQ(t.m[0][2], 0);
    EXPECT_EQ(t.m[2][0], 1);
}

// S repeats its first row, and row 1 of s4 is twice row 0, so both determinants are zero.
TEST(FloatMatrix, SingularInversesAsDocumented) {
    // the 3x3 gives itself back, the 4x4 forms give zeros
    Matrix3x3f S;
    S = mat3({1, 2, 3, 1, 2, 3, 0, 1, 5});
    Matrix3x3f r = S.inverse();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(r.m[i][j], S.m[i][j]);
    A_Matrix4 s4 = mat4({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0});
    EXPECT_EQ(determinant(&s4), 0.0);
    A_Matrix4 z = inverse(&s4);
    Matrix4 m4;
    m4 = s4;
    Matrix4 z2 = m4.inverse();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(z.mat[i][j], 0.0);
            EXPECT_EQ(z2.m[i][j], 0.0);
        }
}

// A diagonal determinant is the product 2*3*4*5 = 120. Cofactor (3,3) is the minor over the first
// three diagonal entries, 2*3*4 = 24, with a plus sign since 3+3 is even.
TEST(FloatMatrix, FourByFourInverseDeterminantAndCofactor) {
    A_Matrix4 D = mat4({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5});
    EXPECT_EQ(determinant(&D), 120.0);
    A_Matrix4 I = identity4();
    EXPECT_EQ(determinant(&I), 1.0);
    EXPECT_EQ(cofactor(&I, 0, 0), 1.0);
    EXPECT_EQ(cofactor(&I, 0, 1), 0.0);
    Matrix4 D4;
    D4 = D;
    EXPECT_EQ(cofactor(&D4, 3, 3), 24.0);
    // a rotation, scale and translation: inverse(M) M = I
    A_Matrix4 M = mat4({0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 1, 0, 5, -7, 9, 1});
    A_Matrix4 P = inverse(&M) * M;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(P.mat[i][j], i == j ? 1 : 0, 1e-14);
    A_Matrix4 N = mat4({4, 7, 2, 3, 0, 5, 1, 9, 8, 1, 6, 2, 3, 3, 0, 7});
    Matrix4 N4;
    N4 = N;
    EXPECT_DOUBLE_EQ(N4.determinant(), determinant(&N));
    Matrix4 Ni = N4.inverse();
    A_Matrix4 Q = N * static_cast<A_Matrix4>(Ni);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(Q.mat[i][j], i == j ? 1 : 0, 1e-13);
}

// A diagonal input inverts to its reciprocals. For r, the product r times the result is checked as
// well. A z with a zero row comes back unchanged, which is exact at tolerance 0.
TEST(FloatMatrix, InvertRotationScaling) {
    PF_FloatMatrix d = mat3({2, 0, 0, 0, 4, 0, 0, 0, 5});
    expectNear3(InvertRotationScalingMatrix(&d), mat3({0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.2}));
    PF_FloatMatrix r = mat3({0, 2, 0, -3, 0, 0, 0, 0, 1});
    expectNear3(InvertRotationScalingMatrix(&r), mat3({0, -1.0 / 3, 0, 0.5, 0, 0, 0, 0, 1}));
    expectNear3(r * InvertRotationScalingMatrix(&r), mat3({1, 0, 0, 0, 1, 0, 0, 0, 1}));
    PF_FloatMatrix z = mat3({1, 2, 3, 0, 0, 0, 4, 5, 6});
    expectNear3(InvertRotationScalingMatrix(&z), z, 0);
    expectNear3(TransposeMat(&r), mat3({0, -3, 0, 2, 0, 0, 0, 0, 1}), 0);
}

// Axis 2 turns about z: multiplied as a column, x maps to y. The sine sits at [2][1] for axis 0,
// and a row vector sees the transpose, so it turns the other way.
TEST(FloatMatrix, RotationsAboutAxes) {
    PF_FloatVector x{1, 0, 0};
    PF_FloatVector y = MakeRotMat(2, kPi / 2) * x;
    EXPECT_NEAR(y.x, 0, 1e-15);
    EXPECT_NEAR(y.y, 1, 1e-15);
    EXPECT_NEAR(y.z, 0, 1e-15);
    // the same matrix on a row vector turns the other way
    PF_FloatVector yr = x * MakeRotMat(2, kPi / 2);
    EXPECT_NEAR(yr.y, -1, 1e-15);
    PF_FloatMatrix rx = MakeRotMat(0, 0.7);
    EXPECT_EQ(rx.mat[0][0], 1);
    EXPECT_EQ(rx.mat[0][1], 0);
    EXPECT_EQ(rx.mat[2][0], 0);
    EXPECT_DOUBLE_EQ(rx.mat[2][1], std::sin(0.7));
    // A cosine of -1 about axis 1 negates x and z. For angle 0.4, giving its cosine yields the
    // same matrix as giving the angle.
    expectNear3(MakeRotMatCosine(1, -1), mat3({-1, 0, 0, 0, 1, 0, 0, 0, -1}), 0);
    expectNear3(MakeRotMatCosine(0, std::cos(0.4)), MakeRotMat(0, 0.4), 1e-15);
}

// Each axis outside 0..2 tested, on either side, yields the identity from both constructors.
TEST(FloatMatrix, RotationAxisOutsideRangeGivesIdentity) {
    PF_FloatMatrix const I = mat3({1, 0, 0, 0, 1, 0, 0, 0, 1});
    for (int axis : {-4, -1, 3, 1000}) {
        expectNear3(MakeRotMat(axis, 1.0), I, 0);
        expectNear3(MakeRotMatCosine(axis, 0.5), I, 0);
    }
}

// Only the directions matter: b has length 2, yet the result matches a quarter turn about z. For a
// general pair, R c has zero cross product with d, a positive dot with it, and keeps c's length.
TEST(FloatMatrix, RotationOntoAVector) {
    PF_FloatVector a{1, 0, 0}, b{0, 2, 0};
    expectNear3(MakeRotMat(&a, &b), MakeRotMat(2, kPi / 2), 1e-15);
    // a general pair: R a is parallel to b
    PF_FloatVector c{1, 2, 3}, d{-2, 0.5, 1};
    PF_FloatVector ra = MakeRotMat(&c, &d) * c;
    PF_FloatVector cr = Cross(&ra, &d);
    EXPECT_NEAR(cr.norm(), 0, 1e-12);
    EXPECT_GT(ra * d, 0);
    EXPECT_NEAR(ra.norm(), c.norm(), 1e-12);
    // opposite directions give the identity, as documented (not a half turn)
    PF_FloatVector e{-3, 0, 0};
    expectNear3(MakeRotMat(&a, &e), mat3({1, 0, 0, 0, 1, 0, 0, 0, 1}), 0);
}

// With the second argument 0, the radius lies along x. With it at 1, the result is exactly {0,0,2}
// for every third argument tried.
TEST(FloatMatrix, PolarToVector) {
    PF_FloatVector v = RCPToVector(2, 0, 0);
    EXPECT_EQ(v.x, 2);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.z, 0);
    for (double phi : {0.0, 1.0, 4.0}) {
        PF_FloatVector p = RCPToVector(2, 1, phi);
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, 0);
        EXPECT_EQ(p.z, 2);
    }
}

// Adding a Vector4 adds to every entry of row 3, so w turns [3][3] into 1+4 = 5. A PF_FloatVector
// leaves [3][3] at 1.
TEST(FloatMatrix, HostMatrixPlusVector) {
    A_Matrix4 I = identity4();
    A_Matrix4 a = I + Vector4{1, 2, 3, 4};
    EXPECT_EQ(a.mat[3][0], 1);
    EXPECT_EQ(a.mat[3][2], 3);
    EXPECT_EQ(a.mat[3][3], 5);
    A_Matrix4 b = I + PF_FloatVector{1, 2, 3};
    EXPECT_EQ(b.mat[3][1], 2);
    EXPECT_EQ(b.mat[3][3], 1);
}

// Row 0 of A, (1,2,0), times B's columns gives 2 and 1. Both matrix types multiply a vector as a
// column, so (1,1,1) yields the row-0 sum 1+2 = 3.
TEST(FloatMatrix, HostThreeByThreeProducts) {
    PF_FloatMatrix A = mat3({1, 2, 0, 0, 1, 0, 0, 0, 1}), B = mat3({0, 1, 0, 1, 0, 0, 0, 0, 2});
    PF_FloatMatrix C = A * B;
    expectNear3(C, mat3({2, 1, 0, 1, 0, 0, 0, 0, 2}), 0);
    Matrix3x3f a3;
    a3 = A;
    PF_FloatVector v = a3 * PF_FloatVector{1, 1, 1};
    EXPECT_EQ(v.x, 3);
    PF_FloatVector w = A * PF_FloatVector{1, 1, 1};
    EXPECT_EQ(w.x, 3);
}

}  // namespace
