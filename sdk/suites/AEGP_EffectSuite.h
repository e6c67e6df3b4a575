// "AEGP Effect Suite": effects applied to layers and the installed effects.
#pragma once

#include "AEGP_Types.h"

typedef A_long AEGP_EffectFlags;
enum {  // our choice
    AEGP_EffectFlags_NONE = 0,
    AEGP_EffectFlags_ACTIVE = 1 << 0,
    AEGP_EffectFlags_AUDIO_ONLY = 1 << 1,
    AEGP_EffectFlags_AUDIO_TOO = 1 << 2,
};
enum { AEGP_InstalledEffectKey_NONE = 0 };
// Bytes of the name buffers, NUL included (our choice).
enum { AEGP_MAX_EFFECT_NAME_SIZE = 48, AEGP_MAX_EFFECT_MATCH_NAME_SIZE = 48 };

VT_SUITE_TRAITS(AEGP_EffectSuite3, "AEGP Effect Suite", 3);

struct AEGP_EffectSuite3 {
    A_Err (*AEGP_GetLayerNumEffects)(AEGP_LayerH layer, A_long* num_effects);
    A_Err (*AEGP_GetLayerEffectByIndex)(AEGP_PluginID plugin_id, AEGP_LayerH layer, A_long index,
                                        AEGP_EffectRefH* effect);
    A_Err (*AEGP_GetInstalledKeyFromLayerEffect)(AEGP_EffectRefH effect, AEGP_InstalledEffectKey* key);
    // name buffers of AEGP_MAX_EFFECT_NAME_SIZE / AEGP_MAX_EFFECT_MATCH_NAME_SIZE bytes
    A_Err (*AEGP_GetEffectName)(AEGP_InstalledEffectKey key, A_char* name);
    A_Err (*AEGP_GetEffectMatchName)(AEGP_InstalledEffectKey key, A_char* match_name);
    A_Err (*AEGP_ApplyEffect)(AEGP_PluginID plugin_id, AEGP_LayerH layer, AEGP_InstalledEffectKey key,
                              AEGP_EffectRefH* effect);
    A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effect);
    A_Err (*AEGP_EffectCallGeneric)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect, const A_Time* time,
                                    PF_Cmd cmd, void* extra);
    A_Err (*AEGP_GetEffectFlags)(AEGP_EffectRefH effect, AEGP_EffectFlags* flags);
    A_Err (*AEGP_GetNumInstalledEffects)(A_long* num_effects);
    // key NONE gives the first; the last gives NONE
    A_Err (*AEGP_GetNextInstalledEffect)(AEGP_InstalledEffectKey key, AEGP_InstalledEffectKey* next);
};
