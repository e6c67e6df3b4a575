// The host's sampling suites, reached through the sampling slots of the
// per-call context. Positions are 16.16 fixed point with pixel centres at
// integer coordinates. A slot that holds no suite is acquired first; when it
// still holds none, the call is skipped and the acquisition error returned.
#pragma once

#include "AEO_Base.h"

namespace AEO {

struct Sampling8 {
    static PF_Err nn_sample(InData& in, int x, int y, const PF_SampPB& params, PF_Pixel& dst);
    static PF_Err subpixel_sample(InData& in, int x, int y, const PF_SampPB& params, PF_Pixel& dst);
    static PF_Err area_sample(InData& in, int x, int y, const PF_SampPB& params, PF_Pixel& dst);
};

struct Sampling16 {
    static PF_Err nn_sample(InData& in, int x, int y, const PF_SampPB& params, PF_Pixel16& dst);
    static PF_Err subpixel_sample(InData& in, int x, int y, const PF_SampPB& params, PF_Pixel16& dst);
    static PF_Err area_sample(InData& in, int x, int y, const PF_SampPB& params, PF_Pixel16& dst);
};

struct SamplingFloat {
    static PF_Err nn_sample(InData& in, int x, int y, const PF_SampPB& params, PF_PixelFloat& dst);
    static PF_Err subpixel_sample(InData& in, int x, int y, const PF_SampPB& params, PF_PixelFloat& dst);
    static PF_Err area_sample(InData& in, int x, int y, const PF_SampPB& params, PF_PixelFloat& dst);
};

}  // namespace AEO
