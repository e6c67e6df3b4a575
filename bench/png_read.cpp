// Reading a texture as a scene loads it (its size, then its rows into the
// layer's raster): an 8000x8000 RGBA file of stored (uncompressed) deflate
// blocks in one chunk, about 256 MB, where reading the file itself is most of
// the cost; and a 4096x4096 one as the renderer writes it (compressed, one
// chunk per strip); a photo-like 4096x4096 texture, and a small one of about
// 30 KB, as scenes of many layers use, read on one thread and on four at
// once. All are made in TMPDIR when the program starts and removed when it
// ends. Take the minimum of the repetitions.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "formats/Png.h"
#include "formats/Raster.h"

namespace {

std::string temporary(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vantorel-bench-" + std::to_string(::getpid()) + "-" + name;
}

uint8_t sample(int x, int y, int k) { return static_cast<uint8_t>(x * 3 + y * 5 + k * 71 + (x * y >> 7)); }

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (24 - 8 * k)));
}

// The stored file, written block by block: IHDR, one IDAT, IEND.
std::string writeStored(int w, int h) {
    const std::string path = temporary("stored.png");
    const size_t rowBytes = static_cast<size_t>(w) * 4 + 1, raw = rowBytes * h, blocks = (raw + 65534) / 65535;
    const size_t zBytes = 2 + raw + 5 * blocks + 4;
    std::vector<uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put32(head, 13);
    const size_t ihdrAt = head.size();
    head.insert(head.end(), {'I', 'H', 'D', 'R'});
    put32(head, static_cast<uint32_t>(w));
    put32(head, static_cast<uint32_t>(h));
    head.insert(head.end(), {8, 6, 0, 0, 0});
    put32(head, static_cast<uint32_t>(crc32(0, head.data() + ihdrAt, 17)));
    put32(head, static_cast<uint32_t>(zBytes));
    const size_t idatAt = head.size();
    head.insert(head.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
    uLong crc = crc32(0, head.data() + idatAt, 6), adler = adler32(0, nullptr, 0);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(head.data(), 1, head.size(), f);
    std::vector<uint8_t> rows(raw);
    for (int y = 0; y < h; ++y) {
        uint8_t* r = &rows[y * rowBytes];
        r[0] = 0;
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) r[1 + 4 * x + k] = sample(x, y, k);
    }
    adler = adler32_z(adler, rows.data(), raw);
    for (size_t at = 0; at < raw; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw - at);
        const uint8_t b[5] = {static_cast<uint8_t>(at + n == raw), static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                              static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)};
        crc = crc32_z(crc32(crc, b, 5), &rows[at], n);
        std::fwrite(b, 1, 5, f);
        std::fwrite(&rows[at], 1, n, f);
    }
    std::vector<uint8_t> tail;
    put32(tail, static_cast<uint32_t>(adler));
    crc = crc32(crc, tail.data(), 4);
    put32(tail, static_cast<uint32_t>(crc));
    put32(tail, 0);
    tail.insert(tail.end(), {'I', 'E', 'N', 'D'});
    put32(tail, static_cast<uint32_t>(crc32(0, tail.data() + 12, 4)));
    std::fwrite(tail.data(), 1, tail.size(), f);
    std::fclose(f);
    return path;
}

std::string writeCompressed(int w, int h) {
    const std::string path = temporary("written.png");
    std::string err;
    vhost::writePngRows(path, w, h, 8, [w](int y, uint8_t* out) {
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) *out++ = sample(x, y, k);
    }, &err);
    return path;
}

std::string writeTexture(int w, int h, const char* name) {
    const std::string path = temporary(name);
    std::string err;
    vhost::PngCompression level6;
    level6.filter = 5;
    level6.level = 6;
    level6.rle = false;
    vhost::writePngRows(path, w, h, 8, [w, h](int y, uint8_t* out) {
        for (int x = 0; x < w; ++x) {
            const double u = 6.2831853 * x / w, v = 3.1415927 * y / h;
            const double base[3] = {0.5 + 0.25 * std::sin(3 * u + 2 * std::sin(2 * v)), 0.5 + 0.25 * std::sin(5 * v + u),
                                    0.5 + 0.25 * std::cos(2 * u - 3 * v)};
            uint32_t grain = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
            for (int k = 0; k < 3; ++k) {
                grain = grain * 1103515245u + 12345u;
                const int c = static_cast<int>(base[k] * 255) + static_cast<int>(grain >> 16) % 25 - 12;
                *out++ = static_cast<uint8_t>(std::min(255, std::max(0, c)));
            }
            *out++ = 255;
        }
    }, &err, level6);
    return path;
}

const struct Files {
    std::string stored = writeStored(8000, 8000), written = writeCompressed(4096, 4096),
                texture = writeTexture(4096, 4096, "texture.png"), small = writeTexture(104, 104, "small.png");
    ~Files() {
        std::remove(stored.c_str());
        std::remove(written.c_str());
        std::remove(texture.c_str());
        std::remove(small.c_str());
    }
} files;

void read(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        vhost::PngSize size;
        std::string why;
        vhost::Raster r;
        if (!vhost::readPngSize(path, &size, &why) || !vhost::readPngRaster(path, size, r, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(r.p8.data());
    }
}

void BM_ReadStored8000(benchmark::State& state) { read(state, files.stored); }
void BM_ReadWritten4096(benchmark::State& state) { read(state, files.written); }
void BM_ReadTexture4096(benchmark::State& state) { read(state, files.texture); }
void BM_ReadSmall(benchmark::State& state) { read(state, files.small); }

}  // namespace

BENCHMARK(BM_ReadStored8000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5);
BENCHMARK(BM_ReadWritten4096)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_ReadTexture4096)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_ReadSmall)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5)->Threads(1)->Threads(4);
