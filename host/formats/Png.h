// The headless host's images (formats/): here PNG files read and written,
// straight (not premultiplied) RGBA; beside it OpenEXR output (ExrFile.h),
// layer images in memory (Raster.h) and a frame's rows converted (FrameRows.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Files.h"

namespace vhost {

struct Image {
    int width = 0;
    int height = 0;
    int bitDepth = 8;               // 8 or 16 per channel
    std::vector<uint16_t> rgba;     // width*height*4 values, 0..255 or 0..65535
};

// Writes the image; on failure returns false with a one-line reason in `error`.
// The writers here take a path (created, or emptied, as it is asked) or an
// output already open, written only through its descriptor: a failure names
// it as `shown` with the system's reason.
bool writePng(const std::string& path, const Image& image, std::string* error);
bool writePng(const OpenOutput& file, const Image& image, std::string* error);

// How writePngRows filters and compresses.
struct PngCompression {
    int filter = 2;    // 0 none, 1 sub, 2 up, 4 paeth for every row; 5 chosen per row
    int level = 2;     // zlib level
    bool rle = true;   // runs only: after the "up" filter both faster and smaller on rendered frames
};
// One row of samples as PNG stores them: RGBA, 8-bit, or 16-bit big-endian.
// Called from several threads at once.
using PngRow = std::function<void(int y, uint8_t* out)>;
// Writes a width x height image row by row, without holding it whole: strips
// of rows are filtered and compressed on the host's thread pool
// (core/ThreadPool.h; the calling thread alone without a host) into one
// stream, the same file for any number of threads. Rows that overlap strips
// are asked for again. On failure returns false with a one-line reason.
bool writePngRows(const std::string& path, int width, int height, int bitDepth, const PngRow& row, std::string* error,
                  const PngCompression& compression = {});
bool writePngRows(const OpenOutput& file, int width, int height, int bitDepth, const PngRow& row, std::string* error,
                  const PngCompression& compression = {});

// How the readers below take a file, decided from its header and size alone:
// Whole, the common files (not interlaced; grey or RGB, with or without
// alpha, in 8 or 16 bits; no larger than 256 MB, nor their rows inflated)
// read whole and inflated at once, falling back on libpng's stream when
// anything in the file is the least odd; Stream, any other, through libpng's
// stream row by row (an interlaced file as a whole image).
enum class PngRead { Whole, Stream };

// What a file's header says, read without its pixels.
struct PngSize {
    int width = 0;
    int height = 0;
    int bitDepth = 8;  // of the rows read: 8 or 16
    // what reading it takes besides the rows: the file's samples a pixel
    // (1 grey or palette, 2 grey and alpha, 3 RGB, 4 RGBA), its layout, its
    // bytes, and how it is read
    int channels = 4;
    bool interlaced = false;
    uint64_t fileBytes = 0;
    PngRead read = PngRead::Stream;
};
// Image data of this size or more is checked against zlib's rules on a thread
// of its own while it is inflated, where the host's thread count leaves one
// idle (core/ThreadPool.h: takeSpareThread), else after it; the thread takes
// at most kPngCheckThreadBytes beside the read.
constexpr uint64_t kPngCheckBeside = uint64_t{1} << 20;
constexpr uint64_t kPngCheckThreadBytes = uint64_t{1} << 20;
// Reads the chunks' heads up to the image data only. A file cut off before its
// image data, or whose data before a cut-off chunk is too short to inflate to
// the pixels it claims, is refused here, and by the readers below before they
// take any memory for it. On failure returns false with a one-line reason.
bool readPngSize(const std::string& path, PngSize* size, std::string* error);
// What a read of a file counted as `size` takes, in the way the reader takes
// it (size.read): memory asked of the caller's room (PngRoom) for an RGBA file
// read whole, and the reader's own memory at most before `begin` (beside the
// room) and from `begin` on (beside the caller's rows).
struct PngReadBytes {
    uint64_t room = 0;
    uint64_t before = 0;
    uint64_t beside = 0;
    // The most a read takes at once, the caller's `rows` bytes (the RGBA
    // image it keeps, the room within them) included.
    uint64_t peak(uint64_t rows) const { return room + before > rows + beside ? room + before : rows + beside; }
};
PngReadBytes pngReadBytes(const PngSize& size);

// The readers here take a path (opened as InputFile does) or a file already
// open, which they read by position alone: the file checked is the file read,
// and several threads may read one open file at once.
bool readPngSize(const InputFile& file, PngSize* size, std::string* error);

// Reads any PNG as RGBA; on failure returns false with a one-line reason.
bool readPng(const std::string& path, Image* image, std::string* error);

// The same, row by row: `begin` learns the size and depth (8 or 16), then
// `row` gets every row in order as RGBA samples, bytes or 16-bit big-endian.
using PngRowIn = std::function<void(int y, const uint8_t* rgba)>;
// Optionally the caller's own memory to decode an RGBA file in: asked for
// `bytes` (a little more than the image's samples) before `begin`, it returns
// at least that many or null. The rows then come out of it, and `row` may
// write anywhere in it before the end of the row it is given: an image
// converted in place needs no memory of the reader's.
using PngRoom = std::function<uint8_t*(int width, int height, int bitDepth, size_t bytes)>;
bool readPngRows(const std::string& path, const std::function<void(int width, int height, int bitDepth)>& begin,
                 const PngRowIn& row, std::string* error, const PngRoom& room = {});
bool readPngRows(const InputFile& file, const std::function<void(int width, int height, int bitDepth)>& begin,
                 const PngRowIn& row, std::string* error, const PngRoom& room = {});
// The same with libpng alone (readPngRows reads the common files faster, to
// the same rows). Without the layout check that readPngSize makes first (it
// refuses a cut-off or lying file before any memory is taken), libpng's own
// checks alone judge the file: the check must refuse nothing libpng reads.
enum class PngLayoutCheck { First, Skipped };
bool readPngRowsLibpng(const std::string& path, const std::function<void(int width, int height, int bitDepth)>& begin,
                       const PngRowIn& row, std::string* error, PngLayoutCheck layout = PngLayoutCheck::First);
bool readPngRowsLibpng(const InputFile& file, const std::function<void(int width, int height, int bitDepth)>& begin,
                       const PngRowIn& row, std::string* error, PngLayoutCheck layout = PngLayoutCheck::First);

}  // namespace vhost
