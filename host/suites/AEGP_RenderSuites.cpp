// "AEGP Render Options Suite" 3, "AEGP Render Suite" 2 and "AEGP World Suite" 2:
// items rendered into frames the plug-in checks out and back in.
#include <sstream>

#include "core/CallArgs.h"
#include "suites/RenderFrames.h"
#include "model/Scene.h"
#include "worlds/Worlds.h"

namespace vhost {

// An empty string means every option set was disposed and every frame checked in; otherwise each
// line counts what is left, such as "2 render option(s) not disposed".
std::string RenderFrames::leaks() const {
    std::ostringstream os;
    if (!options.empty()) os << options.size() << " render option(s) not disposed\n";
    if (!frames.empty()) os << frames.size() << " rendered frame(s) not checked in\n";
    return os.str();
}

namespace {

RenderFrames& state() { return Host::current().ext<RenderFrames>(); }

RenderFrames::Options* findOptions(AEGP_RenderOptionsH h) {
    // The maps are keyed by the address of the owned object, and that address is the handle the
    // plug-in holds.
    auto& m = state().options;
    auto it = m.find(h);
    return it == m.end() ? nullptr : it->second.get();
}

RenderFrames::Frame* findFrame(const void* h) {
    auto& m = state().frames;
    auto it = m.find(h);
    return it == m.end() ? nullptr : it->second.get();
}

// This one mapping both validates SetWorldType and picks the pixel format of rendered worlds; any
// other type maps to INVALID.
PF_PixelFormat formatOf(AEGP_WorldType t) {
    switch (t) {
    case AEGP_WorldType_8: return PF_PixelFormat_ARGB32;
    case AEGP_WorldType_16: return PF_PixelFormat_ARGB64;
    case AEGP_WorldType_32: return PF_PixelFormat_ARGB128;
    default: return PF_PixelFormat_INVALID;
    }
}

// The item's image as a source, when the test gave none: refused when there
// is nothing we know how to render, or its pixels are not made.
A_Err sceneSource(AEGP_ItemH h, RenderSource* out) {
    Item* item = Host::current().ext<Scene>().item(h);
    // Compositions and items without an image are refused with BAD_CALLBACK_PARAM, while an image
    // that is not yet made gives kImageNotMade.
    if (!item || item->kind == Item::Kind::Composition || item->image.empty()) return PF_Err_BAD_CALLBACK_PARAM;
    const SourceImage* img = &item->image;
    if (img->notMade()) return kImageNotMade;
    out->width = img->width;
    out->height = img->height;
    // The lambda keeps a pointer into the Scene item's image and ignores the time it is given.
    out->pixel = [img](A_long x, A_long y, const A_Time&) { return img->at(x, y); };
    return PF_Err_NONE;
}

// ---- render options -------------------------------------------------------

A_Err newFromItem(AEGP_PluginID plugin_id, AEGP_ItemH item, AEGP_RenderOptionsH* options) {
    VHOST_ENTER("AEGP_NewFromItem", plugin_id, item);
    // Only a non-null item is required here; whether it can be rendered is checked when a frame is
    // rendered.
    if (!options || !item) return PF_Err_BAD_CALLBACK_PARAM;
    auto o = std::make_unique<RenderFrames::Options>();
    o->plugin = plugin_id;
    o->item = item;
    *options = reinterpret_cast<AEGP_RenderOptionsH>(o.get());
    state().options[o.get()] = std::move(o);
    return 0;
}

A_Err setTime(AEGP_RenderOptionsH options, A_Time time) {
    VHOST_ENTER("AEGP_SetTime", options, &time);
    RenderFrames::Options* o = findOptions(options);
    // A zero time scale is rejected so that a stored time can always be converted.
    if (!o || time.scale == 0) return PF_Err_BAD_CALLBACK_PARAM;
    o->time = time;
    return 0;
}

A_Err setDownsampleFactor(AEGP_RenderOptionsH options, A_short x, A_short y) {
    VHOST_ENTER("AEGP_SetDownsampleFactor", options, x, y);
    RenderFrames::Options* o = findOptions(options);
    // Factors of at least 1 keep the size division in the render step from dividing by zero.
    if (!o || x < 1 || y < 1) return PF_Err_BAD_CALLBACK_PARAM;
    o->downsampleX = x;
    o->downsampleY = y;
    return 0;
}

A_Err setWorldType(AEGP_RenderOptionsH options, AEGP_WorldType type) {
    VHOST_ENTER("AEGP_SetWorldType", options, type);
    RenderFrames::Options* o = findOptions(options);
    if (!o || formatOf(type) == PF_PixelFormat_INVALID) return PF_Err_BAD_CALLBACK_PARAM;
    o->type = type;
    return 0;
}

A_Err disposeOptions(AEGP_RenderOptionsH options) {
    VHOST_ENTER("AEGP_Dispose", options);
    // erase returns the number removed, so an unknown handle removes nothing and gets
    // BAD_CALLBACK_PARAM.
    return state().options.erase(options) ? 0 : PF_Err_BAD_CALLBACK_PARAM;
}

// ---- render -----------------------------------------------------------------

A_Err renderAndCheckoutFrame(AEGP_RenderOptionsH options, AEGP_RenderSuiteCheckForCancel cancel, void* refcon,
                             AEGP_FrameReceiptH* receipt) {
    VHOST_ENTER("AEGP_RenderAndCheckoutFrame", options, reinterpret_cast<void*>(cancel), refcon);
    RenderFrames::Options* o = findOptions(options);
    if (!o || !receipt) return PF_Err_BAD_CALLBACK_PARAM;
    *receipt = nullptr;
    RenderFrames& rf = state();
    RenderSource src;
    // A source registered for this item wins over the item's image in the Scene.
    auto it = rf.sources.find(o->item);
    if (it != rf.sources.end())
        src = it->second;
    else if (A_Err e = sceneSource(o->item, &src))
        return e;
    auto f = std::make_unique<RenderFrames::Frame>();
    f->asked = *o;
    // A type forced by the source overrides the type asked for in the options.
    f->type = src.forceType != AEGP_WorldType_NONE ? src.forceType : o->type;
    // This divides rounding up: a width of 101 with factor 2 gives 51, and a size of 0 or less
    // gives 0.
    const A_long w = src.width > 0 ? (src.width + o->downsampleX - 1) / o->downsampleX : 0;
    const A_long h = src.height > 0 ? (src.height + o->downsampleY - 1) / o->downsampleY : 0;
    // a forced type the host does not know still gets 8-bit pixels
    const PF_PixelFormat fmt = formatOf(f->type) != PF_PixelFormat_INVALID ? formatOf(f->type) : PF_PixelFormat_ARGB32;
    // When world creation fails, the error is returned and no frame or render is recorded.
    if (A_Err e = worlds().create(w, h, fmt, true, &f->world)) return e;
    if (src.pixel)
        for (A_long y = 0; y < h; ++y)
            for (A_long x = 0; x < w; ++x)
                writePixel(f->world, x, y, src.pixel(x * o->downsampleX, y * o->downsampleY, o->time));
    // A copy of the options of each successful render is kept in rendered.
    rf.rendered.push_back(*o);
    *receipt = reinterpret_cast<AEGP_FrameReceiptH>(f.get());
    rf.frames[f.get()] = std::move(f);
    return 0;
}

A_Err checkinFrame(AEGP_FrameReceiptH receipt) {
    VHOST_ENTER("AEGP_CheckinFrame", receipt);
    RenderFrames::Frame* f = findFrame(receipt);
    if (!f) return PF_Err_BAD_CALLBACK_PARAM;
    // The world is disposed before the frame that holds it is erased.
    worlds().dispose(&f->world);
    state().frames.erase(receipt);
    return 0;
}

A_Err getReceiptWorld(AEGP_FrameReceiptH receipt, AEGP_WorldH* world) {
    VHOST_ENTER("AEGP_GetReceiptWorld", receipt);
    if (!world) return PF_Err_BAD_CALLBACK_PARAM;
    *world = nullptr;
    if (!findFrame(receipt)) return PF_Err_BAD_CALLBACK_PARAM;
    *world = reinterpret_cast<AEGP_WorldH>(receipt);  // the frame owns its one world
    return 0;
}

// ---- world ------------------------------------------------------------------

A_Err getType(AEGP_WorldH world, AEGP_WorldType* type) {
    VHOST_ENTER("AEGP_GetType", world);
    RenderFrames::Frame* f = findFrame(world);
    if (!f || !type) return PF_Err_BAD_CALLBACK_PARAM;
    *type = f->type;
    return 0;
}

A_Err getSize(AEGP_WorldH world, A_long* width, A_long* height) {
    VHOST_ENTER("AEGP_GetSize", world);
    RenderFrames::Frame* f = findFrame(world);
    if (!f || !width || !height) return PF_Err_BAD_CALLBACK_PARAM;
    *width = f->world.width;
    *height = f->world.height;
    return 0;
}

A_Err fillOutPFEffectWorld(AEGP_WorldH world, PF_EffectWorld* pf_world) {
    VHOST_ENTER("AEGP_FillOutPFEffectWorld", world, pf_world);
    RenderFrames::Frame* f = findFrame(world);
    if (!f || !pf_world) return PF_Err_BAD_CALLBACK_PARAM;
    *pf_world = f->world;
    return 0;
}

}  // namespace
}  // namespace vhost

