// The memory a frame is foreseen to take, beside what the host then gave it.
#include <set>
#include <string>

#include "model/ParamStore.h"
#include "model/Scene.h"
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

}  // namespace
}  // namespace smart
