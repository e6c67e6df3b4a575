// The progress of a frame is one fraction over all of the effect's passes: it
// never goes back, not even where the depth-of-field composite starts, and
// ends at 1.
#include <gtest/gtest.h>

#include <vector>

#include "core/HostCore.h"
#include "core/ThreadPool.h"
#include "driver/RenderDriver.h"
#include "suites/Suites.h"

namespace {

// Every iterate_generic the effect makes, with the frame's progress seen at
// each of its indices (one thread: in order).
struct Recorder {
    PF_Err (*real)(A_long, void*, PF_IterateGenericFunc) = nullptr;
    PF_IterateGenericFunc fn = nullptr;
    void* refcon = nullptr;
    std::vector<A_long> counts;
    std::vector<double> seen;
};
Recorder* g_rec = nullptr;

PF_Err recordedIteration(A_long count, void* refcon, PF_IterateGenericFunc fn) {
    g_rec->counts.push_back(count);
    g_rec->fn = fn;
    g_rec->refcon = refcon;
    return g_rec->real(count, g_rec, [](void* r, A_long thread, A_long i, A_long n) -> PF_Err {
        Recorder* rec = static_cast<Recorder*>(r);
        rec->seen.push_back(vhost::frameProgress());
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
        EXPECT_EQ(rec.seen.front(), 0.0);
        for (size_t i = 1; i < rec.seen.size(); ++i)
            ASSERT_GE(rec.seen[i], rec.seen[i - 1]) << "at index " << i << " of " << rec.seen.size();
        EXPECT_LT(rec.seen.back(), 1.0);
        // the second pass starts where the first ended, halfway
        if (c.passes == 2) {
            EXPECT_EQ(rec.seen[64 * 48], 0.5);
        }
        EXPECT_EQ(vhost::frameProgress(), 1.0);
    }
}

}  // namespace
