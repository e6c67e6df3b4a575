/*
 * Reads a layer image's pixels as floats, counts the memory a PNG read into a raster takes, and
 * decodes a PNG into an 8- or 16-bit ARGB raster. readPngRaster hands three callbacks to
 * readPngRows: `begin` or `room` sizes the raster's vector, `room` lets the reader inflate RGBA
 * rows straight into it, and `row` turns each row's RGBA samples into ARGB pixels there. The
 * shared `same` flag compares every size the reader reports with the PngSize counted beforehand,
 * so a file that changed since it was counted fills nothing and fails.
 */
#include "formats/Raster.h"

#include <algorithm>

namespace vhost {

// The index is y*width+x for every kind but Uniform, which ignores the position; 16-bit samples
// are taken in the ARGB order readPngRaster stores, and a Float raster falls out of the switch to
// read pf.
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

namespace {

// Elements of the raster's vector that hold `bytes` of an RGBA file's rows
// inflated in it.
size_t roomElements(int depth, size_t bytes) { return depth == 16 ? (bytes + 1) / 2 : (bytes + 3) / 4; }

}  // namespace

// Negative sizes count as zero pixels; e.g. a 100 x 50 Bits16 raster takes 5000 * 4 * 2 = 40000
// bytes, and a Uniform one none.
uint64_t rasterBytes(Raster::Kind kind, int width, int height) {
    const uint64_t pixels = static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0));
    switch (kind) {
    case Raster::Kind::Uniform: return 0;
    case Raster::Kind::Bits8: return pixels * sizeof(PF_Pixel);
    case Raster::Kind::Bits16: return pixels * 4 * sizeof(uint16_t);
    case Raster::Kind::Float: return pixels * sizeof(PF_PixelFloat);
    }
    return 0;
}

PngRasterBytes pngRasterBytes(const PngSize& size) {
    const PngReadBytes read = pngReadBytes(size);
    const int depth = size.bitDepth;
    PngRasterBytes b;
    // What the raster keeps at the file's depth, before the reader's room, rounded up to whole
    // elements, may raise it.
    b.kept = rasterBytes(depth == 16 ? Raster::Kind::Bits16 : Raster::Kind::Bits8, size.width, size.height);
    // the room the reader asks for is the raster's own memory, kept with it
    if (read.room)
        b.kept = std::max<uint64_t>(b.kept, roomElements(depth, static_cast<size_t>(read.room)) * (depth == 16 ? 2 : 4));
    // Only the reader's memory beyond the kept raster: with kept 40000, room 40000, before 1000
    // and beside 500, peak is max(41000, 40500) = 41000 and reading is 1000.
    b.reading = read.peak(b.kept) - b.kept;
    return b;
}

bool readPngRaster(const InputFile& file, const PngSize& counted, Raster& r, std::string* why,
                   const std::function<void()>& rowDone) {
    // Shared by the three callbacks; once a size differs it stays false, and every later callback
    // does nothing.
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
        // A mismatched size gets no room: null is returned and the raster is left unsized.
        if (!fits(w, h, d)) return nullptr;
        if (d == 16) {
            // The vector is sized in whole elements that cover `bytes`; e.g. 7 bytes at 16 bits
            // take 4 elements.
            r.p16.resize(roomElements(d, bytes));
            return reinterpret_cast<uint8_t*>(r.p16.data());
        }
        r.p8.resize(roomElements(d, bytes));
        return reinterpret_cast<uint8_t*>(r.p8.data());
    };
    auto row = [&](int y, const uint8_t* q) {
        if (!same) return;
        const size_t first = static_cast<size_t>(y) * r.width;
        if (r.kind == Raster::Kind::Bits16) {
            // Two big-endian bytes make one 16-bit sample.
            auto at = [q](int i) { return static_cast<uint16_t>(q[2 * i] << 8 | q[2 * i + 1]); };
            uint16_t* out = &r.p16[first * 4];
            for (int x = 0; x < r.width; ++x, out += 4) {
                const uint16_t red = at(4 * x), green = at(4 * x + 1), blue = at(4 * x + 2), alpha = at(4 * x + 3);
                out[0] = alpha, out[1] = red, out[2] = green, out[3] = blue;
            }
        } else {
            PF_Pixel* out = &r.p8[first];
            for (int x = 0; x < r.width; ++x, q += 4) {
                // The pixel is built from q before it is stored, so an in-place write cannot
                // overwrite samples still to be read.
                const PF_Pixel p{q[3], q[0], q[1], q[2]};
                out[x] = p;
            }
        }
        // Called once for each row converted, and only while the sizes still match.
        if (rowDone) rowDone();
    };
    if (!readPngRows(file, begin, row, why, room)) return false;
    // readPngRows succeeded, yet a size it reported differed from the counted one.
    if (!same && why) *why = "the file changed while it was read";
    return same;
}

bool readPngRaster(const std::string& path, const PngSize& counted, Raster& r, std::string* why) {
    InputFile file;
    std::string problem;
    if (!file.open(path, &problem)) {
        // Open failures are prefixed with the path.
        if (why) *why = path + ": " + problem;
        return false;
    }
    // No rowDone callback is passed on this path.
    return readPngRaster(file, counted, r, why);
}

}  // namespace vhost
