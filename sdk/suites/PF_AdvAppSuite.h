// "PF AE Adv App Suite": the Info panel.
#pragma once

#include "../AE_Effect.h"
#include "../SPBasic.h"

VT_SUITE_TRAITS(PF_AdvAppSuite1, "PF AE Adv App Suite", 1);

// Each call draws into the Info panel: a color swatch, or two, three or five strings of text.
struct PF_AdvAppSuite1 {
    PF_Err (*PF_InfoDrawColor)(PF_Pixel color);
    PF_Err (*PF_InfoDrawText)(const A_char* line1, const A_char* line2);
    PF_Err (*PF_InfoDrawText3)(const A_char* line1, const A_char* line2, const A_char* line3);
    PF_Err (*PF_InfoDrawText3Plus)(const A_char* line1, const A_char* line2_jr, const A_char* line2_jl,
                                   const A_char* line3_jr, const A_char* line3_jl);
};
