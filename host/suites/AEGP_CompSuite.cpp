// "AEGP Comp Suite" 11 (and 9): the composition of Scene.
#include "core/CallArgs.h"
#include "model/Scene.h"

namespace {
using vhost::Scene;
Scene& S() { return vhost::Host::current().ext<Scene>(); }
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

// The composition handle maps to its project item through comp.itemId; kBad also when that id
// names no item in the scene.
A_Err getItemFromComp(AEGP_CompH comp, AEGP_ItemH* item) {
    VHOST_ENTER("AEGP_GetItemFromComp", comp);
    if (!S().isComp(comp) || !item) return kBad;
    vhost::Item* it = S().itemById(S().comp.itemId);
    if (!it) return kBad;
    *item = S().handle(*it);
    return 0;
}

// A duration with scale 0 is refused before any layer is added, so a refused call leaves the layer
// list unchanged; a null name becomes an empty one, and without a duration the layer keeps the one
// addNullLayer gave it.
A_Err createNullInComp(const A_char* name, AEGP_CompH comp, const A_Time* duration, AEGP_LayerH* layer) {
    VHOST_ENTER("AEGP_CreateNullInComp", name, comp, duration);
    if (!S().isComp(comp) || !layer) return kBad;
    if (duration && duration->scale == 0) return kBad;
    vhost::Layer& l = S().addNullLayer(name ? name : "");
    if (duration) l.duration = Scene::seconds(*duration);
    S().moveLayer(l, 0);  // new layers go on top
    *layer = S().handle(l);
    return 0;
}

// The work area is held in the scene's own time and converted by toTime at each call.
A_Err getCompWorkAreaStart(AEGP_CompH comp, A_Time* t) {
    VHOST_ENTER("AEGP_GetCompWorkAreaStart", comp);
    if (!S().isComp(comp) || !t) return kBad;
    *t = S().toTime(S().comp.workStart);
    return 0;
}

A_Err getCompWorkAreaDuration(AEGP_CompH comp, A_Time* t) {
    VHOST_ENTER("AEGP_GetCompWorkAreaDuration", comp);
    if (!S().isComp(comp) || !t) return kBad;
    *t = S().toTime(S().comp.workDuration);
    return 0;
}

// The collection handle is only appended to selections, neither read nor checked here, so each
// selection the plug-in set stays visible in order, a null one included.
A_Err setSelection(AEGP_CompH comp, AEGP_Collection2H collection) {
    VHOST_ENTER("AEGP_SetSelection", comp, collection);
    if (!S().isComp(comp)) return kBad;
    S().selections.push_back(collection);
    return 0;
}
}  // namespace

// Versions 11 and 9 are filled from the same functions in the same order, so both answer alike;
// both tables are static so they outlive this call.
void vhostRegister_AEGP_CompSuite(vhost::Host& h) {
    static AEGP_CompSuite5 s11{getItemFromComp, createNullInComp, getCompWorkAreaStart, getCompWorkAreaDuration,
                               setSelection};
    static AEGP_CompSuite4 s9{getItemFromComp, createNullInComp, getCompWorkAreaStart, getCompWorkAreaDuration,
                              setSelection};
    h.suites.add("AEGP Comp Suite", 11, &s11);
    h.suites.add("AEGP Comp Suite", 9, &s9);
}
