// Stand-in for the host's basic type declarations.
//
// Everything under sdk/ is our own declaration of the host interface, written
// from what the plug-in uses. Names follow the host's published interface;
// values the plug-in relies on are the host's, everything else (struct
// layouts, field order, enum values not used by the plug-in) is our choice
// and unverified against a real host.
#pragma once

#include <cstdint>
#include <cstddef>

static_assert(sizeof(void*) == 8, "the host interface assumes 64-bit pointers");

typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef uint8_t A_u_char;
typedef uint8_t A_Boolean;
typedef double A_FpLong;
typedef float A_FpShort;
typedef int32_t A_Err;
typedef char16_t A_UTF16Char;
typedef uint64_t A_u_longlong;
typedef int32_t A_Handle_Dummy;

struct A_Time {
    A_long value;
    A_u_long scale;
};

struct A_Ratio {
    A_long num;
    A_u_long den;
};

struct A_FloatPoint {
    A_FpLong x, y;
};

struct A_FloatPoint3 {
    A_FpLong x, y, z;
};

struct A_FloatRect {
    A_FpLong left, top, right, bottom;
};

struct A_Rect {
    A_short left, top, right, bottom;
};

struct A_LRect {
    A_long left, top, right, bottom;
};

// Row-vector convention: translation in row 3.
struct A_Matrix4 {
    A_FpLong mat[4][4];
};

struct A_Matrix3 {
    A_FpLong mat[3][3];
};

enum { A_Err_NONE = 0 };
