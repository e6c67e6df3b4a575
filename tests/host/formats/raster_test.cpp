// A PNG file read into a layer's raster: the memory it takes, foreseen from
// its header before any is taken.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

#include "ChildCost.h"
#include "formats/Raster.h"

namespace {

// A width x height file of the layout, smooth with a little noise.
void writeFile(const std::string& path, int width, int height, int type, int bits, bool interlaced) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, bits, type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = png_color{png_byte(i), png_byte(255 - i), png_byte(i * 7)};
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 256);
    const int channels = type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : type == PNG_COLOR_TYPE_RGB ? 3
                         : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    const size_t rowBytes = static_cast<size_t>(width) * channels * bits / 8;
    std::vector<png_byte> pixels(rowBytes * height);
    std::vector<png_bytep> rows(height);
    unsigned noise = 1;
    for (int y = 0; y < height; ++y) {
        rows[y] = &pixels[y * rowBytes];
        for (size_t i = 0; i < rowBytes; ++i) {
            noise = noise * 1103515245u + 12345u;
            rows[y][i] = static_cast<png_byte>(i / 7 + y + (noise >> 29));
        }
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// The raster holds what the header foretells, to the byte, and reading the
// file takes no more beside it than foreseen: its peak, measured in a child
// of its own.
TEST(RasterBytes, AFileTakesWhatItsHeaderForetells) {
    struct Layout {
        const char* name;
        int type, bits;
        bool interlaced;
    } const layouts[] = {
        {"RGBA, 8 bits", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
        {"RGBA, 16 bits", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
        {"RGB, 8 bits", PNG_COLOR_TYPE_RGB, 8, false},
        {"grey, 16 bits", PNG_COLOR_TYPE_GRAY, 16, false},
        {"grey and alpha, 8 bits", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, false},
        {"RGBA, 8 bits, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
        {"RGB, 16 bits, interlaced", PNG_COLOR_TYPE_RGB, 16, true},
    };
    const std::string path = "/tmp/vantorel-rasterbytes-" + std::to_string(::getpid()) + ".png";
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        writeFile(path, 1024, 512, l.type, l.bits, l.interlaced);
        vhost::PngSize size;
        std::string why;
        ASSERT_TRUE(vhost::readPngSize(path, &size, &why)) << why;
        const vhost::PngRasterBytes foreseen = vhost::pngRasterBytes(size);
        const hostobj::Cost cost = hostobj::costInChild([&] {
            vhost::Raster r;
            std::string error;
            if (!vhost::readPngRaster(path, size, r, &error)) return false;
            const uint64_t held = r.p8.capacity() * sizeof(PF_Pixel) + r.p16.capacity() * sizeof(uint16_t);
            return held == foreseen.kept;
        });
        EXPECT_TRUE(cost.ok);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // the reader's own small buffers and the measure's grain aside
        EXPECT_LE(static_cast<uint64_t>(cost.addedKb) << 10, foreseen.kept + foreseen.reading + (uint64_t{1} << 20));
#endif
    }
    std::remove(path.c_str());
}

}  // namespace
