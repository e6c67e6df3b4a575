// "AEGP Layer Mask Suite": the masks of a layer.
#pragma once

#include "AEGP_Types.h"

VT_SUITE_TRAITS(AEGP_MaskSuite4, "AEGP Layer Mask Suite", 5);

struct AEGP_MaskSuite4 {
    A_Err (*AEGP_GetLayerNumMasks)(AEGP_LayerH layer, A_long* num_masks);
    // new mask reference; the caller disposes of it
    A_Err (*AEGP_GetLayerMaskByIndex)(AEGP_LayerH layer, A_long index, AEGP_MaskRefH* mask);
    A_Err (*AEGP_DisposeMask)(AEGP_MaskRefH mask);
    A_Err (*AEGP_CreateNewMask)(AEGP_LayerH layer, AEGP_MaskRefH* mask, A_long* mask_index);
};
