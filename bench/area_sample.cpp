// Cost of the host's area sample by radius: flat from 1 to 128 pixels, since a
// box sum is four look-ups in the world's integral image. Called through the
// kernel, without the call log that the suite entry adds.
#include <benchmark/benchmark.h>

#include "HostCore.h"
#include "Worlds.h"

namespace {

void BM_AreaSample(benchmark::State& state, PF_PixelFormat format) {
    vhost::Host host;
    vhost::World w(512, 512, format);
    for (A_long y = 0; y < 512; ++y)
        for (A_long x = 0; x < 512; ++x)
            w.set(x, y, PF_PixelFloat{(x ^ y) / 512.0f, x / 512.0f, y / 512.0f, 0.5f});
    PF_SampPB pb{};
    pb.src = w.ptr();
    pb.x_radius = pb.y_radius = static_cast<PF_Fixed>(state.range(0) * 65536);
    double out[4];
    vhost::sampleKernel(vhost::SampleKind::Area, 0, 0, pb, format, out);  // builds the integral image
    A_long i = 0;
    for (auto _ : state) {
        const PF_Fixed x = ((i * 37) & 511) << 16 | 0x4000, y = ((i * 91) & 511) << 16 | 0x9000;
        vhost::sampleKernel(vhost::SampleKind::Area, x, y, pb, format, out);
        benchmark::DoNotOptimize(out);
        ++i;
    }
}

BENCHMARK_CAPTURE(BM_AreaSample, argb32, PF_PixelFormat_ARGB32)->RangeMultiplier(2)->Range(1, 128);
BENCHMARK_CAPTURE(BM_AreaSample, argb128, PF_PixelFormat_ARGB128)->RangeMultiplier(2)->Range(1, 128);

}  // namespace
