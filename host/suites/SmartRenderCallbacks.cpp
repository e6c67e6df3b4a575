// The smart-render callbacks handed to the effect in the extras of
// PF_Cmd_SMART_PRE_RENDER and PF_Cmd_SMART_RENDER. Conventions: SmartRender.h.
#include "suites/SmartRender.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>

#include "core/CallArgs.h"
#include "model/ParamStore.h"
#include "worlds/FillWorld.h"
#include "worlds/Worlds.h"

namespace vhost {

namespace {

Host& H() { return Host::current(); }
SmartRenderState& S() { return H().ext<SmartRenderState>(); }

// A rectangle of zero or negative width or height is empty.
bool emptyRect(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

PF_LRect clip(const PF_LRect& a, const PF_LRect& b) {
    PF_LRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    // The intersection, with any empty result collapsed to all zeros: {-10, 0, 50, 40} clipped to
    // {0, 0, 32, 24} gives {0, 0, 32, 24}; disjoint rectangles give {0, 0, 0, 0}.
    return emptyRect(r) ? PF_LRect{0, 0, 0, 0} : r;
}

// Nearest sample of the full-size image for every pixel of the world.
void fillAny(const PF_EffectWorld& w, const LayerImage& img, const PF_LRect& area, PF_PixelFormat format) {
    // A blank image leaves the world as it was created.
    if (img.blank()) return;
    // fx and fy are full-size pixels per downsampled pixel: a 100-pixel-wide image scaled to 50
    // gives fx = 2.
    const double fx = static_cast<double>(img.width) / scaledSize(img.width, H().in.downsample_x);
    const double fy = static_cast<double>(img.height) / scaledSize(img.height, H().in.downsample_y);
    fillFromLayer(w, format, img.raster.get(), &img.pixels, img.width, img.height, area.left, area.top, fx, fy,
                  Rounding::FloatProduct);
}

// Passed to convertOnce together with the layer index, downsample and format of the conversion.
constexpr int kSmartConversion = 1;

// The whole layer converted once per (layer, downsample, format), so the
// worlds handed out copy rows; null when there is no memory for it (caller
// holds ps.mu).
const ParamStore::Converted* converted(ParamStore& ps, int index, const LayerImage& img, PF_PixelFormat format) {
    const A_Ratio dsx = H().in.downsample_x, dsy = H().in.downsample_y;
    const A_long w = scaledSize(img.width, dsx), h = scaledSize(img.height, dsy);
    // The callback fills one band of rows at a time; `top` places the band within the whole
    // downsampled layer, and the band always spans its full width.
    return ps.convertOnce(index, kSmartConversion, dsx, dsy, format, w, h,
                          [&](PF_EffectWorld& rows, A_long top) {
                              fillAny(rows, img, PF_LRect{0, top, w, top + rows.height}, format);
                          });
}

PF_Err checkoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id, const PF_RenderRequest* req,
                     A_long what_time, A_long time_step, A_u_long time_scale, PF_CheckoutResult* result) {
    VHOST_ENTER("checkout_layer", index, checkout_id, what_time, time_step, time_scale);
    Host& h = H();
    // Only the effect of the current command may call; negative check-out ids are refused.
    if (effect_ref != h.in.effect_ref || !req || !result || time_scale == 0 || checkout_id < 0)
        return PF_Err_BAD_CALLBACK_PARAM;
    // The index must name a layer parameter, 0 being the effect's own layer.
    if (index < 0 || index >= static_cast<PF_ParamIndex>(h.params.size()) ||
        h.params[index].param_type != PF_Param_LAYER)
        return PF_Err_INVALID_INDEX;
    SmartRenderState& s = S();
    // layerBounds takes the parameter store's lock itself, so it runs before s.mu is held.
    const PF_LRect bounds = layerBounds(h, index);
    std::lock_guard<std::mutex> g(s.mu);
    // Declarations are accepted only between beginPreRender and endPreRender.
    if (s.phase != SmartRenderState::Phase::PreRender) return PF_Err_INVALID_CALLBACK;
    // Zeroing first leaves every result field not set below at zero.
    std::memset(result, 0, sizeof *result);
    result->max_result_rect = bounds;
    result->result_rect = clip(req->rect, bounds);
    // Bounds start at 0, so right and bottom are the layer's downsampled width and height.
    result->ref_width = bounds.right;
    result->ref_height = bounds.bottom;
    // Declaring an id again replaces its earlier declaration.
    s.checkouts[checkout_id] = SmartRenderState::Checkout{index, what_time, time_step, time_scale, *req, *result};
    return PF_Err_NONE;
}

PF_Err checkoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels) {
    VHOST_ENTER("checkout_layer_pixels", checkout_id);
    Host& h = H();
    if (effect_ref != h.in.effect_ref || !pixels) return PF_Err_BAD_CALLBACK_PARAM;
    *pixels = nullptr;
    SmartRenderState& s = S();
    ParamStore& ps = h.ext<ParamStore>();  // before any lock: ext() locks the host's table
    std::lock_guard<std::mutex> g(s.mu);
    if (s.phase != SmartRenderState::Phase::Render) return PF_Err_INVALID_CALLBACK;
    auto c = s.checkouts.find(checkout_id);
    if (c == s.checkouts.end()) return PF_Err_BAD_CALLBACK_PARAM;  // not declared in the pre-render
    auto held = s.pixels.find(checkout_id);
    // A second check-out of the same id hands back the same world without copying again; one
    // check-in disposes of it.
    if (held != s.pixels.end()) {
        *pixels = &held->second;
        return PF_Err_NONE;
    }
    const PF_LRect area = c->second.result.result_rect;
    std::lock_guard<std::mutex> pg(ps.mu);
    auto it = ps.layers.find(c->second.index);
    // A parameter with no layer chosen succeeds with a null world.
    if (it == ps.layers.end() || !h.params[c->second.index].u.ld.layer_handle) return PF_Err_NONE;  // no layer
    const LayerImage& img = it->second;
    if (img.notMade()) return kImageNotMade;
    PF_EffectWorld w{};
    // The time spent preparing pixels is added to ps.prepareSeconds.
    const auto start = std::chrono::steady_clock::now();
    // every pixel is written below unless the layer is clear: only the padding is patterned
    if (A_Err e = worlds().create(area.right - area.left, area.bottom - area.top, s.format,
                                  img.clear() ? Worlds::Init::ClearRead : Worlds::Init::PaddingOnly, &w))
        return e;
    if (!img.clear()) {
        const ParamStore::Converted* conv = convertsOnce(img, s.format) ? converted(ps, c->second.index, img, s.format)
                                                                      : nullptr;
        const size_t bpp = bytesPerPixel(s.format);
        // Rows are copied from the cached conversion only when the area lies inside it; otherwise,
        // or when there is no conversion, each pixel is sampled from the full-size image.
        if (conv && area.left >= 0 && area.top >= 0 && area.right <= conv->width && area.bottom <= conv->height) {
            const unsigned char* src =
                conv->blank ? nullptr
                            : conv->pixels.get() + static_cast<size_t>(area.top) * conv->rowBytes + area.left * bpp;
            copyIntoWorld(w, src, conv->rowBytes, static_cast<size_t>(w.width) * bpp);
        } else {
            fillAny(w, img, area, s.format);
        }
    }
    ps.prepareSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The origin tells the effect where the world's top-left lies in layer coordinates, the result
    // rectangle's corner.
    w.layer_handle = img.handle;
    w.origin_x = area.left;
    w.origin_y = area.top;
    *pixels = &(s.pixels[checkout_id] = w);
    return PF_Err_NONE;
}

// Check-in does not look at the phase; an id never handed out, or already checked in, is a bad
// parameter.
PF_Err checkinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id) {
    VHOST_ENTER("checkin_layer_pixels", checkout_id);
    if (effect_ref != H().in.effect_ref) return PF_Err_BAD_CALLBACK_PARAM;
    SmartRenderState& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    auto it = s.pixels.find(checkout_id);
    if (it == s.pixels.end()) return PF_Err_BAD_CALLBACK_PARAM;
    // The world's pixels go back to the host before its record leaves the map.
    worlds().dispose(&it->second);
    s.pixels.erase(it);
    return PF_Err_NONE;
}

