// A scene of many null layers read into the model, then each layer's source
// looked up by id and by handle, as the output check and the suites do: the
// cost should grow with the layer count, not with its square.
#include <benchmark/benchmark.h>

#include <string>

#include "core/HostCore.h"
#include "model/Scene.h"
#include "scenefile/SceneFile.h"
#include "suites/Suites.h"

namespace {

std::string nullLayers(int n) {
    std::string text = R"({"composition":{"width":64,"height":64},"layers":[)";
    for (int i = 0; i < n; ++i) text += (i ? ",{\"name\":\"N" : "{\"name\":\"N") + std::to_string(i) + "\",\"type\":\"null\"}";
    return text + "]}";
}

void BM_SceneLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = nullLayers(n);
    vhost::Host host{vhost::installSuites};
    host.log.setEnabled(false);
    for (auto _ : state) {
        std::string error;
        if (!vhost::loadSceneText(host, text, "nulls.json", ".", &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        vhost::Scene& sc = host.ext<vhost::Scene>();
        int found = 0;
        for (int i = 0; i < sc.numLayers(); ++i) {
            vhost::Layer* l = sc.layerAt(i);
            found += sc.itemById(l->sourceId) != nullptr && sc.layer(sc.handle(*l)) == l;
        }
        if (found != n) state.SkipWithError("a layer was not found");
    }
    state.SetLabel(std::to_string(n) + " layers");
}

BENCHMARK(BM_SceneLoad)->Arg(40000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
