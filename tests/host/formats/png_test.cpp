// The command-line renderer's PNG writer: strips of rows filtered and
// compressed on several threads must join into one image that reads back
// exactly, in both depths and with every filter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "core/HostCore.h"
#include "core/ThreadPool.h"
#include "formats/Png.h"
#include "ChildCost.h"

namespace {

// Each case is written through writePngRows and read back through readPng, and the sizes, depth
// and every sample must match exactly; the cases vary width, height, depth, the filter, level and
// run settings passed in PngCompression, and the thread count.
TEST(PngWriter, StripsReadBackExactly) {
    struct Case {
        int width, height, bits, filter, level, threads;
        bool rle;
    } const cases[] = {
        {1, 1, 8, 0, 1, 1, true},      {37, 300, 8, 1, 2, 3, true},  {37, 300, 8, 2, 2, 8, false},
        {64, 129, 8, 4, 6, 2, true},   {50, 70, 8, 5, 1, 4, false},  {23, 200, 16, 2, 2, 3, true},
        {23, 200, 16, 4, 1, 5, false}, {9, 1000, 16, 5, 3, 8, true}, {9, 1000, 8, 2, 2, 8, false},
        {300, 2, 16, 1, 9, 2, true},
    };
    // One temporary path per process, reused by every case and removed at the end.
    const std::string path = "/tmp/vantorel-png-" + std::to_string(::getpid()) + ".png";
    // A fixed seed keeps the noise, and so each case's input, the same from run to run.
    std::mt19937 rng(15);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " " << c.bits << " bits, filter "
                                          << c.filter << ", level " << c.level << (c.rle ? ", runs" : "") << ", "
                                          << c.threads << " threads");
        // smooth ramps with noise: every filter has something to do
        std::vector<uint16_t> want(static_cast<size_t>(c.width) * c.height * 4);
        const int full = c.bits == 8 ? 255 : 65535;
        for (size_t i = 0; i < want.size(); ++i)
            want[i] = static_cast<uint16_t>((i / 4 % c.width * 7 + i / 4 / c.width * 3 + rng() % 5) % (full + 1));
        const int bytes = c.bits / 8;
        // The row callback hands the writer row y as PNG bytes: one byte a sample at 8 bits, and
        // at 16 bits the high byte first, as PNG stores it.
        auto row = [&](int y, uint8_t* out) {
            for (int i = 0; i < c.width * 4; ++i) {
                const uint16_t v = want[static_cast<size_t>(y) * c.width * 4 + i];
                if (bytes == 1) out[i] = static_cast<uint8_t>(v);
                else out[2 * i] = static_cast<uint8_t>(v >> 8), out[2 * i + 1] = static_cast<uint8_t>(v);
            }
        };
        // A Host is built inside each case's scope, with the iterate thread count set after it, so
        // the write below runs with c.threads; the Host ends with the loop body.
        vhost::Host host{nullptr};
        vhost::setIterateThreads(c.threads);
        std::string err;
        ASSERT_TRUE(vhost::writePngRows(path, c.width, c.height, c.bits, row, &err,
                                        vhost::PngCompression{c.filter, c.level, c.rle}))
            << err;
        vhost::Image back;
        // Read back into an Image whose rgba holds one uint16_t a sample; at 8 bits the values
        // must come back unscaled (0 to 255) to equal want.
        ASSERT_TRUE(vhost::readPng(path, &back, &err)) << err;
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_EQ(back.bitDepth, c.bits);
        EXPECT_TRUE(back.rgba == want);
    }
    std::remove(path.c_str());
}

// Strips compressed on any number of the host's threads, or on the calling
// thread alone without a host, make the same file.
TEST(PngWriter, AnyNumberOfThreadsWritesTheSameFile) {
    const std::string path = "/tmp/vantorel-pngthreads-" + std::to_string(::getpid()) + ".png";
    auto bytes = [](const std::string& file) {
        std::vector<uint8_t> b;
        std::FILE* f = std::fopen(file.c_str(), "rb");
        for (int ch; f && (ch = std::fgetc(f)) != EOF;) b.push_back(static_cast<uint8_t>(ch));
        if (f) std::fclose(f);
        return b;
    };
    // At 16 bits and four channels a row is 2000 * 8 = 16000 bytes.
    const int width = 2000, height = 700;  // strips of 17 rows
    auto row = [&](int y, uint8_t* out) {
        // Bytes depend on both i and y, and on their product, so no two rows are alike and every
        // strip compresses differently.
        for (int i = 0; i < width * 8; ++i) out[i] = static_cast<uint8_t>(i * 7 + y * 3 + (i * y) % 5);
    };
    std::string err;
    // The reference file, written before any Host exists in this test.
    ASSERT_TRUE(vhost::writePngRows(path, width, height, 16, row, &err)) << err;
    const std::vector<uint8_t> alone = bytes(path);
    EXPECT_FALSE(alone.empty());
    // With 1, 3 and 8 threads the bytes on disk must equal the reference, so neither the strip
    // boundaries nor the compressed output may depend on how many threads ran.
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        vhost::Host host{nullptr};
        vhost::setIterateThreads(threads);
        ASSERT_TRUE(vhost::writePngRows(path, width, height, 16, row, &err)) << err;
        EXPECT_EQ(bytes(path), alone);
    }
    std::remove(path.c_str());
}