PF_Err checkoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
    VHOST_ENTER("checkout_output");
    if (effect_ref != H().in.effect_ref || !output) return PF_Err_BAD_CALLBACK_PARAM;
    *output = nullptr;
    SmartRenderState& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.phase != SmartRenderState::Phase::Render) return PF_Err_INVALID_CALLBACK;
    // Only the first request creates the world; later ones return the same one.
    if (!s.outputOut) {
        const PF_LRect& r = s.outputRect;
        // An empty output rectangle gives a world of 0 by 0.
        const A_long w = emptyRect(r) ? 0 : r.right - r.left, hgt = emptyRect(r) ? 0 : r.bottom - r.top;
        // clearOutput decides whether the new world is cleared or keeps the uncleared pattern.
        if (A_Err e = worlds().create(w, hgt, s.format, s.clearOutput, &s.output)) return e;
        s.output.origin_x = r.left;
        s.output.origin_y = r.top;
        s.outputOut = true;
    }
    *output = &s.output;
    return PF_Err_NONE;
}

PF_PreRenderCallbacks g_pre = {checkoutLayer, nullptr};
PF_SmartRenderCallbacks g_render = {checkoutLayerPixels, checkinLayerPixels, checkoutOutput};

}  // namespace

// The lock guards against another thread changing the maps while they are counted.
std::string SmartRenderState::leaks() const {
    std::lock_guard<std::mutex> g(mu);
    std::ostringstream os;
    if (!pixels.empty()) os << pixels.size() << " layer check-out(s) of the smart render not checked in\n";
    if (outputOut) os << "the smart render's output world was not given back\n";
    return os.str();
}

