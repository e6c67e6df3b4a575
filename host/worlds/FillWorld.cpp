/*
 * Fills an effect world from layer pixels by nearest sampling, or copies raw rows into one.
 * fillFromLayer works out one source column per output column, packs it all into a Job, and picks
 * the pixel type from the format. fill then takes one of two paths: a uniform raster becomes a
 * single converted colour, while any other raster or float source gets a per-channel table for
 * integer sources and goes through fillRow. Rows run through parallelFor when the world has at
 * least 1 << 16 pixels, reading the Job through the refcon pointer. copyIntoWorld splits rows the
 * same way for memcpy or memset.
 */
#include "worlds/FillWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "worlds/Worlds.h"
#include "core/ThreadPool.h"

namespace vhost {

namespace {

// lround(clamp(v) * full) with the product as the rounding asks. Both
// products are exact in double and non-negative, so adding one half and
// truncating is lround; NaN gives 0, as lround's result cast down did.
template <class T>
inline T quantise(float v, float full, Rounding r) {
    double x;
    // FloatProduct multiplies in float, so its result can differ from the double product by one
    // step; the two modes keep the two check-out paths' pixels apart.
    if (r == Rounding::FloatProduct) x = std::clamp(v, 0.0f, 1.0f) * full;
    else x = std::clamp(static_cast<double>(v), 0.0, 1.0) * static_cast<double>(full);
    // x == x is false only for NaN. Example: v = 0.5 and full = 255 give 127.5 + 0.5, which
    // truncates to 128.
    return x == x ? static_cast<T>(static_cast<long>(x + 0.5)) : T(0);
}

template <class P>
struct Target;
template <>
struct Target<PF_Pixel> {
    using C = A_u_char;
    static constexpr float full = 255.0f;
};
template <>
struct Target<PF_Pixel16> {
    using C = A_u_short;
    // 16-bit targets map 1.0 to 32768, not 65535.
    static constexpr float full = 32768.0f;
};
template <>
struct Target<PF_PixelFloat> {
    using C = float;
};

template <class P>
inline P fromFloat(const PF_PixelFloat& p, Rounding r) {
    // Float targets take the pixel as it is, with no clamping.
    if constexpr (std::is_same<P, PF_PixelFloat>::value) {
        return p;
    } else {
        using C = typename Target<P>::C;
        const float f = Target<P>::full;
        // Channels go in alpha, red, green, blue order, matching the pixel struct's brace
        // initialisation.
        return P{quantise<C>(p.alpha, f, r), quantise<C>(p.red, f, r), quantise<C>(p.green, f, r),
                 quantise<C>(p.blue, f, r)};
    }
}

// The target channel of every source channel value (0..n-1 over `full`).
template <class P>
std::vector<typename Target<P>::C> table(size_t n, float full, Rounding r) {
    std::vector<typename Target<P>::C> t(n);
    for (size_t q = 0; q < n; ++q) {
        // Entry q is q / full. Example: for an 8-bit source into 16 bits, q = 128 gives 0.50196 *
        // 32768 = 16448.25, which rounds to 16448.
        const float v = static_cast<float>(q) / full;
        if constexpr (std::is_same<P, PF_PixelFloat>::value) t[q] = v;
        else t[q] = quantise<typename Target<P>::C>(v, Target<P>::full, r);
    }
    return t;
}

struct Job {
    const PF_EffectWorld* world;
    const Raster* raster;
    const std::vector<PF_PixelFloat>* floats;
    int W, H;
    A_long top;
    double fy;
    const A_long* cols;
    // fill points this at its local table before any row runs; it is void because the entry type
    // depends on P.
    const void* lut;  // channel table of 8- and 16-bit sources
    // Set when the columns are consecutive, so that an 8-bit row can be copied whole.
    bool copyRows;    // 8 bits into 8 bits at full size
    Rounding rounding;
    PF_PixelFormat format;
};

template <class P>
void fillRow(const Job& j, A_long y) {
    P* out = &pixelAt<P>(*j.world, 0, y);
    const A_long w = j.world->width;
    // Source row, clamped to H - 1. Example: fy = 0.5, top = 0 and y = 3 give 3.5 * 0.5 = 1.75,
    // which truncates to 1.
    const A_long sy = std::min<A_long>(j.H - 1, static_cast<A_long>((y + j.top + 0.5) * j.fy));
    const size_t row = static_cast<size_t>(sy) * j.W;
    using T = typename Target<P>::C;
    const T* lut = static_cast<const T*>(j.lut);
    if (!j.raster || j.raster->kind == Raster::Kind::Float) {
        // Without a raster, the float pixels in j.floats are the source.
        const PF_PixelFloat* src = (j.raster ? j.raster->pf.data() : j.floats->data()) + row;
        for (A_long x = 0; x < w; ++x) out[x] = fromFloat<P>(src[j.cols[x]], j.rounding);
    } else if (j.raster->kind == Raster::Kind::Bits8) {
        const PF_Pixel* src = j.raster->p8.data() + row;
        if constexpr (std::is_same<P, PF_Pixel>::value) {
            if (j.copyRows) {
                // Consecutive columns make the output row one contiguous run starting at cols[0],
                // so the table is skipped.
                std::memcpy(out, src + j.cols[0], static_cast<size_t>(w) * sizeof(PF_Pixel));
                return;
            }
        }
        for (A_long x = 0; x < w; ++x) {
            const PF_Pixel& q = src[j.cols[x]];
            out[x] = P{lut[q.alpha], lut[q.red], lut[q.green], lut[q.blue]};
        }
    } else if (j.raster->kind == Raster::Kind::Bits16) {
        // 16-bit rasters hold four uint16 values per pixel, hence the factor of 4.
        const uint16_t* src = j.raster->p16.data() + row * 4;
        for (A_long x = 0; x < w; ++x) {
            const uint16_t* q = src + static_cast<size_t>(j.cols[x]) * 4;
            out[x] = P{lut[q[0]], lut[q[1]], lut[q[2]], lut[q[3]]};
        }
    }
}

template <class P>
void fillRows(void* refcon, A_long y) {
    fillRow<P>(*static_cast<const Job*>(refcon), y);
}

// worlds of at least this many pixels are filled on the iteration threads
constexpr int64_t kParallelPixels = int64_t{1} << 16;

template <class P>
struct UniformJob {
    const PF_EffectWorld* world;
    P p;
};

template <class P>
void uniformRow(void* refcon, A_long y) {
    const UniformJob<P>& j = *static_cast<const UniformJob<P>*>(refcon);
    std::fill_n(&pixelAt<P>(*j.world, 0, y), j.world->width, j.p);
}

template <class P>
void fill(Job& j) {
    const A_long h = j.world->height, w = j.world->width;
    if (j.raster && j.raster->kind == Raster::Kind::Uniform) {
        UniformJob<P> u{j.world, fromFloat<P>(j.raster->colour, j.rounding)};
        // The product is taken in 64 bits so that large worlds cannot overflow the pixel count.
        if (static_cast<int64_t>(w) * h >= kParallelPixels) parallelFor(h, uniformRow<P>, &u);
        else
            for (A_long y = 0; y < h; ++y) uniformRow<P>(&u, y);
        return;
    }
    std::vector<typename Target<P>::C> lut;
    if (j.raster && j.raster->kind == Raster::Kind::Bits8) lut = table<P>(256, 255.f, j.rounding);
    if (j.raster && j.raster->kind == Raster::Kind::Bits16) lut = table<P>(65536, 65535.f, j.rounding);
    // j.lut points into the local vector, so every row must be filled before fill returns.
    j.lut = lut.data();
    if (static_cast<int64_t>(w) * h >= kParallelPixels) parallelFor(h, fillRows<P>, &j);
    else
        for (A_long y = 0; y < h; ++y) fillRow<P>(j, y);
}

struct CopyJob {
    const PF_EffectWorld* world;
    const unsigned char* src;
    size_t srcStride, rowBytes;
};

void copyRow(void* refcon, A_long y) {
    const CopyJob& j = *static_cast<const CopyJob*>(refcon);
    char* row = static_cast<char*>(j.world->data) + static_cast<std::ptrdiff_t>(y) * j.world->rowbytes;
    // A null src zeroes each row instead of copying it.
    if (j.src) std::memcpy(row, j.src + static_cast<size_t>(y) * j.srcStride, j.rowBytes);
    else std::memset(row, 0, j.rowBytes);
}

}  // namespace

void copyIntoWorld(const PF_EffectWorld& world, const unsigned char* src, size_t srcStride, size_t rowBytes) {
    CopyJob j{&world, src, srcStride, rowBytes};
    if (static_cast<int64_t>(world.width) * world.height >= kParallelPixels) parallelFor(world.height, copyRow, &j);
    else
        for (A_long y = 0; y < world.height; ++y) copyRow(&j, y);
}

void fillFromLayer(const PF_EffectWorld& world, PF_PixelFormat format, const Raster* raster,
                   const std::vector<PF_PixelFloat>* floats, int W, int H, A_long left, A_long top, double fx,
                   double fy, Rounding rounding) {
    // Empty worlds or sources leave the world untouched.
    if (world.width <= 0 || world.height <= 0 || W <= 0 || H <= 0) return;
    if (!raster && (!floats || floats->empty())) return;
    std::vector<A_long> cols(static_cast<size_t>(world.width));
    bool identity = true;
    for (A_long x = 0; x < world.width; ++x) {
        // Example: fx = 2, left = 0 and x = 1 give 1.5 * 2 = 3.
        cols[x] = std::min<A_long>(W - 1, static_cast<A_long>((x + left + 0.5) * fx));
        // Each column is checked against cols[0] + x, so a single gap or repeat clears identity.
        identity = identity && cols[x] == cols[0] + x;
    }
    Job j{&world, raster, floats, W, H, top, fy, cols.data(), nullptr, identity, rounding, format};
    switch (format) {
    case PF_PixelFormat_ARGB128: fill<PF_PixelFloat>(j); break;
    case PF_PixelFormat_ARGB64: fill<PF_Pixel16>(j); break;
    // Any format other than the two named here is filled as 8-bit pixels.
    default: fill<PF_Pixel>(j); break;
    }
}

}  // namespace vhost
