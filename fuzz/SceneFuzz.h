// Shared by the scene reader's fuzz target and the test that replays the inputs
// it once failed on: one parameter of every kind, declared by hand (the plug-in
// is not loaded), and the rule every input must keep, loaded at once and as
// the renderer loads it.
#pragma once

#include <cctype>
#include <cstring>
#include <string>

#include "RenderPath.h"
#include "core/HostCore.h"
#include "model/Scene.h"
#include "scenefile/SceneFile.h"

namespace scenefuzz {

inline const char* kName = "fuzz.scene";
// A smaller image budget than the renderer's keeps each run's memory low, and
// so does a frame refused beyond a small memory. The chosen layers of frames
// that need little are checked out.
constexpr int64_t kImagePixels = int64_t{1} << 23;
constexpr uint64_t kMemory = uint64_t{256} << 20;
constexpr uint64_t kReadMemory = uint64_t{32} << 20;

inline void declareParameters(vhost::Host& host) {
    auto declare = [&](const char* name, PF_ParamType type, auto fill) {
        PF_ParamDef d{};
        d.param_type = type;
        std::strncpy(d.name, name, sizeof d.name - 1);
        fill(d);
        host.declared.push_back(d);
    };
    auto none = [](PF_ParamDef&) {};
    declare("Texture", PF_Param_LAYER, [](PF_ParamDef& d) { d.u.ld.dephault = PF_LayerDefault_NONE; });
    declare("Control Layer", PF_Param_LAYER, [](PF_ParamDef& d) { d.u.ld.dephault = PF_LayerDefault_MYSELF; });
    declare("Reflection Map", PF_Param_LAYER, [](PF_ParamDef& d) { d.u.ld.dephault = PF_LayerDefault_NONE; });
    // the sliders of the project's scenes, and their ranges
    struct Fixed {
        const char* name;
        PF_Fixed lo, hi;
    };
    for (Fixed f : {Fixed{"Radius Scale", 0, 1000 << 16}, Fixed{"Height Scale", -32767 * 65536, 32767 * 65536},
                    Fixed{"Emit", 0, 100 << 16}, Fixed{"Ambient", 0, 100 << 16}, Fixed{"Diffuse", 0, 100 << 16},
                    Fixed{"Specular", 0, 100 << 16}, Fixed{"Roughness", 0, 65470},
                    Fixed{"Reflection Intensity", 0, 100 << 16}})
        declare(f.name, PF_Param_FIX_SLIDER, [f](PF_ParamDef& d) {
            d.u.fd.valid_min = f.lo;
            d.u.fd.valid_max = f.hi;
            d.u.fd.dephault = f.hi / 2;
        });
    declare("Extensions", PF_Param_SLIDER, [](PF_ParamDef& d) {
        d.u.sd.valid_max = 10;
        d.u.sd.dephault = 2;
    });
    for (const char* angle : {"Rotation X", "Rotation Y", "Rotation Z"}) declare(angle, PF_Param_ANGLE, none);
    declare("Self Shadow", PF_Param_CHECKBOX, none);
    declare("Fog Color", PF_Param_COLOR, [](PF_ParamDef& d) { d.u.cd.dephault = PF_Pixel{255, 1, 2, 3}; });
    declare("Position XY", PF_Param_POINT, [](PF_ParamDef& d) {
        d.u.td.x_dephault = 50 << 16;
        d.u.td.y_dephault = 50 << 16;
    });
    declare("Render Side", PF_Param_POPUP, [](PF_ParamDef& d) {
        d.u.pd.names = "Full|Inside|Outside";
        d.u.pd.num_choices = 3;
        d.u.pd.dephault = 1;
    });
    declare("Shading", PF_Param_GROUP_START, none);
}

// "" when the outcome is sound: loaded with names the plug-in reads whole (no
// U+0000), or refused with one line that names the file and either the line
// and column of a syntax error or the line and key of a refusal, with the
// scene left as it was.
inline std::string loadFault(vhost::Host& host, const std::string& text, bool* loaded, std::string* error) {
    vhost::Scene& sc = host.ext<vhost::Scene>();
    const int layersBefore = sc.numLayers();
    const int widthBefore = sc.comp.width;
    std::string& err = *error;
    if ((*loaded = vhost::loadSceneText(host, text, kName, "", &err, kImagePixels))) {
        if (!err.empty()) return "loaded, with a message: " + err;
        for (int i = 0; i < sc.numLayers(); ++i) {
            const vhost::Layer& l = *sc.layerAt(i);
            const vhost::Item* source = sc.itemById(l.sourceId);
            if (l.name.find(u'\0') != std::u16string::npos || (source && source->name.find('\0') != std::string::npos))
                return "loaded a name holding U+0000: the plug-in would read it cut short";
        }
        return "";
    }
    for (char c : err)
        if (static_cast<unsigned char>(c) < 0x20) return "a control character in the message: " + err;
    const std::string head = std::string(kName) + ":";
    if (err.compare(0, head.size(), head) != 0) return "the message does not start with the file's name: " + err;
    std::string rest = err.substr(head.size());
    if (rest.rfind(" not readable as JSON: line ", 0) != 0) {
        size_t digits = 0;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
        size_t key = rest.find(": ", digits + 2);
        if (digits == 0 || rest.compare(digits, 2, ": ") != 0 || key == std::string::npos || key == digits + 2)
            return "the message names no line and key: " + err;
    }
    if (sc.numLayers() != layersBefore || sc.comp.width != widthBefore) return "refused, but the scene changed: " + err;
    return "";
}

// The rule above for a load that makes the images at once; then the same text
// loaded as the renderer loads it comes to the same end: refused with the
// same line (at the load, or when its images are made), or loaded, with
// every image made or, after a refusal, none, and none of those read.
inline std::string fault(vhost::Host& host, const std::string& text) {
    bool atOnce = false;
    std::string err;
    if (std::string f = loadFault(host, text, &atOnce, &err); !f.empty()) return f;
    vhost::Scene& sc = host.ext<vhost::Scene>();
    const int layersBefore = sc.numLayers();
    const int widthBefore = sc.comp.width;
    const vhost::SceneLoad later = renderpath::load(host, text, kName, "", kImagePixels, kMemory);
    using renderpath::Outcome;
    switch (later.outcome) {
    case Outcome::Refused:
        if (atOnce) return "loaded at once, refused when its images are left for later: " + later.error;
        if (later.error != err) return "refused otherwise when its images are left for later: " + later.error;
        if (sc.numLayers() != layersBefore || sc.comp.width != widthBefore)
            return "refused, but the scene changed: " + later.error;
        return "";
    case Outcome::ImagesRefused:
        if (atOnce) return "made at once, refused when made later: " + later.error;
        if (later.error != err) return "its images refused otherwise when made later: " + later.error;
        break;
    case Outcome::MemoryRefused: break;
    case Outcome::Made:
        if (!atOnce) return "refused at once, made later: " + err;
        break;
    }
    return renderpath::imagesFault(host, later.outcome == Outcome::Made, later.memoryNeeded.total() <= kReadMemory);
}

}  // namespace scenefuzz
