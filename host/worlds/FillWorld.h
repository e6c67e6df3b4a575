// Layer images (formats/Raster.h) and raw rows into worlds of any depth,
// shared out over the host's iteration threads.
#pragma once

#include <cstddef>
#include <vector>

#include "AE_SDK.h"
#include "formats/Raster.h"

namespace vhost {

// How 8- and 16-bit channels are rounded from a float v: clamp to 0..1, then
// lround(v * full) with the product in float or in double (the host's two
// check-out paths differ here, and their pixels must not change).
enum class Rounding { FloatProduct, DoubleProduct };

// Fills the w x h world (`format`) with nearest samples: pixel (x, y) takes
// source pixel (min(W - 1, (x + left + 0.5) * fx), likewise in y). Source
// pixels are given by a made raster or, without one, by float pixels (`floats`,
// W x H). Rows are shared out over the host's iteration threads when many.
void fillFromLayer(const PF_EffectWorld& world, PF_PixelFormat format, const Raster* raster,
                   const std::vector<PF_PixelFloat>* floats, int W, int H, A_long left, A_long top, double fx,
                   double fy, Rounding rounding);

// Copies `rowBytes` of every row of the world from src (rows `srcStride`
// apart); a null src writes zeros. Rows are shared out over the host's
// iteration threads when many.
void copyIntoWorld(const PF_EffectWorld& world, const unsigned char* src, size_t srcStride, size_t rowBytes);

}  // namespace vhost
