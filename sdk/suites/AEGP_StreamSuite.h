// "AEGP Stream Suite": streams (parameters and layer properties) and their values.
#pragma once

#include "AEGP_LayerSuite.h"

// Layer streams. 11 to 21 and 28 are the host's numbers; 40 to 42 are the
// light's falloff streams; the rest are our choice.
typedef A_long AEGP_LayerStream;
enum {
    AEGP_LayerStream_NONE = -1,
    AEGP_LayerStream_ANCHORPOINT = 1,
    AEGP_LayerStream_POSITION = 2,
    AEGP_LayerStream_SCALE = 3,
    AEGP_LayerStream_ORIENTATION = 4,
    AEGP_LayerStream_ROTATE_X = 5,
    AEGP_LayerStream_ROTATE_Y = 6,
    AEGP_LayerStream_ROTATION = 7,  // about z
    AEGP_LayerStream_OPACITY = 8,
    AEGP_LayerStream_POINT_OF_INTEREST = 9,
    AEGP_LayerStream_ZOOM = 11,
    AEGP_LayerStream_DEPTH_OF_FIELD = 12,
    AEGP_LayerStream_FOCUS_DISTANCE = 13,
    AEGP_LayerStream_APERTURE = 14,
    AEGP_LayerStream_BLUR_LEVEL = 15,
    AEGP_LayerStream_INTENSITY = 16,
    AEGP_LayerStream_COLOR = 17,
    AEGP_LayerStream_CONE_ANGLE = 18,
    AEGP_LayerStream_CONE_FEATHER = 19,
    AEGP_LayerStream_SHADOW_DARKNESS = 20,
    AEGP_LayerStream_SHADOW_DIFFUSION = 21,
    AEGP_LayerStream_CASTS_SHADOWS = 28,
    AEGP_LayerStream_LIGHT_FALLOFF_TYPE = 40,  // 1 none, 2 smooth, 3 inverse square clamped
    AEGP_LayerStream_LIGHT_FALLOFF_START = 41,
    AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE = 42,
};

// 1, 2, 5, 8, 11 and 12 are the host's numbers; the rest are our choice.
typedef A_long AEGP_StreamType;
enum {
    AEGP_StreamType_NO_DATA = 0,
    AEGP_StreamType_ThreeD_SPATIAL = 1,
    AEGP_StreamType_ThreeD = 2,
    AEGP_StreamType_TwoD_SPATIAL = 3,
    AEGP_StreamType_TwoD = 4,
    AEGP_StreamType_OneD = 5,
    AEGP_StreamType_COLOR = 6,
    AEGP_StreamType_ARB = 7,
    AEGP_StreamType_MARKER = 8,
    AEGP_StreamType_LAYER_ID = 9,
    AEGP_StreamType_MASK_ID = 10,
    AEGP_StreamType_MASK = 11,
    AEGP_StreamType_TEXT_DOCUMENT = 12,
};

struct AEGP_TwoDVal {
    A_FpLong x, y;
};
struct AEGP_ThreeDVal {
    A_FpLong x, y, z;
};
struct AEGP_ColorVal {
    A_FpLong alpha, red, green, blue;
};
typedef A_long AEGP_LayerIDVal;
typedef A_long AEGP_MaskIDVal;

// A stream's value: four doubles; the handle-valued kinds sit in the first
// pointer-sized member.
union AEGP_StreamVal2 {
    A_FpLong one_d;
    AEGP_TwoDVal two_d;
    AEGP_ThreeDVal three_d;
    AEGP_ColorVal color;
    AEGP_MarkerValP markerP;
    AEGP_LayerIDVal layer_id;
    AEGP_MaskIDVal mask_id;
    AEGP_MaskOutlineValH mask;
    AEGP_TextDocumentH text_documentH;
};

struct AEGP_StreamValue2 {
    AEGP_StreamRefH streamH;
    AEGP_StreamVal2 val;
};

