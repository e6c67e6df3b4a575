// Images of the headless host's layers, kept in the depth they were made in
// (8 or 16 bits from a PNG file, float from a pattern, one colour for a
// solid), and the reading of a PNG file into one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "AE_SDK.h"
#include "formats/Png.h"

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
    // A scene load declares an image (its kind and size) before it makes its
    // pixels, and a refusal leaves it so: until it is made no reader may take
    // it for an image.
    enum class State { Made, NotMade };
    Kind kind = Kind::Float;
    State state = State::Made;
    int width = 0;
    int height = 0;
    PF_PixelFloat colour{};          // Uniform: every pixel
    std::vector<PF_Pixel, UninitAllocator<PF_Pixel>> p8;   // Bits8: 0..255
    std::vector<uint16_t, UninitAllocator<uint16_t>> p16;  // Bits16: alpha, red, green, blue, 0..65535
    std::vector<PF_PixelFloat, UninitAllocator<PF_PixelFloat>> pf;  // Float: 0..1

    bool made() const { return state == State::Made; }
    // The pixel as channels in 0..1 (8 bits / 255, 16 bits / 65535, in float);
    // the raster must be made.
    PF_PixelFloat at(int x, int y) const;
};

// What a host call that would read a raster's pixels answers while they are
// not made (our choice: the call cannot be answered at this time).
constexpr A_Err kImageNotMade = PF_Err_INVALID_CALLBACK;

// The bytes a raster of that kind and size holds (a uniform one none).
uint64_t rasterBytes(Raster::Kind kind, int width, int height);

// What readPngRaster takes for a file counted as `size`, as the reader takes
// it (pngReadBytes): the raster it keeps, and beside it, while the file is
// read, at most `reading`.
struct PngRasterBytes {
    uint64_t kept = 0;
    uint64_t reading = 0;
};
PngRasterBytes pngRasterBytes(const PngSize& size);

// A PNG file's rows straight into a raster, in ARGB order, once its size has
// been counted (readPngSize): the file must still have that size. On failure
// returns false with a one-line reason. The open file counted is the one read.
// `rowDone`, when given, is called after each row is written, for progress
// reports.
bool readPngRaster(const InputFile& file, const PngSize& counted, Raster& r, std::string* why,
                   const std::function<void()>& rowDone = {});
bool readPngRaster(const std::string& path, const PngSize& counted, Raster& r, std::string* why);

}  // namespace vhost
