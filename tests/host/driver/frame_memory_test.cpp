// The memory a frame is foreseen to take, beside what the host then gave it.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "model/ParamStore.h"
#include "model/Scene.h"
#include "formats/Png.h"
#include "formats/Raster.h"
#include "SmartFixture.h"
#include "worlds/Worlds.h"
#include "suites/Suites.h"

namespace smart {
namespace {

std::string withCamera(SceneText s, bool dof, const char* mode) {
    const std::string cx = std::to_string(s.W / 2.0), cy = std::to_string(s.H / 2.0);
    s.layers.push_back(std::string("{ \"name\": \"Cam\", \"type\": \"camera\", \"camera\": { \"zoom\": 1200, ") +
                       "\"depth_of_field\": " + (dof ? "true" : "false") +
                       ", \"focus_distance\": 600, \"aperture\": 100 }, \"transform\": { \"position\": [" + cx + ", " +
                       cy + ", -1200], \"point_of_interest\": [" + cx + ", " + cy + ", 0] } }");
    s.effect = std::string("\"Depth Of Field\": \"") + mode + "\"";
    return s.str();
}

uint64_t table(int width, int height) {
    return vhost::WorldBlocks::footprint(vhost::IntegralImage::bytesFor(width, height));
}

// The bytes a raster holds.
uint64_t held(const vhost::Raster& r) {
    return r.p8.capacity() * sizeof(PF_Pixel) + r.p16.capacity() * sizeof(uint16_t) +
           r.pf.capacity() * sizeof(PF_PixelFloat);
}

// One frame: its estimate, what the host's worlds and tables held at most
// plus the layers' conversions (kept for the frame), what the scene's images
// hold, and its pixels.
struct Taken {
    vhost::FrameMemory foreseen;
    uint64_t taken, images;
    vhost::RenderReport report;
};

Taken render(const std::string& scene, int bitDepth, int downsample, uint64_t limit = 0) {
    vhost::Host host{vhost::installSuites};
    vhost::RenderOptions o;
    o.threads = 4;
    o.bitDepth = bitDepth;
    o.downsample = downsample;
    o.memoryAvailable = limit;
    Taken t{{}, 0, 0, vhost::renderFrame(host, plugin(), vhost::sceneFromText(scene, "test scene"), o)};
    uint64_t converted = 0;
    for (const auto& c : host.ext<vhost::ParamStore>().converted) converted += c->rowBytes * c->height;
    t.foreseen = t.report.memoryNeeded;
    t.taken = t.report.memoryUsed + converted;
    vhost::Scene& sc = host.ext<vhost::Scene>();
    std::set<const vhost::Raster*> rasters;
    for (int i = 0; i < sc.numLayers(); ++i)
        if (const vhost::Item* item = sc.itemById(sc.layerAt(i)->sourceId))
            if (item->image.raster && rasters.insert(item->image.raster.get()).second) t.images += held(*item->image.raster);
    return t;
}

// Worlds and the scene's images are foreseen to the byte. A float world's
// summed-area table is foreseen over the whole world, but covers only what is
// not transparent there, or is not built when no box is large enough; an 8-
// or 16-bit one is built when there is room, and left out when there is none.
// At its estimate the frame renders, to the same pixels; a byte below it,
// nothing is rendered and no image is made.
TEST(FrameMemory, TheEstimateIsWhatTheFrameNeeds) {
    const SceneText s;
    SceneText reflected = s;
    reflected.effect = "\"Reflection Map\": \"Tex\", \"Reflection Intensity\": 50";
    const std::string dof = withCamera(s, true, "On");
    const uint64_t texture = table(s.TW, s.TH), frame = table(s.W, s.H);
    struct Frame {
        const char* name;
        std::string scene;
        int bitDepth, downsample;
        uint64_t tables;  // of float worlds foreseen, at most
        bool exactTables;  // may be built beyond the estimate
    } const frames[] = {
        {"8 bits", s.str(), 8, 1, 0, false},
        {"16 bits", s.str(), 16, 1, 0, false},
        {"float", s.str(), 32, 1, texture, false},
        {"float, a reflection map", reflected.str(), 32, 1, 2 * texture, false},
        {"float, downsampled", s.str(), 32, 2, table(s.TW / 2, s.TH / 2), false},
        {"8 bits, depth of field", dof, 8, 1, 0, true},
        {"16 bits, depth of field", dof, 16, 1, 0, true},
        {"float, depth of field", dof, 32, 1, 2 * frame, false},
        {"float, depth of field from the camera", withCamera(s, true, "Camera Settings"), 32, 1, 2 * frame, false},
        {"float, a camera without depth of field", withCamera(s, false, "Camera Settings"), 32, 1, texture, false},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        const Taken free = render(f.scene, f.bitDepth, f.downsample);
        ASSERT_TRUE(free.report.ok()) << free.report.describe();
        EXPECT_EQ(free.foreseen.images, free.images);
        EXPECT_GT(free.images, 0u);
        if (!f.exactTables) {
            EXPECT_GE(free.foreseen.frame(), free.taken);
        }
        EXPECT_LE(free.foreseen.frame(), free.taken + f.tables);
        const Taken held = render(f.scene, f.bitDepth, f.downsample, free.foreseen.total());
        EXPECT_TRUE(held.report.ok()) << held.report.describe();
        EXPECT_EQ(maxDiff(held.report.frame, free.report.frame), 0.0);
        const Taken refused = render(f.scene, f.bitDepth, f.downsample, free.foreseen.total() - 1);
        EXPECT_EQ(refused.report.failedCommand, "memory");
        EXPECT_EQ(refused.images, 0u);
    }
}

// Each thread reads one file at a time: reading the files takes, beside the
// images, what the largest of them take, as many as there are threads, not
// all of them at once. A scene of more files than threads renders at that
// estimate, and a byte below it nothing is made.
TEST(FrameMemory, FilesReadAtOnceAreAsManyAsTheThreads) {
    char tmpl[] = "/tmp/vantorel_reading_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    const std::string dir = tmpl;
    const int sizes[][2] = {{300, 200}, {640, 480}, {128, 512}, {500, 500}};
    std::vector<uint64_t> reading;
    SceneText s;
    s.W = s.H = 64;
    s.TW = s.TH = 8;
    for (size_t f = 0; f < std::size(sizes); ++f) {
        vhost::Image image;
        image.width = sizes[f][0];
        image.height = sizes[f][1];
        image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
        uint32_t x = 2463534242u + static_cast<uint32_t>(f);  // noise: the files are as large as their pixels
        for (uint16_t& v : image.rgba) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            v = static_cast<uint16_t>(x >> 24);
        }
        const std::string path = dir + "/f" + std::to_string(f) + ".png";
        std::string why;
        vhost::PngSize size;
        ASSERT_TRUE(vhost::writePng(path, image, &why) && vhost::readPngSize(path, &size, &why)) << why;
        reading.push_back(vhost::pngRasterBytes(size).reading);
        s.layers.push_back("{ \"name\": \"F" + std::to_string(f) +
                           "\", \"type\": \"image\", \"enabled\": false, \"source\": { \"file\": \"" + path + "\" } }");
    }
    std::sort(reading.begin(), reading.end(), std::greater<uint64_t>());
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        uint64_t atOnce = 0;
        for (size_t i = 0; i < std::min(reading.size(), size_t(threads)); ++i) atOnce += reading[i];
        auto render = [&](uint64_t limit) {
            vhost::Host host{vhost::installSuites};
            vhost::RenderOptions o;
            o.threads = threads;
            o.memoryAvailable = limit;
            Taken t{{}, 0, 0, vhost::renderFrame(host, plugin(), vhost::sceneFromText(s.str(), "test scene"), o)};
            t.foreseen = t.report.memoryNeeded;
            vhost::Scene& sc = host.ext<vhost::Scene>();
            for (int i = 0; i < sc.numLayers(); ++i)
                if (const vhost::Item* item = sc.itemById(sc.layerAt(i)->sourceId))
                    if (item->image.raster) t.images += held(*item->image.raster);
            return t;
        };
        const Taken free = render(0);
        ASSERT_TRUE(free.report.ok()) << free.report.describe();
        EXPECT_EQ(free.foreseen.reading, atOnce);
        ASSERT_TRUE(free.foreseen.readingPeaks());
        const Taken fits = render(free.foreseen.total());
        EXPECT_TRUE(fits.report.ok()) << fits.report.describe();
        EXPECT_EQ(fits.images, free.images);
        const Taken refused = render(free.foreseen.total() - 1);
        EXPECT_EQ(refused.report.failedCommand, "memory");
        EXPECT_EQ(refused.images, 0u);
    }
    for (size_t f = 0; f < std::size(sizes); ++f) std::remove((dir + "/f" + std::to_string(f) + ".png").c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace smart
