// One frame through the per-pixel callbacks and the host's iteration: a
// textured cylinder lit by a spot and a point light with self shadow, in the
// three pixel depths, and the two depth-of-field passes.
//
// Arguments: width, height, iteration threads (0: the host's default).
// Reported: pixel_time, the wall time per output pixel (all iteration threads).
// The host's call log is off: formatting an entry per sampler call would cost
// more than the renderer itself.
#include <benchmark/benchmark.h>

#include <cmath>

#include "RenderFixture.h"
#include "core/ThreadPool.h"

namespace {

using rtest::Image;
using rtest::RenderScene;

template <class T>
T texel(float a, float r, float g, float b);
template <>
PF_Pixel texel(float a, float r, float g, float b) {
    return PF_Pixel{static_cast<A_u_char>(a * 255), static_cast<A_u_char>(r * 255), static_cast<A_u_char>(g * 255),
                    static_cast<A_u_char>(b * 255)};
}
template <>
PF_Pixel16 texel(float a, float r, float g, float b) {
    return PF_Pixel16{static_cast<A_u_short>(a * 32768), static_cast<A_u_short>(r * 32768),
                      static_cast<A_u_short>(g * 32768), static_cast<A_u_short>(b * 32768)};
}
template <>
PF_PixelFloat texel(float a, float r, float g, float b) {
    return PF_PixelFloat{a, r, g, b};
}

// Checkerboard with a translucent band, so that self shadow samples it.
template <class T>
void paint(Image<T>& tex) {
    for (int y = 0; y < tex.height(); ++y)
        for (int x = 0; x < tex.width(); ++x) {
            const bool on = ((x / 32) + (y / 32)) & 1;
            const float a = (y / 64) % 4 == 1 ? 0.5f : 1.0f;
            tex.at(x, y) = texel<T>(a, on ? 0.9f : 0.2f, 0.5f, on ? 0.3f : 0.8f);
        }
}

template <class T>
struct Frame {
    Frame(int w, int h) : scene(w, h, 1500), tex(512, 512) {
        RenderScene& s = scene;
        s.host.log.setEnabled(false);
        s.cylinder(h * 0.3f, h * 0.8);
        paint(tex);
        s.info->texture = tex.asLayer();
        s.info->oneMinusSharpness = 0.5;
        s.info->emit = 0.2f;
        s.info->diffuse = 0.8f;
        s.info->specular = 0.5f;
        s.info->shininess = 16;
        s.info->selfShadow = true;
        s.info->transmission = 0.4f;
        s.light(1, rtest::translation(w * 0.3f, h * 0.3f, -800));
        s.light(2, rtest::translation(w * 0.6f, h * 0.4f, 300), 1.0f, 0.9f, 0.7f);
    }
    RenderScene scene;
    Image<T> tex;
};

// Times one render per iteration; pixel_time is the time per output pixel.
template <class T, class Render>
void renderLoop(benchmark::State& state, Frame<T>& f, int w, int h, Render render) {
    vhost::setIterateThreads(static_cast<int>(state.range(2)));
    for (auto _ : state) {
        PF_Err err = 0;
        auto img = render(&err);
        if (err) state.SkipWithError("iteration failed");
        benchmark::DoNotOptimize(img->at(w / 2, h / 2));
        f.scene.host.log.clear();
    }
    state.counters["pixel_time"] = benchmark::Counter(static_cast<double>(w) * h,
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
    vhost::setIterateThreads(0);
}

// One-pass frames render into one output image made before the timing, so
// that only the renderer is timed (making and clearing a 1080p world costs
// page faults and a serial clear per frame).
template <class T>
void onePassLoop(benchmark::State& state, Frame<T>& f, int w, int h) {
    Image<T> out(w, h);
    renderLoop(state, f, w, h, [&](PF_Err* err) {
        *err = f.scene.renderInto(out);
        return &out;
    });
}

template <class T>
void BM_RenderFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Frame<T> f(w, h);
    onePassLoop(state, f, w, h);
}

// The same frame without a texture: no host sampling at all, so this is the
// renderer's own cost (ray tests, shading, lights, shadow tests).
template <class T>
void BM_RenderFrameUntextured(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Frame<T> f(w, h);
    f.scene.info->texture = PF_LayerDef{};
    onePassLoop(state, f, w, h);
}

template <class T>
void BM_RenderFrameDof(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Frame<T> f(w, h);
    f.scene.info->dofActive = true;
    f.scene.info->focusDistance = 1000;
    f.scene.info->dofScale = 8;
    renderLoop(state, f, w, h, [&](PF_Err* err) {
        auto img = f.scene.template renderDof<T>(err);
        f.scene.disposeDofWorlds();
        return img;
    });
}

// A small frame, then 1080p on one and on eight threads.
void sizes(benchmark::internal::Benchmark* b) {
    b->Args({256, 256, 0})->Args({1920, 1080, 1})->Args({1920, 1080, 8});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_TEMPLATE(BM_RenderFrame, PF_Pixel)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_RenderFrame, PF_Pixel16)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_RenderFrame, PF_PixelFloat)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_RenderFrameUntextured, PF_Pixel)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_RenderFrameUntextured, PF_Pixel16)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_RenderFrameUntextured, PF_PixelFloat)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_RenderFrameDof, PF_Pixel)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_RenderFrameDof, PF_Pixel16)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_RenderFrameDof, PF_PixelFloat)->Apply(sizes);

}  // namespace
