// "AEGP Marker Suite": the strings of a marker value.
#pragma once

#include "AEGP_Types.h"

typedef A_long AEGP_MarkerStringType;
enum {  // our choice
    AEGP_MarkerString_NONE = 0,
    AEGP_MarkerString_COMMENT = 1,
    AEGP_MarkerString_CHAPTER = 2,
    AEGP_MarkerString_URL = 3,
    AEGP_MarkerString_FRAME_TARGET = 4,
    AEGP_MarkerString_CUE_POINT_NAME = 5,
};

VT_SUITE_TRAITS(AEGP_MarkerSuite2, "AEGP Marker Suite", 2);

struct AEGP_MarkerSuite2 {
    // UTF-16 text in a new memory handle
    A_Err (*AEGP_GetMarkerString)(AEGP_PluginID plugin_id, AEGP_MarkerValP marker, AEGP_MarkerStringType type,
                                  AEGP_MemHandle* text);
};
