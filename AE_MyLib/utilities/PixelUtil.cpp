/*
 * Converts pixels between 8-bit, 16-bit and float channels, mixes two pixels with a blend mode,
 * and samples host worlds by nearest pixel or bilinear interpolation. Mixing and sampling work in
 * float: integer pixels are widened, combined with the operators here, then clipped and truncated
 * back. pixelAt computes an address from rowbytes and the pixel size without a bounds check of its
 * own, so NearestNeighbor and Bilinear test the range before any read.
 */
#include "PixelUtil.h"

#include <cstdint>

namespace {

// Truncating conversion of a clipped channel; NaN has no integer value.
template <class U>
inline U toChannel(float v, float scale) {
    // v == v fails only for NaN.
    if (!(v == v)) return 0;
    // Truncation, not rounding: 0.999 times 255 gives 254.
    return static_cast<U>(v * scale);
}

template <class T>
struct PixelShift;
template <>
struct PixelShift<PF_Pixel> {
    // Each value is the base-2 logarithm of the pixel size in bytes (4, 8 and 16), so rowbytes
    // shifted by it is the row stride in pixels.
    static constexpr int value = 2;
};
template <>
struct PixelShift<PF_Pixel16> {
    static constexpr int value = 3;
};
template <>
struct PixelShift<PF_PixelFloat> {
    static constexpr int value = 4;
};

template <class T>
inline bool readable(PF_LayerDef const* w) {
    // T plays no part here; each sampler calls this before it computes any address.
    return w && w->data && w->width > 0 && w->height > 0;
}

template <class T>
inline T const* pixelAt(PF_LayerDef const* w, int i, int j) {
    // rows may run backwards: rowbytes is signed, the shift arithmetic
    std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(w->rowbytes >> PixelShift<T>::value);
    // i and j must already lie inside the world. Worked: rowbytes 4096 for PF_Pixel gives a stride
    // of 1024, so pixel (3, 2) lies 2051 pixels past data.
    return static_cast<T const*>(w->data) + static_cast<std::ptrdiff_t>(j) * stride + i;
}

template <class T>
inline PF_PixelFloat P(PF_LayerDef const* w, int i, int j) {
    return toPixelF<T>(pixelAt<T>(w, i, j));
}

inline PF_PixelFloat blendColour(PF_PixelFloat const& a, PF_PixelFloat const& b, int mode) {
    // Alpha comes from a; only the colour channels are blended.
    PF_PixelFloat B = a;
    float const ac[3] = {a.red, a.green, a.blue};
    float const bc[3] = {b.red, b.green, b.blue};
    float r[3];
    for (int c = 0; c < 3; ++c) {
        switch (mode) {
            case PixelMix_ADD: {
                // Only ADD is clamped; worked: 0.7 plus 0.6 gives 1.0.
                float v = ac[c] + bc[c];
                if (v < 0.0f) v = 0.0f;
                if (v > 1.0f) v = 1.0f;
                r[c] = v;
                break;
            }
            // Worked: 0.5 screened with 0.5 gives 0.75.
            case PixelMix_SCREEN: r[c] = 1.0f - (1.0f - ac[c]) * (1.0f - bc[c]); break;
            case PixelMix_MULTIPLY: r[c] = ac[c] * bc[c]; break;
            default: r[c] = ac[c]; break;  // normal, and modes we do not know
        }
    }
    B.red = r[0];
    B.green = r[1];
    B.blue = r[2];
    return B;
}

}  // namespace

PF_PixelFloat Pixel8ToF(PF_Pixel const* p) {
    // 255 maps to exactly 1.0; channels are listed in PF_PixelFloat's order, alpha first.
    return {static_cast<float>(p->alpha) / 255.0f, static_cast<float>(p->red) / 255.0f,
            static_cast<float>(p->green) / 255.0f, static_cast<float>(p->blue) / 255.0f};
}

PF_PixelFloat Pixel16ToF(PF_Pixel16 const* p) {
    // 32768 maps to 1.0, and dividing by a power of two loses nothing.
    float const k = 1.0f / 32768.0f;  // exact
    return {static_cast<float>(p->alpha) * k, static_cast<float>(p->red) * k, static_cast<float>(p->green) * k,
            static_cast<float>(p->blue) * k};
}

PF_PixelFloat ClipPixelF(PF_PixelFloat const* p, double upper, double lower) {
    // A range with lower above upper returns the pixel unchanged.
    if (lower > upper) return *p;
    auto clip = [&](float f) {
        // A NaN channel fails both tests and passes through unclipped.
        double v = f;
        if (v > upper)
            v = upper;
        else if (v < lower)
            v = lower;
        return static_cast<float>(v);
    };
    return {clip(p->alpha), clip(p->red), clip(p->green), clip(p->blue)};
}

