// "PF Path Query Suite": the paths (masks) of the effect's layer.
#pragma once

#include "AEGP_Types.h"

typedef A_u_long PF_PathID;
enum { PF_PathID_NONE = 0 };
typedef struct _PF_PathOutline* PF_PathOutlinePtr;  // a checked-out path

VT_SUITE_TRAITS(PF_PathQuerySuite1, "PF Path Query Suite", 1);

struct PF_PathQuerySuite1 {
    PF_Err (*PF_NumPaths)(PF_ProgPtr effect_ref, A_long* num_paths);
    PF_Err (*PF_PathInfo)(PF_ProgPtr effect_ref, A_long index, PF_PathID* path_id);
    // further functions are appended by the parts of the library that call them

    // The path at a time, held until checked in (PF_PathSuites.h reads it).
    PF_Err (*PF_CheckoutPath)(PF_ProgPtr effect_ref, PF_PathID unique_id, A_long what_time, A_long time_step,
                              A_u_long time_scale, PF_PathOutlinePtr* path);
    PF_Err (*PF_CheckinPath)(PF_ProgPtr effect_ref, PF_PathID unique_id, PF_Boolean changed,
                             PF_PathOutlinePtr path);
};
