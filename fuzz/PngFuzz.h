// Shared by the PNG reader's fuzz target and the test that replays the inputs
// it once failed on: the rule every file must keep, and the mending of a
// mutant's checksums that lets it reach the decoders.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RenderPath.h"
#include "core/HostCore.h"
#include "formats/Png.h"
#include "formats/Raster.h"
#include "model/Scene.h"
#include "scenefile/SceneFile.h"
#include "core/Text.h"

namespace pngfuzz {

// A small image budget keeps each run's memory low; the frame of a scene of
// one such image needs far less memory than this.
constexpr int64_t kImagePixels = int64_t{1} << 20;
constexpr uint64_t kMemory = uint64_t{1} << 30;
inline const char* kScene = "png.scene";

// What a reader gave: the outcome, the size and depth, and every row's bytes.
struct Decoded {
    bool ok = false;
    std::string error;
    int width = 0, height = 0, depth = 0, begun = 0;
    bool inOrder = true;
    std::vector<uint8_t> bytes;
    bool operator==(const Decoded& o) const {
        return ok == o.ok && error == o.error && width == o.width && height == o.height && depth == o.depth &&
               bytes == o.bytes;
    }
};

// The file read by libpng (after the layout check, or without it), by the
// reader's own way, and by it in the caller's memory, each row then
// overwritten where a raster in that memory would put it.
enum class Way { Libpng, LibpngAlone, Reader, InPlace };

inline Decoded decode(Way way, const std::string& path) {
    Decoded d;
    size_t rowBytes = 0;
    std::vector<uint8_t> room;
    auto begin = [&](int w, int h, int depth) {
        ++d.begun;
        d.width = w, d.height = h, d.depth = depth;
        rowBytes = static_cast<size_t>(w) * 4 * (depth / 8);
    };
    auto row = [&](int y, const uint8_t* p) {
        d.inOrder = d.inOrder && static_cast<size_t>(y) * rowBytes == d.bytes.size();
        d.bytes.insert(d.bytes.end(), p, p + rowBytes);
        if (room.empty() || p < room.data() || p >= room.data() + room.size()) return;
        uint8_t* to = room.data() + static_cast<size_t>(y) * rowBytes;
        for (size_t i = 0; i < rowBytes; ++i) to[i] = static_cast<uint8_t>(p[i] ^ 0x5A);
    };
    switch (way) {
    case Way::Libpng: d.ok = vhost::readPngRowsLibpng(path, begin, row, &d.error); break;
    case Way::LibpngAlone:
        d.ok = vhost::readPngRowsLibpng(path, begin, row, &d.error, vhost::PngLayoutCheck::Skipped);
        break;
    case Way::Reader: d.ok = vhost::readPngRows(path, begin, row, &d.error); break;
    case Way::InPlace:
        d.ok = vhost::readPngRows(path, begin, row, &d.error, [&](int, int, int, size_t bytes) {
            room.assign(bytes, 0xA5);
            return room.data();
        });
        break;
    }
    return d;
}

// "" when a refusal is one line naming the file.
inline std::string refusal(const std::string& error, const std::string& path) {
    if (error.empty()) return "refused without a reason";
    for (char c : error)
        if (static_cast<unsigned char>(c) < 0x20) return "a control character in the message: " + error;
    if (error.find(path) == std::string::npos) return "the message does not name the file: " + error;
    return "";
}

// "" when the outcome is sound: the header read alone, or refused in one
// line; within the budget, the same rows or the same refusal all three ways,
// every row once and in order; and a scene naming the file, loaded at once
// and as the renderer loads it, gets those pixels in its layer, or is refused
// with that reason.
inline uint32_t get32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Whether libpng alone can judge the file at little cost: its header claims
// few pixels, and every chunk before the image data is whole in the file
// (libpng takes memory for the length a chunk claims before it reads it: the
// layout check refuses such a file first).
inline bool cheapForLibpngAlone(const std::string& path) {
    std::vector<uint8_t> file;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) file.insert(file.end(), buf, buf + n);
        std::fclose(f);
    }
    if (file.size() < 24 || uint64_t{get32(&file[16])} * get32(&file[20]) > static_cast<uint64_t>(kImagePixels))
        return false;
    for (size_t at = 8; at + 8 <= file.size();) {
        const uint32_t n = get32(&file[at]);
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) return true;
        if (n > file.size() - at - 8) return false;
        at += 12 + size_t{n};
    }
    return true;
}

