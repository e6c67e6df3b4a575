#include "formats/Raster.h"

namespace vhost {

PF_PixelFloat Raster::at(int x, int y) const {
    const size_t i = static_cast<size_t>(y) * width + x;
    switch (kind) {
    case Kind::Uniform: return colour;
    case Kind::Bits8: {
        const PF_Pixel& q = p8[i];
        return PF_PixelFloat{q.alpha / 255.f, q.red / 255.f, q.green / 255.f, q.blue / 255.f};
    }
    case Kind::Bits16: {
        const uint16_t* q = &p16[i * 4];
        return PF_PixelFloat{q[0] / 65535.f, q[1] / 65535.f, q[2] / 65535.f, q[3] / 65535.f};
    }
    case Kind::Float: break;
    }
    return pf[i];
}

bool readPngRaster(const std::string& path, const PngSize& counted, Raster& r, std::string* why) {
    bool same = true;
    auto fits = [&](int w, int h, int d) {
        return same = same && w == counted.width && h == counted.height && d == counted.bitDepth;
    };
    // every row is written: the raster's memory is not cleared first
    auto begin = [&](int w, int h, int d) {
        if (!fits(w, h, d)) return;
        r.width = w;
        r.height = h;
        const size_t n = static_cast<size_t>(w) * h;
        if (d == 16) r.kind = Raster::Kind::Bits16, r.p16.resize(n * 4);
        else r.kind = Raster::Kind::Bits8, r.p8.resize(n);
    };
    // RGBA files are inflated in the raster's own memory and turned into ARGB
    // there: a row's pixels land before its samples, each pixel read whole
    // before it is written
    auto room = [&](int w, int h, int d, size_t bytes) -> uint8_t* {
        if (!fits(w, h, d)) return nullptr;
        if (d == 16) {
            r.p16.resize((bytes + 1) / 2);
            return reinterpret_cast<uint8_t*>(r.p16.data());
        }
        r.p8.resize((bytes + 3) / 4);
        return reinterpret_cast<uint8_t*>(r.p8.data());
    };
    auto row = [&](int y, const uint8_t* q) {
        if (!same) return;
        const size_t first = static_cast<size_t>(y) * r.width;
        if (r.kind == Raster::Kind::Bits16) {
            auto at = [q](int i) { return static_cast<uint16_t>(q[2 * i] << 8 | q[2 * i + 1]); };
            uint16_t* out = &r.p16[first * 4];
            for (int x = 0; x < r.width; ++x, out += 4) {
                const uint16_t red = at(4 * x), green = at(4 * x + 1), blue = at(4 * x + 2), alpha = at(4 * x + 3);
                out[0] = alpha, out[1] = red, out[2] = green, out[3] = blue;
            }
        } else {
            PF_Pixel* out = &r.p8[first];
            for (int x = 0; x < r.width; ++x, q += 4) {
                const PF_Pixel p{q[3], q[0], q[1], q[2]};
                out[x] = p;
            }
        }
    };
    if (!readPngRows(path, begin, row, why, room)) return false;
    if (!same && why) *why = "the file changed while it was read";
    return same;
}

}  // namespace vhost
