// libFuzzer target: any file given to the PNG reader is read by its own way,
// in the caller's memory and by libpng alone to the same rows, or refused by
// all three with the same one line; never a crash. Most mutants get their
// checksums mended first, so that they reach the decoders.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PngFuzz.h"
#include "suites/Suites.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 != 0) pngfuzz::mendChecksums(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vhost::Host* host = new vhost::Host(vhost::installSuites);
    // the file each input is written to, removed when the run ends
    static const struct Temporary {
        std::string path;
        ~Temporary() { std::remove(path.c_str()); }
    } file{[] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/vantorel-pngfuzz-" + std::to_string(::getpid()) + ".png";
    }()};
    const std::string& path = file.path;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
    const std::string fault = pngfuzz::fault(*host, path);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
