// "AEGP Camera Suite" 2: camera layers and the default camera distance.
#include "core/CallArgs.h"
#include "model/Scene.h"

namespace {
// Each call reads the Scene extension of Host::current(), so layer and composition handles are
// resolved against whichever host is current when the plug-in calls.
vhost::Scene& S() { return vhost::Host::current().ext<vhost::Scene>(); }
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

// Refused with kBad for a handle the scene does not know, a null out-pointer or a layer that is
// not a camera; otherwise the camera type held on the layer is returned.
A_Err getCameraType(AEGP_LayerH layer, AEGP_CameraType* type) {
    VHOST_ENTER("AEGP_GetCameraType", layer);
    vhost::Layer* l = S().layer(layer);
    if (!l || !type || l->type != AEGP_ObjectType_CAMERA) return kBad;
    *type = l->cameraType;
    return 0;
}

A_Err getDefaultCameraDistance(AEGP_CompH comp, A_FpLong* d) {
    VHOST_ENTER("AEGP_GetDefaultCameraDistanceToImagePlane", comp);
    if (!S().isComp(comp) || !d) return kBad;
    *d = S().defaultCameraDistance();
    return 0;
}

// a 36 mm wide film for every camera
A_Err getCameraFilmSize(AEGP_LayerH layer, AEGP_FilmSizeUnits* units, A_FpLong* size) {
    VHOST_ENTER("AEGP_GetCameraFilmSize", layer);
    vhost::Layer* l = S().layer(layer);
    // The same checks as getCameraType apply, so a non-camera layer is refused even though the
    // answer never depends on the layer.
    if (!l || !units || !size || l->type != AEGP_ObjectType_CAMERA) return kBad;
    *units = AEGP_FilmSizeUnits_HORIZONTAL;
    *size = 36.0;
    return 0;
}
}  // namespace

// The suite table is static so the pointer handed to suites.add stays valid after registration; it
// is offered as version 2 only.
void vhostRegister_AEGP_CameraSuite(vhost::Host& h) {
    static AEGP_CameraSuite2 s{getCameraType, getDefaultCameraDistance, getCameraFilmSize};
    h.suites.add("AEGP Camera Suite", 2, &s);
}
