// "AEGP Memory Suite": movable blocks of host memory.
#pragma once

#include "AEGP_Types.h"

// The flags are bits and may be combined, e.g. CLEAR|QUIET gives 3.
typedef A_long AEGP_MemFlag;
enum { AEGP_MemFlag_NONE = 0, AEGP_MemFlag_CLEAR = 1 << 0, AEGP_MemFlag_QUIET = 1 << 1 };  // our choice
typedef A_u_long AEGP_MemSize;

VT_SUITE_TRAITS(AEGP_MemorySuite1, "AEGP Memory Suite", 1);

struct AEGP_MemorySuite1 {
    A_Err (*AEGP_NewMemHandle)(AEGP_PluginID plugin_id, const A_char* what, AEGP_MemSize size, AEGP_MemFlag flags,
                               AEGP_MemHandle* mem);
    A_Err (*AEGP_FreeMemHandle)(AEGP_MemHandle mem);
    // Blocks are movable, so the pointer from this call holds only until AEGP_UnlockMemHandle;
    // lock again instead of keeping it.
    A_Err (*AEGP_LockMemHandle)(AEGP_MemHandle mem, void** ptr);
    A_Err (*AEGP_UnlockMemHandle)(AEGP_MemHandle mem);
    A_Err (*AEGP_GetMemHandleSize)(AEGP_MemHandle mem, AEGP_MemSize* size);
    // Unlike AEGP_NewMemHandle, the handle comes last here.
    A_Err (*AEGP_ResizeMemHandle)(const A_char* what, AEGP_MemSize new_size, AEGP_MemHandle mem);
};
