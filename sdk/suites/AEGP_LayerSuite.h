// "AEGP Layer Suite": layers of a composition.
#pragma once

#include "AEGP_Types.h"

typedef A_long AEGP_ObjectType;
enum {
    AEGP_ObjectType_NONE = -1,
    AEGP_ObjectType_AV = 0,
    AEGP_ObjectType_LIGHT = 1,
    AEGP_ObjectType_CAMERA = 2,  // our choice
    AEGP_ObjectType_TEXT = 3,
};

// Layer switches; bit 0 is the host's, the other bits are our choice.
typedef A_long AEGP_LayerFlags;
enum {
    AEGP_LayerFlag_NONE = 0,
    AEGP_LayerFlag_VIDEO_ACTIVE = 1 << 0,
    AEGP_LayerFlag_AUDIO_ACTIVE = 1 << 1,
    AEGP_LayerFlag_EFFECTS_ACTIVE = 1 << 2,
    AEGP_LayerFlag_MOTION_BLUR = 1 << 3,
    AEGP_LayerFlag_LOCKED = 1 << 4,
    AEGP_LayerFlag_SHY = 1 << 5,
    AEGP_LayerFlag_SOLO = 1 << 6,
    AEGP_LayerFlag_ADJUSTMENT_LAYER = 1 << 7,
    AEGP_LayerFlag_LAYER_IS_3D = 1 << 8,
    AEGP_LayerFlag_CASTS_SHADOWS = 1 << 9,
    AEGP_LayerFlag_NULL_LAYER = 1 << 10,
    AEGP_LayerFlag_GUIDE_LAYER = 1 << 11,
};

// Time modes of the layer time calls: 1 is the host's, 0 our choice.
typedef A_short AEGP_LTimeMode;
enum { AEGP_LTimeMode_LayerTime = 0, AEGP_LTimeMode_CompTime = 1 };

// Bytes of an 8-bit layer name buffer, NUL included (our choice).
enum { AEGP_MAX_LAYER_NAME_SIZE = 256 };

VT_SUITE_TRAITS(AEGP_LayerSuite6, "AEGP Layer Suite", 12);

struct AEGP_LayerSuite6 {
    A_Err (*AEGP_GetCompNumLayers)(AEGP_CompH comp, A_long* num_layers);
    A_Err (*AEGP_GetCompLayerByIndex)(AEGP_CompH comp, A_long layer_index, AEGP_LayerH* layer);
    A_Err (*AEGP_GetLayerFromLayerID)(AEGP_CompH comp, A_long id, AEGP_LayerH* layer);
    A_Err (*AEGP_GetLayerID)(AEGP_LayerH layer, A_long* id);
    A_Err (*AEGP_GetLayerSourceItem)(AEGP_LayerH layer, AEGP_ItemH* source_item);
    A_Err (*AEGP_GetLayerObjectType)(AEGP_LayerH layer, AEGP_ObjectType* object_type);
    A_Err (*AEGP_GetLayerCurrentTime)(AEGP_LayerH layer, AEGP_LTimeMode time_mode, A_Time* time);
    A_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layer, AEGP_CompH* comp);
    // new handles holding UTF-16 text; either out-parameter may be null
    A_Err (*AEGP_GetLayerName)(AEGP_PluginID plugin_id, AEGP_LayerH layer, AEGP_MemHandle* layer_name,
                               AEGP_MemHandle* source_name);
    A_Err (*AEGP_GetLayerFlags)(AEGP_LayerH layer, AEGP_LayerFlags* flags);
    A_Err (*AEGP_SetLayerFlag)(AEGP_LayerH layer, AEGP_LayerFlags single_flag, A_Boolean value);
    A_Err (*AEGP_IsLayerVideoReallyOn)(AEGP_LayerH layer, A_Boolean* on);
    A_Err (*AEGP_GetLayerToWorldXform)(AEGP_LayerH layer, const A_Time* comp_time, A_Matrix4* transform);
    A_Err (*AEGP_GetLayerInPoint)(AEGP_LayerH layer, AEGP_LTimeMode time_mode, A_Time* in_point);
    A_Err (*AEGP_GetLayerDuration)(AEGP_LayerH layer, AEGP_LTimeMode time_mode, A_Time* duration);
    A_Err (*AEGP_SetLayerName)(AEGP_LayerH layer, const A_UTF16Char* name);
    A_Err (*AEGP_GetLayerParent)(AEGP_LayerH layer, AEGP_LayerH* parent);
    A_Err (*AEGP_SetLayerParent)(AEGP_LayerH layer, AEGP_LayerH parent);
};

// The older table: names as 8-bit text in the system encoding (UTF-8 here),
// written into buffers of AEGP_MAX_LAYER_NAME_SIZE bytes.
VT_SUITE_TRAITS(AEGP_LayerSuite5, "AEGP Layer Suite", 11);

struct AEGP_LayerSuite5 {
    A_Err (*AEGP_GetActiveLayer)(AEGP_LayerH* layer);
    A_Err (*AEGP_GetLayerName)(AEGP_LayerH layer, A_char* layer_name, A_char* source_name);
    A_Err (*AEGP_GetCompNumLayers)(AEGP_CompH comp, A_long* num_layers);
    A_Err (*AEGP_GetCompLayerByIndex)(AEGP_CompH comp, A_long layer_index, AEGP_LayerH* layer);
    A_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layer, AEGP_CompH* comp);
    A_Err (*AEGP_GetLayerFlags)(AEGP_LayerH layer, AEGP_LayerFlags* flags);
    A_Err (*AEGP_GetLayerInPoint)(AEGP_LayerH layer, AEGP_LTimeMode time_mode, A_Time* in_point);
    A_Err (*AEGP_GetLayerDuration)(AEGP_LayerH layer, AEGP_LTimeMode time_mode, A_Time* duration);
    A_Err (*AEGP_GetLayerObjectType)(AEGP_LayerH layer, AEGP_ObjectType* object_type);
    A_Err (*AEGP_GetLayerToWorldXform)(AEGP_LayerH layer, const A_Time* comp_time, A_Matrix4* transform);
};
