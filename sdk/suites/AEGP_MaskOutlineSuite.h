// "AEGP Mask Outline Suite": the outline (path) of a mask shape value.
#pragma once

#include "AEGP_Types.h"

// A vertex of an outline with its tangents, relative to the vertex (our layout).
struct PF_PathVertex {
    A_FpLong x, y;
    A_FpLong tan_in_x, tan_in_y;
    A_FpLong tan_out_x, tan_out_y;
};

VT_SUITE_TRAITS(AEGP_MaskOutlineSuite2, "AEGP Mask Outline Suite", 3);

struct AEGP_MaskOutlineSuite2 {
    A_Err (*AEGP_IsMaskOutlineOpen)(AEGP_MaskOutlineValH outline, A_Boolean* open);
    A_Err (*AEGP_SetMaskOutlineOpen)(AEGP_MaskOutlineValH outline, A_Boolean open);
    // segments: the vertices of an open outline minus one, of a closed one all
    A_Err (*AEGP_GetMaskOutlineNumSegments)(AEGP_MaskOutlineValH outline, A_long* num_segments);
    A_Err (*AEGP_GetMaskOutlineVertexInfo)(AEGP_MaskOutlineValH outline, A_long index, PF_PathVertex* vertex);
    A_Err (*AEGP_SetMaskOutlineVertexInfo)(AEGP_MaskOutlineValH outline, A_long index,
                                           const PF_PathVertex* vertex);
    // a vertex of zeros inserted before position (the count appends)
    A_Err (*AEGP_CreateVertex)(AEGP_MaskOutlineValH outline, A_long position);
    A_Err (*AEGP_DeleteVertex)(AEGP_MaskOutlineValH outline, A_long index);
};
