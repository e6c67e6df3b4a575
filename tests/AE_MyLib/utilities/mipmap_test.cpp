// The image pyramid and its array of level worlds, on host worlds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/HostCore.h"
#include "Mipmap.h"
#include "worlds/Worlds.h"
#include "suites/Suites.h"

namespace {

// A headless host with all suites installed; inData is taken once, and every test must give back
// all worlds and handles before TearDown.
class MipmapTest : public ::testing::Test {
protected:
    vhost::Host host{vhost::installSuites};
    PF_InData in = host.inData();
    void TearDown() override { EXPECT_EQ(host.leaks(), ""); }
};

// 4x4 source: red 40 x, green 40 y, blue 0, opaque. Box-filtered by the host,
// level 1 (2x2) has red and green 20 and 100, level 2 (1x1) red = green = 60.
struct Source4 {
    vhost::World w{4, 4, PF_PixelFormat_ARGB32};
    Source4() {
        // PF_Pixel's order is alpha, red, green, blue, so x and y from 0 to 3 give red and green
        // channels of 0, 40, 80 and 120.
        for (A_long y = 0; y < 4; ++y)
            for (A_long x = 0; x < 4; ++x)
                w.at<PF_Pixel>(x, y) = PF_Pixel{255, A_u_char(40 * x), A_u_char(40 * y), 0};
    }
};

// Each level is the source with width and height shifted right by k, and levels stop once either
// side reaches 0. For 1920x1080, 1080 >> 10 is 1 and 1080 >> 11 is 0, so there are 11 levels and
// the last is 1x1. For 5x3, 3 >> 2 is 0, so there are 2 levels, the last 2x1. For 100x1 there is 1
// level, and for 0x50 none.
TEST_F(MipmapTest, LevelCountsAndSizes) {
    struct Case {
        A_long w, h;
        int levels;
        A_long lastW, lastH;
    };
    for (Case c : {Case{1920, 1080, 11, 1, 1}, Case{5, 3, 2, 2, 1}, Case{100, 1, 1, 100, 1}, Case{4, 4, 3, 1, 1},
                   Case{0, 50, 0, 0, 0}}) {
        vhost::World src(c.w, c.h, PF_PixelFormat_ARGB32);
        {
            Mipmap m(&in, src.ptr());
            ASSERT_EQ(m.GetLevel(), c.levels) << c.w << "x" << c.h;
            // Indexes outside 0 to levels-1 return null instead of reading past the array.
            EXPECT_EQ(m.WorldLevel(c.levels), nullptr);
            EXPECT_EQ(m.WorldLevel(-1), nullptr);
            for (int k = 0; k < c.levels; ++k) {
                EXPECT_EQ(m.WorldLevel(k)->width, c.w >> k);
                EXPECT_EQ(m.WorldLevel(k)->height, c.h >> k);
                EXPECT_EQ(vhost::worlds().format(*m.WorldLevel(k)), PF_PixelFormat_ARGB32);
            }
            if (c.levels) {
                EXPECT_EQ(m.WorldLevel(c.levels - 1)->width, c.lastW);
                EXPECT_EQ(m.WorldLevel(c.levels - 1)->height, c.lastH);
            }
            if (c.w == 1920) {
                EXPECT_EQ(m.WorldLevel(1)->width, 960);
                EXPECT_EQ(m.WorldLevel(1)->height, 540);
            }
        }
        // Even level 0 is a world of its own, made as a copy; after the pyramid is destroyed only
        // the source remains.
        EXPECT_EQ(vhost::worlds().liveCount(), 1u);  // only the source is left
    }
}

// Shifting -4 right gives -1 and never 0, yet the level count is 0 and no world or handle is
// requested, so a non-positive size produces no levels.
TEST_F(MipmapTest, EmptyAndNegativeSourcesMakeNoLevels) {
    PF_LayerDef neg{};
    neg.width = -4;  // an arithmetic shift of -4 never reaches 0
    neg.height = 8;
    vhost::World empty(0, 50, PF_PixelFormat_ARGB32);
    for (PF_LayerDef* src : {&neg, empty.ptr()}) {
        Mipmap m(&in, src);
        EXPECT_EQ(m.GetLevel(), 0);
        EXPECT_EQ(m.WorldLevel(0), nullptr);
        // Without levels, every sampler returns a pixel with alpha 0.
        PF_Pixel p = m.Bilinear(0.5, 0.5, 0);
        EXPECT_EQ(p.alpha, 0);
        PF_Pixel t = m.Trilinear(0.5, 0.5, 2.0);
        EXPECT_EQ(t.alpha, 0);
        EXPECT_EQ(m.Trilinear(0, 0, -1, 0.0).alpha, 0);
    }
    EXPECT_EQ(host.log.count("new_world"), 0u);
    EXPECT_EQ(host.log.count("host_new_handle"), 0u);
}

// Bilinear takes coordinates from 0 to 1 across the level. On level 0, x 0.75 is pixel 3 (red 120)
// and y 0.5 is pixel 2 (green 80). On level 1, x 0.5 is pixel 1, which the host box-filtered from
// source columns 2 and 3: (80 + 120) / 2 = 100.
TEST_F(MipmapTest, EveryLevelIsTheWholeSourceScaled) {
    Source4 s;
    Mipmap m(&in, s.w.ptr());
    ASSERT_EQ(m.GetLevel(), 3);
    EXPECT_EQ(host.log.count("copy"), 3u);
    struct Case {
        int k;
        double x, y;
        int red, green;
    };
    for (Case c : {Case{0, 0, 0, 0, 0}, Case{0, 0.75, 0.5, 120, 80}, Case{1, 0, 0, 20, 20}, Case{1, 0.5, 0, 100, 20},
                   Case{1, 0.5, 0.5, 100, 100}, Case{2, 0, 0, 60, 60}}) {
        PF_Pixel p = m.Bilinear(c.x, c.y, c.k);
        EXPECT_EQ(p.alpha, 255) << c.k << " " << c.x << "," << c.y;
        EXPECT_EQ(p.red, c.red) << c.k << " " << c.x << "," << c.y;
        EXPECT_EQ(p.green, c.green) << c.k << " " << c.x << "," << c.y;
    }
    // halfway between the two pixel centres of level 1
    PF_Pixel mid = m.Bilinear(0.25, 0, 1);
    // x 0.25 on a level 2 pixels wide is 0.5 pixels, halfway between red 20 and red 100, which
    // gives 60.
    EXPECT_NEAR(mid.red, 60, 1);
    // x = 1 lies a whole pixel beyond the last centre
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.Bilinear(1.0, 0, k).alpha, 0);
    // Level indexes below 0 or past the last level give a transparent pixel.
    EXPECT_EQ(m.Bilinear(0, 0, -1).alpha, 0);
    EXPECT_EQ(m.Bilinear(0, 0, 3).alpha, 0);
}

