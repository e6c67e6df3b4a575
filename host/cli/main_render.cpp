// vantorel-render: renders one frame of a scene file (or of the built-in demo
// scene) through the plug-in and writes it as PNG or OpenEXR.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "formats/ExrFile.h"
#include "core/HostCore.h"
#include "formats/Png.h"
#include "driver/RenderDriver.h"
#include "scenefile/SceneFile.h"
#include "suites/Suites.h"
#include "core/ThreadPool.h"
#include "model/Scene.h"
#include "core/Text.h"
#include "cli/Heap.h"
#include "cli/MemoryLeft.h"
#include "cli/PartFile.h"
#include "cli/Progress.h"
#include "core/WorkProgress.h"

namespace {

const char kUsage[] =
    "usage: vantorel-render [SCENE.json] [-o OUT.png|OUT.exr] [--time SECONDS] [--bit-depth 8|16|32]\n"
    "                       [--downsample N] [--threads N]\n"
    "       vantorel-render --params\n"
    "Renders one frame of the scene (without one, the built-in demo scene) through the effect to OUT\n"
    "(without -o, vantorel.png in the current folder).\n"
    "PNG output is 8-bit for 8-bit renders and 16-bit otherwise; OpenEXR output holds 32-bit float channels.\n"
    "--params lists the effect's parameters by index with their exact names, for scene files.\n";

struct Options {
    std::optional<std::string> scene;  // none: the built-in demo; "" is a file name like any other
    std::string out = "vantorel.png";
    std::string time;  // as given, for messages
    vhost::RenderOptions render;
    bool params = false;
};

struct BadInput {
    std::string message;
};

bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

// The user's value where a message names it, with why a double cannot hold
// it when that is what is wrong.
std::string given(const std::string& v, const char* unheld) {
    return vhost::quoted(v) + (unheld ? std::string(", which ") + unheld : "");
}

int integerArg(const std::string& opt, const std::string& v, int lo, int hi) {
    double n;
    const char* unheld;
    if (!vhost::decimalNumber(v, vhost::NumberForm::Whole, &n, &unheld) || n < lo || n > hi)
        throw BadInput{opt + " expects a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                       ", not " + given(v, unheld)};
    return static_cast<int>(n);
}

Options parse(int argc, char** argv) {
    Options o;
    o.render.log = false;  // a frame makes millions of sampling calls
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw BadInput{a + " needs a value"};
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (a == "--params") {
            o.params = true;
            // the listing is the whole call: anything beside it would be ignored
            for (int j = 1; j < argc; ++j)
                if (j != i)
                    throw BadInput{"--params takes nothing else, not " + vhost::quoted(argv[j])};
        } else if (a == "-o" || a == "--output") {
            o.out = value();
        } else if (a == "--time") {
            const std::string v = value();
            double t;
            const char* unheld;
            if (!vhost::decimalNumber(v, vhost::NumberForm::Real, &t, &unheld) || t < 0)
                throw BadInput{"--time expects seconds (a number from 0 up), not " + given(v, unheld)};
            o.render.time = t;
            o.time = v;
        } else if (a == "--bit-depth") {
            const std::string v = value();
            double bits;
            const char* unheld;
            if (!vhost::decimalNumber(v, vhost::NumberForm::Whole, &bits, &unheld) ||
                (bits != 8 && bits != 16 && bits != 32))
                throw BadInput{"--bit-depth expects 8, 16 or 32, not " + given(v, unheld)};
            o.render.bitDepth = static_cast<int>(bits);
        } else if (a == "--downsample") {
            o.render.downsample = integerArg(a, value(), 1, 64);
        } else if (a == "--threads") {
            o.render.threads = integerArg(a, value(), 1, vhost::kMostThreads);
        } else if (!a.empty() && a[0] == '-') {
            throw BadInput{"unknown option " + vhost::bare(a)};
        } else if (!o.scene) {
            o.scene = a;
        } else {
            throw BadInput{"more than one scene given: " + vhost::quoted(*o.scene) + " and " + vhost::quoted(a)};
        }
    }
    // the environment's count follows the option's rule: a value it cannot take is named, not ignored
    if (const char* v = std::getenv("VANTOREL_THREADS"); o.render.threads == 0 && v && *v)
        o.render.threads = integerArg("VANTOREL_THREADS", v, 1, vhost::kMostThreads);
    if (o.out.empty()) throw BadInput{"-o needs a file name"};
    if (!endsWith(o.out, ".png") && !endsWith(o.out, ".exr"))
        throw BadInput{"the output " + vhost::quoted(o.out) + " must end in .png or .exr"};
    return o;
}

const char* typeName(PF_ParamType t) {
    switch (t) {
    case PF_Param_LAYER: return "layer";
    case PF_Param_SLIDER: return "slider";
    case PF_Param_FIX_SLIDER: return "fixed slider";
    case PF_Param_ANGLE: return "angle";
    case PF_Param_CHECKBOX: return "checkbox";
    case PF_Param_COLOR: return "color";
    case PF_Param_POINT: return "point";
    case PF_Param_POPUP: return "popup";
    case PF_Param_GROUP_START: return "group start";
    case PF_Param_GROUP_END: return "group end";
    default: return "unknown";
    }
}

std::string num(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}
std::string fixed(PF_Fixed v) { return num(v / 65536.0); }

// One line per declared parameter, as the host received it.
int listParams() {
    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin(vhost::Plugin::defaultPath());
    vhost::Session session(host, plugin);
    PF_Err err = session.globalSetup();
    if (!err) err = session.paramsSetup();
    if (err) {
        std::cerr << "vantorel-render: the effect's parameter setup failed with error " << err << "\n";
        session.globalSetdown();
        return 1;
    }
    std::cout << "index\tname\ttype\tdefault\trange\tchoices\n";
    for (size_t i = 0; i < host.declared.size(); ++i) {
        const PF_ParamDef& d = host.declared[i];
        std::string def, range, choices;
        switch (d.param_type) {
        case PF_Param_LAYER:
            def = d.u.ld.dephault == PF_LayerDefault_MYSELF ? "this layer" : "none";
            break;
        case PF_Param_SLIDER:
            def = num(d.u.sd.dephault);
            range = num(d.u.sd.valid_min) + " .. " + num(d.u.sd.valid_max);
            break;
        case PF_Param_FIX_SLIDER: {
            // the figures the scene check holds
            def = vhost::fixedFigure(d.u.fd.dephault, d.u.fd.precision, vhost::FigureRounding::Nearest);
            const vhost::FixedRange r = vhost::fixedSliderRange(d);
            range = r.low + " .. " + r.high;
            break;
        }
        case PF_Param_ANGLE: def = fixed(d.u.ad.dephault) + " degrees"; break;
        case PF_Param_CHECKBOX: def = d.u.bd.dephault ? "true" : "false"; break;
        case PF_Param_COLOR:
            def = "[" + num(d.u.cd.dephault.red) + ", " + num(d.u.cd.dephault.green) + ", " +
                  num(d.u.cd.dephault.blue) + "]";
            range = "0 .. 255";
            break;
        case PF_Param_POINT:
            def = "[" + fixed(d.u.td.x_dephault) + "%, " + fixed(d.u.td.y_dephault) + "%] of the layer";
            break;
        case PF_Param_POPUP:
            def = num(d.u.pd.dephault);
            range = "1 .. " + num(d.u.pd.num_choices);
            choices = d.u.pd.names ? d.u.pd.names : "";
            break;
        default: break;
        }
        // a parameter the host does not show: scenes may still set it
        const char* hidden = (d.ui_flags & PF_PUI_INVISIBLE) ? ", hidden" : "";
        std::cout << i + 1 << "\t" << d.name << "\t" << typeName(d.param_type) << hidden << "\t" << def << "\t" << range
                  << "\t" << choices << "\n";
    }
    session.globalSetdown();
    return 0;
}

// Each row counted as written once the writer has taken it.
template <class Rows>
Rows counted(Rows rows, vhost::WorkProgress& work) {
    return [rows, &work](int y, auto* out) {
        rows(y, out);
        work.add(vhost::Phase::Writing, 1);
    };
}

// Writes the output world to the temporary file; it is renamed over the
// target only once the whole frame succeeded, so a failure leaves no file.
bool writeTemporary(const std::string& path, const vhost::OpenOutput& file, const PF_EffectWorld& world, int bitDepth,
                    int threads, vhost::WorkProgress& work, std::string* error) {
    if (endsWith(path, ".exr"))
        return vhost::writeExrRows(file, world.width, world.height,
                                   counted(vhost::premultipliedRows(world, bitDepth), work), threads, error);
    return vhost::writePngRows(file, world.width, world.height, bitDepth == 8 ? 8 : 16,
                               counted(vhost::pngRows(world, bitDepth), work), error);
}

// What the output would overwrite among the scene's own files, "" nothing:
// compared by identity with the files the load opened, so another spelling of
// the path, a link, or a path that names another file since counts as it is.
std::string overwrittenInput(vhost::Host& host, const Options& o) {
    const vhost::FileId out = vhost::fileIdOf(o.out);
    if (!out.known) return {};  // a new file is no input
    if (out.same(vhost::sceneFileId(host))) return "the scene file";
    vhost::Scene& sc = host.ext<vhost::Scene>();
    for (int i = 0; i < sc.numLayers(); ++i) {
        vhost::Layer& l = *sc.layerAt(i);
        const vhost::Item* item = sc.itemById(l.sourceId);
        if (item && out.same(item->fileId)) return "the image of layer " + vhost::quoted(vhost::utf8(l.name));
    }
    return {};
}

// Every image file stays open from the scene's load to its decode: a scene may
// name as many files as the hard limit on descriptors allows, not only the
// soft one. Beyond it, the file that cannot be opened is named.
void allowOpenFiles() {
    struct rlimit l {};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur >= l.rlim_max) return;
    l.rlim_cur = l.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &l);
}

