// "AEGP Layer Mask Suite" 5: masks of the layers of Scene (ids only, no shapes).
#include "core/CallArgs.h"
#include "model/Scene.h"

namespace {
vhost::Scene& S() { return vhost::Host::current().ext<vhost::Scene>(); }
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

A_Err getLayerNumMasks(AEGP_LayerH layer, A_long* n) {
    VHOST_ENTER("AEGP_GetLayerNumMasks", layer);
    vhost::Layer* l = S().layer(layer);
    if (!l || !n) return kBad;
    *n = static_cast<A_long>(l->masks.size());
    return 0;
}

A_Err getLayerMaskByIndex(AEGP_LayerH layer, A_long index, AEGP_MaskRefH* mask) {
    VHOST_ENTER("AEGP_GetLayerMaskByIndex", layer, index);
    vhost::Layer* l = S().layer(layer);
    if (!l || !mask) return kBad;
    // Indices run from 0 to the count minus 1; anything outside that is INVALID_INDEX, not a bad
    // parameter.
    if (index < 0 || index >= static_cast<A_long>(l->masks.size())) return PF_Err_INVALID_INDEX;
    *mask = S().newMaskRef(l->id, l->masks[static_cast<size_t>(index)]);
    return 0;
}

A_Err disposeMask(AEGP_MaskRefH mask) {
    VHOST_ENTER("AEGP_DisposeMask", mask);
    // A false result from disposeMaskRef becomes PF_Err_BAD_CALLBACK_PARAM.
    return S().disposeMaskRef(mask) ? A_Err(0) : kBad;
}

A_Err createNewMask(AEGP_LayerH layer, AEGP_MaskRefH* mask, A_long* index) {
    VHOST_ENTER("AEGP_CreateNewMask", layer);
    vhost::Layer* l = S().layer(layer);
    if (!l || !mask) return kBad;
    A_long id = 1;
    // The new id is one above the largest id in the list and at least 1: masks {1, 4, 2} give 5,
    // and an empty list gives 1.
    for (A_long m : l->masks) id = m >= id ? m + 1 : id;
    l->masks.push_back(id);
    // The index output is optional; it is the new mask's position, which is the last one.
    if (index) *index = static_cast<A_long>(l->masks.size()) - 1;
    *mask = S().newMaskRef(l->id, id);
    return 0;
}
}  // namespace

void vhostRegister_AEGP_MaskSuite(vhost::Host& h) {
    static AEGP_MaskSuite4 s{getLayerNumMasks, getLayerMaskByIndex, disposeMask, createNewMask};
    h.suites.add("AEGP Layer Mask Suite", 5, &s);
}