// Files in every colour layout, plain and interlaced, read back as RGBA.
TEST(PngReader, ReadsEveryLayoutAsRgba) {
    struct Case {
        int type, bits;
        bool interlaced;
    } const cases[] = {
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, false}, {PNG_COLOR_TYPE_RGB_ALPHA, 16, true}, {PNG_COLOR_TYPE_RGB, 8, true},
        {PNG_COLOR_TYPE_RGB, 16, false},      {PNG_COLOR_TYPE_GRAY, 8, true},       {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
    };
    const std::string path = "/tmp/vantorel-pngin-" + std::to_string(::getpid()) + ".png";
    const int width = 13, height = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", " << c.bits << " bits"
                                          << (c.interlaced ? ", interlaced" : ""));
        // Samples a pixel for each PNG colour type: RGBA 4, RGB 3, grey with alpha 2, grey 1.
        const int channels = c.type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : c.type == PNG_COLOR_TYPE_RGB ? 3
                             : c.type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
        const int full = c.bits == 8 ? 255 : 65535;
        // Spreads the 8-bit pattern over the full range: at 8 bits the factor is 1 and values wrap
        // at 256; at 16 bits it is 257, so x 1, y 0, k 0 gives 37 * 257 = 9509.
        auto sample = [&](int x, int y, int k) { return (x * 37 + y * 101 + k * 53) * (full / 255) % (full + 1); };
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The file is written with libpng itself, so the reader is checked against files it did
        // not write.
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, info, width, height, c.bits, c.type,
                     c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // Rows are packed with no padding: width * channels * (bits / 8) bytes each.
        std::vector<png_byte> pixels(static_cast<size_t>(width) * height * channels * (c.bits / 8));
        std::vector<png_bytep> rows(height);
        for (int y = 0; y < height; ++y) {
            rows[y] = &pixels[static_cast<size_t>(y) * width * channels * (c.bits / 8)];
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < channels; ++k) {
                    const int v = sample(x, y, k), i = x * channels + k;
                    if (c.bits == 8) rows[y][i] = static_cast<png_byte>(v);
                    else rows[y][2 * i] = static_cast<png_byte>(v >> 8), rows[y][2 * i + 1] = static_cast<png_byte>(v);
                }
        }
        png_set_rows(png, info, rows.data());
        // PNG_TRANSFORM_IDENTITY writes the rows as given; for Adam7 files libpng does the
        // interlacing from these full rows.
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);

        vhost::Image back;
        std::string err;
        ASSERT_TRUE(vhost::readPng(path, &back, &err)) << err;
        ASSERT_EQ(back.width, width);
        ASSERT_EQ(back.height, height);
        EXPECT_EQ(back.bitDepth, c.bits);
        // Mismatches are counted rather than each one reported, so a wrong layout fails with one
        // line.
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint16_t* p = &back.rgba[(static_cast<size_t>(y) * width + x) * 4];
                // Grey files must come back with all three colour samples equal to the grey
                // sample, and files without alpha with alpha at full; grey with alpha takes alpha
                // from channel 1.
                const bool grey = channels < 3, alpha = channels % 2 == 0;
                for (int k = 0; k < 3; ++k) wrong += p[k] != sample(x, y, grey ? 0 : k);
                wrong += p[3] != (alpha ? sample(x, y, channels - 1) : full);
            }
        EXPECT_EQ(wrong, 0);
    }
    std::remove(path.c_str());
}

