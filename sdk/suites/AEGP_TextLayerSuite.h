// "AEGP Text Layer Suite": outlines of a text layer's characters.
#pragma once

#include "AEGP_Types.h"

VT_SUITE_TRAITS(AEGP_TextLayerSuite1, "AEGP Text Layer Suite", 1);

struct AEGP_TextLayerSuite1 {
    // new outlines; the caller disposes of them
    A_Err (*AEGP_GetNewTextOutlines)(AEGP_LayerH layer, const A_Time* layer_time, AEGP_TextOutlinesH* outlines);
    A_Err (*AEGP_DisposeTextOutlines)(AEGP_TextOutlinesH outlines);
    A_Err (*AEGP_GetNumTextOutlines)(AEGP_TextOutlinesH outlines, A_long* num_outlines);
};
