// "PF Sampling8 Suite", "PF Sampling16 Suite" and "PF SamplingFloat Suite"
// version 1: sampling a world at a 16.16 fixed-point position, pixel centres at
// integer coordinates. Only the first three functions of each table are used.
#pragma once

#include "../AE_Effect.h"

VT_SUITE_TRAITS(PF_Sampling8Suite1, "PF Sampling8 Suite", 1);
VT_SUITE_TRAITS(PF_Sampling16Suite1, "PF Sampling16 Suite", 1);
VT_SUITE_TRAITS(PF_SamplingFloatSuite1, "PF SamplingFloat Suite", 1);

struct PF_Sampling8Suite1 {
    PF_Err (*nn_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params, PF_Pixel* dst);
    PF_Err (*subpixel_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params, PF_Pixel* dst);
    PF_Err (*area_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params, PF_Pixel* dst);
};

struct PF_Sampling16Suite1 {
    PF_Err (*nn_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params, PF_Pixel16* dst);
    PF_Err (*subpixel_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                                PF_Pixel16* dst);
    PF_Err (*area_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params, PF_Pixel16* dst);
};

struct PF_SamplingFloatSuite1 {
    PF_Err (*nn_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                              PF_PixelFloat* dst);
    PF_Err (*subpixel_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                                    PF_PixelFloat* dst);
    PF_Err (*area_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                                PF_PixelFloat* dst);
};
