// The memory a frame is foreseen to take, beside what the host then gave it.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <set>
#include <fstream>
#include <string>

#include "ChildCost.h"
#include "core/ThreadPool.h"
#include "model/ParamStore.h"
#include "scenefile/SceneFile.h"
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

// A noise image file (as large as its pixels) of that size, RGBA in 8 bits.
void writeNoise(const std::string& path, int width, int height, uint32_t seed) {
    vhost::Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    uint32_t x = 2463534242u + seed;
    for (uint16_t& v : image.rgba) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        v = static_cast<uint16_t>(x >> 24);
    }
    std::string why;
    ASSERT_TRUE(vhost::writePng(path, image, &why)) << why;
}

// Image layers of those files, not shown, in a scene of nothing else.
std::string imagesOnly(const std::vector<std::string>& files) {
    std::string s = "{ \"composition\": { \"width\": 64, \"height\": 64 }, \"layers\": [";
    for (size_t i = 0; i < files.size(); ++i)
        s += std::string(i ? ", " : "") + "{ \"name\": \"L" + std::to_string(i) +
             "\", \"type\": \"image\", \"enabled\": false, \"source\": { \"file\": \"" + files[i] + "\" } }";
    return s + "] }";
}

// A scene's images made on `threads` threads: what the load foresees they
// take (held, and beside them while the files are read), and the most that
// loading and making them added, measured in a child of its own (where the
// same done first with `warm`, a small file, faults the code in).
struct ImagesMade {
    vhost::ImageBytes foreseen;
    uint64_t peak = 0;
    bool ok = false;
    uint64_t estimate() const { return foreseen.held + foreseen.reading; }
};
ImagesMade makeImages(const std::string& scene, int threads, const std::string& warm) {
    ImagesMade m;
    std::string why;
    auto load = [&](vhost::Host& host, const std::string& text) {
        vhost::setIterateThreads(threads);
        return vhost::loadSceneText(host, text, "test scene", ".", &why, vhost::kSceneImagePixels,
                                    vhost::ImagePixels::Later);
    };
    auto make = [&](const std::string& text) {
        vhost::Host host{vhost::installSuites};
        return load(host, text) && vhost::makeSceneImages(host, &why);
    };
    {
        vhost::Host host{vhost::installSuites};
        if (!load(host, scene)) {
            ADD_FAILURE() << why;
            return m;
        }
        m.foreseen = vhost::sceneImageBytes(host);
    }
    // the pool's threads start in the child: a fork keeps none
    const hostobj::Cost cost = hostobj::costInChild([&] { return make(scene); }, [&] { make(imagesOnly({warm})); });
    m.ok = cost.ok;
    m.peak = static_cast<uint64_t>(cost.addedKb) << 10;
    return m;
}

// What a child adds beside the images at most: the host, its threads' stacks
// and heaps, the scene's text, the measure's grain.
uint64_t childSlack(int threads) { return (uint64_t{1} << 20) + uint64_t(threads) * (uint64_t{256} << 10); }