VT_SUITE_TRAITS(AEGP_StreamSuite4, "AEGP Stream Suite", 9);

struct AEGP_StreamSuite4 {
    A_Err (*AEGP_GetNewLayerStream)(AEGP_PluginID plugin_id, AEGP_LayerH layer, AEGP_LayerStream which,
                                    AEGP_StreamRefH* stream);
    A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect, A_long param_index,
                                            AEGP_StreamRefH* stream);
    A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH stream);
    // stream_type may be null
    A_Err (*AEGP_GetLayerStreamValue)(AEGP_LayerH layer, AEGP_LayerStream which, AEGP_LTimeMode time_mode,
                                      const A_Time* time, A_Boolean pre_expression, AEGP_StreamVal2* value,
                                      AEGP_StreamType* stream_type);
    // further functions are appended by the parts of the library that call them

    // UTF-16 name in a new memory handle
    A_Err (*AEGP_GetStreamName)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, A_Boolean force_english,
                                AEGP_MemHandle* name);
    A_Err (*AEGP_GetStreamType)(AEGP_StreamRefH stream, AEGP_StreamType* stream_type);
    // new value: give it back with AEGP_DisposeStreamValue
    A_Err (*AEGP_GetNewStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_LTimeMode time_mode,
                                    const A_Time* time, A_Boolean pre_expression, AEGP_StreamValue2* value);
    A_Err (*AEGP_DisposeStreamValue)(AEGP_StreamValue2* value);
    A_Err (*AEGP_SetStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_StreamValue2* value);
    A_Err (*AEGP_GetExpressionState)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, A_Boolean* enabled);
    // 8-bit text (UTF-8 here) in a new memory handle
    A_Err (*AEGP_GetExpression)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_MemHandle* expression);
    // the empty text removes the expression
    A_Err (*AEGP_SetExpression)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, const A_char* expression);
};

// The older table, asked for as version 7: the same calls in the same order.
VT_SUITE_TRAITS(AEGP_StreamSuite2, "AEGP Stream Suite", 7);

struct AEGP_StreamSuite2 {
    A_Err (*AEGP_GetNewLayerStream)(AEGP_PluginID plugin_id, AEGP_LayerH layer, AEGP_LayerStream which,
                                    AEGP_StreamRefH* stream);
    A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect, A_long param_index,
                                            AEGP_StreamRefH* stream);
    A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH stream);
    A_Err (*AEGP_GetLayerStreamValue)(AEGP_LayerH layer, AEGP_LayerStream which, AEGP_LTimeMode time_mode,
                                      const A_Time* time, A_Boolean pre_expression, AEGP_StreamVal2* value,
                                      AEGP_StreamType* stream_type);
};

// Streams of a mask (our numbers).
typedef A_long AEGP_MaskStream;
enum {
    AEGP_MaskStream_OUTLINE = 0,
    AEGP_MaskStream_OPACITY = 1,
    AEGP_MaskStream_FEATHER = 2,
    AEGP_MaskStream_EXPANSION = 3,
};

// The table asked for as version 8: stream references of layers, effects and
// masks.
VT_SUITE_TRAITS(AEGP_StreamSuite3, "AEGP Stream Suite", 8);

struct AEGP_StreamSuite3 {
    A_Err (*AEGP_GetNewLayerStream)(AEGP_PluginID plugin_id, AEGP_LayerH layer, AEGP_LayerStream which,
                                    AEGP_StreamRefH* stream);
    A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect, A_long param_index,
                                            AEGP_StreamRefH* stream);
    A_Err (*AEGP_GetNewMaskStream)(AEGP_PluginID plugin_id, AEGP_MaskRefH mask, AEGP_MaskStream which,
                                   AEGP_StreamRefH* stream);
    A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH stream);
    A_Err (*AEGP_GetStreamType)(AEGP_StreamRefH stream, AEGP_StreamType* stream_type);
};