PF_PreRenderCallbacks* preRenderCallbacks() { return &g_pre; }
PF_SmartRenderCallbacks* smartRenderCallbacks() { return &g_render; }

PF_LRect layerBounds(Host& host, PF_ParamIndex index) {
    ParamStore& ps = host.ext<ParamStore>();
    A_long w = 0, h = 0;
    {
        std::lock_guard<std::mutex> g(ps.mu);
        auto it = ps.layers.find(index);
        // A parameter counts as chosen only when it exists and has a layer handle; a stored image
        // alone is not enough.
        const bool chosen = index >= 0 && index < static_cast<PF_ParamIndex>(host.params.size()) &&
                            host.params[index].u.ld.layer_handle;
        if (it != ps.layers.end() && chosen) {
            w = it->second.width;
            h = it->second.height;
        } else if (index == 0) {
            w = host.in.width;
            h = host.in.height;
        }
    }
    // Both sizes are scaled by the current downsample, and the rectangle always starts at (0, 0).
    return PF_LRect{0, 0, scaledSize(w, host.in.downsample_x), scaledSize(h, host.in.downsample_y)};
}

void beginPreRender(Host& host) {
    SmartRenderState& s = host.ext<SmartRenderState>();
    std::lock_guard<std::mutex> g(s.mu);
    // Forgetting the previous frame's declarations keeps the render from using ids it did not
    // declare.
    s.checkouts.clear();
    s.phase = SmartRenderState::Phase::PreRender;
}

void endPreRender(Host& host) {
    SmartRenderState& s = host.ext<SmartRenderState>();
    std::lock_guard<std::mutex> g(s.mu);
    // The declarations survive the end of the pre-render, since the render looks them up.
    s.phase = SmartRenderState::Phase::Idle;
}

void beginSmartRender(Host& host, PF_PixelFormat format, const PF_LRect& outputRect) {
    SmartRenderState& s = host.ext<SmartRenderState>();
    std::lock_guard<std::mutex> g(s.mu);
    s.format = format;
    s.outputRect = outputRect;
    // Format and output rectangle are fixed here, before any checkout_output or
    // checkout_layer_pixels call can succeed.
    s.phase = SmartRenderState::Phase::Render;
}

PF_EffectWorld endSmartRender(Host& host) {
    SmartRenderState& s = host.ext<SmartRenderState>();
    std::lock_guard<std::mutex> g(s.mu);
    // Layer worlds the effect kept are disposed of here, so they do not outlive the frame.
    for (auto& kv : s.pixels) worlds().dispose(&kv.second);
    s.pixels.clear();
    s.phase = SmartRenderState::Phase::Idle;
    // Ownership of the output passes to the caller; resetting the state keeps leaks() from
    // reporting it and lets the next render create a new one.
    PF_EffectWorld out = s.outputOut ? s.output : PF_EffectWorld{};
    s.output = PF_EffectWorld{};
    s.outputOut = false;
    return out;
}

}  // namespace vhost

// The callbacks travel in the extras, not in the input record: nothing to set.
void vhostRegister_SmartRenderCallbacks(vhost::Host& h) { h.ext<vhost::SmartRenderState>(); }
