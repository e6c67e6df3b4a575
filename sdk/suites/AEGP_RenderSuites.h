// "AEGP Render Options Suite", "AEGP Render Suite" and "AEGP World Suite":
// rendering a project item into a host-owned frame.
#pragma once

#include "AEGP_Types.h"

// World types of a rendered frame: 1 to 3 are the host's numbers.
typedef A_long AEGP_WorldType;
enum {
    AEGP_WorldType_NONE = 0,
    AEGP_WorldType_8 = 1,
    AEGP_WorldType_16 = 2,
    AEGP_WorldType_32 = 3,
};

VT_SUITE_TRAITS(AEGP_RenderOptionsSuite3, "AEGP Render Options Suite", 3);

struct AEGP_RenderOptionsSuite3 {
    // options to render the item at time 0, full size, 8 bits; dispose of them
    A_Err (*AEGP_NewFromItem)(AEGP_PluginID plugin_id, AEGP_ItemH item, AEGP_RenderOptionsH* options);
    A_Err (*AEGP_SetTime)(AEGP_RenderOptionsH options, A_Time time);
    A_Err (*AEGP_SetDownsampleFactor)(AEGP_RenderOptionsH options, A_short x, A_short y);
    A_Err (*AEGP_SetWorldType)(AEGP_RenderOptionsH options, AEGP_WorldType type);
    A_Err (*AEGP_Dispose)(AEGP_RenderOptionsH options);
};

// Polled while rendering; setting *cancel ends the render.
typedef A_Err (*AEGP_RenderSuiteCheckForCancel)(void* refcon, A_Boolean* cancel);

VT_SUITE_TRAITS(AEGP_RenderSuite2, "AEGP Render Suite", 2);

struct AEGP_RenderSuite2 {
    // cancel and refcon may be null; check the frame in when done
    A_Err (*AEGP_RenderAndCheckoutFrame)(AEGP_RenderOptionsH options, AEGP_RenderSuiteCheckForCancel cancel,
                                         void* refcon, AEGP_FrameReceiptH* receipt);
    A_Err (*AEGP_CheckinFrame)(AEGP_FrameReceiptH receipt);
    // the frame's world; owned by the receipt
    A_Err (*AEGP_GetReceiptWorld)(AEGP_FrameReceiptH receipt, AEGP_WorldH* world);
};

VT_SUITE_TRAITS(AEGP_WorldSuite2, "AEGP World Suite", 2);

struct AEGP_WorldSuite2 {
    A_Err (*AEGP_GetType)(AEGP_WorldH world, AEGP_WorldType* type);
    A_Err (*AEGP_GetSize)(AEGP_WorldH world, A_long* width, A_long* height);
    // describes the world's pixels as an effect world; the pixels stay the host's
    A_Err (*AEGP_FillOutPFEffectWorld)(AEGP_WorldH world, PF_EffectWorld* pf_world);
};
