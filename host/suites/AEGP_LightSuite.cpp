// "AEGP Light Suite" 2: light layers.
#include "core/CallArgs.h"
#include "model/Scene.h"

namespace {
vhost::Scene& S() { return vhost::Host::current().ext<vhost::Scene>(); }
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

A_Err getLightType(AEGP_LayerH layer, AEGP_LightType* type) {
    VHOST_ENTER("AEGP_GetLightType", layer);
    vhost::Layer* l = S().layer(layer);
    // Only layers of type LIGHT qualify; any other valid layer gets BAD_CALLBACK_PARAM.
    if (!l || !type || l->type != AEGP_ObjectType_LIGHT) return kBad;
    *type = l->lightType;
    return 0;
}

A_Err setLightType(AEGP_LayerH layer, AEGP_LightType type) {
    VHOST_ENTER("AEGP_SetLightType", layer, type);
    vhost::Layer* l = S().layer(layer);
    // The range check relies on the light types running without gaps from PARALLEL to AMBIENT.
    if (!l || l->type != AEGP_ObjectType_LIGHT || type < AEGP_LightType_PARALLEL || type > AEGP_LightType_AMBIENT)
        return kBad;
    l->lightType = type;
    return 0;
}
}  // namespace

void vhostRegister_AEGP_LightSuite(vhost::Host& h) {
    // Static storage keeps the table valid for as long as the host hands it out.
    static AEGP_LightSuite2 s{getLightType, setLightType};
    h.suites.add("AEGP Light Suite", 2, &s);
}
