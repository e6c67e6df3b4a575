// Writing a rendered 1920x1080 8-bit frame as PNG: the trade between time and
// size over the row filter, the zlib level and run-only matching, on one
// thread and on eight.
// The frame is the demo scene with its checker texture replaced by smooth
// colour noise when a texture file is given in VANTOREL_BENCH_TEXTURE
// (bench/make_texture.py makes one), else the demo itself.
// Reported: the file's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/HostCore.h"
#include "formats/Png.h"
#include "driver/RenderDriver.h"
#include "scenefile/SceneFile.h"
#include "core/ThreadPool.h"
#include "suites/Suites.h"

namespace {

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

const Frame& frame() {
    static const Frame f = [] {
        Frame f;
        std::string text = vhost::demoSceneText();
        if (const char* tex = std::getenv("VANTOREL_BENCH_TEXTURE")) {
            const std::string from = "{ \"pattern\": \"checker\", \"width\": 1200, \"height\": 600, \"cells\": 12 }";
            text.replace(text.find(from), from.size(), std::string("{ \"file\": \"") + tex + "\" }");
        }
        vhost::Host host{vhost::installSuites};
        vhost::Plugin plugin(vhost::Plugin::defaultPath());
        vhost::RenderOptions o;
        o.log = false;
        o.readPixels = false;
        o.onFrame = [&](const PF_EffectWorld& w, int bits) {
            f.width = w.width;
            f.height = w.height;
            f.rgba.resize(static_cast<size_t>(w.width) * w.height * 4);
            const vhost::PngRow row = vhost::pngRows(w, bits);
            for (int y = 0; y < w.height; ++y) row(y, &f.rgba[static_cast<size_t>(y) * w.width * 4]);
            return true;
        };
        vhost::renderFrame(host, plugin, vhost::sceneFromText(text, "bench scene", "/"), o);
        return f;
    }();
    return f;
}

// Times write(path, error) and reports the file's size.
template <class Write>
void timeWrites(benchmark::State& state, Write write) {
    const std::string path = "/tmp/vantorel-bench-" + std::to_string(::getpid()) + ".png";
    for (auto _ : state) {
        std::string error;
        if (!write(path, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    struct stat st {};
    ::stat(path.c_str(), &st);
    std::remove(path.c_str());
    state.counters["bytes"] = static_cast<double>(st.st_size);
}

void BM_PngWrite(benchmark::State& state) {
    const Frame& f = frame();
    if (f.rgba.empty()) {
        state.SkipWithError("the frame did not render");
        return;
    }
    vhost::PngCompression c;
    c.filter = static_cast<int>(state.range(0));
    c.level = static_cast<int>(state.range(1));
    c.rle = state.range(2) != 0;
    const int threads = static_cast<int>(state.range(3));
    const size_t stride = static_cast<size_t>(f.width) * 4;
    auto row = [&](int y, uint8_t* out) { std::copy_n(&f.rgba[y * stride], stride, out); };
    vhost::Host host{nullptr};  // its thread pool compresses the strips
    vhost::setIterateThreads(threads);
    timeWrites(state, [&](const std::string& path, std::string* error) {
        return vhost::writePngRows(path, f.width, f.height, 8, row, error, c);
    });
}

// libpng's own choices (filters chosen per row, level 6), on one thread
void BM_PngWriteLibpng(benchmark::State& state) {
    const Frame& f = frame();
    vhost::Image img;
    img.width = f.width;
    img.height = f.height;
    img.rgba.assign(f.rgba.begin(), f.rgba.end());
    timeWrites(state, [&](const std::string& path, std::string* error) { return vhost::writePng(path, img, error); });
}

// filter 5: chosen per row
BENCHMARK(BM_PngWrite)
    ->ArgNames({"filter", "level", "rle", "threads"})
    ->ArgsProduct({{0, 1, 2, 4, 5}, {1, 2, 3, 6}, {0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngWriteLibpng)->Unit(benchmark::kMillisecond);

}  // namespace
