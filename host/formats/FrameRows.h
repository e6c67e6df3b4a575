// A rendered frame's pixels converted for its readers: read back as floats,
// and row by row as PNG samples or as premultiplied floats for OpenEXR.
// Channels of 16-bit worlds run 0..32768, as the host's 16-bit pixels do.
#pragma once

#include <functional>
#include <vector>

#include "AE_SDK.h"
#include "formats/Png.h"

namespace vhost {

// The output world as it was written: 8-bit channels / 255, 16-bit / 32768,
// float as they are (unclamped).
struct RenderedFrame {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    std::vector<PF_PixelFloat> pixels;  // row after row
    const PF_PixelFloat& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The whole world of a bitDepth (8, 16 or 32) render, read back.
RenderedFrame readFrame(const PF_EffectWorld& world, int bitDepth);

// Rows of the output world as PNG samples (see toPngImage), straight from
// the world's depth; the world must outlive the function.
PngRow pngRows(const PF_EffectWorld& world, int bitDepth);
// Rows of the output world as float channels, colour premultiplied by alpha.
std::function<void(int y, PF_PixelFloat* out)> premultipliedRows(const PF_EffectWorld& world, int bitDepth);

// The frame as PNG samples: 8-bit frames as 8 bits, deeper ones as 16 bits;
// 16-bit channels scaled from 0..32768, float clamped to 0..1.
Image toPngImage(const RenderedFrame& frame);

}  // namespace vhost