// Each thread reads one file at a time: reading the files takes, beside the
// images, what the largest of them take, as many as there are threads, not
// all of them at once. Making them takes no more than that, on one thread or
// eight (measured), and on one thread about as much; a scene of more files
// than threads renders at that estimate, and a byte below it nothing is made.
TEST(FrameMemory, FilesReadAtOnceAreAsManyAsTheThreads) {
    char tmpl[] = "/tmp/vantorel_reading_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    const std::string dir = tmpl;
    const int sizes[][2] = {{1200, 800}, {1600, 1200}, {512, 2048}, {1500, 1500}};
    std::vector<std::string> files;
    SceneText s;
    s.W = s.H = 64;
    s.TW = s.TH = 8;
    const std::string small = dir + "/small.png";
    writeNoise(small, 16, 16, 99);
    for (size_t f = 0; f < std::size(sizes); ++f) {
        files.push_back(dir + "/f" + std::to_string(f) + ".png");
        writeNoise(files.back(), sizes[f][0], sizes[f][1], static_cast<uint32_t>(f));
        s.layers.push_back("{ \"name\": \"F" + std::to_string(f) +
                           "\", \"type\": \"image\", \"enabled\": false, \"source\": { \"file\": \"" +
                           files.back() + "\" } }");
    }
    uint64_t fewer = 0;  // to read on fewer threads
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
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
        ASSERT_TRUE(free.foreseen.readingPeaks());
        // more threads, more files at once
        EXPECT_GT(free.foreseen.reading, fewer);
        fewer = free.foreseen.reading;
        const Taken fits = render(free.foreseen.total());
        EXPECT_TRUE(fits.report.ok()) << fits.report.describe();
        EXPECT_EQ(fits.images, free.images);
        const Taken refused = render(free.foreseen.total() - 1);
        EXPECT_EQ(refused.report.failedCommand, "memory");
        EXPECT_EQ(refused.images, 0u);
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const uint64_t mb = uint64_t{1} << 20;
    for (int threads : {1, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const ImagesMade m = makeImages(imagesOnly(files), threads, small);
        ASSERT_TRUE(m.ok);
        std::printf("%d threads: %.1f MB foreseen (%.1f MB held, %.1f MB to read), %.1f MB at the peak\n", threads,
                    double(m.estimate()) / mb, double(m.foreseen.held) / mb, double(m.foreseen.reading) / mb,
                    double(m.peak) / mb);
        EXPECT_LE(m.peak, m.estimate() + childSlack(threads));
        // one file at a time: no more than one is foreseen
        if (threads == 1) {
            EXPECT_LE(m.estimate(), m.peak + m.peak / 16 + mb);
        }
    }
#endif
    for (const std::string& f : files) std::remove(f.c_str());
    std::remove(small.c_str());
    ::rmdir(dir.c_str());
}

// A file named by several layers (under several names) is decoded and held
// once: the layers show one raster, counted once, to the same frame as three
// files of the same bytes; making the scene's images takes one image's
// memory (measured), a third of what three files take.
TEST(FrameMemory, AFileOfSeveralLayersIsHeldOnce) {
    char tmpl[] = "/tmp/vantorel_shared_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    const std::string dir = tmpl;
    const std::string file = dir + "/t.png", small = dir + "/small.png";
    writeNoise(file, 1024, 1024, 7);
    writeNoise(small, 16, 16, 99);
    std::vector<std::string> one{file, dir + "/./t.png", dir + "/link.png"}, three;
    ASSERT_EQ(::link(file.c_str(), one[2].c_str()), 0);
    const std::string bytes = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    for (int i = 0; i < 3; ++i) {
        three.push_back(dir + "/copy" + std::to_string(i) + ".png");
        std::ofstream(three.back(), std::ios::binary) << bytes;
    }
    vhost::PngSize size;
    std::string why;
    ASSERT_TRUE(vhost::readPngSize(file, &size, &why)) << why;
    const uint64_t image = vhost::pngRasterBytes(size).kept;

    // measured before the renders below: the images they free stay in their
    // threads' heaps, which a child reuses unseen
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const uint64_t mb = uint64_t{1} << 20;
    const ImagesMade once = makeImages(imagesOnly(one), 3, small), thrice = makeImages(imagesOnly(three), 3, small);
    ASSERT_TRUE(once.ok && thrice.ok);
    std::printf("three layers on one file: %.1f MB foreseen, %.1f MB at the peak; on three files: %.1f MB, %.1f MB\n",
                double(once.estimate()) / mb, double(once.peak) / mb, double(thrice.estimate()) / mb,
                double(thrice.peak) / mb);
    EXPECT_LE(once.peak, once.estimate() + childSlack(3));
    EXPECT_LE(once.estimate(), once.peak + once.peak / 16 + mb);
    EXPECT_LE(once.peak + 2 * image, thrice.peak + mb);
#endif

    // the texture, the reflection map and a layer not shown, on the file's three names or on three files
    auto scene = [](const std::vector<std::string>& files) {
        SceneText s;
        s.W = s.H = 96;
        s.textureSource = "\"file\": \"" + files[0] + "\"";
        s.effect = "\"Reflection Map\": \"R\", \"Reflection Intensity\": 50";
        s.layers = {"{ \"name\": \"R\", \"type\": \"image\", \"enabled\": false, \"source\": { \"file\": \"" +
                        files[1] + "\" } }",
                    "{ \"name\": \"U\", \"type\": \"image\", \"enabled\": false, \"source\": { \"file\": \"" +
                        files[2] + "\" } }"};
        std::string text = s.str();
        // the file's own size, not the pattern's
        const std::string size = ", \"width\": " + std::to_string(s.TW) + ", \"height\": " + std::to_string(s.TH);
        text.erase(text.find(size), size.size());
        return text;
    };
    struct Shown {
        Taken taken;
        std::set<const vhost::Raster*> rasters;
    };
    auto render = [&](const std::vector<std::string>& files) {
        vhost::Host host{vhost::installSuites};
        vhost::RenderOptions o;
        o.threads = 4;
        Shown r{{{}, 0, 0, vhost::renderFrame(host, plugin(), vhost::sceneFromText(scene(files), "test scene"), o)}, {}};
        r.taken.foreseen = r.taken.report.memoryNeeded;
        vhost::Scene& sc = host.ext<vhost::Scene>();
        for (int i = 0; i < sc.numLayers(); ++i)
            if (const vhost::Item* item = sc.itemById(sc.layerAt(i)->sourceId))
                if (item->image.raster && item->image.raster->kind != vhost::Raster::Kind::Uniform)
                    r.rasters.insert(item->image.raster.get());  // files' images, not the solid's colour
        return r;
    };
    const Shown shared = render(one), apart = render(three);
    ASSERT_TRUE(shared.taken.report.ok()) << shared.taken.report.describe();
    ASSERT_TRUE(apart.taken.report.ok()) << apart.taken.report.describe();
    EXPECT_EQ(shared.rasters.size(), 1u);
    EXPECT_EQ(apart.rasters.size(), 3u);
    EXPECT_EQ(shared.taken.foreseen.images, image);
    EXPECT_EQ(apart.taken.foreseen.images, 3 * image);
    EXPECT_EQ(maxDiff(shared.taken.report.frame, apart.taken.report.frame), 0.0);
    EXPECT_EQ(shared.taken.report.frame.width, 96);
    for (const std::string& f : one) std::remove(f.c_str());
    for (const std::string& f : three) std::remove(f.c_str());
    std::remove(small.c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace smart