// A scale of 1 or less, a negative scale or NaN all pick level 0. Scale 2 picks level 1 and scale
// 4 picks level 2, as log2 of the scale would. Scale 3 falls between levels 1 and 2 at about
// log2(3) - 1 = 0.585, giving 20 + 0.585 * 40 ≈ 43.4, stored as 43. A very large or infinite scale
// stays on the last level.
TEST_F(MipmapTest, TrilinearChoosesLevelsFromTheScale) {
    Source4 s;
    Mipmap m(&in, s.w.ptr());
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        double scale;
        int red;
    };
    // at (0, 0): level 0 red 0, level 1 20, level 2 60
    for (Case c : {Case{1.0, 0}, Case{0.5, 0}, Case{0.0, 0}, Case{-3.0, 0}, Case{std::nan(""), 0}, Case{2.0, 20},
                   Case{3.0, 43}, Case{4.0, 60}, Case{100.0, 60}, Case{inf, 60}}) {
        PF_Pixel p = m.Trilinear(0, 0, c.scale);
        EXPECT_EQ(p.red, c.red) << c.scale;
        EXPECT_EQ(p.alpha, 255) << c.scale;
    }
    // the fraction is clamped, k is clamped into the pyramid
    EXPECT_EQ(m.Trilinear(0, 0, 0, 1.7).red, 20);
    EXPECT_EQ(m.Trilinear(0, 0, 0, -0.4).red, 0);
    EXPECT_NEAR(m.Trilinear(0, 0, 1, 0.5).red, 40, 1);
    EXPECT_EQ(m.Trilinear(0, 0, -2, 0.9).red, 0);
    EXPECT_EQ(m.Trilinear(0, 0, 2, 0.5).red, 60);
    EXPECT_EQ(m.Trilinear(0, 0, 9, 0.0).red, 60);
}

