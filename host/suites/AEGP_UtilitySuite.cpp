// "AEGP Utility Suite" 11: registration (scripts and undo groups are added with
// the host-object calls that use them).
#include <string>

#include "HostCore.h"

namespace vhost {
struct UtilityState : Extension {
    AEGP_PluginID nextId = 1;
};
}  // namespace vhost

namespace {
A_Err registerWithAEGP(AEGP_GlobalRefcon, const A_char* name, AEGP_PluginID* id) {
    vhost::Host& h = vhost::Host::current();
    if (A_Err e = h.enter("AEGP_RegisterWithAEGP", name ? name : "null")) return e;
    if (!id) return PF_Err_BAD_CALLBACK_PARAM;
    *id = h.ext<vhost::UtilityState>().nextId++;
    return 0;
}
}  // namespace

AEGP_UtilitySuite11& vhostUtilitySuite11() {
    static AEGP_UtilitySuite11 suite{};
    return suite;
}

void vhostRegister_AEGP_UtilitySuite(vhost::Host& h) {
    AEGP_UtilitySuite11& s = vhostUtilitySuite11();
    s.AEGP_RegisterWithAEGP = registerWithAEGP;
    h.suites.add("AEGP Utility Suite", 11, &s);
}
