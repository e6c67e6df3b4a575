// Cost of the host's area sample through the suite, as the effect calls it:
// from inside an iteration (where the world's table is built once, by the
// first large box), call log off, positions in scan order. The argument is the radius in 1/65536 pixel,
// from a point sample to 128 pixels; the cost should not grow with it. Then
// the cost of building a world's table.
#include <benchmark/benchmark.h>

#include <random>

#include "core/HostCore.h"
#include "worlds/Worlds.h"
#include "suites/Suites.h"
#include "core/ThreadPool.h"

namespace {

constexpr A_long kSize = 2048;

struct Run {
    benchmark::State* state;
    PF_PixelFormat format;
    PF_SampPB pb;
    PF_ProgPtr ref;
    const PF_Sampling8Suite1* s8;
    const PF_Sampling16Suite1* s16;
    const PF_SamplingFloatSuite1* sf;
};

PF_Err sampleLoop(void* refcon, A_long, A_long, A_long) {
    Run& r = *static_cast<Run*>(refcon);
    PF_Pixel p8{};
    PF_Pixel16 p16{};
    PF_PixelFloat pf{};
    auto one = [&](PF_Fixed x, PF_Fixed y) {
        if (r.format == PF_PixelFormat_ARGB32) {
            r.s8->area_sample(r.ref, x, y, &r.pb, &p8);
            benchmark::DoNotOptimize(p8);
        } else if (r.format == PF_PixelFormat_ARGB64) {
            r.s16->area_sample(r.ref, x, y, &r.pb, &p16);
            benchmark::DoNotOptimize(p16);
        } else {
            r.sf->area_sample(r.ref, x, y, &r.pb, &pf);
            benchmark::DoNotOptimize(pf);
        }
    };
    {  // the table, built by a box that needs it
        const PF_SampPB small = r.pb;
        r.pb.x_radius = r.pb.y_radius = kSize << 15;
        one(kSize << 15, kSize << 15);
        r.pb = small;
    }
    A_long i = 0;
    for (auto _ : *r.state) {
        // scan order, about a texel apart, as a frame reads its texture
        const PF_Fixed x = (i & (kSize - 1)) << 16 | 0x4000, y = ((i / kSize * 7) & (kSize - 1)) << 16 | 0x9000;
        one(x, y);
        ++i;
    }
    return 0;
}

void BM_AreaSample(benchmark::State& state, PF_PixelFormat format) {
    vhost::Host host{vhost::installSuites};
    host.log.setEnabled(false);
    vhost::setIterateThreads(1);
    vhost::World w(kSize, kSize, format);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (A_long y = 0; y < kSize; ++y)
        for (A_long x = 0; x < kSize; ++x) w.set(x, y, PF_PixelFloat{unit(rng), unit(rng), unit(rng), unit(rng)});
    PF_InData in = host.inData();
    Run r{&state, format, PF_SampPB{}, in.effect_ref, nullptr, nullptr, nullptr};
    r.pb.src = w.ptr();
    r.pb.x_radius = r.pb.y_radius = static_cast<PF_Fixed>(state.range(0));
    in.pica_basicP->AcquireSuite("PF Sampling8 Suite", 1, reinterpret_cast<const void**>(&r.s8));
    in.pica_basicP->AcquireSuite("PF Sampling16 Suite", 1, reinterpret_cast<const void**>(&r.s16));
    in.pica_basicP->AcquireSuite("PF SamplingFloat Suite", 1, reinterpret_cast<const void**>(&r.sf));
    in.utils->iterate_generic(1, &r, sampleLoop);
    in.pica_basicP->ReleaseSuite("PF Sampling8 Suite", 1);
    in.pica_basicP->ReleaseSuite("PF Sampling16 Suite", 1);
    in.pica_basicP->ReleaseSuite("PF SamplingFloat Suite", 1);
}

// The table of a world, as an iteration's first large area samples build it:
// one iteration whose every callback takes one sample of the whole world.
// Arguments: width, height, iteration threads; the table is built anew in
// each iteration.
PF_Err wholeWorld(void* refcon, A_long, A_long, A_long) {
    Run& r = *static_cast<Run*>(refcon);
    const PF_Fixed x = (r.pb.src->width << 15) - 32768, y = (r.pb.src->height << 15) - 32768;
    if (r.format == PF_PixelFormat_ARGB32) {
        PF_Pixel p{};
        return r.s8->area_sample(r.ref, x, y, &r.pb, &p);
    }
    PF_PixelFloat p{};
    return r.sf->area_sample(r.ref, x, y, &r.pb, &p);
}

void BM_TableBuild(benchmark::State& state, PF_PixelFormat format) {
    vhost::Host host{vhost::installSuites};
    host.log.setEnabled(false);
    const int threads = static_cast<int>(state.range(2));
    vhost::setIterateThreads(threads);
    vhost::World w(static_cast<A_long>(state.range(0)), static_cast<A_long>(state.range(1)), format);
    vhost::fillWorld(w.rec(), PF_PixelFloat{0.5f, 0.25f, 0.75f, 1.0f});
    PF_InData in = host.inData();
    Run r{&state, format, PF_SampPB{}, in.effect_ref, nullptr, nullptr, nullptr};
    r.pb.src = w.ptr();
    r.pb.x_radius = w.rec().width << 15;
    r.pb.y_radius = w.rec().height << 15;
    in.pica_basicP->AcquireSuite("PF Sampling8 Suite", 1, reinterpret_cast<const void**>(&r.s8));
    in.pica_basicP->AcquireSuite("PF SamplingFloat Suite", 1, reinterpret_cast<const void**>(&r.sf));
    for (auto _ : state)
        if (in.utils->iterate_generic(threads * 4, &r, wholeWorld)) state.SkipWithError("area sample failed");
    in.pica_basicP->ReleaseSuite("PF Sampling8 Suite", 1);
    in.pica_basicP->ReleaseSuite("PF SamplingFloat Suite", 1);
    vhost::setIterateThreads(0);
}

#define TABLES ->Args({1024, 512, 1})->Args({1024, 512, 8})->Args({1920, 1080, 1})->Args({1920, 1080, 8})->UseRealTime()->Unit(benchmark::kMillisecond)
BENCHMARK_CAPTURE(BM_TableBuild, argb32, PF_PixelFormat_ARGB32) TABLES;
BENCHMARK_CAPTURE(BM_TableBuild, argb128, PF_PixelFormat_ARGB128) TABLES;

// 1/65536, half a pixel, then 1 to 128 pixels (1.5 and 2.5: boxes of up to 16
// and 36 pixels, summed from the pixels)
#define RADII ->Arg(1)->Arg(32768)->Arg(1 << 16)->Arg(3 << 15)->Arg(5 << 15)->Arg(4 << 16)->Arg(32 << 16)->Arg(128 << 16)
BENCHMARK_CAPTURE(BM_AreaSample, argb32, PF_PixelFormat_ARGB32) RADII;
BENCHMARK_CAPTURE(BM_AreaSample, argb64, PF_PixelFormat_ARGB64) RADII;
BENCHMARK_CAPTURE(BM_AreaSample, argb128, PF_PixelFormat_ARGB128) RADII;

}  // namespace
