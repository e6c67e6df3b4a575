// Every host call of a few small frames refused in turn, and every suite
// acquisition answered without a table: no crash, nothing held afterwards,
// and the frame ends in the command's error with the project (names,
// expressions, stream flags) as it was before the command that failed, or in
// the good frame to the byte with the project as the good run left it.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "ProjectState.h"
#include "scenefile/SceneFile.h"
#include "SmartFixture.h"
#include "suites/SmartRender.h"
#include "suites/Suites.h"

namespace smart {
namespace {

constexpr A_Err kInjected = 0x5a5a;

// Calls with no error to return (and the host's own notes in the log).
bool refusable(const std::string& fn) {
    static const char* const fixed[] = {"host_unlock_handle", "host_dispose_handle", "host_get_handle_size",
                                        "warning"};
    for (const char* f : fixed)
        if (fn == f) return false;
    return true;
}

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('(')); }

struct Outcome {
    vhost::RenderReport report;
    std::vector<std::string> log;
    bool failed = false;        // a command returned an error
    std::string beforeFailure;  // the project before the first such command
    std::string project;        // after the run
};

// `faults` runs on the fresh host before global setup, so a rule's skip
// counts the frame's calls from the first; `prepare` changes the loaded
// scene before the control commands.
Outcome renderWith(const std::string& scene, void (*prepare)(vhost::Host&),
                   const std::function<void(vhost::Host&)>& faults) {
    Outcome r;
    vhost::Host host{vhost::installSuites};
    if (faults) faults(host);
    std::string before;
    host.beforeCommand = [&](PF_Cmd) {
        if (!r.failed) before = project::state(host);
    };
    host.afterCommand = [&](PF_Cmd, PF_Err err) {
        if (err && !r.failed) r.failed = true, r.beforeFailure = before;
    };
    vhost::RenderOptions opts;
    opts.threads = 2;
    r.report = vhost::renderFrame(host, plugin(), vhost::sceneFromText(scene, "sweep"), opts, [&](vhost::Host& h) {
        {
            auto& s = h.ext<vhost::SmartRenderState>();
            std::lock_guard<std::mutex> g(s.mu);
            s.clearOutput = false;
        }
        if (prepare) prepare(h);
    });
    host.beforeCommand = nullptr;
    host.afterCommand = nullptr;
    r.log = host.log.entries();
    r.project = project::state(host);
    return r;
}

// A pixel the render left as the host handed it out (0xCD in every byte).
bool unwritten(const PF_PixelFloat& p, int bitDepth) {
    float v = 0xCD / 255.0f;
    if (bitDepth == 16) v = 0xCDCD / 32768.0f;
    if (bitDepth == 32) {
        const uint32_t bytes = 0xCDCDCDCDu;
        std::memcpy(&v, &bytes, sizeof v);
    }
    return p.alpha == v && p.red == v && p.green == v && p.blue == v;
}

SceneText small() {
    SceneText s;
    s.W = 40;
    s.H = 24;
    s.TW = 32;
    s.TH = 16;
    return s;
}

std::string camera(const SceneText& s, const std::string& extra = {}) {
    const std::string cx = std::to_string(s.W / 2.0), cy = std::to_string(s.H / 2.0);
    return "{ \"name\": \"Cam\", \"type\": \"camera\", \"camera\": { \"zoom\": 60" + extra +
           " }, \"transform\": { \"position\": [" + cx + ", " + cy + ", -60], \"point_of_interest\": [" + cx + ", " +
           cy + ", 0] } }";
}

std::string plainScene() { return small().str(); }

SceneText lit() {
    SceneText s = small();
    s.flat = false;
    s.layers.push_back("{ \"name\": \"Key\", \"type\": \"light\", \"light\": { \"kind\": \"spot\", \"intensity\": 120, "
                       "\"cone_angle\": 100, \"casts_shadows\": true, \"shadow_darkness\": 80 }, \"transform\": "
                       "{ \"position\": [60, -20, -40], \"point_of_interest\": [20, 12, 0] } }");
    s.layers.push_back("{ \"name\": \"Fill\", \"type\": \"light\", \"light\": { \"kind\": \"point\", \"intensity\": 50, "
                       "\"casts_shadows\": true }, \"transform\": { \"position\": [0, 30, -50] } }");
    s.effect = "\"Self Shadow\": true, \"Rotation X\": -60, \"Ambient\": 20, \"Diffuse\": 80, \"Specular\": 40";
    return s;
}

std::string litScene() { return lit().str(); }

// float pixels take their own paths (and can carry a NaN)
std::string litFloatScene() {
    SceneText s = lit();
    s.bitDepth = 32;
    return s.str();
}

std::string dofScene() {
    SceneText s = small();  // smaller still: every output pixel takes area samples
    s.W = 24;
    s.H = 16;
    s.TW = 20;
    s.TH = 10;
    s.layers.push_back(camera(s, ", \"depth_of_field\": true, \"focus_distance\": 40, \"aperture\": 20"));
    s.effect = "\"Depth Of Field\": \"On\"";
    return s.str();
}

