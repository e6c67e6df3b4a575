// The progress of a frame, phase by phase: the scene read, its images made,
// the layers prepared, the effect's passes rendered (one fraction over all of
// them: it never goes back, not even where the depth-of-field composite
// starts), the frame written; each phase in turn, each ending at 1.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/HostCore.h"
#include "core/ThreadPool.h"
#include "core/WorkProgress.h"
#include "driver/RenderDriver.h"
#include "formats/Png.h"
#include "suites/Suites.h"

namespace {

// Every iterate_generic the effect makes, with the frame's progress seen at
// each of its indices (one thread: in order).
struct Recorder {
    vhost::WorkProgress* progress = nullptr;
    PF_Err (*real)(A_long, void*, PF_IterateGenericFunc) = nullptr;
    PF_IterateGenericFunc fn = nullptr;
    void* refcon = nullptr;
    std::vector<A_long> counts;
    std::vector<double> seen;
    bool rendering = true;  // the phase at every index
};
Recorder* g_rec = nullptr;

PF_Err recordedIteration(A_long count, void* refcon, PF_IterateGenericFunc fn) {
    g_rec->counts.push_back(count);
    g_rec->fn = fn;
    g_rec->refcon = refcon;
    return g_rec->real(count, g_rec, [](void* r, A_long thread, A_long i, A_long n) -> PF_Err {
        Recorder* rec = static_cast<Recorder*>(r);
        const vhost::PhaseShare now = rec->progress->now();
        rec->rendering = rec->rendering && now.phase == vhost::Phase::Rendering;
        rec->seen.push_back(now.done);
        return rec->fn(rec->refcon, thread, i, n);
    });
}

std::string scene(const char* depthOfField) {
    return std::string(R"({
  "composition": { "width": 64, "height": 48 },
  "layers": [
    { "name": "Camera", "type": "camera",
      "camera": { "depth_of_field": true, "focus_distance": 600, "aperture": 100 } },
    { "name": "Texture", "type": "image", "source": { "pattern": "checker", "width": 32, "height": 32, "cells": 4 } },
    { "name": "Surface", "type": "solid", "color": [0, 0, 0, 0], "width": 64, "height": 48,
      "effect": { "Texture": "Texture", "Depth Of Field": ")") +
           depthOfField + R"(" } }
  ]
})";
}

TEST(FrameProgress, OneFractionOverThePassesThatNeverGoesBackAndEndsAtOne) {
    struct Case {
        const char* depthOfField;
        size_t passes;
    };
    for (const Case& c : {Case{"On", 2}, Case{"Off", 1}}) {
        SCOPED_TRACE(c.depthOfField);
        vhost::Host host{vhost::installSuites};
        vhost::Plugin plugin{vhost::Plugin::defaultPath()};
        Recorder rec;
        rec.progress = &host.ext<vhost::WorkProgress>();
        g_rec = &rec;
        vhost::RenderOptions o;
        o.threads = 1;
        const vhost::RenderReport r =
            vhost::renderFrame(host, plugin, vhost::sceneFromText(scene(c.depthOfField), "progress.json"), o,
                               [&](vhost::Host& h) {
                                   rec.real = h.utils.iterate_generic;
                                   h.utils.iterate_generic = recordedIteration;
                               });
        g_rec = nullptr;
        ASSERT_TRUE(r.ok()) << r.describe();
        ASSERT_EQ(rec.counts.size(), c.passes);
        for (A_long n : rec.counts) EXPECT_EQ(n, 64 * 48);
        ASSERT_EQ(rec.seen.size(), c.passes * 64 * 48);
        EXPECT_TRUE(rec.rendering);
        EXPECT_EQ(rec.seen.front(), 0.0);
        for (size_t i = 1; i < rec.seen.size(); ++i)
            ASSERT_GE(rec.seen[i], rec.seen[i - 1]) << "at index " << i << " of " << rec.seen.size();
        EXPECT_LT(rec.seen.back(), 1.0);
        // the second pass starts where the first ended, halfway
        if (c.passes == 2) {
            EXPECT_EQ(rec.seen[64 * 48], 0.5);
        }
        const std::vector<vhost::PhaseShare> ended = rec.progress->ended();
        ASSERT_FALSE(ended.empty());
        EXPECT_EQ(ended.back().phase, vhost::Phase::Rendering);
        EXPECT_EQ(ended.back().done, 1.0);
    }
}