// What a reader gave: the outcome, the size and depth, and every row's bytes.
struct Decoded {
    bool ok = false;
    std::string error;
    int width = 0, height = 0, depth = 0;
    std::vector<uint8_t> bytes;
    // The error text is compared too: the fast reader must fail with the same message as libpng,
    // not only fail.
    bool operator==(const Decoded& o) const {
        return ok == o.ok && error == o.error && width == o.width && height == o.height && depth == o.depth &&
               bytes == o.bytes;
    }
};

// Runs a reader with a begin callback that records size and depth and a row callback that appends
// each row, and checks the order of those calls.
template <class Reader>
Decoded decode(Reader read, const std::string& path) {
    Decoded d;
    int begun = 0;
    size_t rowBytes = 0;
    d.ok = read(
        path,
        [&](int w, int h, int depth) {
            ++begun;
            d.width = w, d.height = h, d.depth = depth;
            // Rows are taken to be four samples of depth/8 bytes each.
            rowBytes = static_cast<size_t>(w) * 4 * (depth / 8);
        },
        [&](int y, const uint8_t* p) {
            // Rows must arrive in order, 0, 1, 2 and so on, with none skipped or repeated,
            // interlaced files included.
            EXPECT_EQ(static_cast<size_t>(y) * rowBytes, d.bytes.size());
            d.bytes.insert(d.bytes.end(), p, p + rowBytes);
        },
        &d.error);
    // The begin callback may run once, or not at all when the file fails before its header is
    // read.
    EXPECT_LE(begun, 1);
    if (d.ok) {
        // On success every row of the claimed height has been delivered.
        EXPECT_EQ(d.bytes.size(), rowBytes * d.height);
    }
    return d;
}

