// "AEGP Utility Suite" 11: registration (scripts and undo groups are added with
// the host-object calls that use them).
#include <string>

#include "suites/AEGPMemory.h"
#include "suites/AppState.h"
#include "core/CallArgs.h"
#include "core/HostCore.h"

namespace vhost {
struct UtilityState : Extension {
    // Ids start at 1 and rise by one on each registration. Zero is therefore never handed out, and
    // the same name registered twice gets two ids.
    AEGP_PluginID nextId = 1;
};
}  // namespace vhost

namespace {
A_Err registerWithAEGP(AEGP_GlobalRefcon, const A_char* name, AEGP_PluginID* id) {
    vhost::Host& h = vhost::Host::current();
    // enter can refuse the call before anything is handed out; a null name is logged as "null".
    if (A_Err e = h.enter("AEGP_RegisterWithAEGP", name ? name : "null")) return e;
    if (!id) return PF_Err_BAD_CALLBACK_PARAM;
    *id = h.ext<vhost::UtilityState>().nextId++;
    return 0;
}

// Scripts: there is no engine; the answer set in AppState is handed out.
A_Err executeScript(AEGP_PluginID id, const A_char* script, A_Boolean platform_encoding, AEGP_MemHandle* result,
                    AEGP_MemHandle* error) {
    VHOST_ENTER("AEGP_ExecuteScript", id, script, platform_encoding, static_cast<void*>(result),
                static_cast<void*>(error));
    vhost::Host& h = vhost::Host::current();
    // Both outputs are cleared before the script is checked, so the caller sees null handles even
    // when the call fails.
    if (result) *result = nullptr;
    if (error) *error = nullptr;
    if (!script) return PF_Err_BAD_CALLBACK_PARAM;
    vhost::AppState& app = h.ext<vhost::AppState>();
    // The script is recorded before its answer is looked up, so even one whose answer is an error
    // is listed.
    app.scripts.push_back(script);
    auto it = app.answers.find(script);
    // Only an exact match of the whole script text picks a set answer; anything else gets the
    // fallback.
    const vhost::AppState::ScriptAnswer& a = it == app.answers.end() ? app.fallback : it->second;
    vhost::MemState& mem = h.ext<vhost::MemState>();
    if (result && a.giveResult) *result = mem.text8(a.result, "script result");
    if (error && a.giveError) *error = mem.text8(a.error, "script error");
    // The answer's own error code is returned even when result or error handles were handed out.
    return a.err;
}

A_Err startUndoGroup(const A_char* name) {
    VHOST_ENTER("AEGP_StartUndoGroup", name);
    vhost::AppState& app = vhost::Host::current().ext<vhost::AppState>();
    // A null name is logged as "start:" with nothing after it.
    app.undoLog.push_back(std::string("start:") + (name ? name : ""));
    // Groups nest: each start raises the depth, which AppState::leaks reports if it is still above
    // zero.
    ++app.undoDepth;
    return 0;
}

A_Err endUndoGroup() {
    VHOST_ENTER("AEGP_EndUndoGroup");
    vhost::AppState& app = vhost::Host::current().ext<vhost::AppState>();
    // An end with no open group is refused and leaves no entry in the log.
    if (app.undoDepth == 0) return PF_Err_BAD_CALLBACK_PARAM;
    --app.undoDepth;
    app.undoLog.push_back("end");
    return 0;
}
}  // namespace

AEGP_UtilitySuite11& vhostUtilitySuite11() {
    // One suite object is shared: the registration fills it, and any entry it does not set stays
    // null.
    static AEGP_UtilitySuite11 suite{};
    return suite;
}

void vhostRegister_AEGP_UtilitySuite(vhost::Host& h) {
    AEGP_UtilitySuite11& s = vhostUtilitySuite11();
    s.AEGP_RegisterWithAEGP = registerWithAEGP;
    s.AEGP_ExecuteScript = executeScript;
    s.AEGP_StartUndoGroup = startUndoGroup;
    s.AEGP_EndUndoGroup = endUndoGroup;
    h.suites.add("AEGP Utility Suite", 11, &s);
}
