// "PF Path Query Suite" 1: the masks of the effect's layer, by id.
#include "core/CallArgs.h"
#include "suites/PathState.h"
#include "model/Scene.h"

namespace {
vhost::Scene& S() { return vhost::Host::current().ext<vhost::Scene>(); }
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

PF_Err numPaths(PF_ProgPtr effect_ref, A_long* n) {
    VHOST_ENTER("PF_NumPaths", effect_ref);
    vhost::Layer* l = S().effectLayer(effect_ref);
    // The layer is found through the effect reference; a missing layer or a null output pointer is
    // a bad parameter, not a count of zero.
    if (!l || !n) return kBad;
    *n = static_cast<A_long>(l->masks.size());
    return 0;
}

PF_Err pathInfo(PF_ProgPtr effect_ref, A_long index, PF_PathID* id) {
    VHOST_ENTER("PF_PathInfo", effect_ref, index);
    vhost::Layer* l = S().effectLayer(effect_ref);
    if (!l || !id) return kBad;
    // Only positions 0 to size - 1 of the layer's mask list are valid; anything else, negative
    // included, is an invalid index.
    if (index < 0 || index >= static_cast<A_long>(l->masks.size())) return PF_Err_INVALID_INDEX;
    *id = static_cast<PF_PathID>(l->masks[static_cast<size_t>(index)]);
    return 0;
}
}  // namespace

void vhostRegister_PF_PathQuerySuite(vhost::Host& h) {
    // Static, so the table outlives registration while the suite registry keeps its address.
    static PF_PathQuerySuite1 s{};
    s.PF_NumPaths = numPaths;
    s.PF_PathInfo = pathInfo;
    s.PF_CheckoutPath = vhost::pathCheckout;  // PF_PathSuites.cpp
    s.PF_CheckinPath = vhost::pathCheckin;
    h.suites.add("PF Path Query Suite", 1, &s);
}
