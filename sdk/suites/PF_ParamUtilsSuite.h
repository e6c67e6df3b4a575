// "PF Param Utils Suite": changes to the effect's parameter controls.
#pragma once

#include "../AE_Effect.h"
#include "../SPBasic.h"

VT_SUITE_TRAITS(PF_ParamUtilsSuite3, "PF Param Utils Suite", 3);

struct PF_ParamUtilsSuite3 {
    // The host takes over the record's ui flags (greyed, hidden) and name.
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index, const PF_ParamDef* def);

    // Keyframes of a parameter, by index from 0 in time order. A checked-out
    // keyframe value is given back with PF_CheckinKeyframe; time outputs may
    // be null.
    PF_Err (*PF_GetKeyframeCount)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long* key_count);
    PF_Err (*PF_CheckoutKeyframe)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long key_index, A_long* key_time,
                                  A_u_long* key_time_scale, PF_ParamDef* param);
    PF_Err (*PF_CheckinKeyframe)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    PF_Err (*PF_KeyIndexToTime)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long key_index, A_long* key_time,
                                A_u_long* key_time_scale);
};
