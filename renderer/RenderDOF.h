// Depth of field in two passes: pass 1 shades the outer and the inner face
// separately into colour and depth worlds; pass 2 blurs each layer by its
// distance from the focus and composites near over far into the output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "RenderInfo.h"
#include "RenderRayTrace.h"

// Axis-aligned rectangle (left, top, right, bottom).
template <class C>
class Region {
public:
    struct Point {
        C x, y;
    };

    Region() = default;
    Region(C left, C top, C right, C bottom) : l_(left), t_(top), r_(right), b_(bottom) {}

    bool isEmpty() const { return !(r_ > l_ && b_ > t_); }
    C left() const { return l_; }
    C top() const { return t_; }
    C right() const { return r_; }
    C bottom() const { return b_; }
    C width() const { return r_ - l_; }
    C height() const { return b_ - t_; }
    Point center() const { return Point{(l_ + r_) / 2, (t_ + b_) / 2}; }
    Region unite(const Region& o) const {
        return Region(std::min(l_, o.l_), std::min(t_, o.t_), std::max(r_, o.r_), std::max(b_, o.b_));
    }
    // An empty result is left as computed.
    Region intersect(const Region& o) const {
        return Region(std::max(l_, o.l_), std::max(t_, o.t_), std::min(r_, o.r_), std::min(b_, o.b_));
    }

private:
    C l_ = 0, t_ = 0, r_ = 0, b_ = 0;
};

// The four temporary worlds' records (the description holds them as
// AEO::NewEffectWorld*).
const PF_LayerDef& dofWorld(const AEO::NewEffectWorld* w);

// Pass 1: colours of both faces (alpha times coverage) and their depths
// (ray distance; -1 for no layer). Always returns 0.
template <class T>
PF_Err RayTrace_PixelDepthCallback(void* refcon, A_long thread_index, A_long i, A_long iterations);

// Pass 2: near over far, each blurred by its distance from the focus. Returns
// the error of the last area sample taken (0 when none).
template <class T>
PF_Err DofCompositeCallback(void* refcon, A_long thread_index, A_long i, A_long iterations);

// writePixel's bytes (times full scale, above it full scale, else max(v, 0)
// truncated; NaN gives 0), the four channels at once: the depth pass writes
// two colours a pixel, the composite one.
template <class T>
inline void storePixel(const PF_PixelFloat& c, T* p) {
    writePixel(c, p);
}
#if defined(__SSE2__)
// max(s, 0) gives 0 for NaN and for -0; min(., full) then clamps
inline __m128i scaledChannels(const PF_PixelFloat& c, float full) {
    __m128 s = _mm_mul_ps(_mm_loadu_ps(&c.alpha), _mm_set1_ps(full));
    s = _mm_min_ps(_mm_max_ps(s, _mm_setzero_ps()), _mm_set1_ps(full));
    return _mm_cvttps_epi32(s);
}
template <>
inline void storePixel(const PF_PixelFloat& c, PF_Pixel* p) {
    __m128i v = scaledChannels(c, 255.0f);
    v = _mm_packs_epi32(v, v);
    v = _mm_packus_epi16(v, v);
    const int32_t bytes = _mm_cvtsi128_si32(v);
    std::memcpy(p, &bytes, sizeof bytes);
}
template <>
inline void storePixel(const PF_PixelFloat& c, PF_Pixel16* p) {
    // 0..32768 does not fit a signed 16-bit pack: shifted down by 32768 and back
    __m128i v = _mm_sub_epi32(scaledChannels(c, 32768.0f), _mm_set1_epi32(32768));
    v = _mm_xor_si128(_mm_packs_epi32(v, v), _mm_set1_epi16(static_cast<short>(0x8000)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
#endif

// Depth stored at (x, y) of a depth world.
float readDepth(const PF_LayerDef& w, int x, int y);
