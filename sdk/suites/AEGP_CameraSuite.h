// "AEGP Camera Suite": camera layers and the composition's default camera.
#pragma once

#include "AEGP_Types.h"

typedef A_long AEGP_CameraType;
enum {
    AEGP_CameraType_NONE = -1,
    AEGP_CameraType_PERSPECTIVE = 0,
    AEGP_CameraType_ORTHOGRAPHIC = 1,  // our choice
};
typedef A_long AEGP_FilmSizeUnits;
enum {  // our choice
    AEGP_FilmSizeUnits_NONE = 0,
    AEGP_FilmSizeUnits_HORIZONTAL = 1,
    AEGP_FilmSizeUnits_VERTICAL = 2,
    AEGP_FilmSizeUnits_DIAGONAL = 3,
};

// AEGP_SuiteHandler acquires and releases this table under exactly this name and version 2.
VT_SUITE_TRAITS(AEGP_CameraSuite2, "AEGP Camera Suite", 2);

struct AEGP_CameraSuite2 {
    A_Err (*AEGP_GetCameraType)(AEGP_LayerH camera, AEGP_CameraType* type);
    // Unlike the other two calls, this one takes a composition handle, not a camera layer.
    A_Err (*AEGP_GetDefaultCameraDistanceToImagePlane)(AEGP_CompH comp, A_FpLong* distance);
    // film_size is measured along the direction written to units, so the two values are read
    // together.
    A_Err (*AEGP_GetCameraFilmSize)(AEGP_LayerH camera, AEGP_FilmSizeUnits* units, A_FpLong* film_size);
};
