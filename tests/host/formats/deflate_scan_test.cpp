// The deflate check in front of the PNG reader's fast path: what zlib writes
// is taken, whole; cut off, it is not; the streams built around libdeflate's
// and zlib's differences are taken or refused as zlib does.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SourceFiles.h"
#include "formats/DeflateScan.h"

namespace {
namespace fs = std::filesystem;

std::vector<uint8_t> rawDeflate(const std::vector<uint8_t>& data, int level, int strategy, int windowBits) {
    z_stream zs{};
    EXPECT_EQ(Z_OK, deflateInit2(&zs, level, Z_DEFLATED, -windowBits, 8, strategy));
    std::vector<uint8_t> out(2 * deflateBound(&zs, static_cast<uLong>(data.size())) + 1024);  // stored blocks of a small window exceed the bound
    zs.next_in = const_cast<uint8_t*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

TEST(DeflateScan, WhatZlibWritesIsTakenWholeAndRefusedCutOff) {
    // noise, runs and repeats: literals, long and short matches, stored blocks
    std::vector<uint8_t> data;
    uint32_t x = 1;
    for (int i = 0; i < 100000; ++i) {
        x = x * 1103515245u + 12345u;
        const int part = i / 10000 % 3;
        data.push_back(static_cast<uint8_t>(part == 0 ? x >> 24 : part == 1 ? (i / 700) & 0xFF : (i * 7 + (x >> 30)) & 0xFF));
    }
    for (int level : {0, 1, 6, 9})
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
            for (int windowBits : {9, 15})
                for (size_t n : {size_t{1}, size_t{100}, data.size()}) {
                    SCOPED_TRACE(std::to_string(level) + " " + std::to_string(strategy) + " " +
                                 std::to_string(windowBits) + " " + std::to_string(n));
                    const std::vector<uint8_t> z =
                        rawDeflate(std::vector<uint8_t>(data.begin(), data.begin() + n), level, strategy, windowBits);
                    EXPECT_TRUE(vhost::zlibTakesDeflate(z.data(), z.size()));
                    EXPECT_FALSE(vhost::zlibTakesDeflate(z.data(), z.size() - 1));
                }
    EXPECT_FALSE(vhost::zlibTakesDeflate(nullptr, 0));
}

// The image data's deflate stream of each built seed (one IDAT chunk)
// checked alone: refused where the seed is named refused-.
TEST(DeflateScan, TheBuiltStreamsAreTakenAsZlibTakesThem) {
    int seen = 0;
    for (const fs::path& p : testfiles::filesIn("fuzz/png_seeds")) {
        const std::string name = p.filename().string();
        if (name.find("deflate-") == std::string::npos) continue;
        SCOPED_TRACE(name);
        std::ifstream in(p, std::ios::binary);
        const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const uint8_t* idat = nullptr;
        size_t n = 0;
        for (size_t at = 8; at + 12 <= file.size() && !idat;) {
            n = size_t{file[at]} << 24 | size_t{file[at + 1]} << 16 | size_t{file[at + 2]} << 8 | file[at + 3];
            if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) idat = &file[at + 8];
            at += 12 + n;
        }
        ASSERT_TRUE(idat != nullptr && n > 6);
        EXPECT_EQ(name.rfind("refused-", 0) != 0, vhost::zlibTakesDeflate(idat + 2, n - 6));
        ++seen;
    }
    EXPECT_GE(seen, 20);
}

}  // namespace
