// "PF Effect UI Suite" 1: the label of the effect's options button.
#include <string>

#include "core/HostCore.h"
#include "model/ParamStore.h"

namespace {
PF_Err setOptionsButtonName(PF_ProgPtr ref, const A_char* name) {
    vhost::Host& h = vhost::Host::current();
    if (A_Err e = h.enter("PF_SetOptionsButtonName", name ? name : "null")) return e;
    // Only the effect reference of the current call is accepted. A later name replaces the earlier
    // one.
    if (!name || ref != h.in.effect_ref) return PF_Err_BAD_CALLBACK_PARAM;
    vhost::EffectUIState& ui = h.ext<vhost::EffectUIState>();
    // The name is written under the state's mutex, so calls from several threads do not race on
    // it.
    std::lock_guard<std::mutex> g(ui.mu);
    ui.optionsButtonName = name;
    return PF_Err_NONE;
}
}  // namespace

void vhostRegister_PF_EffectUISuite(vhost::Host& h) {
    static PF_EffectUISuite1 suite{};
    suite.PF_SetOptionsButtonName = setOptionsButtonName;
    h.suites.add("PF Effect UI Suite", 1, &suite);
}