// Beyond the frame's own worlds: the program, the effect and the writer's buffers.
constexpr uint64_t kOverhead = uint64_t{256} << 20;

// The refusal of a frame beyond the memory left: each part rounded up to
// whole megabytes and the total their sum, so that the figures add up and
// the total exceeds what is available, rounded down.
std::string memoryRefusal(const vhost::RenderReport& r, uint64_t available) {
    const vhost::FrameMemory& m = r.memoryNeeded;
    std::ostringstream os;
    os << "not enough memory for the " << r.width << "x" << r.height << " frame: ";
    if (m.total() + kOverhead <= available) {  // refused to the effect by something else than the limit
        os << "the effect's " << r.failedCommand << " ran out of memory; nothing written";
        return os.str();
    }
    auto mb = [](uint64_t bytes) { return (bytes + (uint64_t{1} << 20) - 1) >> 20; };
    struct Part {
        uint64_t mb;
        const char* what;
    };
    std::vector<Part> parts;
    if (m.images) parts.push_back({mb(m.images), "for the scene's images"});
    if (m.readingPeaks()) parts.push_back({mb(m.reading), "to read the images' files"});
    else parts.push_back({mb(m.frame()), "for the frame"});
    parts.push_back({mb(kOverhead), "for the program"});
    uint64_t total = 0;
    std::ostringstream list;
    for (const Part& p : parts) {
        total += p.mb;
        list << (list.tellp() > 0 ? ", " : "") << p.mb << " MB " << p.what;
    }
    os << "it needs about " << total << " MB (" << list.str() << "), " << (available >> 20) << " MB available; nothing written";
    return os.str();
}

