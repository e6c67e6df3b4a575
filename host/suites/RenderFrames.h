// Rendering project items into frames: the state behind "AEGP Render Options
// Suite" 3, "AEGP Render Suite" 2 and "AEGP World Suite" 2.
//
// An item renders from the source a test gives it here, or else from the
// scene's footage or solid image of that item (compositions do not render).
// The frame has the source's size divided by the downsample factors and the
// world type the options ask for, unless the source forces another (a host
// that answers with a deeper frame). Frame pixels are live host worlds until
// the frame is checked in.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/HostCore.h"

namespace vhost {

struct RenderSource {
    A_long width = 0, height = 0;
    AEGP_WorldType forceType = AEGP_WorldType_NONE;  // NONE: as the options ask
    // pixel of the full-size image at (x, y); unset: transparent black
    std::function<PF_PixelFloat(A_long x, A_long y, const A_Time& t)> pixel;
};

class RenderFrames : public Extension {
public:
    struct Options {
        AEGP_PluginID plugin = 0;
        AEGP_ItemH item = nullptr;
        A_Time time{0, 1};
        A_short downsampleX = 1, downsampleY = 1;
        AEGP_WorldType type = AEGP_WorldType_8;
    };
    struct Frame {
        Options asked;
        AEGP_WorldType type = AEGP_WorldType_NONE;
        PF_EffectWorld world{};
    };

    void setSource(AEGP_ItemH item, RenderSource source) { sources[item] = std::move(source); }

    std::map<AEGP_ItemH, RenderSource> sources;
    std::vector<Options> rendered;  // what each successful render was asked for, in order

    // live objects handed to the plug-in
    std::map<const void*, std::unique_ptr<Options>> options;
    std::map<const void*, std::unique_ptr<Frame>> frames;

    std::string leaks() const override;
};

}  // namespace vhost
