// The PNG reader's fuzz inputs replayed: every file it once failed on, and
// the seeds it starts from.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PngFuzz.h"
#include "SourceFiles.h"
#include "suites/Suites.h"

namespace {
namespace fs = std::filesystem;

using testfiles::filesIn;

class PngFuzzCases : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ("", host.leaks()); }
    vhost::Host host{vhost::installSuites};
};

TEST_F(PngFuzzCases, EveryFileThatOnceFailedIsReadAsLibpngReadsItOrRefusedInOneLine) {
    std::vector<fs::path> cases = filesIn("fuzz/png_regressions");
    ASSERT_FALSE(cases.empty());
    for (const fs::path& p : cases) {
        SCOPED_TRACE(p.filename().string());
        EXPECT_EQ("", pngfuzz::fault(host, p.string()));
    }
}

// Every colour type and depth, plain and interlaced, and the odd zlib headers
// and tails: read, or refused (those named refused-*), by every way alike and
// as libpng alone judges them.
TEST_F(PngFuzzCases, TheSeedsAreReadOrRefusedAsLibpngAloneDoes) {
    const std::vector<fs::path> seeds = filesIn("fuzz/png_seeds");
    ASSERT_GE(seeds.size(), 60u);
    for (const fs::path& p : seeds) {
        SCOPED_TRACE(p.filename().string());
        const bool refused = p.filename().string().rfind("refused-", 0) == 0;
        EXPECT_EQ("", pngfuzz::fault(host, p.string()));
        std::string err;
        vhost::PngSize size;
        EXPECT_TRUE(refused || vhost::readPngSize(p.string(), &size, &err)) << err;
        for (pngfuzz::Way way : {pngfuzz::Way::LibpngAlone, pngfuzz::Way::Libpng, pngfuzz::Way::Reader,
                                 pngfuzz::Way::InPlace})
            EXPECT_EQ(!refused, pngfuzz::decode(way, p.string()).ok) << static_cast<int>(way);
    }
}

// A large stream is checked against zlib's rules on a thread beside its
// inflate: the built streams whose rows are wide enough, after a megabyte of
// stored rows, are read or refused there as libpng alone judges them.
TEST(PngDeflateCheck, AStreamRefusedAfterAMegabyteIsRefusedBesideTheInflateAsLibpngDoes) {
    struct Case {
        const char* seed;
        bool refused;
    } const cases[] = {
        {"deflate-fixed-length-code-285", false},          {"refused-deflate-fixed-length-code-286", true},
        {"refused-deflate-fixed-length-code-287", true},   {"deflate-fixed-distance-code-29", false},
        {"refused-deflate-fixed-distance-code-30", true},  {"refused-deflate-fixed-distance-code-31", true},
    };
    auto put32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (24 - 8 * k)));
    };
    auto chunk = [&](std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
        put32(out, static_cast<uint32_t>(data.size()));
        const size_t at = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        put32(out, static_cast<uint32_t>(crc32(0, &out[at], static_cast<uInt>(data.size() + 4))));
    };
    const std::string path = "/tmp/vantorel-pngbeside-" + std::to_string(::getpid()) + ".png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        // the seed: signature, a grey 8-bit header, one IDAT, the end
        std::ifstream in(std::string(VANTOREL_SOURCE_DIR) + "/fuzz/png_seeds/" + c.seed + ".png", std::ios::binary);
        const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_GT(seed.size(), 33u + 12u);
        ASSERT_EQ(0, std::memcmp(&seed[37], "IDAT", 4));
        const uint32_t width = pngfuzz::get32(&seed[16]), height = pngfuzz::get32(&seed[20]), n = pngfuzz::get32(&seed[33]);
        ASSERT_EQ(0, seed[24 + 1]);  // grey
        const uint8_t* z = &seed[41];
        const size_t rowBytes = width + 1;
        // stored rows of a pattern before the seed's rows, as non-final blocks
        const uint32_t before = static_cast<uint32_t>((vhost::kPngCheckBeside + rowBytes - 1) / rowBytes + 1);
        ASSERT_LE(before + height, 16384u);
        std::vector<uint8_t> raw(rowBytes * before);
        for (size_t y = 0; y < before; ++y)
            for (size_t x = 1; x < rowBytes; ++x) raw[y * rowBytes + x] = static_cast<uint8_t>(x * 3 + y * 7);
        std::vector<uint8_t> stream = {z[0], z[1]};
        for (size_t at = 0; at < raw.size(); at += 65535) {
            const size_t m = std::min<size_t>(65535, raw.size() - at);
            stream.insert(stream.end(), {0, static_cast<uint8_t>(m), static_cast<uint8_t>(m >> 8),
                                         static_cast<uint8_t>(~m), static_cast<uint8_t>(~m >> 8)});
            stream.insert(stream.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + m));
        }
        // the seed's blocks begin on a byte: they follow as they are
        stream.insert(stream.end(), z + 2, z + n - 4);
        const uLong adler = adler32_combine(adler32(1, raw.data(), static_cast<uInt>(raw.size())), pngfuzz::get32(z + n - 4),
                                            static_cast<z_off_t>(rowBytes * height));
        put32(stream, static_cast<uint32_t>(adler));
        ASSERT_GE(stream.size(), vhost::kPngCheckBeside);
        std::vector<uint8_t> file(seed.begin(), seed.begin() + 8), ihdr(seed.begin() + 16, seed.begin() + 29);
        ihdr[4] = static_cast<uint8_t>((before + height) >> 24), ihdr[5] = static_cast<uint8_t>((before + height) >> 16);
        ihdr[6] = static_cast<uint8_t>((before + height) >> 8), ihdr[7] = static_cast<uint8_t>(before + height);
        chunk(file, "IHDR", ihdr);
        chunk(file, "IDAT", stream);
        chunk(file, "IEND", {});
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(file.size(), std::fwrite(file.data(), 1, file.size(), f));
        ASSERT_EQ(0, std::fclose(f));

        const pngfuzz::Decoded alone = pngfuzz::decode(pngfuzz::Way::LibpngAlone, path);
        EXPECT_EQ(!c.refused, alone.ok) << alone.error;
        const pngfuzz::Decoded want = pngfuzz::decode(pngfuzz::Way::Libpng, path);
        EXPECT_EQ(alone.ok, want.ok);
        for (pngfuzz::Way way : {pngfuzz::Way::Reader, pngfuzz::Way::InPlace}) {
            const pngfuzz::Decoded got = pngfuzz::decode(way, path);
            EXPECT_TRUE(got == want) << static_cast<int>(way) << ": " << (got.ok ? "read" : got.error) << " / "
                                     << (want.ok ? "read" : want.error);
        }
    }
    std::remove(path.c_str());
}

}  // namespace