// Once the frame is written (or refused) and the effect's handles are
// checked, the system takes the memory, threads and libraries back at once:
// the program does not give back each piece first. Sanitizer builds still do,
// for their own leak checks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
int leave(int code) { return code; }
#else
[[noreturn]] int leave(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}
#endif

int renderFromCommandLine(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    Options o;
    try {
        o = parse(argc, argv);
    } catch (const BadInput& b) {
        // one line, as for any bad input: the usage is for --help
        std::cerr << "vantorel-render: " << b.message << "\n";
        return 2;
    }
    if (o.params) return listParams();
    vhost::tuneHeapForOneFrame();
    allowOpenFiles();

    if (const std::string why = vhost::unreplaceable(o.out); !why.empty()) {
        std::cerr << "vantorel-render: -o " << vhost::quoted(o.out) << " " << why << "\n";
        return 2;
    }
    vhost::PartFile part(o.out);
    std::string error;
    if (!part.create(&error)) {
        std::cerr << "vantorel-render: cannot write " << vhost::quoted(o.out) << ": " << error << "\n";
        return 1;
    }
    vhost::Host host{vhost::installSuites};
    vhost::setIterateThreads(o.render.threads);
    vhost::Plugin plugin(vhost::Plugin::defaultPath());
    // read before the scene file and any of its pixels: a file larger than
    // all of it is refused by its size, the images' memory counted with the frame's
    const uint64_t avail = vhost::availableMemory();
    o.render.memoryAvailable = avail > kOverhead ? avail - kOverhead : 1;
    const std::string sceneName = o.scene ? *o.scene : "built-in demo scene";
    const vhost::SceneSetup load = o.scene ? vhost::sceneFromFile(*o.scene, avail == UINT64_MAX ? 0 : avail)
                                           : vhost::sceneFromText(vhost::demoSceneText(), sceneName);
    // then what the command line asks of the scene; a refused option ends as a bad option does
    int refusedCode = 1;
    const vhost::SceneSetup scene = [&](vhost::Host& h, std::string* why) {
        if (!load(h, why)) return false;
        vhost::Scene& sc = h.ext<vhost::Scene>();
        std::string input;
        if (!sc.effectLayer(h.in.effect_ref)) {
            *why = vhost::oneLine(sceneName) + ": no layer applies the effect";
        } else if (o.render.time >= 0 && !vhost::timeFits(o.render.time, sc.comp.frameRate)) {
            refusedCode = 2;
            *why = "--time expects seconds within " + vhost::timeLimit(sc.comp.frameRate) + ", not " +
                   vhost::quoted(o.time);
        } else if (o.render.time >= 0 && !vhost::timeInComposition(o.render.time, sc.comp.frameRate, sc.comp.duration)) {
            // a frame at the end or later would show none of the layers, which end there
            refusedCode = 2;
            *why = "--time expects seconds " +
                   vhost::compositionTimes(o.render.time, sc.comp.frameRate, sc.comp.duration) + ", not " +
                   vhost::quoted(o.time);
        } else if (!(input = overwrittenInput(h, o)).empty()) {
            refusedCode = 2;
            *why = "-o " + vhost::quoted(o.out) + " would overwrite " + input;
        } else {
            return true;
        }
        return false;
    };
    o.render.readPixels = false;
    vhost::WorkProgress& work = host.ext<vhost::WorkProgress>();
    std::unique_ptr<vhost::Progress> progress = std::make_unique<vhost::Progress>(work, ::isatty(STDERR_FILENO) != 0);
    o.render.onFrame = [&](const PF_EffectWorld& world, int bitDepth) {
        if (world.width <= 0 || world.height <= 0) return true;  // reported below
        return writeTemporary(o.out, part.output(), world, bitDepth, vhost::iterateThreads(), work, &error);
    };
    auto discard = [&] {
        part.discard();
        return 1;
    };
    vhost::RenderReport r;
    try {
        r = vhost::renderFrame(host, plugin, scene, o.render);
    } catch (const std::bad_alloc&) {
        // an allocation the estimate did not foresee
        progress.reset();
        std::cerr << "vantorel-render: not enough memory for the frame (beyond what was foreseen); nothing written\n";
        return leave(discard());
    }
    progress.reset();  // its line is gone before any message
    if (!r.sceneError.empty()) {
        std::cerr << "vantorel-render: " << r.sceneError << "\n";
        discard();
        return leave(refusedCode);
    }
    if (r.err == PF_Err_OUT_OF_MEMORY) {
        std::cerr << "vantorel-render: " << memoryRefusal(r, avail) << "\n";
        return leave(discard());
    }
    if (r.err) {
        std::cerr << "vantorel-render: the effect's " << r.failedCommand << " failed with error " << r.err << "\n";
        return leave(discard());
    }
    if (r.frame.width <= 0 || r.frame.height <= 0) {
        std::cerr << "vantorel-render: the effect drew an empty frame (" << r.frame.width << "x" << r.frame.height
                  << "); nothing written\n";
        return leave(discard());
    }
    if (r.sinkFailed) {
        std::cerr << "vantorel-render: " << error << "\n";
        return leave(discard());
    }
    if (!part.commit(&error)) {
        std::cerr << "vantorel-render: cannot write " << vhost::quoted(o.out) << ": " << error << "\n";
        return leave(discard());
    }
    const double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (std::getenv("VANTOREL_TIMINGS"))
        std::cerr << "timings: setup " << r.setupSeconds << " s, layers " << r.layerSeconds << " s, render "
                  << r.renderSeconds - r.layerSeconds << " s, write " << r.sinkSeconds << " s, in all " << all
                  << " s\n";
    const int fileDepth = endsWith(o.out, ".exr") ? 32 : (r.frame.bitDepth == 8 ? 8 : 16);
    // from the start to the frame written, and of it the effect's render (its layers prepared apart)
    char times[96];
    std::snprintf(times, sizeof times, "%.2f s in all, %.2f s rendering", all,
                  std::max(0.0, r.renderSeconds - r.layerSeconds));
    std::cout << o.out << ": " << r.frame.width << "x" << r.frame.height << ", rendered at " << r.frame.bitDepth
              << " bits per channel, written at " << fileDepth << ", " << times << "\n";
    if (!r.leaks.empty()) {
        std::cerr << "vantorel-render: still held after the frame: " << r.leaks;
        return leave(3);
    }
    return leave(0);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return renderFromCommandLine(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "vantorel-render: " << e.what() << "\n";
        return 1;
    }
}
