// The library's float pixel and the alpha-weighted mixes the samplers use.
#pragma once

#include "AE_SDK.h"

namespace AEO {
namespace Pixel {

// Same layout as PF_PixelFloat; values are not clamped.
struct f32 {
    float alpha;
    float red;
    float green;
    float blue;
};
static_assert(sizeof(f32) == sizeof(PF_PixelFloat), "f32 must overlay PF_PixelFloat");

namespace Blend {

// Mix of a and b with weight w on b. Colours are weighted by alpha so that a
// transparent pixel adds no colour; w of exactly 0 or 1 returns a or b as is.
inline f32 AlphaWeightMix(const f32& a, const f32& b, float w) {
    if (w == 0.0f) return a;
    if (w == 1.0f) return b;
    const float wa = a.alpha * (1.0f - w);
    const float wb = b.alpha * w;
    const float alpha = wa + wb;
    f32 r;
    r.alpha = alpha;
    if (alpha > 0.0f) {
        r.red = (b.red * wb + a.red * wa) / alpha;
        r.green = (b.green * wb + a.green * wa) / alpha;
        r.blue = (b.blue * wb + a.blue * wa) / alpha;
    } else {
        r.red = a.red * (1.0f - w) + b.red * w;
        r.green = a.green * (1.0f - w) + b.green * w;
        r.blue = a.blue * (1.0f - w) + b.blue * w;
    }
    return r;
}

// Sum of two partial coverages: alphas add up, colours are alpha-weighted.
inline f32 AlphaWeightMix(const f32& a, const f32& b) {
    const float alpha = a.alpha + b.alpha;
    f32 r;
    r.alpha = alpha;
    if (alpha > 0.0f) {
        r.red = (b.red * b.alpha + a.red * a.alpha) / alpha;
        r.green = (b.green * b.alpha + a.green * a.alpha) / alpha;
        r.blue = (b.blue * b.alpha + a.blue * a.alpha) / alpha;
    } else {
        r.red = (a.red + b.red) * 0.5f;
        r.green = (a.green + b.green) * 0.5f;
        r.blue = (a.blue + b.blue) * 0.5f;
    }
    return r;
}

}  // namespace Blend
}  // namespace Pixel
}  // namespace AEO
