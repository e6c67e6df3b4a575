// A rendered frame as a plain file, so that frames rendered by the Windows
// host under wine can be compared with the Linux host's: "VTFRAME1", then
// width, height and bit depth as 32-bit integers, then the float pixels
// (alpha, red, green, blue) row after row, all in the machine's byte order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/RenderDriver.h"

namespace rawframe {

inline bool write(const std::string& path, const vhost::RenderedFrame& f) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const int32_t head[3] = {f.width, f.height, f.bitDepth};
    bool ok = std::fwrite("VTFRAME1", 1, 8, out) == 8 && std::fwrite(head, sizeof head, 1, out) == 1 &&
              std::fwrite(f.pixels.data(), sizeof(PF_PixelFloat), f.pixels.size(), out) == f.pixels.size();
    return std::fclose(out) == 0 && ok;
}

inline bool read(const std::string& path, vhost::RenderedFrame* f) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    char magic[8];
    int32_t head[3];
    bool ok = std::fread(magic, 1, 8, in) == 8 && std::memcmp(magic, "VTFRAME1", 8) == 0 &&
              std::fread(head, sizeof head, 1, in) == 1 && head[0] > 0 && head[1] > 0 && head[0] <= 16384 &&
              head[1] <= 16384;
    if (ok) {
        f->width = head[0];
        f->height = head[1];
        f->bitDepth = head[2];
        f->pixels.resize(static_cast<size_t>(head[0]) * head[1]);
        ok = std::fread(f->pixels.data(), sizeof(PF_PixelFloat), f->pixels.size(), in) == f->pixels.size();
    }
    std::fclose(in);
    return ok;
}

}  // namespace rawframe
