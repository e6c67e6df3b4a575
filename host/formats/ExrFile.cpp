/*
 * Writes OpenEXR images through a writer module loaded at run time when the build names one, and
 * otherwise reports that OpenEXR is unavailable. writeExrRows passes a row callback to the module,
 * which sends its bytes back through writeBytes to the output descriptor. writeExr adapts a whole
 * float frame into that row callback.
 */
#include "formats/ExrFile.h"

#ifdef VANTOREL_EXR_MODULE
#include <dlfcn.h>

#include <mutex>
#endif

namespace vhost {

#ifdef VANTOREL_EXR_MODULE
namespace {
using WriteBytes = int (*)(void* sink, const char* bytes, size_t n, uint64_t offset);
using WriteRows = int (*)(const char*, int, int, void (*)(void*, int, PF_PixelFloat*), void*, WriteBytes, void*, int,
                          char*, size_t);

// The writer's module, loaded at the first use (null when it cannot be)
WriteRows writer(std::string* why) {
    // The module is opened once per process; the entry point and any failure message are kept for
    // every later call, so a failed load is never retried.
    static std::once_flag once;
    static WriteRows fn = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        // RTLD_NOW resolves the module's symbols when it is opened, so unresolved symbols make
        // this dlopen fail.
        void* lib = ::dlopen(VANTOREL_EXR_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (lib) fn = reinterpret_cast<WriteRows>(::dlsym(lib, "vantorelWriteExrRows"));
        if (!fn) failure = std::string("cannot load the OpenEXR writer: ") + (lib ? "no entry point" : ::dlerror());
    });
    if (!fn && why) *why = failure;
    return fn;
}

// The module's bytes go through the output's descriptor here; the library
// may not report a failure (it ignores what fails as it closes the file).
int writeBytes(void* out, const char* bytes, size_t n, uint64_t offset) {
    // Maps the result of put to 1 or 0 for the module.
    return static_cast<OutputBytes*>(out)->put(offset, bytes, n) ? 1 : 0;
}
}  // namespace

bool exrAvailable() { return writer(nullptr) != nullptr; }

bool writeExrRows(const OpenOutput& file, int width, int height, const ExrRow& row, int threads, std::string* error) {
    // An empty size or an empty row callback is refused before the module is loaded.
    if (width <= 0 || height <= 0 || !row) {
        if (error) *error = file.shown + ": no pixels to write";
        return false;
    }
    std::string why;
    const WriteRows fn = writer(&why);
    if (!fn) {
        if (error) *error = file.shown + ": " + why;
        return false;
    }
    char message[512] = "";
    OutputBytes out(file.descriptor);
    // The capture-less lambda converts to the module's C function pointer; the row callback
    // travels as the opaque pointer and is cast back for each row.
    const int ok = fn(
        file.shown.c_str(), width, height,
        [](void* r, int y, PF_PixelFloat* out) { (*static_cast<const ExrRow*>(r))(y, out); },
        const_cast<ExrRow*>(&row), writeBytes, &out, threads, message, sizeof message);
    // A success reported by the module still fails if any byte write failed.
    if (ok && !out.failure) return true;
    if (error) *error = cannotWrite(file, out, message);
    return false;
}

bool writeExr(const OpenOutput& file, int width, int height, const std::vector<PF_PixelFloat>& pixels,
              std::string* error) {
    // pixels must hold exactly width × height entries, row after row.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        if (error) *error = file.shown + ": no pixels to write";
        return false;
    }
    // OpenEXR colour is premultiplied by alpha
    return writeExrRows(
        file, width, height,
        [&](int y, PF_PixelFloat* o) {
            // Row y starts at y × width in the flat frame; red, green and blue are multiplied by
            // alpha, and the rows are written with a thread count of 1.
            const PF_PixelFloat* p = &pixels[static_cast<size_t>(y) * width];
            for (int x = 0; x < width; ++x) {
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

bool writeExr(const OpenOutput& file, int, int, const std::vector<PF_PixelFloat>&, std::string* error) {
    if (error) *error = file.shown + ": this build has no OpenEXR support (install libopenexr-dev and rebuild)";
    return false;
}

bool writeExrRows(const OpenOutput& file, int, int, const ExrRow&, int, std::string* error) {
    // Calls writeExr with no pixels only to return the same unavailable message.
    return writeExr(file, 0, 0, {}, error);
}
#endif

}  // namespace vhost
