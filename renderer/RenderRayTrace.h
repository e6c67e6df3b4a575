// Per-pixel ray test against the quadric, and the pixel store the pixel
// callbacks share (the one-pass callback itself: Renderer.h).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "PixelMath.h"
#include "RenderCamera.h"
#include "RenderInfo.h"

// What the ray test keeps of a pixel: how many of its samples meet the
// quadric, and the kept ray with its quadratic, t = (B ∓ √D) / A.
struct KeptRay {
    int hits = 0;
    double A = 0, B = 0, D = 0;
    Ray ray;
};

// Coverage of pixel (x, y) in [0, 1]; leaves the kept ray and its A, B, D.
// The caller zeroes hits, A, B and D first.
double msaaRayTest(int x, int y, const RenderInfoTemplate<Cylinder>& info, int& hits, double& A, double& B,
                   double& D, Ray& ray);

// msaaRayTest of pixel (x, y) for the pixel callbacks, into a fresh kept; drawn:
// the pixel lies within the surface's bound (its sure hits are then looked up
// first, and outside it the corners' sure miss).
double pixelCoverage(int x, int y, const RenderInfo& info, bool drawn, KeptRay& kept);

// The two roots of a kept ray, or false when they are not usable numbers
// (A = 0 along the axis or an asymptote): such a pixel is not shaded.
inline bool hitRoots(double A, double B, double D, double& t1, double& t2) {
    if (A == 0 || !(D >= 0)) return false;
    const double sq = std::sqrt(D);
    t1 = (B - sq) / A;
    t2 = (B + sq) / A;
    return std::isfinite(t1) && std::isfinite(t2);
}

// Channel writes: times full scale, above it full scale, else max(v, 0)
// truncated; NaN gives 0.
template <int Full, class C>
inline C scaleChannel(float v) {
    const float s = v * static_cast<float>(Full);
    if (s > static_cast<float>(Full)) return static_cast<C>(Full);
    if (!(s > 0.0f)) return 0;
    return static_cast<C>(s);
}

// scaleChannel of the four channels (alpha, red, green, blue) at once:
// max(s, 0) gives 0 for NaN and for -0, min(., full) then clamps.
inline __m128i scaleChannels(const PF_PixelFloat& c, float full) {
    __m128 s = _mm_mul_ps(_mm_loadu_ps(&c.alpha), _mm_set1_ps(full));
    s = _mm_min_ps(_mm_max_ps(s, _mm_setzero_ps()), _mm_set1_ps(full));
    return _mm_cvttps_epi32(s);
}

inline void writePixel(const PF_PixelFloat& c, PF_Pixel* p) {
    const __m128i w = _mm_packs_epi32(scaleChannels(c, 255.0f), _mm_setzero_si128());
    const std::uint32_t bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
    std::memcpy(p, &bytes, sizeof bytes);
}
inline void writePixel(const PF_PixelFloat& c, PF_Pixel16* p) {
    // 0..32768 packed as 16-bit signed from -32768..0, then moved back up
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i w = _mm_packs_epi32(_mm_sub_epi32(scaleChannels(c, 32768.0f), bias), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_xor_si128(w, _mm_set1_epi16(static_cast<short>(0x8000))));
}
inline void writePixel(const PF_PixelFloat& c, PF_PixelFloat* p) { *p = c; }

// writePixel of a transparent black pixel: zero bytes in every depth.
template <class T>
inline void writeZero(T* p) {
    *p = T{};
}

// Address of pixel (x, y) of a world of pixel type T.
template <class T>
inline T* worldPixel(const PF_LayerDef& w, int x, int y) {
    return reinterpret_cast<T*>(static_cast<char*>(w.data) + static_cast<ptrdiff_t>(y) * w.rowbytes +
                                static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(sizeof(T)));
}