void vhostRegister_AEGP_RenderSuites(vhost::Host& h) {
    // Each suite table is static and has only the members assigned below set; the rest stay null.
    static AEGP_RenderOptionsSuite3 ro{};
    ro.AEGP_NewFromItem = vhost::newFromItem;
    ro.AEGP_SetTime = vhost::setTime;
    ro.AEGP_SetDownsampleFactor = vhost::setDownsampleFactor;
    ro.AEGP_SetWorldType = vhost::setWorldType;
    ro.AEGP_Dispose = vhost::disposeOptions;
    h.suites.add("AEGP Render Options Suite", 3, &ro);

    static AEGP_RenderSuite2 rs{};
    rs.AEGP_RenderAndCheckoutFrame = vhost::renderAndCheckoutFrame;
    rs.AEGP_CheckinFrame = vhost::checkinFrame;
    rs.AEGP_GetReceiptWorld = vhost::getReceiptWorld;
    h.suites.add("AEGP Render Suite", 2, &rs);

    static AEGP_WorldSuite2 ws{};
    ws.AEGP_GetType = vhost::getType;
    ws.AEGP_GetSize = vhost::getSize;
    ws.AEGP_FillOutPFEffectWorld = vhost::fillOutPFEffectWorld;
    h.suites.add("AEGP World Suite", 2, &ws);
}