// A noisy image in the layout asked for, rows with every filter, the data in
// chunks of `chunk` bytes.
void writeLayout(const std::string& path, int type, int bits, bool interlaced, bool transparent, size_t chunk,
                 std::mt19937& rng) {
    const int width = 37, height = 23;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // The compression buffer size sets how much compressed data goes into each IDAT chunk, so a
    // small value splits the image data over many chunks.
    png_set_compression_buffer_size(png, chunk);
    // Lets libpng pick among all five row filters, so each filter gets decoded.
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, width, height, bits, type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const int channels = type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : type == PNG_COLOR_TYPE_RGB ? 3
                         : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    // The largest sample value: 1 at 1 bit, 255 at 8, 65535 at 16; for palette files it is the
    // largest index.
    const int most = (1 << bits) - 1;
    std::vector<png_color> palette;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i <= most; ++i)
            palette.push_back(png_color{static_cast<png_byte>(rng()), static_cast<png_byte>(rng()),
                                        static_cast<png_byte>(rng())});
        // A palette of most + 1 entries, so every index a row can hold has a colour.
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    // The value that tRNS marks transparent; at 1 bit it is 1, otherwise 3.
    const int seen = std::min(most, 3);  // the transparent value turns up often
    if (transparent) {
        png_byte alphas[3] = {0, 128, 7};
        png_color_16 colour{};
        colour.gray = colour.red = static_cast<png_uint_16>(seen);
        colour.green = colour.blue = 0;
        // Palette files get alphas for their first min(3, most + 1) entries; other files get a
        // transparent colour with grey and red set to seen and green and blue 0.
        png_set_tRNS(png, info, alphas, type == PNG_COLOR_TYPE_PALETTE ? std::min(3, most + 1) : 0, &colour);
    }
    // Rounds up to whole bytes: a 37-pixel grey row at 1 bit is (37 + 7) / 8 = 5 bytes.
    const size_t rowBytes = (static_cast<size_t>(width) * channels * bits + 7) / 8;
    std::vector<png_byte> pixels(rowBytes * height);
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y) {
        rows[y] = &pixels[y * rowBytes];
        for (int i = 0; i < width * channels; ++i) {
            // smooth ramps, some noise and the transparent value
            const int v = rng() % 4 == 0 ? seen : std::min<int>(most, (i * 5 + y * 3) % (most + 1) + rng() % 3);
            if (bits == 16) rows[y][2 * i] = static_cast<png_byte>(v >> 8), rows[y][2 * i + 1] = static_cast<png_byte>(v);
            else if (bits == 8) rows[y][i] = static_cast<png_byte>(v);
            else rows[y][i * bits / 8] |= static_cast<png_byte>(v << (8 - bits - i * bits % 8));
        }
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// The reader takes a way of its own for common files: whatever the layout,
// its rows are libpng's, byte for byte, and so are its refusals.
TEST(PngReader, ReadsEveryLayoutAsLibpngDoes) {
    struct Case {
        int type;
        std::vector<int> bits;
    } const layouts[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}}, {PNG_COLOR_TYPE_RGB, {8, 16}},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},     {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
    };
    const std::string path = "/tmp/vantorel-pnglayout-" + std::to_string(::getpid()) + ".png";
    // Generic lambdas, so decode can pass its own callbacks to each reader; plain is libpng's own
    // reading and is the reference.
    auto fast = [](const std::string& p, auto b, auto r, std::string* e) { return vhost::readPngRows(p, b, r, e); };
    auto plain = [](const std::string& p, auto b, auto r, std::string* e) {
        return vhost::readPngRowsLibpng(p, b, r, e);
    };
    // in memory of the caller's, each row overwritten where a raster in that
    // memory would put it as soon as it has been read
    auto inPlace = [](const std::string& p, auto b, auto r, std::string* e) {
        std::vector<uint8_t> room;
        size_t rowBytes = 0;
        return vhost::readPngRows(
            p,
            [&](int w, int h, int d) {
                rowBytes = static_cast<size_t>(w) * 4 * (d / 8);
                b(w, h, d);
            },
            [&](int y, const uint8_t* q) {
                r(y, q);
                // Only rows that lie inside the memory handed out are scrambled.
                if (room.empty() || q < room.data() || q >= room.data() + room.size()) return;
                uint8_t* to = room.data() + static_cast<size_t>(y) * rowBytes;
                for (size_t i = 0; i < rowBytes; ++i) to[i] = static_cast<uint8_t>(q[i] ^ 0x5A);
            },
            e,
            [&](int, int, int, size_t bytes) {
                // The allocator is given a byte count and returns memory the test owns for the
                // rest of the read.
                room.assign(bytes, 0);
                return room.data();
            });
    };
    std::mt19937 rng(15);
    for (const Case& c : layouts)
        for (int bits : c.bits)
            for (int interlaced = 0; interlaced < 2; ++interlaced)
                for (int transparent = 0; transparent < 2; ++transparent) {
                    // A tRNS chunk is only written for types without an alpha channel.
                    if (transparent && (c.type & PNG_COLOR_MASK_ALPHA)) continue;
                    // 8192 gives few IDAT chunks; 61 splits the data over many, so chunk
                    // boundaries fall inside rows and deflate blocks.
                    for (size_t chunk : {size_t{8192}, size_t{61}}) {
                        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", " << bits << " bits"
                                                          << (interlaced ? ", interlaced" : "")
                                                          << (transparent ? ", transparent colour" : "") << ", chunks of "
                                                          << chunk);
                        // Each file is written anew with the shared generator, so every layout
                        // gets different noise.
                        writeLayout(path, c.type, bits, interlaced, transparent, chunk, rng);
                        const Decoded want = decode(plain, path);
                        // libpng must read each layout; otherwise the comparison below says
                        // nothing.
                        ASSERT_TRUE(want.ok) << want.error;
                        EXPECT_TRUE(decode(fast, path) == want);
                        EXPECT_TRUE(decode(inPlace, path) == want);
                    }
                }

    // damaged files: a flipped data byte (checksum wrong, or made right again so
    // that the compressed data is what is wrong), a cut-off file, a bad row filter
    writeLayout(path, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 1 << 20, rng);
    std::vector<uint8_t> good;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        for (int ch; (ch = std::fgetc(f)) != EOF;) good.push_back(static_cast<uint8_t>(ch));
        std::fclose(f);
    }
    // Chunks are walked from just past the 8-byte signature; each chunk is a 4-byte big-endian
    // length, a 4-byte type, the data and a 4-byte CRC, hence 12 + length.
    size_t idat = 8;
    auto len = [&](size_t at) {
        return static_cast<size_t>(good[at]) << 24 | good[at + 1] << 16 | good[at + 2] << 8 | good[at + 3];
    };
    while (std::string(good.begin() + idat + 4, good.begin() + idat + 8) != "IDAT") idat += 12 + len(idat);
    const size_t n = len(idat);
    // A chunk's CRC covers its type and data, n + 4 bytes from idat + 4, and is stored big-endian
    // right after the data.
    auto fixCrc = [&](std::vector<uint8_t>& b) {
        const uLong crc = crc32(0, &b[idat + 4], static_cast<uInt>(n + 4));
        for (int k = 0; k < 4; ++k) b[idat + 8 + n + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    };
    std::vector<std::vector<uint8_t>> damaged;
    // The byte after the 2-byte zlib header, one in the middle, and one inside the last four bytes
    // of the data, which hold the zlib stream's Adler-32 since one IDAT holds the whole stream.
    for (size_t at : {idat + 8 + 2, idat + 8 + n / 2, idat + 8 + n - 3}) {
        std::vector<uint8_t> b = good;
        b[at] ^= 0x5A;
        damaged.push_back(b);
        fixCrc(b);
        // Each flip is kept twice: with the CRC left wrong, and with it recomputed so only the
        // compressed data is wrong.
        damaged.push_back(b);
    }
    // Cut halfway through the image data: no CRC and no IEND follow.
    damaged.emplace_back(good.begin(), good.begin() + static_cast<long>(idat + 8 + n / 2));
    {
        // the first row's filter byte out of range, in a stored (uncompressed) block
        std::vector<uint8_t> raw(37 * 4 + 1, 0);
        // Row filter types run 0 to 4, so 9 is out of range.
        raw[0] = 9;
        // Keeps the signature and every chunk before IDAT, IHDR first.
        std::vector<uint8_t> b(good.begin(), good.begin() + static_cast<long>(idat));
        // a 1-row image: IHDR height is at 8 + 8 + 4
        b[8 + 8 + 4] = b[8 + 8 + 5] = b[8 + 8 + 6] = 0, b[8 + 8 + 7] = 1;
        // IHDR's CRC covers its type and 13 data bytes from offset 12, and is stored at 8 + 8 + 13
        // = 29.
        const uLong ihdrCrc = crc32(0, &b[8 + 4], 17);
        for (int k = 0; k < 4; ++k) b[8 + 8 + 13 + k] = static_cast<uint8_t>(ihdrCrc >> (24 - 8 * k));
        std::vector<uint8_t> z(raw.size() + 64);
        uLongf zn = static_cast<uLongf>(z.size());
        // Level 0 gives stored blocks, so the bad filter byte reaches the reader as it is and the
        // damage is in the row data, not in the compression.
        ASSERT_EQ(compress2(z.data(), &zn, raw.data(), static_cast<uLong>(raw.size()), 0), Z_OK);
        const uint8_t head[8] = {static_cast<uint8_t>(zn >> 24), static_cast<uint8_t>(zn >> 16),
                                 static_cast<uint8_t>(zn >> 8), static_cast<uint8_t>(zn), 'I', 'D', 'A', 'T'};
        b.insert(b.end(), head, head + 8);
        b.insert(b.end(), z.begin(), z.begin() + static_cast<long>(zn));
        const uLong crc = crc32(crc32(0, head + 4, 4), z.data(), static_cast<uInt>(zn));
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(crc >> (24 - 8 * k)));
        // An empty IEND chunk: zero length, the type and that chunk's fixed CRC.
        const uint8_t end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        b.insert(b.end(), end, end + 12);
        damaged.push_back(b);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "damaged file " << i);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(damaged[i].data(), 1, damaged[i].size(), f);
        std::fclose(f);
        // libpng's own reason in the one line, and nothing else on stderr
        ::testing::internal::CaptureStderr();
        const Decoded want = decode(plain, path);
        // Rows given before the failure are in Decoded too, so the readers must agree on how far
        // they got, not only on the message.
        EXPECT_TRUE(decode(fast, path) == want) << (want.ok ? "read" : want.error);
        EXPECT_TRUE(decode(inPlace, path) == want) << (want.ok ? "read" : want.error);
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
        if (!want.ok) {
            // A refusal must say the file is damaged, whatever the cause.
            EXPECT_NE(std::string::npos, want.error.find(" is damaged: ")) << want.error;
        }
    }
    std::remove(path.c_str());
}

