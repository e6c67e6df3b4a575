// "AEGP Utility Suite" version 11.
#pragma once

#include "AEGP_Types.h"

VT_SUITE_TRAITS(AEGP_UtilitySuite11, "AEGP Utility Suite", 11);

struct AEGP_UtilitySuite11 {
    A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char* plugin_name,
                                   AEGP_PluginID* plugin_id);
    // script: 8-bit text (UTF-8, or the system encoding when platform_encoding
    // is set); result and error, when not null, receive new 8-bit text handles
    // that the caller frees
    A_Err (*AEGP_ExecuteScript)(AEGP_PluginID plugin_id, const A_char* script, A_Boolean platform_encoding,
                                AEGP_MemHandle* result, AEGP_MemHandle* error);
    A_Err (*AEGP_StartUndoGroup)(const A_char* undo_name);
    A_Err (*AEGP_EndUndoGroup)(void);
    // further functions are appended by the parts of the library that call them
};
