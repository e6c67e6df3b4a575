// "AEGP Keyframe Suite": the keyframes of a stream.
#pragma once

#include "AEGP_StreamSuite.h"

typedef A_long AEGP_KeyframeIndex;  // from 0, in time order

// Each value is one bit, so a key's flags can combine, e.g. TEMPORAL_CONTINUOUS|ROVING gives 17.
typedef A_long AEGP_KeyframeFlags;
enum {  // our choice
    AEGP_KeyframeFlag_NONE = 0,
    AEGP_KeyframeFlag_TEMPORAL_CONTINUOUS = 1 << 0,
    AEGP_KeyframeFlag_TEMPORAL_AUTOBEZIER = 1 << 1,
    AEGP_KeyframeFlag_SPATIAL_CONTINUOUS = 1 << 2,
    AEGP_KeyframeFlag_SPATIAL_AUTOBEZIER = 1 << 3,
    AEGP_KeyframeFlag_ROVING = 1 << 4,
};

typedef A_long AEGP_KeyframeInterpolationType;
// Unlike the flags, these values are plain numbers, so each side of a key (in and out) holds
// exactly one of them.
enum {  // our choice
    AEGP_KeyInterp_NONE = 0,
    AEGP_KeyInterp_LINEAR = 1,
    AEGP_KeyInterp_BEZIER = 2,
    AEGP_KeyInterp_HOLD = 3,
};

// The suite table is tied to the name "AEGP Keyframe Suite" and version 4, and the host fills its
// members in this order.
VT_SUITE_TRAITS(AEGP_KeyframeSuite4, "AEGP Keyframe Suite", 4);

struct AEGP_KeyframeSuite4 {
    // With indices counted from 0, a count of 3 means keys 0, 1 and 2 are valid.
    A_Err (*AEGP_GetStreamNumKFs)(AEGP_StreamRefH stream, A_long* num_keys);
    // time_mode picks layer or composition time for the returned time.
    A_Err (*AEGP_GetKeyframeTime)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index, AEGP_LTimeMode time_mode,
                                  A_Time* time);
    // a key at that time already: its index, unchanged
    A_Err (*AEGP_InsertKeyframe)(AEGP_StreamRefH stream, AEGP_LTimeMode time_mode, const A_Time* time,
                                 AEGP_KeyframeIndex* index);
    // Indices follow time order from 0, so the keys after the deleted one move down by one; delete
    // several keys from the highest index down.
    A_Err (*AEGP_DeleteKeyframe)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index);
    // new value: give it back with AEGP_DisposeStreamValue
    A_Err (*AEGP_GetNewKeyframeValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                                      AEGP_StreamValue2* value);
    A_Err (*AEGP_SetKeyframeValue)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                                   const AEGP_StreamValue2* value);
    A_Err (*AEGP_GetKeyframeFlags)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index, AEGP_KeyframeFlags* flags);
    // flag names one bit of AEGP_KeyframeFlags; value sets it or clears it.
    A_Err (*AEGP_SetKeyframeFlag)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index, AEGP_KeyframeFlags flag,
                                  A_Boolean value);
    // either pointer may be null
    A_Err (*AEGP_GetKeyframeInterpolation)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                                           AEGP_KeyframeInterpolationType* in_interp,
                                           AEGP_KeyframeInterpolationType* out_interp);
    // Both sides are written in one call, so to change one side, read the other first with
    // AEGP_GetKeyframeInterpolation.
    A_Err (*AEGP_SetKeyframeInterpolation)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                                           AEGP_KeyframeInterpolationType in_interp,
                                           AEGP_KeyframeInterpolationType out_interp);
    // A batch of new keyframes, added together at its end (or dropped).
    A_Err (*AEGP_StartAddKeyframes)(AEGP_StreamRefH stream, AEGP_AddKeyframesInfoH* batch);
    // index is the new key's place in the batch and is what AEGP_SetAddKeyframe expects.
    A_Err (*AEGP_AddKeyframes)(AEGP_AddKeyframesInfoH batch, AEGP_LTimeMode time_mode, const A_Time* time,
                               A_long* index);
    A_Err (*AEGP_SetAddKeyframe)(AEGP_AddKeyframesInfoH batch, A_long index, const AEGP_StreamValue2* value);
    // This call ends the batch: AEGP_StartAddKeyframes, then AEGP_AddKeyframes and
    // AEGP_SetAddKeyframe for each key, then this with add true to keep the keys or false to drop
    // them.
    A_Err (*AEGP_EndAddKeyframes)(A_Boolean add, AEGP_AddKeyframesInfoH batch);
};