// A file whose image data is too short for the size its header claims, or is
// cut off, is refused at the cost of its bytes: no memory is taken for the
// pixels it claims.
TEST(PngReader, RefusesALyingOrCutOffFileAtTheCostOfItsBytes) {
    // Writes a chunk whose length field may claim more than the data given; when it does, no CRC
    // is written, as if the file ended there.
    auto chunk = [](std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data, uint32_t length) {
        const uint8_t head[8] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
                                 uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])};
        out.insert(out.end(), head, head + 8);
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() < length) return;  // cut off
        const uLong crc = crc32(crc32(0, head + 4, 4), data.data(), static_cast<uInt>(data.size()));
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(crc >> (24 - 8 * k)));
    };
    // zeros of the first rows, deflated
    std::vector<uint8_t> zeros(4096, 0), data(64);
    uLongf n = static_cast<uLongf>(data.size());
    // 4096 zeros deflate at level 9 into a few bytes; the 64-byte buffer must hold them or
    // compress2 fails and the test stops.
    ASSERT_EQ(Z_OK, compress2(data.data(), &n, zeros.data(), static_cast<uLong>(zeros.size()), 9));
    data.resize(n);
    struct Case {
        const char* what;
        int depth;
        size_t held;        // bytes of image data in the file
        uint32_t claimed;   // as its chunk's length says
    } const cases[] = {
        {"8 bits, a few bytes of data", 8, data.size(), static_cast<uint32_t>(data.size())},
        {"16 bits, a few bytes of data", 16, data.size(), static_cast<uint32_t>(data.size())},
        {"16 bits, cut off in its data", 16, size_t{64} << 10, uint32_t{1} << 30},
    };
    const std::string path = "/tmp/vantorel-pnglie-" + std::to_string(::getpid()) + ".png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // IHDR of width and height 0x4000 = 16384, colour type 6 (RGBA): 1 GiB of pixels at 8
        // bits, 2 GiB at 16.
        const std::vector<uint8_t> ihdr = {0, 0, 0x40, 0, 0, 0, 0x40, 0, static_cast<uint8_t>(c.depth), 6, 0, 0, 0};
        chunk(file, "IHDR", ihdr, 13);
        std::vector<uint8_t> held = data;
        // The third case pads the data with 0x5A to 64 KiB while its chunk claims 1 << 30 bytes,
        // so the file stops inside its image data.
        held.resize(c.held, 0x5A);
        chunk(file, "IDAT", held, c.claimed);
        // Only complete files get an IEND; the cut-off case ends with its short data.
        if (c.claimed == held.size()) chunk(file, "IEND", {}, 0);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        std::string err;
        // The read runs in costInChild; the lambda's result must be true: the read refused, the
        // message starting with the path and " is damaged: ", on one line.
        const hostobj::Cost cost = hostobj::costInChild([&] {
            vhost::Image image;
            return !vhost::readPng(path, &image, &err) && err.rfind(path + " is damaged: ", 0) == 0 &&
                   err.find('\n') == std::string::npos;
        });
        EXPECT_TRUE(cost.ok);
        EXPECT_GE(cost.readBytes, 0);
        // The bytes read may not exceed the file's size, so the reader never tries to read the
        // claimed 1 GiB.
        EXPECT_LE(cost.readBytes, static_cast<long long>(file.size()));
        // 20 << 10 is 20480 in addedKb's units, far below what the header's pixels would need.
        EXPECT_LT(cost.addedKb, 20 << 10);
        vhost::Image image;
        // The refusal is repeated outside costInChild so that a wrong message is shown by
        // EXPECT_EQ.
        EXPECT_FALSE(vhost::readPng(path, &image, &err));
        EXPECT_EQ(0u, err.rfind(path + " is damaged: ", 0)) << err;
    }
    std::remove(path.c_str());
}

