// "AEGP Item Suite": project items (compositions, footage, solids).
#pragma once

#include "AEGP_Types.h"

// One list of calls, offered under every version the library asks for.
#define VT_AEGP_ITEM_SUITE_FUNCTIONS                                                       \
    A_Err (*AEGP_GetItemDimensions)(AEGP_ItemH item, A_long* width, A_long* height);       \
    A_Err (*AEGP_GetItemPixelAspectRatio)(AEGP_ItemH item, A_Ratio* pixel_aspect);         \
    /* new handle holding the UTF-16 name; the caller frees it */                         \
    A_Err (*AEGP_GetItemName)(AEGP_PluginID plugin_id, AEGP_ItemH item, AEGP_MemHandle* name);

VT_SUITE_TRAITS(AEGP_ItemSuite8, "AEGP Item Suite", 13);
struct AEGP_ItemSuite8 {
    VT_AEGP_ITEM_SUITE_FUNCTIONS
};

VT_SUITE_TRAITS(AEGP_ItemSuite7, "AEGP Item Suite", 10);
struct AEGP_ItemSuite7 {
    VT_AEGP_ITEM_SUITE_FUNCTIONS
};

VT_SUITE_TRAITS(AEGP_ItemSuite6, "AEGP Item Suite", 7);
struct AEGP_ItemSuite6 {
    VT_AEGP_ITEM_SUITE_FUNCTIONS
};
