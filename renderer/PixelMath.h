// The small arithmetic of straight-colour pixels that the shading, the
// texture reads and the composites share: a fraction held to [0, 1], the
// transparent pixel, and the alpha-weighted sum of two colours.
#pragma once

#include "AE_SDK.h"

// [0, 1]; NaN gives 0 (written out: std::clamp passes NaN through).
inline double clamp01(double x) noexcept {
    if (!(x > 0)) return 0.0;
    return x < 1.0 ? x : 1.0;
}

inline PF_PixelFloat transparentPixel() noexcept { return PF_PixelFloat{0.f, 0.f, 0.f, 0.f}; }

// The colours of a and b weighted by wa and wb, divided by the alpha wa + wb
// when it is positive (left undivided otherwise).
inline PF_PixelFloat alphaWeighted(const PF_PixelFloat& a, float wa, const PF_PixelFloat& b, float wb) noexcept {
    PF_PixelFloat r;
    r.alpha = wa + wb;
    r.red = a.red * wa + b.red * wb;
    r.green = a.green * wa + b.green * wb;
    r.blue = a.blue * wa + b.blue * wb;
    if (r.alpha > 0.0f) {
        r.red /= r.alpha;
        r.green /= r.alpha;
        r.blue /= r.alpha;
    }
    return r;
}

// s added to out by alpha weight; the alphas add without a clamp.
inline void addAlphaWeighted(PF_PixelFloat& out, const PF_PixelFloat& s) noexcept {
    out = alphaWeighted(out, out.alpha, s, s.alpha);
}

// Straight-colour "front over back".
inline PF_PixelFloat frontOverBack(const PF_PixelFloat& f, const PF_PixelFloat& b) noexcept {
    return alphaWeighted(f, f.alpha, b, (1.0f - f.alpha) * b.alpha);
}