// An image whose rows are too many to inflate whole is streamed by libpng:
// its header says so, and the file is not read into memory first.
TEST(PngReader, AnImageTooLargeToInflateWholeIsStreamedWithoutTheFileInMemory) {
    const int w = 8192, h = 8192, stored = 2048;  // 256 MB and a little more of rows
    // Each PNG row carries a filter byte before its 8192 * 4 pixel bytes: 32769 bytes.
    const size_t rowBytes = size_t{w} * 4 + 1;
    // Depends on x and y, with a change every 512 bytes, so misplaced rows or bytes show.
    auto sample = [](size_t x, size_t y) { return static_cast<uint8_t>(x * 7 + y * 3 + (x >> 9)); };
    const std::string path = "/tmp/vantorel-pngtall-" + std::to_string(::getpid()) + ".png";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    uLong crc = 0;
    // Writes bytes and folds them into the running CRC; crc is reset to 0 at each chunk's type,
    // since the length is not covered.
    auto put = [&](const std::vector<uint8_t>& b) {
        crc = crc32(crc, b.data(), static_cast<uInt>(b.size()));
        ASSERT_EQ(b.size(), std::fwrite(b.data(), 1, b.size(), f));
    };
    auto be32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    // the rest of the rows are zeros: a flushed stream of 64 of them, repeated
    auto zeros = [&](int flush) {
        std::vector<uint8_t> in(rowBytes * 64, 0), out(compressBound(static_cast<uLong>(in.size())) + 64);
        z_stream zs{};
        EXPECT_EQ(Z_OK, deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY));
        zs.next_in = in.data(), zs.avail_in = static_cast<uInt>(in.size());
        zs.next_out = out.data(), zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, flush);
        out.resize(out.size() - zs.avail_out);
        deflateEnd(&zs);
        return out;
    };
    const std::vector<uint8_t> more = zeros(Z_FULL_FLUSH), last = zeros(Z_FINISH);
    // (8192 - 2048) / 64 = 96 groups of 64 zero rows: 95 flushed copies and the finishing one.
    const int repeats = (h - stored) / 64;
    // 32769 * 2048 = 67,110,912 stored bytes in blocks of at most 65535: 1024 full blocks and one
    // of 3072, so 1025.
    const size_t storedBytes = rowBytes * stored, blocks = (storedBytes + 65534) / 65535;
    // The IDAT length: the 2-byte zlib header, the stored data with a 5-byte header a block, 95
    // flushed copies, the final one and the 4-byte Adler-32.
    const size_t idat = 2 + storedBytes + 5 * blocks + more.size() * (repeats - 1) + last.size() + 4;
    const std::vector<uint8_t> sig = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_EQ(8u, std::fwrite(sig.data(), 1, 8, f));
    ASSERT_EQ(4u, std::fwrite(be32(13).data(), 1, 4, f));
    crc = 0;
    // IHDR with width and height in the low two bytes of each field, depth 8 and colour type 6.
    put({'I', 'H', 'D', 'R', 0, 0, uint8_t(w >> 8), uint8_t(w), 0, 0, uint8_t(h >> 8), uint8_t(h), 8, 6, 0, 0, 0});
    ASSERT_EQ(4u, std::fwrite(be32(static_cast<uint32_t>(crc)).data(), 1, 4, f));
    ASSERT_EQ(4u, std::fwrite(be32(static_cast<uint32_t>(idat)).data(), 1, 4, f));
    crc = 0;
    // A zlib header in front of the raw deflate blocks: method deflate with a 32K window, valid
    // check bits.
    put({'I', 'D', 'A', 'T', 0x78, 0x01});
    std::vector<uint8_t> rows(storedBytes);
    // Byte 0 of each row stays 0, filter type None, so the stored bytes are the pixels themselves.
    for (size_t y = 0; y < size_t{stored}; ++y)
        for (size_t x = 1; x < rowBytes; ++x) rows[y * rowBytes + x] = sample(x, y);
    // The zlib checksum is over the uncompressed stream, starting with the stored rows.
    uLong adler = adler32(1, rows.data(), static_cast<uInt>(rows.size()));
    for (size_t at = 0; at < storedBytes; at += 65535) {
        const size_t m = std::min<size_t>(65535, storedBytes - at);
        // A stored block's header: one byte with BFINAL 0 and type 00, then LEN and its ones'
        // complement NLEN, each little-endian.
        put({0, uint8_t(m), uint8_t(m >> 8), uint8_t(~m), uint8_t(~m >> 8)});
        put(std::vector<uint8_t>(rows.begin() + static_cast<long>(at), rows.begin() + static_cast<long>(at + m)));
    }
    // Frees the 64 MB of rows before the read is measured.
    rows = {};
    for (int i = 0; i + 1 < repeats; ++i) put(more);
    put(last);
    const std::vector<uint8_t> zero(rowBytes * 64, 0);
    const uLong zeroAdler = adler32(1, zero.data(), static_cast<uInt>(zero.size()));
    // Folds in the Adler-32 of each of the 96 groups of zero rows without building them.
    for (int i = 0; i < repeats; ++i) adler = adler32_combine(adler, zeroAdler, static_cast<z_off_t>(zero.size()));
    // The Adler-32 ends the zlib stream, big-endian, as the last four bytes of IDAT.
    put(be32(static_cast<uint32_t>(adler)));
    ASSERT_EQ(4u, std::fwrite(be32(static_cast<uint32_t>(crc)).data(), 1, 4, f));
    ASSERT_EQ(12u, std::fwrite("\0\0\0\0IEND\xAE\x42\x60\x82", 1, 12, f));
    ASSERT_EQ(0, std::fclose(f));

    const hostobj::Cost cost = hostobj::costInChild([&] {
        std::string err;
        int rowsRead = 0;
        bool same = true;
        const bool ok = vhost::readPngRows(
            path, [](int, int, int) {},
            [&](int y, const uint8_t* q) {
                ++rowsRead;
                // Checks every 4097th byte; delivered rows have no filter byte, so delivered byte
                // x - 1 is raw byte x, and rows from 2048 on must be zero.
                for (size_t x = 1; x < rowBytes; x += 4097)
                    same = same && q[x - 1] == (y < stored ? sample(x, static_cast<size_t>(y)) : 0);
            },
            &err);
        // Success needs every row delivered, all 8192, with every sampled byte right.
        return ok && same && rowsRead == h;
    });
    std::remove(path.c_str());
    EXPECT_TRUE(cost.ok);
    // the file is some 64 MB: a row or two, and libpng's stream, beside it
    EXPECT_LT(cost.addedKb, 16 << 10);
}

