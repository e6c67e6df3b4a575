// atan2 of floats for the texture's u and the reflection map: the C library's
// result, to the bit. Where the configure step found the library's
// single-precision atan2f to be the classic argument reduction and polynomial
// below (ArcTangentProbe.h, the same probes in the tests), it is inlined here,
// without the library's error-handling wrapper and its two calls; elsewhere,
// cross builds among them, the library's own function is called.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace arctan {

inline std::int32_t wordOf(float f) noexcept {
    std::int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// atan(x) for a float.
inline float atanOf(float x) noexcept {
    static constexpr float hi[] = {4.6364760399e-01f, 7.8539812565e-01f, 9.8279368877e-01f, 1.5707962513e+00f};
    static constexpr float lo[] = {5.0121582440e-09f, 3.7748947079e-08f, 3.4473217170e-08f, 7.5497894159e-08f};
    static constexpr float aT[] = {3.3333334327e-01f,  -2.0000000298e-01f, 1.4285714924e-01f,  -1.1111110449e-01f,
                                   9.0908870101e-02f,  -7.6918758452e-02f, 6.6610731184e-02f,  -5.8335702866e-02f,
                                   4.9768779427e-02f,  -3.6531571299e-02f, 1.6285819933e-02f};
    const std::int32_t hx = wordOf(x), ix = hx & 0x7fffffff;
    int id;
    if (ix >= 0x4c000000) {  // |x| >= 2^25: ±pi/2
        if (ix > 0x7f800000) return x + x;
        return hx > 0 ? hi[3] + lo[3] : -hi[3] - lo[3];
    }
    if (ix < 0x3ee00000) {  // |x| < 7/16
        if (ix < 0x31000000) return x;  // |x| < 2^-29
        id = -1;
    } else {
        x = std::fabs(x);
        if (ix < 0x3f980000) {      // |x| < 19/16
            if (ix < 0x3f300000) {  // 7/16 <= |x| < 11/16
                id = 0;
                x = (2.0f * x - 1.0f) / (2.0f + x);
            } else {
                id = 1;
                x = (x - 1.0f) / (x + 1.0f);
            }
        } else if (ix < 0x401c0000) {  // |x| < 39/16
            id = 2;
            x = (x - 1.5f) / (1.0f + 1.5f * x);
        } else {
            id = 3;
            x = -1.0f / x;
        }
    }
    const float z = x * x;
    const float w = z * z;
    const float s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
    const float s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
    if (id < 0) return x - x * (s1 + s2);
    const float r = hi[id] - ((x * (s1 + s2) - lo[id]) - x);
    return hx < 0 ? -r : r;
}

constexpr float kTiny = 1.0e-30f, kPiOver4 = 7.8539818525e-01f, kPiOver2 = 1.5707963705e+00f,
                kPi = 3.1415927410e+00f, kPiLo = -8.7422776573e-08f;

// The quotient's arc tangent z placed in the quadrant m = 2 sign(x) + sign(y).
inline float inQuadrant(float z, int m) noexcept {
    switch (m) {
    case 0: return z;
    case 1: return -z;
    case 2: return kPi - (z - kPiLo);
    default: return (z - kPiLo) - kPi;
    }
}

// atan2(y, x) of finite, non-zero x and y (words hx, ix = |hx|, iy = |hy|)
// in quadrant m, from the arc tangent of |y / x|.
inline float ofQuotient(float y, float x, std::int32_t hx, std::int32_t ix, std::int32_t iy, int m) noexcept {
    const std::int32_t k = (iy - ix) >> 23;
    float z;
    if (k > 26) z = kPiOver2 + 0.5f * kPiLo;  // |y/x| > 2^26
    else if (hx < 0 && k < -26) z = 0.0f;     // |y/x| < 2^-26, x < 0
    else z = atanOf(std::fabs(y / x));
    return inQuadrant(z, m);
}

// atan2(y, x) where x or y is 0, infinite or NaN, or x is 1.
__attribute__((noinline)) inline float atan2Special(float y, float x) noexcept {
    constexpr float tiny = kTiny, piOver4 = kPiOver4, piOver2 = kPiOver2, pi = kPi;
    const std::int32_t hx = wordOf(x), ix = hx & 0x7fffffff;
    const std::int32_t hy = wordOf(y), iy = hy & 0x7fffffff;
    if (ix > 0x7f800000 || iy > 0x7f800000) return x + y;  // NaN
    if (hx == 0x3f800000) return atanOf(y);                 // x = 1
    const int m = ((hy >> 31) & 1) | ((hx >> 30) & 2);      // 2 sign(x) + sign(y)
    if (iy == 0) return m == 0 || m == 1 ? y : m == 2 ? pi + tiny : -pi - tiny;
    if (ix == 0) return hy < 0 ? -piOver2 - tiny : piOver2 + tiny;
    if (ix == 0x7f800000) {
        if (iy == 0x7f800000) {
            switch (m) {
            case 0: return piOver4 + tiny;
            case 1: return -piOver4 - tiny;
            case 2: return 3.0f * piOver4 + tiny;
            default: return -3.0f * piOver4 - tiny;
            }
        }
        switch (m) {
        case 0: return 0.0f;
        case 1: return -0.0f;
        case 2: return pi + tiny;
        default: return -pi - tiny;
        }
    }
    if (iy == 0x7f800000) return hy < 0 ? -piOver2 - tiny : piOver2 + tiny;
    return ofQuotient(y, x, hx, ix, iy, m);
}

// atan2(y, x) for floats.
inline float atan2Of(float y, float x) noexcept {
    const std::int32_t hx = wordOf(x), ix = hx & 0x7fffffff;
    const std::int32_t hy = wordOf(y), iy = hy & 0x7fffffff;
    // finite and not 0 (the library's special cases, x = 1 among them, come first there)
    if (static_cast<std::uint32_t>(ix - 1) >= 0x7f7fffffu || static_cast<std::uint32_t>(iy - 1) >= 0x7f7fffffu ||
        hx == 0x3f800000)
        return atan2Special(y, x);
    return ofQuotient(y, x, hx, ix, iy, ((hy >> 31) & 1) | ((hx >> 30) & 2));
}

// arcTangent2 returns atan2Of: the configure step's finding.
#if defined(VANTOREL_INLINE_ATAN2) && VANTOREL_INLINE_ATAN2
constexpr bool kInlined = true;
#else
constexpr bool kInlined = false;
#endif

}  // namespace arctan

// The C library's atan2f(y, x), bit for bit.
inline float arcTangent2(float y, float x) noexcept {
    if constexpr (arctan::kInlined) return arctan::atan2Of(y, x);
    return std::atan2(y, x);
}