// While the scene's images are made (a PNG file, a large pattern), on one
// thread or four, the progress says so, and its fraction moves: watched from
// beside as closely as can be, it never goes back, is seen between 0 and 1 and
// reaches 1. It is over before the frame starts.
TEST(FrameProgress, MakingTheImagesHasItsOwnFractionThatMovesAndEndsAtOne) {
    char tmpl[] = "/tmp/vantorel_progress_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    const std::string dir = tmpl;
    vhost::Image image;
    image.width = image.height = 512;
    image.rgba.resize(size_t{512} * 512 * 4);
    for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<uint16_t>((i * 13) % 255);
    std::string why;
    ASSERT_TRUE(vhost::writePng(dir + "/t.png", image, &why)) << why;
    const std::string text = R"({
  "composition": { "width": 64, "height": 48 },
  "layers": [
    { "name": "File", "type": "image", "enabled": false, "source": { "file": "t.png" } },
    { "name": "Texture", "type": "image", "source": { "pattern": "checker", "width": 2048, "height": 2048, "cells": 9 } },
    { "name": "Surface", "type": "solid", "color": [0, 0, 0, 0], "width": 64, "height": 48,
      "effect": { "Texture": "Texture", "Reflection Map": "File" } }
  ]
})";
    for (int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        struct Seen {
            bool making;
            double images;
        };
        std::vector<Seen> seen;  // each change seen
        std::atomic<bool> stop{false};
        vhost::Host host{vhost::installSuites};
        const vhost::WorkProgress& progress = host.ext<vhost::WorkProgress>();
        std::thread watcher([&] {
            while (!stop.load()) {
                const vhost::PhaseShare p = progress.now();
                const Seen now{p.phase == vhost::Phase::MakingImages, p.done};
                if (seen.empty() || now.making != seen.back().making || now.images != seen.back().images)
                    seen.push_back(now);
            }
        });
        vhost::Plugin plugin{vhost::Plugin::defaultPath()};
        vhost::RenderOptions o;
        o.threads = threads;
        o.log = false;
        bool madeBeforeTheFrame = false;
        const vhost::RenderReport r =
            vhost::renderFrame(host, plugin, vhost::sceneFromText(text, "progress.json", dir), o, [&](vhost::Host&) {
                const std::vector<vhost::PhaseShare> ended = progress.ended();
                madeBeforeTheFrame = progress.now().phase != vhost::Phase::MakingImages && !ended.empty() &&
                                     ended.back().phase == vhost::Phase::MakingImages && ended.back().done == 1.0;
            });
        stop = true;
        watcher.join();
        ASSERT_TRUE(r.ok()) << r.describe();
        EXPECT_TRUE(madeBeforeTheFrame);
        size_t making = 0, between = 0;
        double last = 0;
        for (const Seen& s : seen) {
            if (!s.making) continue;
            ++making;
            ASSERT_GE(s.images, last) << "at sample " << making;
            last = s.images;
            if (s.images > 0 && s.images < 1) ++between;
        }
        EXPECT_GT(making, 0u);
        EXPECT_GT(between, 0u) << making << " of " << seen.size() << " last " << last;
        EXPECT_EQ(progress.now().phase, vhost::Phase::None);
    }
    std::remove((dir + "/t.png").c_str());
    ::rmdir(dir.c_str());
}

// Through the renderer's whole sequence, a scene with a file texture: the
// phases come one after the other in their order, and each ends with all its
// work counted. The layers prepared count the texture's rows converted to the
// render's depth; in its own depth there is nothing to convert.
TEST(FrameProgress, ThePhasesComeInOrderAndEachEndsAtOne) {
    char tmpl[] = "/tmp/vantorel_phases_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    const std::string dir = tmpl;
    vhost::Image image;
    image.width = 300;
    image.height = 200;
    image.rgba.resize(size_t{300} * 200 * 4);
    for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<uint16_t>((i * 7) % 251);
    std::string why;
    ASSERT_TRUE(vhost::writePng(dir + "/t.png", image, &why)) << why;
    using vhost::Phase;
    const Phase order[] = {Phase::ReadingScene, Phase::MakingImages, Phase::PreparingLayers, Phase::Rendering,
                           Phase::Writing};
    for (int bits : {16, 8}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const std::string text = R"({
  "composition": { "width": 64, "height": 48, "bit_depth": )" + std::to_string(bits) + R"( },
  "layers": [
    { "name": "Texture", "type": "image", "source": { "file": "t.png" } },
    { "name": "Surface", "type": "solid", "color": [0, 0, 0, 0], "width": 64, "height": 48,
      "effect": { "Texture": "Texture" } }
  ]
})";
        vhost::Host host{vhost::installSuites};
        vhost::Plugin plugin{vhost::Plugin::defaultPath()};
        vhost::WorkProgress& progress = host.ext<vhost::WorkProgress>();
        vhost::RenderOptions o;
        o.threads = 3;
        o.log = false;
        o.onFrame = [&](const PF_EffectWorld& world, int bitDepth) {
            const vhost::PngRow rows = vhost::pngRows(world, bitDepth);
            std::string err;
            return vhost::writePngRows(dir + "/out.png", world.width, world.height, bitDepth == 8 ? 8 : 16,
                                       [&](int y, uint8_t* out) {
                                           rows(y, out);
                                           progress.add(Phase::Writing, 1);
                                       },
                                       &err);
        };
        const vhost::RenderReport r = vhost::renderFrame(host, plugin, vhost::sceneFromText(text, "phases.json", dir), o);
        ASSERT_TRUE(r.ok()) << r.describe();
        const std::vector<vhost::PhaseShare> ended = progress.ended();
        ASSERT_EQ(ended.size(), std::size(order));
        for (size_t i = 0; i < ended.size(); ++i) {
            SCOPED_TRACE(vhost::phaseName(order[i]));
            EXPECT_EQ(ended[i].phase, order[i]);
            EXPECT_EQ(ended[i].done, 1.0);
            EXPECT_EQ(ended[i].counted, order[i] != Phase::PreparingLayers || bits == 16);
        }
        EXPECT_EQ(progress.now().phase, Phase::None);
    }
    std::remove((dir + "/t.png").c_str());
    std::remove((dir + "/out.png").c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