// A file cut short while it is decoded (a texture re-exported during a
// render): read as it was when it was opened, or refused in one line; never
// a fault. The caller's memory is asked for after the file is taken in and
// before it is inflated: there the file is cut.
TEST(PngReader, AFileCutWhileItIsReadIsReadAsItWasOrRefused) {
    const std::string path = "/tmp/vantorel-pngcut-" + std::to_string(::getpid()) + ".png";
    const int w = 300, h = 200;
    // Depends on x, y, k and x * y, so no two rows repeat.
    auto sample = [](int x, int y, int k) { return static_cast<uint8_t>((x * 131 + y * 71 + k * 29) ^ (x * y >> 3)); };
    // stored, in one chunk: the reader inflates it from where it read the file
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        // Filter byte 0, None, in front of each row.
        raw.push_back(0);
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) raw.push_back(sample(x, y, k));
    }
    std::vector<uint8_t> z(compressBound(static_cast<uLong>(raw.size())));
    uLongf zn = static_cast<uLongf>(z.size());
    // Level 0 stores the rows uncompressed in one IDAT chunk.
    ASSERT_EQ(Z_OK, compress2(z.data(), &zn, raw.data(), static_cast<uLong>(raw.size()), 0));
    z.resize(zn);
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        const size_t at = file.size();
        for (int k = 0; k < 4; ++k) file.push_back(static_cast<uint8_t>(data.size() >> (24 - 8 * k)));
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), data.begin(), data.end());
        const uLong crc = crc32(0, &file[at + 4], static_cast<uInt>(data.size() + 4));
        for (int k = 0; k < 4; ++k) file.push_back(static_cast<uint8_t>(crc >> (24 - 8 * k)));
    };
    chunk("IHDR", {0, 0, uint8_t(w >> 8), uint8_t(w), 0, 0, uint8_t(h >> 8), uint8_t(h), 8, 6, 0, 0, 0});
    chunk("IDAT", z);
    chunk("IEND", {});
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(file.size(), std::fwrite(file.data(), 1, file.size(), f));
    ASSERT_EQ(0, std::fclose(f));
    std::string err;
    // EXPECT_EXIT runs the block in a child process, so the truncation and any crash stay there;
    // only exit code 0 passes.
    EXPECT_EXIT(
        {
            std::vector<uint8_t> room;
            bool same = true;
            const bool ok = vhost::readPngRows(
                path, [](int, int, int) {},
                [&](int y, const uint8_t* q) {
                    for (int x = 0; x < w; ++x)
                        for (int k = 0; k < 4; ++k) same = same && q[4 * x + k] == sample(x, y, k);
                },
                &err,
                [&](int, int, int, size_t bytes) {
                    // Runs after the file is taken in and before it is inflated: cuts it to 1000
                    // bytes, and exits with 3 if that fails.
                    if (::truncate(path.c_str(), 1000) != 0) std::_Exit(3);
                    room.resize(bytes);
                    return room.data();
                });
            const bool oneLine = !ok && err.find(path) != std::string::npos && err.find('\n') == std::string::npos;
            std::_Exit(ok && same ? 0 : oneLine ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::remove(path.c_str());
}

// Each call must fail: width 0, bit depth 12 (only 8 and 16 are written), and a path in a
// directory that does not exist.
TEST(PngWriter, RefusesWhatItCannotWrite) {
    auto row = [](int, uint8_t*) {};
    std::string err;
    EXPECT_FALSE(vhost::writePngRows("/tmp/x.png", 0, 5, 8, row, &err));
    EXPECT_FALSE(vhost::writePngRows("/tmp/x.png", 5, 5, 12, row, &err));
    EXPECT_FALSE(vhost::writePngRows("/no/such/dir/x.png", 5, 5, 8, row, &err));
    // The open failure's message names the path it could not write.
    EXPECT_NE(err.find("/no/such/dir/x.png"), std::string::npos);
}

}  // namespace
