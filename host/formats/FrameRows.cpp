/*
 * Converts a host effect world of 8-bit, 16-bit or float pixels into three forms for the writers:
 * a whole frame of floats, PNG sample rows, and premultiplied float rows for OpenEXR. The
 * templates pick the pixel type from the bit depth, and the reads go through rowOf, so row padding
 * is skipped. The row functions are lambdas that hold a copy of the world struct, which includes
 * its data pointer but not the pixels, so the world's memory must stay valid while they are
 * called. toPngImage quantizes a frame that readFrame has already read back.
 */
#include "formats/FrameRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vhost {

namespace {

template <class P>
const P* rowOf(const PF_EffectWorld& w, A_long y) {
    // Row y starts y*rowbytes bytes past data, so any padding after width pixels is skipped; the
    // product is formed in ptrdiff_t rather than A_long.
    return reinterpret_cast<const P*>(static_cast<const char*>(w.data) + static_cast<std::ptrdiff_t>(y) * w.rowbytes);
}

inline PF_PixelFloat floatOf(const PF_Pixel& q) {
    // The braces follow PF_PixelFloat's member order, alpha first.
    return PF_PixelFloat{q.alpha / 255.0f, q.red / 255.0f, q.green / 255.0f, q.blue / 255.0f};
}
inline PF_PixelFloat floatOf(const PF_Pixel16& q) {
    // A full 16-bit channel is 32768, which gives 1.0; larger raw values read above 1.
    return PF_PixelFloat{q.alpha / 32768.0f, q.red / 32768.0f, q.green / 32768.0f, q.blue / 32768.0f};
}
inline PF_PixelFloat floatOf(const PF_PixelFloat& q) { return q; }

// lround(clamp(v, 0, 1) * full), NaN as 0: c * full of a float c is exact in
// double for full up to 65535, so adding one half and truncating is lround.
inline uint16_t pngSample(float v, double full) {
    const double c = std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0);
    // For example, v=0.5 with full 255 gives 127.5+0.5, which truncates to 128.
    return static_cast<uint16_t>(c * full + 0.5);
}

// 16-bit channels (0..32768, more reads as full) as 16-bit PNG samples
const std::vector<uint16_t>& png16Table() {
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(65536);
        // The table covers every uint16 value. For example, q=16384 gives 0.5, then 32767.5+0.5,
        // so 32768; any q above 32768 clamps to 65535.
        for (size_t q = 0; q < t.size(); ++q) t[q] = pngSample(static_cast<float>(q) / 32768.0f, 65535.0);
        return t;
    }();
    return table;
}

inline void putBig(uint8_t* o, uint16_t v) {
    // High byte first, as PNG's 16-bit samples are stored.
    o[0] = static_cast<uint8_t>(v >> 8);
    o[1] = static_cast<uint8_t>(v);
}

template <class P>
void readRows(const PF_EffectWorld& w, std::vector<PF_PixelFloat>& out) {
    for (A_long y = 0; y < w.height; ++y) {
        const P* row = rowOf<P>(w, y);
        // This appends, so the caller's reserve avoids regrowth.
        for (A_long x = 0; x < w.width; ++x) out.push_back(floatOf(row[x]));
    }
}

template <class P>
std::function<void(int y, PF_PixelFloat* out)> premultiplied(const PF_EffectWorld& w) {
    // The world is captured by value: its data pointer, not its pixels.
    return [w](int y, PF_PixelFloat* o) {
        const P* p = rowOf<P>(w, y);
        for (A_long x = 0; x < w.width; ++x) {
            PF_PixelFloat f = floatOf(p[x]);
            f.red *= f.alpha;
            f.green *= f.alpha;
            f.blue *= f.alpha;
            o[x] = f;
        }
    };
}

}  // namespace

