// The command-line renderer's PNG writer: strips of rows filtered and
// compressed on several threads must join into one image that reads back
// exactly, in both depths and with every filter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <png.h>

#include "Png.h"

namespace {

// Each case builds a noisy image, writes it with writePngRows using the given filter, compression
// level, run flag and thread count, reads it back with readPng, and requires the RGBA samples to
// match exactly.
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
    // Adding the process id keeps parallel runs of this test from sharing one file.
    const std::string path = "/tmp/vantorel-png-" + std::to_string(::getpid()) + ".png";
    // The fixed seed keeps the noise, and so every case, the same on each run.
    std::mt19937 rng(15);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " " << c.bits << " bits, filter "
                                          << c.filter << ", level " << c.level << (c.rle ? ", runs" : "") << ", "
                                          << c.threads << " threads");
        // smooth ramps with noise: every filter has something to do
        std::vector<uint16_t> want(static_cast<size_t>(c.width) * c.height * 4);
        const int full = c.bits == 8 ? 255 : 65535;
        // Sample i belongs to pixel i / 4, with x = pixel % width and y = pixel / width. Its value
        // is 7x + 3y plus noise 0..4, wrapped into the depth's range. For width 37 and i = 160:
        // pixel 40, so x = 3 and y = 1, giving 24..28.
        for (size_t i = 0; i < want.size(); ++i)
            want[i] = static_cast<uint16_t>((i / 4 % c.width * 7 + i / 4 / c.width * 3 + rng() % 5) % (full + 1));
        const int bytes = c.bits / 8;
        // The writer calls this for row y. It writes 4 samples per pixel, and 16-bit samples go
        // out high byte first, the byte order PNG uses.
        auto row = [&](int y, uint8_t* out) {
            for (int i = 0; i < c.width * 4; ++i) {
                const uint16_t v = want[static_cast<size_t>(y) * c.width * 4 + i];
                if (bytes == 1) out[i] = static_cast<uint8_t>(v);
                else out[2 * i] = static_cast<uint8_t>(v >> 8), out[2 * i + 1] = static_cast<uint8_t>(v);
            }
        };
        std::string err;
        // The three braced values fill PngCompression in the order filter, level, run flag.
        ASSERT_TRUE(vhost::writePngRows(path, c.width, c.height, c.bits, row, c.threads, &err,
                                        vhost::PngCompression{c.filter, c.level, c.rle}))
            << err;
        vhost::Image back;
        ASSERT_TRUE(vhost::readPng(path, &back, &err)) << err;
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_EQ(back.bitDepth, c.bits);
        // The 8-bit values in want stay below 256, so this equality also requires readPng to
        // return 8-bit samples unscaled rather than widened to 16 bits.
        EXPECT_TRUE(back.rgba == want);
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
        // The sample count per pixel: 4 for RGB with alpha, 3 for RGB, 2 for grey with alpha, 1
        // for grey.
        const int channels = c.type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : c.type == PNG_COLOR_TYPE_RGB ? 3
                             : c.type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
        const int full = c.bits == 8 ? 255 : 65535;
        // full / 255 is 1 for 8 bits and 257 for 16 bits, so 16-bit samples use both bytes. For x
        // = 0, y = 0, k = 1 that gives 53 or 13621.
        auto sample = [&](int x, int y, int k) { return (x * 37 + y * 101 + k * 53) * (full / 255) % (full + 1); };
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        // Interlaced cases use Adam7, so the reader has to assemble the seven passes into plain
        // rows.
        png_set_IHDR(png, info, width, height, c.bits, c.type,
                     c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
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
        // PNG_TRANSFORM_IDENTITY writes the rows exactly as they are laid out in pixels.
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);

        vhost::Image back;
        std::string err;
        ASSERT_TRUE(vhost::readPng(path, &back, &err)) << err;
        ASSERT_EQ(back.width, width);
        ASSERT_EQ(back.height, height);
        EXPECT_EQ(back.bitDepth, c.bits);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint16_t* p = &back.rgba[(static_cast<size_t>(y) * width + x) * 4];
                // Grey layouts must show channel 0 in red, green and blue. Layouts with an even
                // channel count keep alpha last, and the others must read back fully opaque.
                const bool grey = channels < 3, alpha = channels % 2 == 0;
                for (int k = 0; k < 3; ++k) wrong += p[k] != sample(x, y, grey ? 0 : k);
                wrong += p[3] != (alpha ? sample(x, y, channels - 1) : full);
            }
        EXPECT_EQ(wrong, 0);
    }
    std::remove(path.c_str());
}

// Zero width, a depth other than 8 or 16, and a file that cannot be created are each refused. For
// the last one, the error text names the path.
TEST(PngWriter, RefusesWhatItCannotWrite) {
    auto row = [](int, uint8_t*) {};
    std::string err;
    EXPECT_FALSE(vhost::writePngRows("/tmp/x.png", 0, 5, 8, row, 1, &err));
    EXPECT_FALSE(vhost::writePngRows("/tmp/x.png", 5, 5, 12, row, 1, &err));
    EXPECT_FALSE(vhost::writePngRows("/no/such/dir/x.png", 5, 5, 8, row, 1, &err));
    EXPECT_NE(err.find("/no/such/dir/x.png"), std::string::npos);
}

}  // namespace
