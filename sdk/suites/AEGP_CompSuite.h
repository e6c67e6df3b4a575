// "AEGP Comp Suite": compositions.
#pragma once

#include "AEGP_Types.h"

// The table called CompSuite5 is acquired as version 11, so get<AEGP_CompSuite5>() asks the host
// for "AEGP Comp Suite" version 11.
VT_SUITE_TRAITS(AEGP_CompSuite5, "AEGP Comp Suite", 11);

struct AEGP_CompSuite5 {
    A_Err (*AEGP_GetItemFromComp)(AEGP_CompH comp, AEGP_ItemH* item);
    // name: UTF-8 text
    A_Err (*AEGP_CreateNullInComp)(const A_char* name, AEGP_CompH comp, const A_Time* duration, AEGP_LayerH* layer);
    // Start and duration are rational A_Time values, so start 24/24 and duration 48/24 put the end
    // of the work area at 72/24, which is 3 seconds.
    A_Err (*AEGP_GetCompWorkAreaStart)(AEGP_CompH comp, A_Time* start);
    A_Err (*AEGP_GetCompWorkAreaDuration)(AEGP_CompH comp, A_Time* duration);
    A_Err (*AEGP_SetSelection)(AEGP_CompH comp, AEGP_Collection2H collection);
};

// Older table kept for callers that ask for version 9: the same calls.
VT_SUITE_TRAITS(AEGP_CompSuite4, "AEGP Comp Suite", 9);

// peek compares both name and version, so this table and AEGP_CompSuite5 take separate cache slots
// even though they share a name.
struct AEGP_CompSuite4 {
    A_Err (*AEGP_GetItemFromComp)(AEGP_CompH comp, AEGP_ItemH* item);
    A_Err (*AEGP_CreateNullInComp)(const A_char* name, AEGP_CompH comp, const A_Time* duration, AEGP_LayerH* layer);
    A_Err (*AEGP_GetCompWorkAreaStart)(AEGP_CompH comp, A_Time* start);
    A_Err (*AEGP_GetCompWorkAreaDuration)(AEGP_CompH comp, A_Time* duration);
    A_Err (*AEGP_SetSelection)(AEGP_CompH comp, AEGP_Collection2H collection);
};
