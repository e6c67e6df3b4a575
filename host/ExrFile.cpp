/*
 * Writes float RGBA images to OpenEXR files, or, in a build without OpenEXR, makes both writers
 * fail with a message. writeExrRows gathers rows from a callback into a strip buffer and hands
 * each strip to the library through slices that point into it. writeExr wraps a whole image held
 * in memory, premultiplying colour by alpha row by row, and writes with one thread. Failures go to
 * the optional error string, prefixed by the path.
 */
#include "ExrFile.h"

#ifdef VANTOREL_HAVE_OPENEXR
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#endif

namespace vhost {

#ifdef VANTOREL_HAVE_OPENEXR
bool exrAvailable() { return true; }

bool writeExrRows(const std::string& path, int width, int height, const ExrRow& row, int threads, std::string* error) {
    if (width <= 0 || height <= 0 || !row) {
        if (error) *error = path + ": no pixels to write";
        return false;
    }
    try {
        // A count of zero or less means one thread per hardware thread, and at least one even when
        // the hardware count is reported as 0.
        if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        // One thread is passed on as 0, which leaves the library without a worker pool.
        Imf::setGlobalThreadCount(threads > 1 ? threads : 0);
        Imf::Header header(width, height);
        header.compression() = Imf::ZIPS_COMPRESSION;
        const char* names[4] = {"A", "R", "G", "B"};
        for (const char* n : names) header.channels().insert(n, Imf::Channel(Imf::FLOAT));
        Imf::OutputFile file(path.c_str(), header);
        // a strip of rows at a time, enough for every thread
        const int stripRows = std::max(16, std::min(height, (4 << 20) / (width * 16) + 1) / 16 * 16);
        // Strips hold about 4 MiB of pixels, in whole multiples of 16 rows and never fewer than
        // 16; for example, width 1024 gives 4194304/16384+1 = 257 rows, rounded down to 256.
        std::vector<PF_PixelFloat> strip(static_cast<size_t>(stripRows) * width);
        const size_t xs = sizeof(PF_PixelFloat), ys = xs * static_cast<size_t>(width);
        for (int y0 = 0; y0 < height; y0 += stripRows) {
            const int n = std::min(stripRows, height - y0);
            // The last strip may be shorter: n stops it at the image's bottom row.
            for (int i = 0; i < n; ++i) row(y0 + i, &strip[static_cast<size_t>(i) * width]);
            // the slices address row y0 at the strip's start
            char* base = reinterpret_cast<char*>(strip.data()) - static_cast<std::ptrdiff_t>(y0) * ys;
            // The frame buffer is rebuilt for each strip, because base moves back by y0 rows each
            // time.
            Imf::FrameBuffer fb;
            fb.insert("A", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, alpha), xs, ys));
            fb.insert("R", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, red), xs, ys));
            fb.insert("G", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, green), xs, ys));
            fb.insert("B", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, blue), xs, ys));
            file.setFrameBuffer(fb);
            // Writes the next n scan lines, following the y0 rows already written.
            file.writePixels(n);
        }
    } catch (const std::exception& e) {
        if (error) *error = path + ": " + e.what();
        return false;
    }
    return true;
}

bool writeExr(const std::string& path, int width, int height, const std::vector<PF_PixelFloat>& pixels,
              std::string* error) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        if (error) *error = path + ": no pixels to write";
        return false;
    }
    // OpenEXR colour is premultiplied by alpha
    return writeExrRows(
        path, width, height,
        [&](int y, PF_PixelFloat* o) {
            const PF_PixelFloat* p = &pixels[static_cast<size_t>(y) * width];
            for (int x = 0; x < width; ++x) {
                // Alpha itself is copied unchanged; only red, green and blue are scaled.
                o[x] = p[x];
                o[x].red *= p[x].alpha;
                o[x].green *= p[x].alpha;
                o[x].blue *= p[x].alpha;
            }
        },
        1, error);
}
#else
bool exrAvailable() { return false; }

bool writeExr(const std::string& path, int, int, const std::vector<PF_PixelFloat>&, std::string* error) {
    if (error) *error = path + ": this build has no OpenEXR support (install libopenexr-dev and rebuild)";
    return false;
}

bool writeExrRows(const std::string& path, int, int, const ExrRow&, int, std::string* error) {
    // The zero size sends this to the no-support message above.
    return writeExr(path, 0, 0, {}, error);
}
#endif

}  // namespace vhost
