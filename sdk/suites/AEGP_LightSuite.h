// "AEGP Light Suite": light layers.
#pragma once

#include "AEGP_Types.h"

// -1 stands for no light type; 0 to 3 are the kinds that AEGP_SetLightType can give a light layer.
typedef A_long AEGP_LightType;
enum {
    AEGP_LightType_NONE = -1,
    AEGP_LightType_PARALLEL = 0,
    AEGP_LightType_SPOT = 1,
    AEGP_LightType_POINT = 2,
    AEGP_LightType_AMBIENT = 3,
};

VT_SUITE_TRAITS(AEGP_LightSuite2, "AEGP Light Suite", 2);

struct AEGP_LightSuite2 {
    A_Err (*AEGP_GetLightType)(AEGP_LayerH light, AEGP_LightType* type);
    A_Err (*AEGP_SetLightType)(AEGP_LayerH light, AEGP_LightType type);
};