PF_Pixel PixelFTo8(PF_PixelFloat const* p) {
    // Clipped first so the cast stays in range; a NaN survives the clip and toChannel turns it
    // into 0. Worked: 0.5 gives 127.
    PF_PixelFloat const q = ClipPixelF(p, 1.0, 0.0);
    return {toChannel<A_u_char>(q.alpha, 255.0f), toChannel<A_u_char>(q.red, 255.0f),
            toChannel<A_u_char>(q.green, 255.0f), toChannel<A_u_char>(q.blue, 255.0f)};
}

PF_Pixel16 PixelFTo16(PF_PixelFloat const* p) {
    PF_PixelFloat const q = ClipPixelF(p, 1.0, 0.0);
    // 1.0 gives 32768, the 16-bit full scale that Pixel16ToF reads back as 1.0.
    return {toChannel<A_u_short>(q.alpha, 32768.0f), toChannel<A_u_short>(q.red, 32768.0f),
            toChannel<A_u_short>(q.green, 32768.0f), toChannel<A_u_short>(q.blue, 32768.0f)};
}

PF_PixelFloat operator*(double s, PF_PixelFloat const& p) {
    // Each channel is scaled in double and then narrowed to float.
    return {static_cast<float>(static_cast<double>(p.alpha) * s), static_cast<float>(static_cast<double>(p.red) * s),
            static_cast<float>(static_cast<double>(p.green) * s),
            static_cast<float>(static_cast<double>(p.blue) * s)};
}

PF_PixelFloat operator*(PF_PixelFloat const& a, PF_PixelFloat const& b) {
    return {a.alpha * b.alpha, a.red * b.red, a.green * b.green, a.blue * b.blue};
}

PF_PixelFloat operator+(PF_PixelFloat const& a, PF_PixelFloat const& b) {
    return {a.alpha + b.alpha, a.red + b.red, a.green + b.green, a.blue + b.blue};
}

PF_PixelFloat operator-(PF_PixelFloat const& a, PF_PixelFloat const& b) {
    return {a.alpha - b.alpha, a.red - b.red, a.green - b.green, a.blue - b.blue};
}

PF_PixelFloat operator!(PF_PixelFloat const& p) {
    // Complements every channel, alpha included.
    return {1.0f - p.alpha, 1.0f - p.red, 1.0f - p.green, 1.0f - p.blue};
}

PF_PixelFloat PixelMixF(PF_PixelFloat const* a, PF_PixelFloat const* b, int mode) {
    // a is laid over b: the result alpha is aa + (1 - aa) * ab, so aa 0.5 over ab 1 gives 1.
    float const aa = a->alpha, ab = b->alpha;
    float const wb = (1.0f - aa) * ab;
    float const ao = aa + wb;
    // Both pixels are transparent and there is no colour to average, so a is returned as it is.
    if (ao == 0.0f) return *a;
    // The weights are a alone (wa), the overlap where the blended colour shows (wab) and b alone
    // (wb); they sum to ao, so dividing by ao gives a weighted average. Worked: aa 0.5 and ab 1
    // give wa 0, wab 0.5 and wb 0.5, so normal mode yields half a's colour and half b's.
    float const wa = (1.0f - ab) * aa;
    float const wab = aa * ab;
    PF_PixelFloat const B = blendColour(*a, *b, mode);
    auto mix = [&](float ac, float Bc, float bc) { return ((ac * wa + Bc * wab) + bc * wb) / ao; };
    return {ao, mix(a->red, B.red, b->red), mix(a->green, B.green, b->green), mix(a->blue, B.blue, b->blue)};
}

PF_Pixel PixelMix8(PF_Pixel const* a, PF_Pixel const* b, int mode) {
    PF_PixelFloat const fa = Pixel8ToF(a), fb = Pixel8ToF(b);
    PF_PixelFloat const r = PixelMixF(&fa, &fb, mode);
    return PixelFTo8(&r);
}

PF_Pixel16 PixelMix16(PF_Pixel16 const* a, PF_Pixel16 const* b, int mode) {
    PF_PixelFloat const fa = Pixel16ToF(a), fb = Pixel16ToF(b);
    PF_PixelFloat const r = PixelMixF(&fa, &fb, mode);
    return PixelFTo16(&r);
}

