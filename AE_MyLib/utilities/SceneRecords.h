// Plain records of the composition, its camera and its lights, gathered
// through the host's AEGP suites; camera-space conversions, light reflection,
// and rendering a project item into a new 8-bit world.
//
// Matrices are host A_Matrix4 transforms: rows 0..2 the axes, row 3 the
// position. A missing suite throws the suite holder's int error (516).
#pragma once

#include "AE_SDK.h"
#include "FloatMath.h"

struct Layer {
    A_Matrix4 to_world;

    PF_FloatVector position() const { return {to_world.mat[3][0], to_world.mat[3][1], to_world.mat[3][2]}; }
    PF_FloatMatrix rotation() const;
    PF_FloatVector direction(int i) const { return {to_world.mat[i][0], to_world.mat[i][1], to_world.mat[i][2]}; }
};

struct Camera {
    A_Matrix4 to_world;
    double zoom;  // pixels
    bool dof;
    double focus_distance;
    double aperture;
    double blur_level;  // percent
    AEGP_FilmSizeUnits film_size_units;
    double film_size;
};

struct Composition {
    A_long width;
    A_long height;
    double camera_distance;  // the host's default camera to image plane
    A_Ratio pixel_aspect;
};

struct Light {
    A_Matrix4 to_world;
    AEGP_LightType type;  // 0 parallel, 1 spot, 2 point, 3 ambient
    double intensity;     // percent
    float color[4];       // alpha, red, green, blue
    double cone_angle;    // degrees
    double cone_feather;  // percent
    double shadow_darkness;
    double shadow_diffusion;
};

// -1 when the effect has no camera (also when the comp time or the camera
// cannot be asked for); then nothing is written.
PF_Err GetCam(PF_InData const* in_data, Camera* cam);
PF_Err GetComp(PF_InData const* in_data, Composition* comp);
// Both records, a default camera when there is none. The records are cleared
// first; the first host error of either is returned.
PF_Err GetCompCamW(PF_InData* in_data, Composition* comp, Camera* cam);
PF_Err CameraToCompXY(Composition const* comp, Camera const* cam, PF_FloatVector const* p, double* x, double* y);

// A new handle of *count Light records, the composition's lights whose video
// is on, in layer order; null with count 0 when there are none. The caller
// disposes of the handle whenever one is given, and uses the records only
// when the result is 0.
PF_Err GetLightsH(PF_InData* in_data, PF_Handle* lights, int* count);
// One record from one light layer; flag is not used.
PF_Err ContainLightParamFromLayer(PF_InData* in_data, AEGP_LayerH layer, A_Time comp_time, unsigned char flag,
                                  Light* light);
inline PF_Err ContainLightParamFromLayer(PF_InData* in_data, AEGP_LayerH layer, A_Time comp_time, Light* light) {
    return ContainLightParamFromLayer(in_data, layer, comp_time, 0, light);
}

PF_FloatVector WorldToCamera(Camera const* cam, PF_FloatVector const* p);
PF_FloatVector WorldToCameraVec(Camera const* cam, PF_FloatVector const* v);
PF_FloatMatrix WorldToCameraMat(Camera const* cam, PF_FloatMatrix const* M);

// Light factor and reflected light direction at p with normal n; falloff 1
// divides by the square of (light distance / distance).
PF_Err CalcRef(Light const* light, PF_FloatVector const* p, PF_FloatVector const* n, int falloff, double distance,
               double* diffuse, PF_FloatVector* reflected);

// Renders item at *time ({0, 1} when null) into a new 8-bit world *out, which
// the caller disposes of. On failure *out is left zeroed, holding no world.
PF_Err NewWorld8FromItem(PF_InData* in_data, int plugin_id, AEGP_ItemH item, A_Time* time, PF_LayerDef* out);