RenderedFrame readFrame(const PF_EffectWorld& w, int bitDepth) {
    RenderedFrame f;
    f.width = w.width;
    f.height = w.height;
    f.bitDepth = bitDepth;
    f.pixels.reserve(static_cast<size_t>(w.width) * static_cast<size_t>(w.height));
    // Any depth other than 32 or 16 is read as 8-bit.
    if (bitDepth == 32) readRows<PF_PixelFloat>(w, f.pixels);
    else if (bitDepth == 16) readRows<PF_Pixel16>(w, f.pixels);
    else readRows<PF_Pixel>(w, f.pixels);
    return f;
}

PngRow pngRows(const PF_EffectWorld& world, int bitDepth) {
    const PF_EffectWorld w = world;
    if (bitDepth == 8)
        return [w](int y, uint8_t* o) {
            const PF_Pixel* p = rowOf<PF_Pixel>(w, y);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // ARGB to RGBA is a rotation of the pixel's four bytes
            for (A_long x = 0; x < w.width; ++x, o += 4) {
                uint32_t v;
                std::memcpy(&v, &p[x], 4);
                // On little-endian, PF_Pixel's bytes A,R,G,B load as A | R<<8 | G<<16 | B<<24.
                // Rotating right by 8 stores the bytes as R,G,B,A.
                v = v >> 8 | v << 24;
                std::memcpy(o, &v, 4);
            }
#else
            for (A_long x = 0; x < w.width; ++x, o += 4) {
                o[0] = p[x].red;
                o[1] = p[x].green;
                o[2] = p[x].blue;
                o[3] = p[x].alpha;
            }
#endif
        };
    if (bitDepth == 16) {
        // The table is a function-local static, so the captured pointer stays valid after this
        // call returns.
        const uint16_t* t = png16Table().data();
        return [w, t](int y, uint8_t* o) {
            const PF_Pixel16* p = rowOf<PF_Pixel16>(w, y);
            for (A_long x = 0; x < w.width; ++x, o += 8) {
                putBig(o, t[p[x].red]);
                putBig(o + 2, t[p[x].green]);
                putBig(o + 4, t[p[x].blue]);
                putBig(o + 6, t[p[x].alpha]);
            }
        };
    }
    // Any depth other than 8 or 16 is read as float.
    return [w](int y, uint8_t* o) {
        const PF_PixelFloat* p = rowOf<PF_PixelFloat>(w, y);
        for (A_long x = 0; x < w.width; ++x, o += 8) {
            putBig(o, pngSample(p[x].red, 65535.0));
            putBig(o + 2, pngSample(p[x].green, 65535.0));
            putBig(o + 4, pngSample(p[x].blue, 65535.0));
            putBig(o + 6, pngSample(p[x].alpha, 65535.0));
        }
    };
}

std::function<void(int y, PF_PixelFloat* out)> premultipliedRows(const PF_EffectWorld& world, int bitDepth) {
    if (bitDepth == 8) return premultiplied<PF_Pixel>(world);
    if (bitDepth == 16) return premultiplied<PF_Pixel16>(world);
    return premultiplied<PF_PixelFloat>(world);
}

Image toPngImage(const RenderedFrame& frame) {
    Image img;
    img.width = frame.width;
    img.height = frame.height;
    // Both 16-bit and float frames become 16-bit PNG samples.
    img.bitDepth = frame.bitDepth == 8 ? 8 : 16;
    img.rgba.resize(static_cast<size_t>(frame.width) * frame.height * 4);
    const double full = img.bitDepth == 8 ? 255.0 : 65535.0;
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        const PF_PixelFloat& p = frame.pixels[i];
        img.rgba[i * 4 + 0] = pngSample(p.red, full);
        img.rgba[i * 4 + 1] = pngSample(p.green, full);
        img.rgba[i * 4 + 2] = pngSample(p.blue, full);
        img.rgba[i * 4 + 3] = pngSample(p.alpha, full);
    }
    return img;
}

}  // namespace vhost
