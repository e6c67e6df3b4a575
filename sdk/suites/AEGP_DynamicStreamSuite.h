// "AEGP Dynamic Stream Suite": property groups and stream flags.
#pragma once

#include "AEGP_Types.h"

typedef A_long AEGP_StreamGroupingType;
enum {  // our choice
    AEGP_StreamGroupingType_NONE = -1,
    AEGP_StreamGroupingType_LEAF = 0,
    AEGP_StreamGroupingType_NAMED_GROUP = 1,
    AEGP_StreamGroupingType_INDEXED_GROUP = 2,
};

typedef A_long AEGP_DynStreamFlags;
enum {  // HIDDEN is the host's number; the rest are our choice
    AEGP_DynStreamFlag_ACTIVE_EYEBALL = 1 << 0,
    AEGP_DynStreamFlag_HIDDEN = 1 << 1,
    AEGP_DynStreamFlag_DISABLED = 1 << 4,
    AEGP_DynStreamFlag_ELIDED = 1 << 5,
};

VT_SUITE_TRAITS(AEGP_DynamicStreamSuite4, "AEGP Dynamic Stream Suite", 5);

struct AEGP_DynamicStreamSuite4 {
    // the layer's root property group; new, the caller disposes of it
    A_Err (*AEGP_GetNewStreamRefForLayer)(AEGP_PluginID plugin_id, AEGP_LayerH layer, AEGP_StreamRefH* stream);
    // further functions are appended by the parts of the library that call them

    // Every AEGP_StreamRefH written below is new: the caller disposes of it.
    A_Err (*AEGP_GetStreamGroupingType)(AEGP_StreamRefH stream, AEGP_StreamGroupingType* type);
    A_Err (*AEGP_GetNumStreamsInGroup)(AEGP_StreamRefH stream, A_long* num_streams);
    A_Err (*AEGP_SetDynamicStreamFlag)(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean undoable,
                                       A_Boolean set);
    A_Err (*AEGP_GetNewStreamRefByIndex)(AEGP_PluginID plugin_id, AEGP_StreamRefH group, A_long index,
                                         AEGP_StreamRefH* stream);
    A_Err (*AEGP_GetNewStreamRefByMatchname)(AEGP_PluginID plugin_id, AEGP_StreamRefH group,
                                             const A_char* match_name, AEGP_StreamRefH* stream);
    A_Err (*AEGP_SetStreamName)(AEGP_StreamRefH stream, const A_UTF16Char* name);
    A_Err (*AEGP_CanAddStream)(AEGP_StreamRefH group, const A_char* match_name, A_Boolean* can_add);
    A_Err (*AEGP_AddStream)(AEGP_PluginID plugin_id, AEGP_StreamRefH group, const A_char* match_name,
                            AEGP_StreamRefH* added);
    A_Err (*AEGP_GetNewParentStreamRef)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_StreamRefH* parent);
    A_Err (*AEGP_GetStreamIndexInParent)(AEGP_StreamRefH stream, A_long* index);
    A_Err (*AEGP_IsSeparationLeader)(AEGP_StreamRefH stream, A_Boolean* leader);
    A_Err (*AEGP_AreDimensionsSeparated)(AEGP_StreamRefH leader, A_Boolean* separated);
    A_Err (*AEGP_SetDimensionsSeparated)(AEGP_StreamRefH leader, A_Boolean separated);
    A_Err (*AEGP_GetSeparationFollower)(AEGP_StreamRefH leader, A_short dimension, AEGP_StreamRefH* follower);
    A_Err (*AEGP_IsSeparationFollower)(AEGP_StreamRefH stream, A_Boolean* follower);
    A_Err (*AEGP_GetSeparationLeader)(AEGP_StreamRefH follower, AEGP_StreamRefH* leader);
    A_Err (*AEGP_GetSeparationDimension)(AEGP_StreamRefH follower, A_short* dimension);
};
