// Every step of a frame that can fail: the command returns the error, draws
// nothing it should not, and leaves nothing held (handles, suites, parameter
// and layer check-outs, worlds).
#include "model/ParamStore.h"
#include "scenefile/SceneFile.h"
#include "suites/Suites.h"
#include "SmartFixture.h"
#include "worlds/Worlds.h"

namespace smart {
namespace {

constexpr A_Err kInjected = 0x5a5a;
constexpr A_Err kNotFound = vhost::SuiteRegistry::kNotFound;

// A camera 1200 pixels in front of the composition's centre, zoom 1200.
std::string cameraLayer(const SceneText& s, const std::string& extra = {}) {
    const std::string cx = std::to_string(s.W / 2.0), cy = std::to_string(s.H / 2.0);
    return "{ \"name\": \"Cam\", \"type\": \"camera\", \"camera\": { \"zoom\": 1200" + extra +
           " }, \"transform\": { \"position\": [" + cx + ", " + cy + ", -1200], \"point_of_interest\": [" + cx +
           ", " + cy + ", 0] } }";
}

std::string dofScene(int w = 640, int h = 360) {
    SceneText s;
    s.W = w;
    s.H = h;
    s.layers.push_back(cameraLayer(s, ", \"depth_of_field\": true, \"focus_distance\": 600, \"aperture\": 100"));
    s.effect = "\"Depth Of Field\": \"On\"";
    return s.str();
}

// The surface posed by a null layer "Ctl".
SceneText withControlLayer(SceneText s) {
    s.layers.push_back("{ \"name\": \"Ctl\", \"type\": \"null\", \"three_d\": true }");
    s.effect = "\"Control Layer\": \"Ctl\"";
    return s;
}

struct FailCase {
    const char* name;
    std::string scene;
    std::function<void(vhost::Host&)> prepare;
    A_Err err;                 // the frame's result
    const char* command;       // the command that fails
    size_t iterations;         // iterate_generic calls made
    bool outputAsked;          // checkout_output was called
    int refusedWorlds = 0;     // PF_NewWorld calls that failed
};

void fault(vhost::Host& h, const char* fn, int skip = 0) { h.faults.set(fn, kInjected, skip, 1); }

// The frame failed in the smart render with `err` before anything was drawn,
// and nothing is held.
void expectFailedBeforeDrawing(const Rendered& r, A_Err err = kInjected) {
    EXPECT_EQ(r.report.err, err);
    EXPECT_EQ(r.report.failedCommand, "smart render");
    EXPECT_EQ(r.calls("iterate_generic"), 0u);
    EXPECT_EQ(r.report.leaks, "");
}

TEST(SmartFailures, EachStepReturnsItsErrorWithNothingHeld) {
    const std::string plain = SceneText().str(), dof = dofScene();
    const std::vector<FailCase> cases = {
        {"pre-render check-out", plain, [](vhost::Host& h) { fault(h, "checkout_layer"); }, kInjected,
         "smart pre-render", 0, false},
        {"input pixels", plain, [](vhost::Host& h) { fault(h, "checkout_layer_pixels"); }, kInjected, "smart render", 0,
         false},
        {"output", plain, [](vhost::Host& h) { fault(h, "checkout_output"); }, kInjected, "smart render", 0, true},
        {"pixel format", plain, [](vhost::Host& h) { fault(h, "PF_GetPixelFormat"); }, kInjected, "smart render", 0,
         true},
        {"world suite missing", plain,
         [](vhost::Host& h) { h.suites.setMode("PF World Suite", 2, vhost::SuiteRegistry::Mode::Missing); }, kNotFound,
         "smart render", 0, true},
        {"sampling 16 suite missing", plain,
         [](vhost::Host& h) { h.suites.setMode("PF Sampling16 Suite", 1, vhost::SuiteRegistry::Mode::Missing); },
         kNotFound, "smart render", 0, false},
        {"sampling 8 suite without a table", plain,
         [](vhost::Host& h) { h.suites.setMode("PF Sampling8 Suite", 1, vhost::SuiteRegistry::Mode::NullTable); },
         PF_Err_BAD_CALLBACK_PARAM, "smart render", 0, false},
        {"texture check-out", plain, [](vhost::Host& h) { h.faults.set("checkout_param[1]", kInjected); }, kInjected, "smart render",
         0, true},
        {"iteration", plain, [](vhost::Host& h) { fault(h, "iterate_generic"); }, kInjected, "smart render", 1, true},
        {"first depth-of-field world", dof, [](vhost::Host& h) { fault(h, "PF_NewWorld"); }, kInjected, "smart render",
         0, true, 1},
        {"second depth-of-field world", dof, [](vhost::Host& h) { fault(h, "PF_NewWorld", 1); }, kInjected,
         "smart render", 0, true, 1},
        {"third depth-of-field world", dof, [](vhost::Host& h) { fault(h, "PF_NewWorld", 2); }, kInjected,
         "smart render", 0, true, 1},
        {"fourth depth-of-field world", dof, [](vhost::Host& h) { fault(h, "PF_NewWorld", 3); }, kInjected,
         "smart render", 0, true, 1},
        {"depth-of-field pass 1", dof, [](vhost::Host& h) { fault(h, "iterate_generic"); }, kInjected, "smart render",
         1, true},
        {"depth-of-field pass 2", dof, [](vhost::Host& h) { fault(h, "iterate_generic", 1); }, kInjected,
         "smart render", 2, true},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = render(c.scene, {}, c.prepare);
        EXPECT_EQ(r->report.err, c.err);
        EXPECT_EQ(r->report.failedCommand, c.command);
        EXPECT_EQ(r->report.leaks, "");
        EXPECT_EQ(r->calls("iterate_generic"), c.iterations);
        EXPECT_EQ(r->calls("checkout_output") > 0, c.outputAsked);
        // every world made is disposed of
        EXPECT_EQ(r->calls("PF_NewWorld"), r->calls("PF_DisposeWorld") + c.refusedWorlds);
        // the frame, when there is one, shows nothing the failed step would have drawn
        for (const PF_PixelFloat& p : r->frame().pixels)
            if (c.iterations == 0) {
                ASSERT_EQ(p.alpha, 0.0f);
            }
    }
}

// A refused check-out says nothing about whether a map is chosen.
TEST(SmartFailures, AFailedReflectionCheckOutCountsWithOrWithoutAReflectionLayer) {
    SceneText withMap;
    withMap.layers.push_back("{ \"name\": \"Sky\", \"type\": \"image\", \"enabled\": false, \"source\": "
                             "{ \"pattern\": \"uv\", \"width\": 16, \"height\": 8 } }");
    withMap.effect = "\"Reflection Map\": \"Sky\", \"Reflection Intensity\": 60";
    for (const std::string& scene : {SceneText().str(), withMap.str()})
        expectFailedBeforeDrawing(*render(scene, {}, [](vhost::Host& h) { fault(h, "checkout_param[39]"); }));
}

// A host object of the render setup that cannot be read fails the frame with
// its error, drawing nothing: the camera's or the control layer's transform,
// the time conversion, a light's record.
TEST(SmartFailures, HostObjectsThatCannotBeReadFailTheFrame) {
    SceneText s;
    const std::string cx = std::to_string(s.W / 2.0), cy = std::to_string(s.H / 2.0);
    SceneText cam = s;
    cam.layers.push_back(cameraLayer(s));
    const SceneText ctl = withControlLayer(s);
    SceneText lit = s;
    lit.flat = false;
    lit.layers.push_back("{ \"name\": \"Key\", \"type\": \"light\", \"light\": { \"kind\": \"point\" }, "
                         "\"transform\": { \"position\": [" + cx + ", " + cy + ", -500] } }");
    struct Case {
        const char* name;
        std::string scene;
        const char* fn;
        int skip;
    };
    const Case cases[] = {
        {"camera transform", cam.str(), "AEGP_GetLayerToWorldXform", 0},
        {"camera zoom", cam.str(), "AEGP_GetLayerStreamValue", 0},
        {"control layer transform", ctl.str(), "AEGP_GetLayerToWorldXform", 0},
        {"control layer time", ctl.str(), "AEGP_ConvertEffectToCompTime", 0},
        {"composition time", s.str(), "AEGP_ConvertEffectToCompTime", 0},
        {"effect camera", s.str(), "AEGP_GetEffectCamera", 0},
        {"default camera distance", s.str(), "AEGP_GetDefaultCameraDistanceToImagePlane", 0},
        {"layer count", lit.str(), "AEGP_GetCompNumLayers", 0},
        {"light's in point", lit.str(), "AEGP_GetLayerInPoint", 0},
        {"light's kind", lit.str(), "AEGP_GetLayerObjectType", 0},
        {"light's transform", lit.str(), "AEGP_GetLayerToWorldXform", 0},
        {"light's intensity", lit.str(), "AEGP_GetLayerStreamValue", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailedBeforeDrawing(*render(c.scene, {}, [&](vhost::Host& h) { fault(h, c.fn, c.skip); }));
    }
}

// The render setup's parameters: a refused first check-out of any of them
// fails the frame with its error instead of drawing from the empty record.
TEST(SmartFailures, ARefusedParameterCheckOutFailsTheFrame) {
    SceneText cam;
    cam.layers.push_back(cameraLayer(cam));
    const std::string withCamera = cam.str(), withControl = withControlLayer(cam).str();
    // the control layer's own and its hyperboloid; the others with the camera
    std::vector<std::pair<const std::string*, int>> cases = {{&withControl, 4}, {&withControl, 6}};
    for (int index : {1, 3, 5, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 21, 22, 23, 24, 25, 28, 29, 30, 31, 32, 33, 34,
                      35, 36, 37, 38, 40, 41, 44, 45, 46, 47, 48, 50, 51, 52, 53})
        cases.push_back({&withCamera, index});
    for (const auto& [scene, index] : cases) {
        SCOPED_TRACE(index);
        expectFailedBeforeDrawing(*render(*scene, {}, [index = index](vhost::Host& h) {
            h.faults.set("checkout_param[" + std::to_string(index) + "]", kInjected, 0, 1);
        }));
    }
}

// PreRender through the entry point with a host check-out of our own.
struct PreRenderProbe {
    static PF_CheckoutResult answer;
    static PF_Err result;
    static PF_Err checkout(PF_ProgPtr, PF_ParamIndex index, A_long id, const PF_RenderRequest* req, A_long, A_long,
                           A_u_long, PF_CheckoutResult* out) {
        if (index != 0 || id != 0 || !req || !req->preserve_rgb_of_zero_alpha) return PF_Err_BAD_CALLBACK_PARAM;
        if (result) return result;  // writes nothing, as a failing host may
        *out = answer;
        return PF_Err_NONE;
    }
};
PF_CheckoutResult PreRenderProbe::answer{};
PF_Err PreRenderProbe::result = 0;

TEST(SmartPreRender, UnitesTheInputAreaIntoTheOutputRectangles) {
    struct Case {
        const char* name;
        PF_LRect dst, src;
        PF_Err hostErr;
        PF_LRect expected;
    };
    const Case cases[] = {
        {"bounding box", {0, 0, 10, 10}, {5, -5, 20, 8}, 0, {0, -5, 20, 10}},
        {"empty destination takes an empty source", {0, 0, 0, 0}, {3, 3, 3, 7}, 0, {3, 3, 3, 7}},
        {"empty source leaves the destination", {1, 2, 3, 4}, {9, 9, 8, 20}, 0, {1, 2, 3, 4}},
        {"refused check-out leaves the output as it was", {1, 2, 3, 4}, {0, 0, 50, 50}, kInjected, {1, 2, 3, 4}},
    };
    vhost::Host host{vhost::installSuites};
    vhost::Session session(host, plugin());
    ASSERT_EQ(session.globalSetup(), PF_Err_NONE);
    ASSERT_EQ(session.paramsSetup(), PF_Err_NONE);
    vhost::initParamsFromDeclarations(host);
    PF_PreRenderCallbacks cb{PreRenderProbe::checkout, nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreRenderProbe::answer = PF_CheckoutResult{};
        PreRenderProbe::answer.result_rect = c.src;
        PreRenderProbe::answer.max_result_rect = c.src;
        PreRenderProbe::result = c.hostErr;
        PF_PreRenderInput in{};
        in.output_request.rect = PF_LRect{0, 0, 100, 100};
        PF_PreRenderOutput out{};
        out.result_rect = out.max_result_rect = c.dst;
        PF_PreRenderExtra extra{&in, &out, &cb};
        EXPECT_EQ(session.command(PF_Cmd_SMART_PRE_RENDER, &extra), c.hostErr);
        for (const PF_LRect& r : {out.result_rect, out.max_result_rect}) {
            EXPECT_EQ(r.left, c.expected.left);
            EXPECT_EQ(r.top, c.expected.top);
            EXPECT_EQ(r.right, c.expected.right);
            EXPECT_EQ(r.bottom, c.expected.bottom);
        }
        // the request itself is the host's: only the copy changes
        EXPECT_FALSE(in.output_request.preserve_rgb_of_zero_alpha);
    }
    EXPECT_EQ(session.globalSetdown(), PF_Err_NONE);
    EXPECT_EQ(host.leaks(), "");
}

// The memory a frame needs is known before it renders: at the limit it
// renders, one byte below it nothing runs and nothing is held.
TEST(SmartFailures, AFrameBeyondTheMemoryAllowedIsNotRendered) {
    SceneText s;
    const auto first = render(s.str());
    ASSERT_TRUE(first->report.ok()) << first->report.describe();
    const uint64_t needed = first->report.memoryNeeded.total();
    EXPECT_EQ(first->report.width, s.W);
    EXPECT_EQ(first->report.height, s.H);
    EXPECT_GE(needed, 2u * s.W * s.H * 4);  // the output and the input's check-out at least
    for (const uint64_t allowed : {needed, needed - 1}) {
        vhost::RenderOptions o;
        o.memoryAvailable = allowed;
        const auto r = render(s.str(), o);
        EXPECT_EQ(r->report.memoryNeeded.total(), needed);
        EXPECT_EQ(r->report.leaks, "");
        if (allowed == needed) {
            EXPECT_TRUE(r->report.ok()) << r->report.describe();
        } else {
            EXPECT_EQ(r->report.err, PF_Err_OUT_OF_MEMORY);
            EXPECT_EQ(r->report.failedCommand, "memory");
            EXPECT_EQ(r->frame().width, 0);
        }
    }
}

#ifndef _WIN32
// Worlds the estimate did not foresee (here a texture chosen after it) are
// held to the same limit: the frame stops with out-of-memory and what it
// wanted, rather than growing past the memory left.
TEST(SmartFailures, WorldsBeyondTheEstimateAreRefusedAtTheLimit) {
    const std::string scene = SceneText().str();
    const auto first = render(scene);
    ASSERT_TRUE(first->report.ok()) << first->report.describe();
    const uint64_t estimate = first->report.memoryNeeded.total();
    vhost::RenderOptions o;
    o.memoryAvailable = estimate;
    const auto larger = [](vhost::Host& h) {
        vhost::LayerImage texture;
        texture.width = 1600;
        texture.height = 1200;
        texture.pixels.assign(static_cast<size_t>(texture.width) * texture.height, PF_PixelFloat{1, 0.5f, 0.5f, 0.5f});
        vhost::setLayer(h, "Texture", std::move(texture));
    };
    const auto r = render(scene, o, larger);
    EXPECT_EQ(r->report.err, PF_Err_OUT_OF_MEMORY) << r->report.describe();
    EXPECT_EQ(r->report.failedCommand, "smart render");
    EXPECT_GT(r->report.memoryNeeded.total(), estimate);
    EXPECT_EQ(r->report.leaks, "");
    // the limit ends with the frame
    const auto again = render(scene, {}, larger);
    EXPECT_TRUE(again->report.ok()) << again->report.describe();
}

// The table of an 8-bit texture is not foreseen: it is built only once an
// iteration has summed a few times the texture's pixels without one (here at
// the first large box). Beyond the limit it is left out, and the boxes are
// summed from the pixels, to the same frame.
TEST(SmartFailures, AnExactTableBeyondTheLimitIsLeftOutWithTheSameFrame) {
    SceneText s;
    s.TW = 1200;
    s.TH = 600;
    const std::string scene = s.str();
    const auto tableAtOnce = [](vhost::Host&) { vhost::worlds().setExactBudget(0); };
    const auto first = render(scene, {}, tableAtOnce);
    ASSERT_TRUE(first->report.ok()) << first->report.describe();
    ASSERT_GT(first->report.memoryUsed, first->report.memoryNeeded.total());
    vhost::RenderOptions o;
    o.memoryAvailable = first->report.memoryNeeded.total();
    const auto r = render(scene, o, tableAtOnce);
    EXPECT_TRUE(r->report.ok()) << r->report.describe();
    EXPECT_EQ(maxDiff(r->frame(), first->frame()), 0.0);
}
#endif

}  // namespace
}  // namespace smart
