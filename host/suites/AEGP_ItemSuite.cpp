// "AEGP Item Suite" 13, 10 and 7: the items of Scene.
#include "suites/AEGPMemory.h"
#include "core/CallArgs.h"
#include "model/Scene.h"

namespace {
using vhost::Scene;
Scene& S() { return vhost::Host::current().ext<Scene>(); }
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

// An unknown item handle or a null out-pointer returns PF_Err_BAD_CALLBACK_PARAM before anything
// is written, so the caller's width and height stay as they were.
A_Err getItemDimensions(AEGP_ItemH item, A_long* w, A_long* h) {
    VHOST_ENTER("AEGP_GetItemDimensions", item);
    vhost::Item* it = S().item(item);
    if (!it || !w || !h) return kBad;
    *w = it->width;
    *h = it->height;
    return 0;
}

A_Err getItemPixelAspectRatio(AEGP_ItemH item, A_Ratio* r) {
    VHOST_ENTER("AEGP_GetItemPixelAspectRatio", item);
    vhost::Item* it = S().item(item);
    if (!it || !r) return kBad;
    *r = it->pixelAspect;
    return 0;
}

A_Err getItemName(AEGP_PluginID id, AEGP_ItemH item, AEGP_MemHandle* name) {
    VHOST_ENTER("AEGP_GetItemName", id, item);
    vhost::Item* it = S().item(item);
    if (!it || !name) return kBad;
    *name = vhost::Host::current().ext<vhost::MemState>().text16(vhost::utf16(it->name), "item name");
    return 0;
}

template <class T>
T table() {
    // Value-initialising T leaves every suite member other than the three set below as a null
    // function pointer.
    T t{};
    t.AEGP_GetItemDimensions = getItemDimensions;
    t.AEGP_GetItemPixelAspectRatio = getItemPixelAspectRatio;
    t.AEGP_GetItemName = getItemName;
    return t;
}
}  // namespace

void vhostRegister_AEGP_ItemSuite(vhost::Host& h) {
    // The tables are static so the pointers given to suites.add stay valid after registration
    // returns; all three versions share the same three functions.
    static AEGP_ItemSuite8 s13 = table<AEGP_ItemSuite8>();
    static AEGP_ItemSuite7 s10 = table<AEGP_ItemSuite7>();
    static AEGP_ItemSuite6 s7 = table<AEGP_ItemSuite6>();
    h.suites.add("AEGP Item Suite", 13, &s13);
    h.suites.add("AEGP Item Suite", 10, &s10);
    h.suites.add("AEGP Item Suite", 7, &s7);
}
