#include "ExrFile.h"

#ifdef VANTOREL_HAVE_OPENEXR
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <cstddef>
#include <exception>
#endif

namespace vhost {

#ifdef VANTOREL_HAVE_OPENEXR
bool exrAvailable() { return true; }

bool writeExr(const std::string& path, int width, int height, const std::vector<PF_PixelFloat>& pixels,
              std::string* error) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        if (error) *error = path + ": no pixels to write";
        return false;
    }
    try {
        Imf::Header header(width, height);
        const char* names[4] = {"A", "R", "G", "B"};
        for (const char* n : names) header.channels().insert(n, Imf::Channel(Imf::FLOAT));
        Imf::OutputFile file(path.c_str(), header);
        Imf::FrameBuffer fb;
        // OpenEXR colour is premultiplied by alpha
        std::vector<PF_PixelFloat> pre(pixels);
        for (PF_PixelFloat& p : pre) {
            p.red *= p.alpha;
            p.green *= p.alpha;
            p.blue *= p.alpha;
        }
        char* base = reinterpret_cast<char*>(pre.data());
        const size_t xs = sizeof(PF_PixelFloat), ys = xs * static_cast<size_t>(width);
        fb.insert("A", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, alpha), xs, ys));
        fb.insert("R", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, red), xs, ys));
        fb.insert("G", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, green), xs, ys));
        fb.insert("B", Imf::Slice(Imf::FLOAT, base + offsetof(PF_PixelFloat, blue), xs, ys));
        file.setFrameBuffer(fb);
        file.writePixels(height);
    } catch (const std::exception& e) {
        if (error) *error = path + ": " + e.what();
        return false;
    }
    return true;
}
#else
bool exrAvailable() { return false; }

bool writeExr(const std::string& path, int, int, const std::vector<PF_PixelFloat>&, std::string* error) {
    if (error) *error = path + ": this build has no OpenEXR support (install libopenexr-dev and rebuild)";
    return false;
}
#endif

}  // namespace vhost
