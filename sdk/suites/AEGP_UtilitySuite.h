// "AEGP Utility Suite" version 11.
#pragma once

#include "AEGP_Types.h"

VT_SUITE_TRAITS(AEGP_UtilitySuite11, "AEGP Utility Suite", 11);

struct AEGP_UtilitySuite11 {
    A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char* plugin_name,
                                   AEGP_PluginID* plugin_id);
    // further functions are appended by the parts of the library that call them
};
