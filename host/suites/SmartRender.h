// The smart-render protocol of the headless host: the pre-render callback
// `checkout_layer` and the render callbacks `checkout_layer_pixels`,
// `checkin_layer_pixels` and `checkout_output`.
//
// - Pre-render: checkout_layer(index, id, request, time...) declares that the
//   effect needs layer parameter `index` (0 = the layer the effect is applied
//   to) under check-out id `id`. The result rectangle is the request's
//   rectangle clipped to the layer's bounds at the render's downsample; the
//   maximum result rectangle is those bounds. A parameter with no layer
//   chosen gives empty rectangles.
// - Render: checkout_layer_pixels(id) hands out only ids declared in the
//   pre-render of the same frame: a world of the layer's pixels at the
//   downsample, in the render's pixel format (null when no layer is chosen).
//   checkout_output hands out the output world: the pre-render's result
//   rectangle in size, in the render's format, cleared (unless clearOutput is
//   off, so tests can tell unwritten pixels). Asking twice gives
//   the same world. Whatever the effect did not check in is checked in when
//   the command ends (endSmartRender).
// - Failure injection by name: "checkout_layer", "checkout_layer_pixels",
//   "checkin_layer_pixels", "checkout_output".
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "core/HostCore.h"

namespace vhost {

struct SmartRenderState : Extension {
    struct Checkout {
        PF_ParamIndex index;
        A_long time, timeStep;
        A_u_long timeScale;
        PF_RenderRequest request;
        PF_CheckoutResult result;
    };
    enum class Phase { Idle, PreRender, Render };

    std::string leaks() const override;  // layer pixels or an output still held

    mutable std::mutex mu;
    Phase phase = Phase::Idle;
    PF_PixelFormat format = PF_PixelFormat_ARGB32;  // of the frame being rendered
    PF_LRect outputRect{};                          // what checkout_output gives
    std::map<A_long, Checkout> checkouts;           // declared in the last pre-render, by id
    std::map<A_long, PF_EffectWorld> pixels;        // handed out in the render, by id
    PF_EffectWorld output{};
    bool outputOut = false;
    bool clearOutput = true;  // false: the output comes filled with the uncleared pattern
};

PF_PreRenderCallbacks* preRenderCallbacks();
PF_SmartRenderCallbacks* smartRenderCallbacks();

// Bounds of layer parameter `index` at the current downsample ({0,0,0,0}
// when no layer is chosen).
PF_LRect layerBounds(Host& host, PF_ParamIndex index);

// Starts a pre-render: forgets the check-outs of the previous frame.
void beginPreRender(Host& host);
void endPreRender(Host& host);
// Starts a render in `format` whose output covers `outputRect`.
void beginSmartRender(Host& host, PF_PixelFormat format, const PF_LRect& outputRect);
// Ends it: checks in the layer pixels still out and passes the output world
// (zeroed when none was checked out) to the caller, who disposes of it
// with worlds().dispose.
PF_EffectWorld endSmartRender(Host& host);

}  // namespace vhost
