/*
 * Drives one frame of a plug-in through the host's command sequence and reports the outcome.
 * renderFrame opens a Session and runs global and params setup. It loads the scene with loadScene,
 * which applies the options, foresees memory with frameMemory and checks it before images are
 * made. Then come sequence setup, smart pre-render and smart render, and the output world is
 * handed to the optional sink before it is disposed of. The step lambda keeps only the first
 * failing command, and once global setup succeeds, global setdown and the leak check always run.
 */
#include "driver/RenderDriver.h"

#include <algorithm>
#include <chrono>
#include <sstream>

#include "driver/FrameMemory.h"
#include "model/ParamStore.h"
#include "model/Scene.h"
#include "scenefile/SceneFile.h"
#include "suites/SmartRender.h"
#include "model/Streams.h"
#include "worlds/Worlds.h"
#include "core/ThreadPool.h"
#include "core/WorkProgress.h"

namespace vhost {

namespace {

// Any depth other than 32 or 16, including 0, maps to 8-bit ARGB32.
PF_PixelFormat formatOf(int bitDepth) {
    return bitDepth == 32 ? PF_PixelFormat_ARGB128 : bitDepth == 16 ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
}

}  // namespace

// A scene error takes precedence over a command error. Leaks follow with a separator only when
// something was written before them, trailing newlines are stripped, and an empty result reads
// "ok".
std::string RenderReport::describe() const {
    std::ostringstream os;
    if (!sceneError.empty()) os << sceneError;
    else if (err) os << failedCommand << " failed with error " << err;
    if (!leaks.empty()) {
        if (os.tellp() > 0) os << "; ";
        os << "still held at the end: " << leaks;
    }
    std::string s = os.str();
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s.empty() ? "ok" : s;
}

// The path and limit are captured by value; pixels are left for later (ImagePixels::Later), so
// loadScene can make them with makeSceneImages after its memory check.
SceneSetup sceneFromFile(const std::string& path, uint64_t memoryAvailable) {
    return [path, memoryAvailable](Host& h, std::string* error) {
        return loadSceneFile(h, path, error, ImagePixels::Later, memoryAvailable);
    };
}

SceneSetup sceneFromText(const std::string& text, const std::string& name, const std::string& baseDir,
                         int64_t maxImagePixels) {
    return [text, name, baseDir, maxImagePixels](Host& h, std::string* error) {
        return loadSceneText(h, text, name, baseDir, error, maxImagePixels, ImagePixels::Later);
    };
}

SceneLoad loadScene(Host& host, const SceneSetup& scene, const RenderOptions& options) {
    SceneLoad load;
    // A null SceneSetup skips loading and keeps whatever scene the host holds; a refusal without a
    // message gets a generic one, and outcome stays Refused.
    if (scene && !scene(host, &load.error)) {
        if (load.error.empty()) load.error = "the scene was refused";
        return load;
    }
    Scene& sc = host.ext<Scene>();
    // An option of 0 keeps the composition's own depth.
    load.bitDepth = options.bitDepth ? options.bitDepth : sc.comp.bitDepth;
    const PF_PixelFormat format = formatOf(load.bitDepth);
    if (options.downsample > 0) {
        sc.downsample = options.downsample;
        // Downsampling is set as a 1/n ratio on both axes, so an option of 4 gives 1/4.
        host.in.downsample_x = A_Ratio{1, static_cast<A_u_long>(options.downsample)};
        host.in.downsample_y = A_Ratio{1, static_cast<A_u_long>(options.downsample)};
    }
    if (options.time >= 0) sc.setTime(options.time);
    if (options.threads > 0) setIterateThreads(options.threads);
    {
        ParamStore& ps = host.ext<ParamStore>();
        std::lock_guard<std::mutex> g(ps.mu);
        ps.layerFormat = format;  // layer parameters arrive in the render's depth
        ps.prepareSeconds = 0;
    }
    const PF_LRect frame = layerBounds(host, 0);
    load.width = frame.right - frame.left;
    load.height = frame.bottom - frame.top;
    load.memoryNeeded = frameMemory(host, format);
    // The check comes before makeSceneImages, so a frame over the budget never makes its images; a
    // budget of 0 skips the check.
    if (options.memoryAvailable && load.memoryNeeded.total() > options.memoryAvailable) {
        load.outcome = SceneLoadOutcome::MemoryRefused;
    } else if (!makeSceneImages(host, &load.error)) {
        load.outcome = SceneLoadOutcome::ImagesRefused;
    } else {
        load.outcome = SceneLoadOutcome::Made;
    }
    return load;
}

RenderReport renderFrame(Host& host, const Plugin& plugin, const SceneSetup& scene, const RenderOptions& options,
                         const std::function<void(Host&)>& prepare) {
    RenderReport r;
    const auto begin = std::chrono::steady_clock::now();
    host.log.setEnabled(options.log);
    WorkProgress& progress = host.ext<WorkProgress>();
    progress.restart();
    Session session(host, plugin);
    // Records only the first failure's code and command name, but still returns every result, so
    // each caller can skip the steps that depend on it.
    auto step = [&](const char* name, PF_Err e) {
        if (e && !r.err) {
            r.err = e;
            r.failedCommand = name;
        }
        return e;
    };

    // When global setup fails nothing else runs, not even global setdown; only the leaks are
    // reported.
    if (step("global setup", session.globalSetup())) {
        r.leaks = host.leaks();
        return r;
    }
    const bool wantsParamsUI = (session.out().out_flags & PF_OutFlag_SEND_UPDATE_PARAMS_UI) != 0;
    host.declared.clear();
    // Stays 0 when params setup fails, so the format falls back to 8 bits.
    int bitDepth = 0;
    if (!step("params setup", session.paramsSetup())) {
        initParamsFromDeclarations(host);
        const SceneLoad load = loadScene(host, scene, options);
        bitDepth = load.bitDepth;
        r.width = load.width;
        r.height = load.height;
        r.memoryNeeded = load.memoryNeeded;
        switch (load.outcome) {
        case SceneLoadOutcome::Refused:
        case SceneLoadOutcome::ImagesRefused: r.sceneError = load.error; break;
        // A memory refusal is reported as a failed "memory" command with PF_Err_OUT_OF_MEMORY, not
        // as a scene error.
        case SceneLoadOutcome::MemoryRefused: step("memory", PF_Err_OUT_OF_MEMORY); break;
        case SceneLoadOutcome::Made: break;
        }
    }
    const PF_PixelFormat format = formatOf(bitDepth);
    // Everything up to sequence setdown runs only when the scene was made and no earlier step
    // failed.
    if (!r.err && r.sceneError.empty()) {
        // from here to the frame's first iteration: the effect's set-up and pre-render, the layers it checks out
        progress.begin(Phase::PreparingLayers, rowsToConvert(host, format));
        // Runs before the controls commands, so values it changes are the ones those commands see.
        if (prepare) prepare(host);
        step("controls", sendControlCommands(host, session, wantsParamsUI));
        // Setup time is measured from the start of renderFrame, so it includes plug-in setup and
        // the scene load.
        r.setupSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!step("sequence setup", session.command(PF_Cmd_SEQUENCE_SETUP))) {
            const auto start = std::chrono::steady_clock::now();
            PF_PreRenderInput preIn{};
            preIn.output_request.rect = layerBounds(host, 0);
            preIn.output_request.channel_mask = 0xF;
            preIn.bitdepth = static_cast<A_short>(bitDepth);
            PF_PreRenderOutput preOut{};
            PF_PreRenderExtra preExtra{&preIn, &preOut, preRenderCallbacks()};
            // Caps the world blocks at what the budget leaves beside images and conversions, with
            // 0 meaning no cap. It is set before pre-render so that check-outs made there count
            // too.
            worlds().blocks().limit(options.memoryAvailable ? r.memoryNeeded.worldsWithin(options.memoryAvailable) : 0);
            beginPreRender(host);
            const PF_Err pe = step("smart pre-render", session.command(PF_Cmd_SMART_PRE_RENDER, &preExtra));
            // endPreRender runs even when pre-render failed.
            endPreRender(host);
            if (!pe) {
                PF_SmartRenderInput in{};
                in.output_request = preIn.output_request;
                in.bitdepth = static_cast<A_short>(bitDepth);
                PF_SmartRenderExtra extra{&in, smartRenderCallbacks()};
                beginSmartRender(host, format, preOut.result_rect);
                // the effect's passes each run over the output's pixels: one, or two with depth of field
                const PF_LRect& o = preOut.result_rect;
                // Negative extents clamp to 0 and the product is 64-bit: 8000×8000 gives
                // 64,000,000 pixels, doubled to match the two passes of depth of field.
                const int64_t pixels = int64_t{std::max(0, o.right - o.left)} * std::max(0, o.bottom - o.top);
                progress.follow(Phase::Rendering, pixels * (depthOfField(host) ? 2 : 1));
                step("smart render", session.command(PF_Cmd_SMART_RENDER, &extra));
                progress.end();
                PF_EffectWorld out = endSmartRender(host);
                r.renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // Null output data means no output world was produced, and the frame stays empty.
                if (out.data) {
                    if (options.readPixels) {
                        r.frame = readFrame(out, bitDepth);
                    } else {
                        r.frame.width = out.width;
                        r.frame.height = out.height;
                        r.frame.bitDepth = bitDepth;
                    }
                    // The sink is skipped once any step has failed.
                    if (options.onFrame && !r.err) {
                        const auto sink = std::chrono::steady_clock::now();
                        {
                            // The scope ends the Writing phase before the sink's time is read.
                            PhaseScope writing(progress, Phase::Writing, out.height);
                            r.sinkFailed = !options.onFrame(out, bitDepth);
                        }
                        r.sinkSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sink).count();
                    }
                    worlds().dispose(&out);
                }
            } else {
                r.renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            // worlds the estimate did not foresee (the effect's own, repeated
            // check-outs) may have been refused at the limit
            r.memoryUsed = worlds().blocks().wanted();
            // When the frame ran out of memory, the report's worlds grow to what was actually
            // wanted, so a refusal names at least that amount.
            if (r.err == PF_Err_OUT_OF_MEMORY) r.memoryNeeded.worlds = std::max(r.memoryNeeded.worlds, r.memoryUsed);
            // The cap is lifted before sequence setdown, so setdown's own allocations are not
            // limited.
            worlds().blocks().limit(0);
            {
                ParamStore& ps = host.ext<ParamStore>();
                std::lock_guard<std::mutex> g(ps.mu);
                r.layerSeconds = ps.prepareSeconds;
            }
            step("sequence setdown", session.command(PF_Cmd_SEQUENCE_SETDOWN));
        }
    }
    progress.end();  // a command that failed ends the phase it was in
    step("global setdown", session.globalSetdown());
    r.leaks = host.leaks();
    return r;
}

}  // namespace vhost