inline std::string fault(vhost::Host& host, const std::string& path) {
    vhost::PngSize size;
    std::string err;
    if (!vhost::readPngSize(path, &size, &err)) {
        // refused before the decoders: libpng alone must refuse it too
        if (cheapForLibpngAlone(path) && decode(Way::LibpngAlone, path).ok)
            return "refused, where libpng alone reads it: " + err;
        return refusal(err, path);
    }
    if (size.width < 1 || size.height < 1 || (size.bitDepth != 8 && size.bitDepth != 16))
        return "a header read as " + std::to_string(size.width) + "x" + std::to_string(size.height);
    if (int64_t{size.width} * size.height > kImagePixels) return "";
    const Decoded want = decode(Way::Libpng, path);
    for (Way way : {Way::Reader, Way::InPlace}) {
        const Decoded got = decode(way, path);
        const std::string how = way == Way::Reader ? "the reader" : "the reader in place";
        if (!(got == want))
            return how + " differs from libpng: " + (got.ok ? "read" : got.error) + " / " + (want.ok ? "read" : want.error);
        if (got.begun > 1 || !got.inOrder) return how + " gave its size or rows out of turn";
    }
    if (want.ok && (want.width != size.width || want.height != size.height || want.depth != size.bitDepth))
        return "the header's size is not the image's";
    if (want.ok && want.bytes.size() != static_cast<size_t>(want.width) * want.height * 4 * (want.depth / 8))
        return "rows missing";
    if (!want.ok && !refusal(want.error, path).empty()) return refusal(want.error, path);

    vhost::Scene& sc = host.ext<vhost::Scene>();
    const std::string text = R"({ "layers": [ { "name": "P", "type": "image", "source": { "file": ")" + path + R"(" } } ] })";
    const std::string expected =
        std::string(kScene) + ":1: layers[0].source.file: cannot read " + vhost::quoted(path) + ": " + want.error;
    // the layer's pixels are libpng's
    auto layerFault = [&]() -> std::string {
        const vhost::Item* item = sc.itemById(sc.layerByName("P")->sourceId);
        const vhost::Raster* r = item ? item->image.raster.get() : nullptr;
        if (!r || r->width != size.width || r->height != size.height || item->image.depth != size.bitDepth)
            return "the layer's image is not the file's size";
        if (!r->made()) return "the layer's image is not made";
        const size_t pixels = static_cast<size_t>(r->width) * r->height;
        const uint8_t* q = want.bytes.data();
        for (size_t i = 0; i < pixels; ++i) {
            if (size.bitDepth == 16) {
                for (int k = 0; k < 4; ++k) {
                    const uint16_t v = static_cast<uint16_t>(q[2 * k] << 8 | q[2 * k + 1]);
                    if (r->p16[i * 4 + (k + 1) % 4] != v) return "the layer's pixels are not libpng's";
                }
                q += 8;
            } else {
                const PF_Pixel& p = r->p8[i];
                if (p.red != q[0] || p.green != q[1] || p.blue != q[2] || p.alpha != q[3])
                    return "the layer's pixels are not libpng's";
                q += 4;
            }
        }
        return "";
    };
    const bool loaded = vhost::loadSceneText(host, text, kScene, "", &err, kImagePixels);
    if (!want.ok) {
        if (loaded) return "loaded by the scene";
        if (err != expected) return "the scene's refusal is not the reader's: " + err;
    } else {
        if (!loaded) return "not loaded by the scene: " + err;
        if (std::string f = layerFault(); !f.empty()) return f;
    }
    // the renderer's way: the file counted at the load, decoded after
    const vhost::SceneLoad later = renderpath::load(host, text, kScene, "", kImagePixels, kMemory);
    if (!want.ok) {
        if (later.outcome != renderpath::Outcome::ImagesRefused || later.error != expected)
            return "the renderer's load does not refuse it as the reader does: " + later.error;
        return renderpath::imagesFault(host, false);
    }
    if (later.outcome != renderpath::Outcome::Made) return "not made by the renderer's load: " + later.error;
    if (std::string f = layerFault(); !f.empty()) return "the renderer's load: " + f;
    return renderpath::imagesFault(host, true);
}

inline void put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// Makes a mutant's checksums right again: the image data's (when its deflate
// stream ends within it), then every whole chunk's.
inline void mendChecksums(uint8_t* data, size_t size) {
    if (size < 8) return;
    // where each byte of the joined image data is in the file
    std::vector<size_t> at;
    bool inData = false;
    for (size_t p = 8; p + 12 <= size;) {
        const uint32_t n = get32(data + p);
        if (n > size - p - 12) break;
        const bool isData = std::memcmp(data + p + 4, "IDAT", 4) == 0;
        if (isData && (at.empty() || inData))
            for (size_t i = 0; i < n; ++i) at.push_back(p + 8 + i);
        inData = isData;
        p += 12 + size_t{n};
    }
    if (at.size() > 6) {
        std::vector<uint8_t> z(at.size());
        for (size_t i = 0; i < at.size(); ++i) z[i] = data[at[i]];
        z_stream zs{};
        if (inflateInit2(&zs, -15) == Z_OK) {
            zs.next_in = z.data() + 2;
            zs.avail_in = static_cast<uInt>(z.size() - 2);
            uLong adler = adler32(0, nullptr, 0);
            uint8_t out[1 << 14];
            int rc = Z_OK;
            while (rc == Z_OK) {
                zs.next_out = out;
                zs.avail_out = sizeof out;
                rc = inflate(&zs, Z_NO_FLUSH);
                adler = adler32(adler, out, static_cast<uInt>(sizeof out - zs.avail_out));
                if (rc == Z_OK && zs.avail_out == sizeof out && zs.avail_in == 0) break;
            }
            const size_t end = 2 + zs.total_in;
            if (rc == Z_STREAM_END && end + 4 <= z.size()) {
                uint8_t tail[4];
                put32(tail, static_cast<uint32_t>(adler));
                for (int k = 0; k < 4; ++k) data[at[end + k]] = tail[k];
            }
            inflateEnd(&zs);
        }
    }
    for (size_t p = 8; p + 12 <= size;) {
        const uint32_t n = get32(data + p);
        if (n > size - p - 12) break;
        put32(data + p + 8 + n, static_cast<uint32_t>(crc32(0, data + p + 4, n + 4)));
        p += 12 + size_t{n};
    }
}

}  // namespace pngfuzz
