#include "RenderShading.h"

void depthComposite(const RenderInfo::DepthCompositeInfo& dc, double depth, PF_PixelFloat& pixel) noexcept {
    if (dc.mode == kDepthFadeOut) {
        // 0/0 (start = end, at that depth) counts as 0, as for fog
        const double f = 1.0 - clamp01((depth - dc.start) / dc.range);
        pixel.alpha = pixel.alpha * static_cast<float>(f);
    } else if (dc.mode == kDepthFog) {  // the fog colour laid over by weight f, alpha kept
        const float f = static_cast<float>(clamp01((depth - dc.start) / dc.range));
        const float a = pixel.alpha;
        const PF_PixelFloat fog{0.0f, dc.fogColour[1], dc.fogColour[2], dc.fogColour[3]};
        pixel = alphaWeighted(pixel, a * (1.0f - f), fog, f);
        pixel.alpha = a;
    }
}

void prepareShading(RenderInfo& info) noexcept {
    info.singleTile = info.fastPaths && info.extension.headCount <= 0 && info.extension.tailCount <= 0;
    info.lightBatchCount = -1;
    if (!info.bound.batchLights || info.lights.size() > kLightBatch) return;
    int m = 0;
    for (size_t i = 0; i < info.lights.size(); ++i) {
        const vLight* l = info.lights[i];
        if (l && lightRecordOf(*l, info.selfShadow, info.lightBatch[m])) ++m;  // else it adds nothing
    }
    info.lightBatchCount = m;
}
