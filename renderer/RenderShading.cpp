#include "RenderShading.h"

namespace {

// [0, 1]; NaN gives 0 (std::clamp would pass it through).
inline double clamp01(double x) noexcept {
    if (!(x > 0)) return 0.0;
    return x < 1.0 ? x : 1.0;
}

}  // namespace

void depthComposite(const RenderInfo::DepthCompositeInfo& dc, double depth, PF_PixelFloat& pixel) noexcept {
    if (dc.mode == kDepthFadeOut) {
        // 0/0 (start = end, at that depth) counts as 0, as for fog
        const double f = 1.0 - clamp01((depth - dc.start) / dc.range);
        pixel.alpha = pixel.alpha * static_cast<float>(f);
    } else if (dc.mode == kDepthFog) {  // over the pixel, premultiplied, alpha kept
        const float f = static_cast<float>(clamp01((depth - dc.start) / dc.range));
        const float a = pixel.alpha;
        const float keep = a * (1.0f - f);
        const float A = f + keep;
        float r = pixel.red * keep + f * dc.fogColour[1];
        float g = pixel.green * keep + f * dc.fogColour[2];
        float b = pixel.blue * keep + f * dc.fogColour[3];
        if (A > 0) {
            r /= A;
            g /= A;
            b /= A;
        }
        pixel.red = r;
        pixel.green = g;
        pixel.blue = b;
    }
}
