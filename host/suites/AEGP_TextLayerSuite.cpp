// "AEGP Text Layer Suite" 1: text outlines (one outline per character of the
// layer's name; no shapes).
#include "core/CallArgs.h"
#include "model/Scene.h"

namespace {
vhost::Scene& S() { return vhost::Host::current().ext<vhost::Scene>(); }
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

A_Err getNewTextOutlines(AEGP_LayerH layer, const A_Time* t, AEGP_TextOutlinesH* outlines) {
    VHOST_ENTER("AEGP_GetNewTextOutlines", layer, t);
    vhost::Layer* l = S().layer(layer);
    // Only a layer of the text type qualifies. The time is checked for null but not used.
    if (!l || !t || !outlines || l->type != AEGP_ObjectType_TEXT) return kBad;
    *outlines = S().newTextOutlines(l->id);
    return 0;
}

A_Err disposeTextOutlines(AEGP_TextOutlinesH outlines) {
    VHOST_ENTER("AEGP_DisposeTextOutlines", outlines);
    return S().disposeTextOutlines(outlines) ? A_Err(0) : kBad;
}

A_Err getNumTextOutlines(AEGP_TextOutlinesH outlines, A_long* n) {
    VHOST_ENTER("AEGP_GetNumTextOutlines", outlines);
    if (!S().validTextOutlines(outlines) || !n) return kBad;
    *n = 0;
    return 0;
}
}  // namespace

void vhostRegister_AEGP_TextLayerSuite(vhost::Host& h) {
    static AEGP_TextLayerSuite1 s{getNewTextOutlines, disposeTextOutlines, getNumTextOutlines};
    h.suites.add("AEGP Text Layer Suite", 1, &s);
}