// `kind`: the control layer's type and what that type needs
std::string controlLayer(const std::string& name, const std::string& kind) {
    return "{ \"name\": \"" + name + "\", " + kind + ", \"three_d\": true, \"transform\": "
           "{ \"position\": [20, 12, 0], \"anchor\": [0, 0, 0], \"rotation\": [-70, 10, -90] } }";
}

std::string controlScene(const std::string& name, const std::string& kind) {
    SceneText s = small();
    s.layers.push_back(camera(s));
    s.layers.push_back(controlLayer(name, kind));
    s.effect = "\"Control Layer\": \"" + name + "\"";
    return s.str();
}

std::string controlScene() { return controlScene("Ctl", "\"type\": \"null\""); }

// A solid shown by its source's name, which the handler makes its own.
const char* const kUnnamed = "Dark Gray Solid 1";
std::string unnamedControlScene() {
    return controlScene(kUnnamed, "\"type\": \"solid\", \"color\": [64, 64, 64, 255], \"width\": 10, \"height\": 10");
}
void unnameControl(vhost::Host& h) { h.ext<vhost::Scene>().layerByName(kUnnamed)->name.clear(); }

// longer than the host's 8-bit name: the expression cannot name it
std::string longNamedControlScene() { return controlScene("Ctl " + std::string(296, 'x'), "\"type\": \"null\""); }

// Two nulls given one name after the load (the scene file keeps names
// apart): the expression finds the upper one, so the lower one is refused.
std::string twinControlScene(const std::string& chosen) {
    SceneText s = small();
    s.layers.push_back(camera(s));
    for (const char* name : {"Upper", "Lower"}) s.layers.push_back(controlLayer(name, "\"type\": \"null\""));
    s.effect = "\"Control Layer\": \"" + chosen + "\"";
    return s.str();
}
std::string upperTwinControlScene() { return twinControlScene("Upper"); }
std::string lowerTwinControlScene() { return twinControlScene("Lower"); }
void nameTwins(vhost::Host& h) {
    vhost::Scene& sc = h.ext<vhost::Scene>();
    for (const char* name : {"Upper", "Lower"}) sc.layerByName(name)->name = u"Twin";
}

std::string reflectionScene() {
    SceneText s = small();
    s.flat = false;
    s.layers.push_back("{ \"name\": \"Sky\", \"type\": \"image\", \"enabled\": false, \"source\": "
                       "{ \"pattern\": \"uv\", \"width\": 16, \"height\": 8 } }");
    s.effect = "\"Reflection Map\": \"Sky\", \"Reflection Intensity\": 60, \"Ambient\": 30, \"Diffuse\": 50";
    return s.str();
}

// What a refused give-back leaves held: the one thing it would have given
// back (a parameter check-out comes with its layer's world).
std::vector<std::string> heldAfterRefusal(const std::string& entry) {
    const std::string fn = nameOf(entry);
    if (fn == "checkin_param") return {"1 parameter check-out(s) not checked in", "1 world(s) not disposed"};
    if (fn == "checkin_layer_pixels") return {"1 layer check-out(s) of the smart render not checked in"};
    if (fn == "PF_DisposeWorld" || fn == "dispose_world") return {"1 world(s) not disposed"};
    if (fn == "AEGP_DisposeStream") return {"1 stream reference(s) not disposed"};
    if (fn == "AEGP_DisposeEffect") return {"1 effect reference(s) not disposed"};
    if (fn == "AEGP_FreeMemHandle") return {"1 AEGP memory handle(s) not freed"};
    if (fn == "ReleaseSuite") {
        const size_t open = entry.find('('), comma = entry.rfind(", ");
        return {"suite \"" + entry.substr(open + 1, comma - open - 1) + "\" v" +
                entry.substr(comma + 2, entry.size() - comma - 3) + " held 1"};
    }
    return {};
}

// Every line of `leaks` starts with one of `allowed`.
bool onlyHeld(const std::string& leaks, const std::vector<std::string>& allowed) {
    size_t at = 0;
    while (at < leaks.size()) {
        size_t end = leaks.find('\n', at);
        if (end == std::string::npos) end = leaks.size();
        const std::string line = leaks.substr(at, end - at);
        bool ok = false;
        for (const std::string& a : allowed) ok = ok || line.rfind(a, 0) == 0;
        if (!ok) return false;
        at = end + 1;
    }
    return true;
}

struct Frame {
    const char* name;
    std::string (*scene)();
    void (*prepare)(vhost::Host&) = nullptr;  // after the load, before the control commands
    A_Err expected = PF_Err_NONE;             // the good run's control commands end in it
};

void PrintTo(const Frame& f, std::ostream* os) { *os << f.name; }

