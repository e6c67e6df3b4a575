// Making a scene's images before its frame: an 8192x8192 checker pattern and
// a 4096x4096 UV one (1.25 GB of float pixels), at 1 and 8 threads. The
// patterns are drawn in bands of rows on the host's threads.
#include <benchmark/benchmark.h>

#include <string>

#include "core/HostCore.h"
#include "core/ThreadPool.h"
#include "scenefile/SceneFile.h"
#include "suites/Suites.h"

namespace {

const char* kScene = R"({ "composition": { "width": 64, "height": 64 }, "layers": [
  { "name": "C", "type": "image", "source": { "pattern": "checker", "width": 8192, "height": 8192, "cells": 64 } },
  { "name": "U", "type": "image", "source": { "pattern": "uv", "width": 4096, "height": 4096 } } ] })";

void BM_MakePatterns(benchmark::State& state) {
    vhost::Host host{vhost::installSuites};
    host.log.setEnabled(false);
    vhost::setIterateThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string error;
        state.PauseTiming();
        const bool loaded = vhost::loadSceneText(host, kScene, "patterns.json", ".", &error, vhost::kSceneImagePixels,
                                                 vhost::ImagePixels::Later);
        state.ResumeTiming();
        if (!loaded || !vhost::makeSceneImages(host, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetLabel(std::to_string(state.range(0)) + " threads");
}

BENCHMARK(BM_MakePatterns)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
