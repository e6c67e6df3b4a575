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
// file takes at its peak, measured in a child of its own, what is foreseen
// (no more, and not much less): a file read whole takes the file and its rows
// inflated, one read through libpng's stream its rows, or an interlaced one
// its whole image, beside the raster.
TEST(RasterBytes, AFileTakesWhatItsHeaderForetells) {
    struct Layout {
        const char* name;
        int type, bits;
        bool interlaced;
        vhost::PngRead read;
    } const layouts[] = {
        {"RGBA, 8 bits", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, vhost::PngRead::Whole},
        {"RGBA, 16 bits", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, vhost::PngRead::Whole},
        {"RGB, 8 bits", PNG_COLOR_TYPE_RGB, 8, false, vhost::PngRead::Whole},
        {"grey, 16 bits", PNG_COLOR_TYPE_GRAY, 16, false, vhost::PngRead::Whole},
        {"grey and alpha, 8 bits", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, vhost::PngRead::Whole},
        {"grey, 4 bits", PNG_COLOR_TYPE_GRAY, 4, false, vhost::PngRead::Stream},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, false, vhost::PngRead::Stream},
        {"RGBA, 8 bits, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, vhost::PngRead::Stream},
        {"RGB, 16 bits, interlaced", PNG_COLOR_TYPE_RGB, 16, true, vhost::PngRead::Stream},
    };
    const std::string path = "/tmp/vantorel-rasterbytes-" + std::to_string(::getpid()) + ".png";
    const std::string small = "/tmp/vantorel-rasterbytes-small-" + std::to_string(::getpid()) + ".png";
    const uint64_t mb = uint64_t{1} << 20;
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        writeFile(path, 2048, 2048, l.type, l.bits, l.interlaced);
        writeFile(small, 16, 16, l.type, l.bits, l.interlaced);
        vhost::PngSize size;
        std::string why;
        ASSERT_TRUE(vhost::readPngSize(path, &size, &why)) << why;
        if (l.read == vhost::PngRead::Stream) {
            EXPECT_EQ(size.read, l.read);  // the other where libdeflate is
        }
        const vhost::PngRasterBytes foreseen = vhost::pngRasterBytes(size);
        const hostobj::Cost cost = hostobj::costInChild([&] {
            vhost::Raster r;
            std::string error;
            if (!vhost::readPngRaster(path, size, r, &error)) return false;
            const uint64_t held = r.p8.capacity() * sizeof(PF_Pixel) + r.p16.capacity() * sizeof(uint16_t);
            return held == foreseen.kept;
        }, [&] {
            // the same code on a small file of that layout
            vhost::Raster r;
            std::string error;
            vhost::PngSize smallSize;
            (void)(vhost::readPngSize(small, &smallSize, &error) && vhost::readPngRaster(small, smallSize, r, &error));
        });
        EXPECT_TRUE(cost.ok);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        const uint64_t peak = static_cast<uint64_t>(cost.addedKb) << 10, estimate = foreseen.kept + foreseen.reading;
        std::printf("%-26s %6.1f MB foreseen, %6.1f MB at the peak of a read (file %.1f MB)\n", l.name,
                    double(estimate) / mb, double(peak) / mb, double(size.fileBytes) / mb);
        // the reader's own small buffers and the measure's grain aside
        EXPECT_LE(peak, estimate + mb);
        EXPECT_LE(estimate, peak + peak / 16 + mb);
#endif
    }
    std::remove(path.c_str());
    std::remove(small.c_str());
}

}  // namespace
