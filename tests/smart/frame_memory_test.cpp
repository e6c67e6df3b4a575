// The memory a frame is foreseen to take, beside what the host then gave it.
#include <string>

#include "ParamStore.h"
#include "SmartFixture.h"
#include "Worlds.h"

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

// The estimate, and the most that the host's worlds and tables held at once
// plus the layers' conversions (kept for the frame).
struct Memory {
    uint64_t foreseen, taken;
};

Memory render(const std::string& scene, int bitDepth, int downsample) {
    vhost::Host host;
    vhost::RenderOptions o;
    o.threads = 4;
    o.bitDepth = bitDepth;
    o.downsample = downsample;
    o.readPixels = false;
    const vhost::RenderReport r = vhost::renderFrame(host, plugin(), vhost::sceneFromText(scene, "test scene"), o);
    EXPECT_TRUE(r.ok()) << r.describe();
    uint64_t converted = 0;
    for (const auto& c : host.ext<vhost::ParamStore>().converted) converted += c->rowBytes * c->height;
    return Memory{r.memoryNeeded, r.memoryUsed + converted};
}

// Worlds are foreseen to the byte; a summed-area table is foreseen over its
// whole world, but covers only what is not transparent there, or is not built
// when no box is large enough.
TEST(FrameMemory, TheEstimateIsWhatTheFrameTakes) {
    const SceneText s;
    SceneText reflected = s;
    reflected.effect = "\"Reflection Map\": \"Tex\", \"Reflection Intensity\": 50";
    const std::string dof = withCamera(s, true, "On");
    const uint64_t texture = table(s.TW, s.TH), frame = table(s.W, s.H);
    struct Frame {
        const char* name;
        std::string scene;
        int bitDepth, downsample;
        uint64_t tables;  // foreseen at most
    } const frames[] = {
        {"8 bits", s.str(), 8, 1, 0},
        {"16 bits", s.str(), 16, 1, 0},
        {"float", s.str(), 32, 1, texture},
        {"float, a reflection map", reflected.str(), 32, 1, 2 * texture},
        {"float, downsampled", s.str(), 32, 2, table(s.TW / 2, s.TH / 2)},
        {"8 bits, depth of field", dof, 8, 1, 2 * frame},
        {"16 bits, depth of field", dof, 16, 1, 2 * frame},
        {"float, depth of field", dof, 32, 1, 2 * frame},
        {"float, depth of field from the camera", withCamera(s, true, "Camera Settings"), 32, 1, 2 * frame},
        {"float, a camera without depth of field", withCamera(s, false, "Camera Settings"), 32, 1, texture},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        const Memory m = render(f.scene, f.bitDepth, f.downsample);
        EXPECT_GE(m.foreseen, m.taken);
        EXPECT_LE(m.foreseen, m.taken + f.tables);
    }
}

}  // namespace
}  // namespace smart
