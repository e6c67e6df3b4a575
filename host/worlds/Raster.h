// Images of the headless host's layers, kept in the depth they were made in
// (8 or 16 bits from a PNG file, float from a pattern, one colour for a
// solid), and their conversion into worlds of any depth.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "AE_SDK.h"

namespace vhost {

// Leaves the elements a vector grows by uninitialised: a decoded image's
// memory is taken only as its rows are written.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) ::new (static_cast<void*>(p)) U;
        else ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Straight (not premultiplied) colour, rows top to bottom.
struct Raster {
    enum class Kind { Uniform, Bits8, Bits16, Float };
    Kind kind = Kind::Float;
    int width = 0;
    int height = 0;
    PF_PixelFloat colour{};          // Uniform: every pixel
    std::vector<PF_Pixel, UninitAllocator<PF_Pixel>> p8;   // Bits8: 0..255
    std::vector<uint16_t, UninitAllocator<uint16_t>> p16;  // Bits16: alpha, red, green, blue, 0..65535
    std::vector<PF_PixelFloat> pf;   // Float: 0..1

    // The pixel as channels in 0..1 (8 bits / 255, 16 bits / 65535, in float).
    PF_PixelFloat at(int x, int y) const;
};

// How 8- and 16-bit channels are rounded from a float v: clamp to 0..1, then
// lround(v * full) with the product in float or in double (the host's two
// check-out paths differ here, and their pixels must not change).
enum class Rounding { FloatProduct, DoubleProduct };

// Fills the w x h world (`format`) with nearest samples: pixel (x, y) takes
// source pixel (min(W - 1, (x + left + 0.5) * fx), likewise in y). Source
// pixels are given by a raster or, without one, by float pixels (`floats`,
// W x H). Rows are shared out over the host's iteration threads when many.
void fillFromLayer(const PF_EffectWorld& world, PF_PixelFormat format, const Raster* raster,
                   const std::vector<PF_PixelFloat>* floats, int W, int H, A_long left, A_long top, double fx,
                   double fy, Rounding rounding);

// Copies `rowBytes` of every row of the world from src (rows `srcStride`
// apart); a null src writes zeros. Rows are shared out over the host's
// iteration threads when many.
void copyIntoWorld(const PF_EffectWorld& world, const unsigned char* src, size_t srcStride, size_t rowBytes);

}  // namespace vhost
