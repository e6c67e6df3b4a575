// The host's side of a layer parameter check-out: a 1920x1080 layer checked
// out and in through the input record, as the effect's parameter reader does
// several times a frame, in 8, 16 and 32 bits. The first check-out of a layer
// (its conversion) happens before timing.
#include <benchmark/benchmark.h>

#include "core/HostCore.h"
#include "model/ParamStore.h"
#include "worlds/Worlds.h"
#include "suites/Suites.h"

namespace {

void BM_LayerCheckout(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin(vhost::Plugin::defaultPath());
    vhost::Session session(host, plugin);
    host.log.setEnabled(false);
    if (session.paramsSetup()) {
        state.SkipWithError("params setup failed");
        return;
    }
    vhost::initParamsFromDeclarations(host);
    vhost::LayerImage img;
    img.width = 1920;
    img.height = 1080;
    img.pixels.resize(static_cast<size_t>(img.width) * img.height);
    for (size_t i = 0; i < img.pixels.size(); ++i)
        img.pixels[i] = PF_PixelFloat{1.0f, (i % 1920) / 1919.0f, (i / 1920) / 1079.0f, 0.5f};
    vhost::setLayer(host, 0, std::move(img));
    host.ext<vhost::ParamStore>().layerFormat =
        bits == 32 ? PF_PixelFormat_ARGB128 : bits == 16 ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
    const PF_InData in = host.inData();
    auto once = [&] {
        PF_ParamDef d{};
        PF_Err e = in.inter.checkout_param(in.effect_ref, 0, 0, in.time_step, in.time_scale, &d);
        benchmark::DoNotOptimize(d.u.ld.data);
        if (!e) e = in.inter.checkin_param(in.effect_ref, &d);
        return e;
    };
    if (once()) {
        state.SkipWithError("check-out failed");
        return;
    }
    for (auto _ : state)
        if (once()) {
            state.SkipWithError("check-out failed");
            break;
        }
    state.SetLabel(std::to_string(bits) + " bits");
}

BENCHMARK(BM_LayerCheckout)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
