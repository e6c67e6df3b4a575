// "PF Path Data Suite": the segments of a checked-out path (see
// PF_PathQuerySuite.h for checking paths out and in).
#pragma once

#include "AEGP_MaskOutlineSuite.h"
#include "PF_PathQuerySuite.h"

// Arc-length tables of one segment, from PF_PathPrepareSegLength until
// PF_PathCleanupSegLength.
typedef struct _PF_PathSegPrep* PF_PathSegPrepPtr;

VT_SUITE_TRAITS(PF_PathDataSuite1, "PF Path Data Suite", 1);

// The tangents of a vertex handed out here are points (not offsets from the
// vertex). Segment i runs from vertex i to vertex i + 1 (to vertex 0 for the
// closing segment of a closed path) as the cubic v, v.tan_out, w.tan_in, w.
// Distances along a segment are arc lengths; derivatives are with respect to
// the curve's own parameter (0..1 over the segment).
struct PF_PathDataSuite1 {
    PF_Err (*PF_PathIsOpen)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, PF_Boolean* open);
    PF_Err (*PF_PathNumSegments)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long* num_segments);
    PF_Err (*PF_PathVertexInfo)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long which, PF_PathVertex* vertex);
    PF_Err (*PF_PathPrepareSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long which_seg,
                                      A_long frequency, PF_PathSegPrepPtr* prep);
    PF_Err (*PF_PathGetSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long which_seg,
                                  PF_PathSegPrepPtr* prep, A_FpLong* length);
    PF_Err (*PF_PathEvalSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, PF_PathSegPrepPtr* prep,
                                   A_long which_seg, A_FpLong length, A_FpLong* x, A_FpLong* y);
    PF_Err (*PF_PathEvalSegLengthDeriv1)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, PF_PathSegPrepPtr* prep,
                                         A_long which_seg, A_FpLong length, A_FpLong* x, A_FpLong* y,
                                         A_FpLong* deriv1x, A_FpLong* deriv1y);
    PF_Err (*PF_PathCleanupSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long which_seg,
                                      PF_PathSegPrepPtr* prep);
};
