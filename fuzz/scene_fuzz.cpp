// libFuzzer target: any text given to the scene reader is loaded or refused
// with one message naming the file, line and key, with its images made at once
// and as the renderer makes them, to the same end; never a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SceneFuzz.h"
#include "suites/Suites.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vhost::Host* host = [] {
        auto* h = new vhost::Host(vhost::installSuites);
        scenefuzz::declareParameters(*h);
        return h;
    }();
    std::string fault = scenefuzz::fault(*host, std::string(reinterpret_cast<const char*>(data), size));
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