// The three level worlds and the one handle for the level records are each given back once, with
// no dispose of an unknown handle.
TEST_F(MipmapTest, DestructionGivesEveryWorldAndTheHandleBackOnce) {
    Source4 s;
    {
        Mipmap m(&in, s.w.ptr());
        EXPECT_EQ(host.handles.live(), 1u);
        EXPECT_EQ(vhost::worlds().liveCount(), 4u);
    }
    EXPECT_EQ(host.log.count("dispose_world"), 3u);
    EXPECT_EQ(host.log.count("host_dispose_handle"), 1u);
    EXPECT_EQ(host.handles.live(), 0u);
    EXPECT_EQ(host.handles.badCalls(), 0);
}

// When level 1 cannot be made, the pyramid stops at level 0. A scale of 8 is then clamped to level
// 0, where x 0.75 is pixel 3 with red 120.
TEST_F(MipmapTest, FailedLevelsAreLeftOutAndNeverRead) {
    Source4 s;
    {
        // the host refuses the second level
        vhost::worlds().refuse(1, 1);
        Mipmap m(&in, s.w.ptr());
        EXPECT_EQ(m.GetLevel(), 1);
        EXPECT_EQ(m.WorldLevel(1), nullptr);
        EXPECT_EQ(m.Bilinear(0, 0, 1).alpha, 0);
        EXPECT_EQ(m.Trilinear(0.75, 0, 8.0).red, 120);  // the last level that exists
    }
    vhost::worlds().refuse(0);
    {
        // the copy into the second level fails: that level is given back
        host.faults.set("copy", PF_Err_OUT_OF_MEMORY, 1, 1);
        Mipmap m(&in, s.w.ptr());
        EXPECT_EQ(m.GetLevel(), 1);
        // Two worlds are alive: the source and level 0. The level whose copy failed was disposed,
        // not kept.
        EXPECT_EQ(vhost::worlds().liveCount(), 2u);
    }
    {
        // no handle for the level records: no levels at all
        host.handles.refuse(1);
        Mipmap m(&in, s.w.ptr());
        EXPECT_EQ(m.GetLevel(), 0);
        EXPECT_EQ(m.Trilinear(0, 0, 1.0).alpha, 0);
    }
}

// alloc(0) on an empty array makes no call. alloc(3) creates a handle of 3 records, and asking for
// the same count again does nothing. A bigger count resizes the handle. A failed resize keeps the
// old count and handle, and a negative count is refused with nothing changed. alloc(0) on a full
// array frees the handle.
TEST_F(MipmapTest, ArrayAllocFollowsTheHostHandle) {
    ArrayBufferObject<PF_LayerDef> a;
    a.in_data = &in;
    EXPECT_EQ(a.alloc(0), PF_Err_NONE);  // nothing to do
    EXPECT_EQ(host.log.count("host_new_handle"), 0u);
    ASSERT_EQ(a.alloc(3), PF_Err_NONE);
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(host.handles.size(a.handle), 3 * sizeof(PF_LayerDef));
    EXPECT_EQ(a.alloc(3), PF_Err_NONE);
    EXPECT_EQ(host.log.count("host_new_handle"), 1u);
    EXPECT_EQ(host.log.count("host_resize_handle"), 0u);
    ASSERT_EQ(a.alloc(5), PF_Err_NONE);
    EXPECT_EQ(host.handles.size(a.handle), 5 * sizeof(PF_LayerDef));
    host.faults.set("host_resize_handle", PF_Err_OUT_OF_MEMORY, 0, 1);
    PF_Handle const before = a.handle;
    EXPECT_EQ(a.alloc(7), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(a.count, 5);
    EXPECT_EQ(a.handle, before);
    EXPECT_EQ(a.alloc(-1), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(a.count, 5);
    EXPECT_EQ(a.alloc(0), PF_Err_NONE);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.handle, nullptr);
    EXPECT_EQ(host.handles.live(), 0u);
    // a refused new handle keeps the array empty
    host.handles.refuse(1);
    EXPECT_EQ(a.alloc(2), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.handle, nullptr);
    // This last handle is left for the destructor, and TearDown's leak check proves it is freed.
    ASSERT_EQ(a.alloc(2), PF_Err_NONE);  // the destructor gives this one back
}

}  // namespace
