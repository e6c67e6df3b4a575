// The driver (driver/): one frame of a scene through the plug-in, the way the
// host renders it:
// global setup, params setup, the scene (parameter values and layers), the
// change notices of supervised parameters and the controls update (Streams.h),
// sequence setup, smart pre-render, smart render, sequence setdown, global
// setdown; then the leak check of every handle, suite, check-out and world.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/HostCore.h"
#include "driver/FrameMemory.h"
#include "formats/FrameRows.h"
#include "scenefile/SceneFile.h"

namespace vhost {

// The output world as the effect left it, in the render's depth (8, 16 or
// 32 bits); valid during the call only. Returns false to fail the frame.
using FrameSink = std::function<bool(const PF_EffectWorld& world, int bitDepth)>;

struct RenderOptions {
    int bitDepth = 0;    // 8, 16 or 32; 0: the scene's
    int downsample = 0;  // 1 or more; 0: the scene's
    double time = -1;    // composition seconds; negative: the scene's
    int threads = 0;     // iteration threads; 0: the host's default
    bool log = true;     // record every host call (off for long renders)
    bool readPixels = true;  // fill RenderedFrame::pixels (a float copy of the whole frame)
    // Bytes the frame and the scene's images may use; a frame that needs more
    // (RenderReport::memoryNeeded) is not rendered, and images loaded by
    // sceneFromFile or sceneFromText are not made: PF_Err_OUT_OF_MEMORY from
    // "memory". The world blocks are held to what is left of it beside the
    // images and conversions. 0: not checked.
    uint64_t memoryAvailable = 0;
    // given the output world before it is disposed of, as the host's Writing
    // phase: its rows counted there as they are written (WorkProgress)
    FrameSink onFrame{};
};

struct RenderReport {
    PF_Err err = PF_Err_NONE;  // the first failing command's result
    std::string failedCommand;  // its name, empty when every command succeeded
    std::string sceneError;     // the scene was refused (nothing rendered)
    std::string leaks;          // what was still held at the end; empty: clean
    RenderedFrame frame;        // empty unless the smart render ran
    double renderSeconds = 0;   // pre-render and render, wall time
    double setupSeconds = 0;    // from the start to sequence setup: plug-in, scene, parameters
    double layerSeconds = 0;    // within the render: the host preparing layer check-outs
    double sinkSeconds = 0;     // in onFrame
    bool sinkFailed = false;    // onFrame returned false
    int width = 0, height = 0;  // of the frame asked for (set once the scene is loaded)
    FrameMemory memoryNeeded;   // at the frame's peak, as foreseen (worlds: or as wanted when refused)
    uint64_t memoryUsed = 0;    // bytes the host's worlds and tables took at most (or asked for when refused)
    bool ok() const { return err == PF_Err_NONE && sceneError.empty() && leaks.empty(); }
    std::string describe() const;  // one line: what went wrong, or "ok"
};

// Loads the scene into the host after parameter setup; false with a message
// when it is refused. Those from a scene file leave its images' pixels to
// renderFrame, which makes them once their memory is checked; a scene file
// larger than `memoryAvailable` (0: not checked) is refused by its size.
using SceneSetup = std::function<bool(Host& host, std::string* error)>;
SceneSetup sceneFromFile(const std::string& path, uint64_t memoryAvailable = 0);
// `maxImagePixels`: the pixels its images may hold in all (SceneFile.h)
SceneSetup sceneFromText(const std::string& text, const std::string& name, const std::string& baseDir = ".",
                         int64_t maxImagePixels = kSceneImagePixels);

// How far a scene's load went.
enum class SceneLoadOutcome { Refused, MemoryRefused, ImagesRefused, Made };

struct SceneLoad {
    SceneLoadOutcome outcome = SceneLoadOutcome::Refused;
    std::string error;          // Refused, ImagesRefused: the one line
    int bitDepth = 0;           // of the render
    int width = 0, height = 0;  // of the frame asked for, once loaded
    FrameMemory memoryNeeded;   // at the frame's peak, as foreseen, once loaded
};

// The scene loaded as renderFrame loads it, after parameter setup: read with
// its images declared but not made, the options' depth, downsample, time and
// threads applied, the frame's memory checked against
// options.memoryAvailable, then the images made. The progress record's
// ReadingScene and MakingImages phases.
SceneLoad loadScene(Host& host, const SceneSetup& scene, const RenderOptions& options);

// `prepare` (optional) runs after the scene is loaded, just before sequence
// setup: tests change values or inject faults there.
RenderReport renderFrame(Host& host, const Plugin& plugin, const SceneSetup& scene, const RenderOptions& options,
                         const std::function<void(Host&)>& prepare = {});

}  // namespace vhost