class FailureSweep : public ::testing::TestWithParam<Frame> {};

TEST_P(FailureSweep, EveryCallRefusedInTurnEndsInAnErrorOrTheGoodFrame) {
    const std::string scene = GetParam().scene();
    const auto prepare = GetParam().prepare;
    const Outcome good = renderWith(scene, prepare, {});
    ASSERT_EQ("", good.report.sceneError);
    ASSERT_EQ("", good.report.leaks);
    EXPECT_EQ(GetParam().expected, good.report.err) << good.report.describe();
    if (good.report.err) {
        EXPECT_EQ("controls", good.report.failedCommand);
        EXPECT_EQ(good.beforeFailure, good.project);
    }
    ASSERT_GT(good.report.frame.width, 0);
    ASSERT_EQ(0.0, maxDiff(good.report.frame, good.report.frame)) << "no NaN";
    double coverage = 0;
    for (const PF_PixelFloat& p : good.report.frame.pixels) {
        ASSERT_FALSE(unwritten(p, good.report.frame.bitDepth));
        coverage += p.alpha;
    }
    ASSERT_GT(coverage, 0) << "the surface is in the frame";

    int refused = 0, withoutTable = 0, errors = 0, sameFrame = 0, otherFrame = 0, otherProject = 0;
    auto check = [&](const std::string& what, const std::vector<std::string>& mayHold,
                     const std::function<void(vhost::Host&)>& faults) {
        SCOPED_TRACE(what);
        const Outcome r = renderWith(scene, prepare, faults);
        if (mayHold.empty()) EXPECT_EQ(r.report.leaks, "");
        else EXPECT_TRUE(onlyHeld(r.report.leaks, mayHold)) << r.report.leaks;
        EXPECT_EQ(r.report.sceneError, "");
        if (r.report.err) {
            ++errors;
            EXPECT_TRUE(r.failed) << "an error from no command";
            if (r.project != r.beforeFailure) {
                ++otherProject;
                EXPECT_EQ(r.beforeFailure, r.project) << r.report.failedCommand << " failed with the project changed";
            }
            return;
        }
        if (good.report.err) ADD_FAILURE() << "success where the good run fails";
        // a refusal the frame does not depend on: the frame and the project
        // are the good ones
        const double diff = maxDiff(r.report.frame, good.report.frame);
        if (diff != 0) {
            ++otherFrame;
            ADD_FAILURE() << "success with a frame other than the good one (largest difference " << diff << ")";
        }
        if (r.project != good.project) {
            ++otherProject;
            EXPECT_EQ(good.project, r.project) << "success with the project changed otherwise";
        }
        if (diff == 0 && r.project == good.project) ++sameFrame;
    };

    std::map<std::string, int> seen;  // calls so far, by function
    int acquisitions = 0;
    for (const std::string& entry : good.log) {
        const std::string fn = nameOf(entry);
        const int skip = seen[fn]++;
        if (!refusable(fn)) continue;
        ++refused;
        check(entry + " refused, call #" + std::to_string(skip) + " of its function", heldAfterRefusal(entry),
              [&](vhost::Host& h) { h.faults.set(fn, kInjected, skip, 1); });
        if (fn == "AcquireSuite") {
            ++withoutTable;
            check(entry + " without a table", heldAfterRefusal(entry), [&](vhost::Host& h) {
                h.faults.set("AcquireSuite without a table", kInjected, acquisitions, 1);
            });
            ++acquisitions;
        }
    }
    std::printf("[ sweep    ] %s: %zu calls; %d refused (%d of them suites handed out without a table): "
                "%d errors, %d same frame and project, %d different frame, %d different project\n",
                GetParam().name, good.log.size(), refused + withoutTable, withoutTable, errors, sameFrame, otherFrame,
                otherProject);
}

INSTANTIATE_TEST_SUITE_P(Frames, FailureSweep,
                         ::testing::Values(Frame{"plain texture", plainScene},
                                           Frame{"lit with self shadow", litScene},
                                           Frame{"lit with self shadow, float", litFloatScene},
                                           Frame{"depth of field", dofScene},
                                           Frame{"control layer and camera", controlScene},
                                           Frame{"unnamed control layer", unnamedControlScene, unnameControl},
                                           Frame{"control layer named 300 characters", longNamedControlScene,
                                                 nullptr, PF_Err_BAD_CALLBACK_PARAM},
                                           Frame{"control layer sharing its name, the upper one",
                                                 upperTwinControlScene, nameTwins},
                                           Frame{"control layer sharing its name, the lower one",
                                                 lowerTwinControlScene, nameTwins, PF_Err_BAD_CALLBACK_PARAM},
                                           Frame{"reflection map", reflectionScene}),
                         [](const ::testing::TestParamInfo<Frame>& i) {
                             std::string n;
                             for (const char* c = i.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) n += *c;
                             return n;
                         });

}  // namespace
}  // namespace smart
