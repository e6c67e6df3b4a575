// The OpenEXR writer, in a module of its own that the renderer loads only
// when it writes OpenEXR: loading the library costs every start of the
// program several milliseconds.
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AE_SDK.h"

#define VANTOREL_EXR_EXPORT __attribute__((visibility("default")))

namespace {

// The file as the host's write() puts bytes in it, by position: the module
// never opens anything by name.
class HostStream : public Imf::OStream {
public:
    using Write = int (*)(void* sink, const char* bytes, size_t n, uint64_t offset);
    HostStream(const char* name, Write write, void* sink) : Imf::OStream(name), write_(write), sink_(sink) {}
    void write(const char c[], int n) override {
        if (n <= 0) return;
        if (!write_(sink_, c, static_cast<size_t>(n), at_)) throw std::runtime_error("the write failed");
        at_ += static_cast<uint64_t>(n);
    }
    uint64_t tellp() override { return at_; }
    void seekp(uint64_t pos) override { at_ = pos; }

private:
    Write write_;
    void* sink_;
    uint64_t at_ = 0;
};

}  // namespace

// Rows from row() (premultiplied float RGBA), written through write(); 1 when
// written, else 0 with a one-line reason in error. `name` is for messages.
extern "C" VANTOREL_EXR_EXPORT int vantorelWriteExrRows(const char* name, int width, int height,
                                                        void (*row)(void* refcon, int y, PF_PixelFloat* out),
                                                        void* refcon, HostStream::Write write, void* sink, int threads,
                                                        char* error, size_t errorSize) {
    try {
        if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        Imf::setGlobalThreadCount(threads > 1 ? threads : 0);
        Imf::Header header(width, height);
        header.compression() = Imf::ZIPS_COMPRESSION;
        const char* names[4] = {"A", "R", "G", "B"};
        for (const char* n : names) header.channels().insert(n, Imf::Channel(Imf::FLOAT));
        HostStream stream(name, write, sink);
        Imf::OutputFile file(stream, header);
        // a strip of rows at a time, enough for every thread
        const int stripRows = std::max(16, std::min(height, (4 << 20) / (width * 16) + 1) / 16 * 16);
        std::vector<PF_PixelFloat> strip(static_cast<size_t>(stripRows) * width);
        const size_t xs = sizeof(PF_PixelFloat), ys = xs * static_cast<size_t>(width);
        for (int y0 = 0; y0 < height; y0 += stripRows) {
            const int n = std::min(stripRows, height - y0);
            for (int i = 0; i < n; ++i) row(refcon, y0 + i, &strip[static_cast<size_t>(i) * width]);
            // the slices address row y0 at the strip's start
            char* base = reinterpret_cast<char*>(strip.data()) - static_cast<std::ptrdiff_t>(y0) * ys;
            Imf::FrameBuffer fb;
            fb.insert("A", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, alpha), xs, ys));
            fb.insert("R", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, red), xs, ys));
            fb.insert("G", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, green), xs, ys));
            fb.insert("B", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, blue), xs, ys));
            file.setFrameBuffer(fb);
            file.writePixels(n);
        }
    } catch (const std::exception& e) {
        std::snprintf(error, errorSize, "%s", e.what());
        return 0;
    }
    return 1;
}

