// The keyframes of the effect's parameters as "PF Param Utils Suite" 3 reads
// them: the hold keys of ParamStore (in time order, index from 0). A
// checked-out keyframe value carries a ticket in the record's `unused` field
// until it is checked in; a refused call leaves its outputs untouched.
#pragma once

#include <map>
#include <string>

#include "core/HostCore.h"

namespace vhost {

struct KeyframeCheckouts : Extension {
    std::map<A_long, std::pair<int, A_long>> out;  // ticket -> (parameter, key)
    A_long nextTicket = 1;
    int badCheckins = 0;
    std::string leaks() const override;
};

PF_Err paramKeyframeCount(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long* key_count);
PF_Err paramCheckoutKeyframe(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long key_index, A_long* key_time,
                             A_u_long* key_time_scale, PF_ParamDef* param);
PF_Err paramCheckinKeyframe(PF_ProgPtr effect_ref, PF_ParamDef* param);
PF_Err paramKeyIndexToTime(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long key_index, A_long* key_time,
                           A_u_long* key_time_scale);

}  // namespace vhost
