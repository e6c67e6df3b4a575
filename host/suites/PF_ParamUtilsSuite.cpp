// "PF Param Utils Suite" 3: the greyed (and hidden) state of the controls.
#include "core/CallArgs.h"
#include "model/ParamKeyframes.h"
#include "model/Streams.h"

namespace {
PF_Err updateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* def) {
    vhost::Host& host = vhost::Host::current();
    VHOST_ENTER("PF_UpdateParamUI", effect_ref, index, def ? def->ui_flags : -1);
    if (effect_ref != host.in.effect_ref || !def || index < 0 || static_cast<size_t>(index) >= host.params.size())
        return PF_Err_BAD_CALLBACK_PARAM;
    // the host keeps the flags of the record it was given
    host.params[static_cast<size_t>(index)].ui_flags = def->ui_flags;
    vhost::ParamUI& ui = host.ext<vhost::ParamUI>();
    ui.calls.push_back({index, def->ui_flags});
    ui.flags[index] = def->ui_flags;
    return PF_Err_NONE;
}
}  // namespace

void vhostRegister_PF_ParamUtilsSuite(vhost::Host& h) {
    static PF_ParamUtilsSuite3 s{updateParamUI,
                                 vhost::paramKeyframeCount,  // ParamKeyframes.cpp
                                 vhost::paramCheckoutKeyframe, vhost::paramCheckinKeyframe,
                                 vhost::paramKeyIndexToTime};
    h.suites.add("PF Param Utils Suite", 3, &s);
}
