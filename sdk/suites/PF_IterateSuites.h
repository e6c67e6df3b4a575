// "PF iterate16 Suite" and "PF iterateFloat Suite": the host runs a pixel
// function over a world of 16-bit or float pixels.
#pragma once

#include "../AE_Effect.h"
#include "../SPBasic.h"

typedef PF_Err (*PF_IteratePixel16Func)(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out);
typedef PF_Err (*PF_IteratePixelFloatFunc)(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                                           PF_PixelFloat* out);

// area null: the whole of src. dst may be src itself. Returns the first error
// of the pixel function.
VT_SUITE_TRAITS(PF_Iterate16Suite1, "PF iterate16 Suite", 1);

struct PF_Iterate16Suite1 {
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                      const PF_Rect* area, void* refcon, PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
};

VT_SUITE_TRAITS(PF_IterateFloatSuite1, "PF iterateFloat Suite", 1);

struct PF_IterateFloatSuite1 {
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                      const PF_Rect* area, void* refcon, PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);
};
