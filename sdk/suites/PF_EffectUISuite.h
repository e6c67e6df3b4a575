// "PF Effect UI Suite": the effect's controls in the host's effect panel.
#pragma once

#include "../AE_Effect.h"
#include "../SPBasic.h"

VT_SUITE_TRAITS(PF_EffectUISuite1, "PF Effect UI Suite", 1);

struct PF_EffectUISuite1 {
    // label of the effect's options button
    PF_Err (*PF_SetOptionsButtonName)(PF_ProgPtr effect_ref, const A_char* name);
};
