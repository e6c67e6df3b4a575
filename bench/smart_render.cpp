// The demo scene (1920x1080) through the whole smart-render path of the
// plug-in: pre-render, render description, check-outs, iteration, in 8, 16
// and 32 bits, with and without depth of field.
//
// Arguments: bit depth, depth of field (0 or 1), iteration threads.
// Timed (manual time): the smart pre-render and smart render commands of one
// frame, after one untimed frame; setup and the scene's loading are not
// timed. Reported: ns_per_pixel.
#include <benchmark/benchmark.h>

#include <string>

#include "core/HostCore.h"
#include "driver/RenderDriver.h"
#include "scenefile/SceneFile.h"
#include "worlds/Worlds.h"
#include "suites/Suites.h"
#include "core/ThreadPool.h"

namespace {

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// The demo with its camera's depth of field on and the effect following it.
std::string dofDemo() {
    std::string s = replaced(vhost::demoSceneText(), "\"depth_of_field\": false", "\"depth_of_field\": true");
    s = replaced(s, "\"focus_distance\": 2666.7, \"aperture\": 25", "\"focus_distance\": 2300, \"aperture\": 60");
    return replaced(s, "\"Texture\": \"Checker\"", "\"Texture\": \"Checker\", \"Depth Of Field\": \"On\"");
}

void BM_SmartRender(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const bool dof = state.range(1) != 0;
    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin(vhost::Plugin::defaultPath());
    const vhost::SceneSetup scene =
        vhost::sceneFromText(dof ? dofDemo() : vhost::demoSceneText(), "demo scene");
    vhost::RenderOptions opts;
    opts.bitDepth = bits;
    opts.log = false;
    vhost::setIterateThreads(static_cast<int>(state.range(2)));
    // one untimed frame first: a host renders frame after frame, and the
    // first one of a process also pays for its memory's first touches
    if (!vhost::renderFrame(host, plugin, scene, opts).ok()) state.SkipWithError("warm-up frame failed");
    double pixels = 0, seconds = 0;
    long frames = 0;
    for (auto _ : state) {
        const vhost::RenderReport r = vhost::renderFrame(host, plugin, scene, opts);
        if (!r.ok()) {
            state.SkipWithError(r.describe().c_str());
            break;
        }
        pixels = static_cast<double>(r.frame.width) * r.frame.height;
        state.SetIterationTime(r.renderSeconds);
        seconds += r.renderSeconds;
        ++frames;
    }
    vhost::setIterateThreads(0);
    if (frames && pixels > 0) state.counters["ns_per_pixel"] = seconds * 1e9 / (static_cast<double>(frames) * pixels);
    state.SetLabel(std::to_string(bits) + " bits" + (dof ? ", depth of field" : "") + ", " +
                   std::to_string(state.range(2)) + " threads");
}

BENCHMARK(BM_SmartRender)
    ->ArgsProduct({{8, 16, 32}, {0, 1}, {1, 8}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
