// "AEGP PF Interface Suite" 1: the effect instance (effect_ref) and its layer.
#include "core/CallArgs.h"
#include "model/Scene.h"

namespace {
using vhost::Scene;
Scene& S() { return vhost::Host::current().ext<Scene>(); }
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

A_Err getEffectLayer(PF_ProgPtr effect_ref, AEGP_LayerH* layer) {
    VHOST_ENTER("AEGP_GetEffectLayer", effect_ref);
    // effectLayer finds the layer that carries the effect instance behind effect_ref, and it is
    // null for an unknown ref.
    vhost::Layer* l = S().effectLayer(effect_ref);
    if (!l || !layer) return kBad;
    *layer = S().handle(*l);
    return 0;
}

A_Err getNewEffectForEffect(AEGP_PluginID id, PF_ProgPtr effect_ref, AEGP_EffectRefH* effect) {
    VHOST_ENTER("AEGP_GetNewEffectForEffect", id, effect_ref);
    vhost::Layer* l = S().effectLayer(effect_ref);
    if (!l || !effect) return kBad;
    // The effect's position in the layer's list is found by matching effectRef; the new ref
    // records the layer id and that position. When no entry matches, the call fails.
    for (size_t i = 0; i < l->effects.size(); ++i)
        if (l->effects[i].effectRef == effect_ref) {
            *effect = S().newEffectRef(vhost::EffectRef{l->id, static_cast<int>(i)});
            return 0;
        }
    return kBad;
}

// Layers start at composition time 0, so effect time and composition time agree.
A_Err convertEffectToCompTime(PF_ProgPtr effect_ref, A_long what_time, A_u_long time_scale, A_Time* comp_time) {
    VHOST_ENTER("AEGP_ConvertEffectToCompTime", effect_ref, what_time, time_scale);
    if (!S().effectLayer(effect_ref) || !comp_time || time_scale == 0) return kBad;
    *comp_time = A_Time{what_time, time_scale};
    return 0;
}

A_Err getEffectCamera(PF_ProgPtr effect_ref, const A_Time* comp_time, AEGP_LayerH* camera) {
    VHOST_ENTER("AEGP_GetEffectCamera", effect_ref, comp_time);
    if (!S().effectLayer(effect_ref) || !comp_time || !camera || comp_time->scale == 0) return kBad;
    // The camera is looked up at the given time in seconds; when there is none, a null handle is
    // returned and the call still succeeds.
    vhost::Layer* c = S().effectCamera(Scene::seconds(*comp_time));
    *camera = c ? S().handle(*c) : nullptr;
    return 0;
}
}  // namespace

void vhostRegister_AEGP_PFInterfaceSuite(vhost::Host& h) {
    static AEGP_PFInterfaceSuite1 s{getEffectLayer, getNewEffectForEffect, convertEffectToCompTime, getEffectCamera};
    h.suites.add("AEGP PF Interface Suite", 1, &s);
}
