/*
 * Writes and reads PNG files through libpng, converting between the straight RGBA samples of
 * `Image` (8 or 16 bits each) and libpng's rows of bytes. writePng checks the image, writes the
 * header, then packs and writes one row at a time. readPng checks the signature and sets
 * transforms so that any PNG comes back as four channels. It then reads the whole image into one
 * buffer and unpacks it. Both return through setjmp when libpng reports an error, and `File`
 * closes the stream on every return.
 */
#include "Png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace vhost {

namespace {
// Wraps the stream so every return, including those after a setjmp jump, closes it.
struct File {
    FILE* f;
    ~File() {
        if (f) std::fclose(f);
    }
};
}  // namespace

bool writePng(const std::string& path, const Image& image, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // The sample count must match exactly: a 3x2 image needs 3 * 2 * 4 = 24 values.
    if (image.width <= 0 || image.height <= 0 || (image.bitDepth != 8 && image.bitDepth != 16) ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return fail("invalid image");
    File file{std::fopen(path.c_str(), "wb")};
    if (!file.f) return fail("cannot open " + path + " for writing");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return fail("out of memory");
    }
    // `bytes` is 1 or 2, so a row takes width * 4 * bytes bytes: 24 for width 3 at 16 bits.
    const int bytes = image.bitDepth / 8;
    std::vector<png_byte> row(static_cast<size_t>(image.width) * 4 * bytes);
    // libpng jumps back here on any error after this point; the write struct is freed before
    // failing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail("cannot write " + path);
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        const uint16_t* src = &image.rgba[static_cast<size_t>(y) * image.width * 4];
        for (int i = 0; i < image.width * 4; ++i) {
            if (bytes == 1) {
                row[i] = static_cast<png_byte>(src[i]);
            } else {  // PNG stores 16-bit samples big-endian
                // The high byte goes first: 0x1234 is stored as 0x12, then 0x34.
                row[2 * i] = static_cast<png_byte>(src[i] >> 8);
                row[2 * i + 1] = static_cast<png_byte>(src[i] & 0xFF);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // This catches write errors still buffered by stdio after libpng has finished.
    if (std::fflush(file.f) != 0) return fail("cannot write " + path);
    return true;
}

bool readPng(const std::string& path, Image* image, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    File file{std::fopen(path.c_str(), "rb")};
    if (!file.f) return fail("cannot open " + path);
    png_byte sig[8];
    // The 8 bytes read here are consumed, so png_set_sig_bytes below tells libpng to skip them.
    if (std::fread(sig, 1, 8, file.f) != 8 || png_sig_cmp(sig, 0, 8)) return fail(path + " is not a PNG file");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail("out of memory");
    }
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail(path + " is damaged");
    }
    png_init_io(png, file.f);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int depth = png_get_bit_depth(png, info);
    int type = png_get_color_type(png, info);
    // The cap on each side bounds the buffer: at most 16384 * 16384 pixels of 8 bytes.
    if (w == 0 || h == 0 || w > 16384 || h > 16384) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail(path + ": image size out of range");
    }
    // Palettes, low-depth gray and tRNS are expanded, gray becomes RGB, and an opaque alpha is
    // added where none exists, so every row ends up RGBA.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    // Palette and sub-8-bit gray images come out at 8 bits, so only 16-bit files stay at 16.
    const int outDepth = depth == 16 ? 16 : 8;
    const size_t rowBytes = png_get_rowbytes(png, info);
    pixels.resize(rowBytes * h);
    rows.resize(h);
    // Each row pointer is set into one contiguous buffer.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = &pixels[y * rowBytes];
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);

    image->width = static_cast<int>(w);
    image->height = static_cast<int>(h);
    image->bitDepth = outDepth;
    image->rgba.resize(static_cast<size_t>(w) * h * 4);
    // 16-bit samples are rebuilt from big-endian pairs: bytes 0x12 and 0x34 give 0x1234.
    for (png_uint_32 y = 0; y < h; ++y)
        for (png_uint_32 i = 0; i < w * 4; ++i)
            image->rgba[y * w * 4 + i] =
                outDepth == 16 ? static_cast<uint16_t>(rows[y][2 * i] << 8 | rows[y][2 * i + 1]) : rows[y][i];
    return true;
}

}  // namespace vhost