template <class T>
int NearestNeighbor(PF_LayerDef* world, double x, double y, T* out) {
    // NaN fails every comparison
    if (readable<T>(world) && x >= 0.0 && y >= 0.0 && x < static_cast<double>(world->width) &&
        y < static_cast<double>(world->height)) {
        *out = *pixelAt<T>(world, static_cast<int>(x), static_cast<int>(y));
    } else {
        *out = T{};
    }
    return 0;
}

template <class T>
int Bilinear(PF_LayerDef* world, double x, double y, T* out) {
    // Stays zero for out-of-range samples, which therefore come out as a zero pixel.
    PF_PixelFloat r{};
    // Every sample that reads a pixel has -1 <= x < W and -1 <= y < H; testing
    // that first also keeps NaN and huge values away from the int conversion.
    if (!readable<T>(world) || !(x >= -1.0 && x < static_cast<double>(world->width) && y >= -1.0 &&
                                 y < static_cast<double>(world->height))) {
        *out = fromPixelF<T>(&r);
        return 0;
    }
    int const W = world->width, H = world->height;
    // Floor by hand: the cast truncates toward zero, so negative non-integers step down one.
    // Worked: x -0.25 gives ix -1 and fx 0.75.
    int ix = static_cast<int>(x);
    if (x < 0.0 && static_cast<double>(ix) != x) --ix;
    int iy = static_cast<int>(y);
    if (y < 0.0 && static_cast<double>(iy) != y) --iy;
    // An integer position gives a weight of 0 to the next pixel, so integer coordinates read that
    // pixel alone.
    float const fx = static_cast<float>(x) - static_cast<float>(ix);
    float const fy = static_cast<float>(y) - static_cast<float>(iy);
    float const gx = 1.0f - fx, gy = 1.0f - fy;

    // A column is inside when it and its right neighbour both exist; columns -1 and W - 1 have
    // only one real neighbour, and with W 1 column 0 counts as an edge.
    bool const inX = ix >= 0 && ix < W - 1;
    bool const inY = iy >= 0 && iy < H - 1;
    bool const edgeX = ix == -1 || ix == W - 1;
    bool const edgeY = iy == -1 || iy == H - 1;

    if (inX && inY) {
        r = ((static_cast<double>(gx * gy) * P<T>(world, ix, iy) + static_cast<double>(gx * fy) * P<T>(world, ix, iy + 1)) +
             static_cast<double>(fx * gy) * P<T>(world, ix + 1, iy)) +
            static_cast<double>(fx * fy) * P<T>(world, ix + 1, iy + 1);
    } else if (edgeX && inY) {
        // Only one real column takes part: the colour comes from it alone, and alpha fades by that
        // column's own weight. Worked: x -0.25 keeps column 0's colour with alpha times 0.75.
        int const c = ix == -1 ? 0 : W - 1;
        r = static_cast<double>(gy) * P<T>(world, c, iy) + static_cast<double>(fy) * P<T>(world, c, iy + 1);
        r.alpha *= ix == -1 ? fx : gx;
    } else if (inX && edgeY) {
        int const k = iy == -1 ? 0 : H - 1;
        r = static_cast<double>(gx) * P<T>(world, ix, k) + static_cast<double>(fx) * P<T>(world, ix + 1, k);
        r.alpha *= iy == -1 ? fy : gy;
    } else if (edgeX && edgeY) {
        int const c = ix == -1 ? 0 : W - 1;
        int const k = iy == -1 ? 0 : H - 1;
        // Corner: one pixel, with alpha faded by both edge weights.
        r = P<T>(world, c, k);
        r.alpha *= (ix == -1 ? fx : gx) * (iy == -1 ? fy : gy);
    }
    *out = fromPixelF<T>(&r);
    return 0;
}

// These explicit instantiations let other files link against the templates, as Mipmap does with
// ::Bilinear<PF_Pixel>.
template int NearestNeighbor<PF_Pixel>(PF_LayerDef*, double, double, PF_Pixel*);
template int NearestNeighbor<PF_Pixel16>(PF_LayerDef*, double, double, PF_Pixel16*);
template int NearestNeighbor<PF_PixelFloat>(PF_LayerDef*, double, double, PF_PixelFloat*);
template int Bilinear<PF_Pixel>(PF_LayerDef*, double, double, PF_Pixel*);
template int Bilinear<PF_Pixel16>(PF_LayerDef*, double, double, PF_Pixel16*);
template int Bilinear<PF_PixelFloat>(PF_LayerDef*, double, double, PF_PixelFloat*);
