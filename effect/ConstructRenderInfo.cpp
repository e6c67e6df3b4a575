// Render setup of one frame: where the surface sits (its pose, size, opening
// and pivot), then the camera, the lights and every shading value, converted
// to the units the per-pixel code reads.
#include <cmath>
#include <cstring>

#include "AEO_Composition.h"
#include "AEO_FirstError.h"
#include "AEO_Interface.h"
#include "AEO_Item.h"
#include "AEO_Layer.h"
#include "ATParameter.h"
#include "ParamsTable.h"
#include "Quadric.h"
#include "RenderSetup.h"

using Vectormath::Aos::Matrix3;
using Vectormath::Aos::Matrix4;
using Vectormath::Aos::Vector3;
using Vectormath::Aos::Vector4;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDegree = 0.017453292519943295;
// (65535 / 65536) * pi / 2: the largest fixed-point opening below 1, as an angle
constexpr double kOpenLimitAngle = 1.5707723583450859;
constexpr double kOpenFactorLimit = 10000.0;
constexpr short kCompTime = AEGP_LTimeMode_CompTime;
// "Extension Side" as the popup gives it.
enum ExtensionSide : A_long { kHeadSide = 1, kTailSide = 2, kBothSides = 3 };

double seconds(const A_Time& t) { return t.scale ? static_cast<double>(t.value) / static_cast<double>(t.scale) : 0.0; }

A_long fixedRaw(ATParameter& p, int index) {
    const PF_ParamDef d = p.param(index);
    A_long v;
    std::memcpy(&v, &d.u, sizeof v);
    return v;
}
A_long popup(ATParameter& p, int index) { return p.param(index).u.pd.value; }
A_long checkbox(ATParameter& p, int index) { return p.param(index).u.bd.value; }

// A host transform (rows, points as row vectors) as the column-vector matrix
// of the same transform.
Matrix4 fromHost(const A_Matrix4& m) {
    auto row = [&](int i) {
        return Vector4(static_cast<float>(m.mat[i][0]), static_cast<float>(m.mat[i][1]),
                       static_cast<float>(m.mat[i][2]), static_cast<float>(m.mat[i][3]));
    };
    return Matrix4(row(0), row(1), row(2), row(3));
}

// Columns of Rx(a), Ry(a), Rz(a) with float sines and cosines.
Matrix3 rotX(float a) {
    const float s = sinf(a), c = cosf(a);
    return Matrix3(Vector3(1, 0, 0), Vector3(0, c, s), Vector3(0, -s, c));
}
Matrix3 rotY(float a) {
    const float s = sinf(a), c = cosf(a);
    return Matrix3(Vector3(c, 0, -s), Vector3(0, 1, 0), Vector3(s, 0, c));
}
Matrix3 rotZ(float a) {
    const float s = sinf(a), c = cosf(a);
    return Matrix3(Vector3(c, s, 0), Vector3(-s, c, 0), Vector3(0, 0, 1));
}

// c from "Hyperboloid": 0 gives the cylinder, larger a narrower waist.
float hyperboloidAxis(ATParameter& p, double height) {
    const double t = std::tan(p.valueFromFixed(PARAM_HYPERBOLOID) * kHalfPi);
    return t > 0 ? static_cast<float>(height / t) : 0.0f;
}

float recipOrZero(float v) { return v != 0.0f ? 1.0f / v : 0.0f; }

// The surface's pose M (axis columns and translation) and semi-axes.
struct Placement {
    Vector4 col[3];
    Vector4 translation;
    float a = 0, b = 0, c = 0;
    bool drawable = true;
};

// From the surface's own transform parameters.
void placeByParameters(const PF_InData* in_data, ATParameter& p, RenderInfoTemplate<Cylinder>& info, double dsx,
                       double dsy, Placement& pl) {
    const float ax = static_cast<float>(p.valueFromFixed(PARAM_ROTATION_X) * kDegree);
    const float ay = static_cast<float>(p.valueFromFixed(PARAM_ROTATION_Y) * kDegree);
    const float az = static_cast<float>(p.valueFromFixed(PARAM_ROTATION_Z) * kDegree);
    const Matrix3 r = rotX(ax) * rotY(ay) * rotZ(az);
    for (int i = 0; i < 3; ++i) pl.col[i] = Vector4(r.getCol(i), 0.0f);

    const PF_ParamDef pos = p.param(PARAM_POSITION_XY);
    pl.translation = Vector4(static_cast<float>(pos.u.td.x_value / 65536.0 / dsx),
                             static_cast<float>(pos.u.td.y_value / 65536.0 / dsy),
                             static_cast<float>(p.valueFromFixed(PARAM_POSITION_Z)), 1.0f);

    const double k = in_data->utils->ansi.tan((p.valueFromFixed(PARAM_ELLIPSE_XY) + 1.0) * kPi * 0.25);
    info.height = info.height * (p.valueFromFixed(PARAM_HEIGHT_SCALE) / 100.0);
    const double r0 = (p.valueFromFixed(PARAM_RADIUS_SCALE) / 100.0) * info.textureWidth;
    pl.a = static_cast<float>(k * r0 / kTwoPi);
    pl.b = static_cast<float>((r0 / k) / kTwoPi);
    pl.c = hyperboloidAxis(p, info.height);
}

// From the transform of the control layer; returns the first error of its
// host objects.
PF_Err placeByControlLayer(const PF_InData* in_data, ATParameter& p, RenderInfoTemplate<Cylinder>& info,
                           AEGP_LayerH handle, Placement& pl) {
    A_Matrix4 m;
    AEO::FirstError e;
    {
        AEO::Layer layer(info.indata, handle);
        AEO::Interface iface(*in_data->pica_basicP, in_data->effect_ref);
        const A_Time ct = iface.ConvertEffectToCompTime(in_data->current_time, in_data->time_scale);
        m = layer.GetToWorldXform(&ct);
        e.take(iface);
        // Without the layer's own transform there is no placement: drawing
        // the wrapper's identity would put the surface at the corner.
        if (layer._err) {
            pl.drawable = false;
            e.take(layer);
            return e.err;
        }
        if (AEGP_ItemH src = layer.GetSourceItem()) {
            AEO::Item item(*in_data->pica_basicP, src);
            const A_Ratio par = item.GetPixelAspectRatio();
            const double f = RatioFactor(par);
            for (int j = 0; j < 3; ++j) m.mat[0][j] /= f;
            e.take(item);
        }
        AEO::Composition comp(*in_data->pica_basicP, layer.GetParentComp());
        AEO::Item compItem(*in_data->pica_basicP, comp.GetItem());
        ModifyAspectedCoordinate(compItem.GetPixelAspectRatio(), compItem.m_width, &m);
        e.take(layer);
        e.take(comp);
        e.take(compItem);
    }
    const Matrix4 M = fromHost(m);
    float s[3];
    for (int i = 0; i < 3; ++i) {
        Vector4 col = M.getCol(i);
        s[i] = Vectormath::Aos::length(col);
        if (s[i] > 0) col = col / s[i];
        pl.col[i] = col;
    }
    const double sx = s[0], sy = s[1];
    const double k = s[1] != 0 ? in_data->utils->ansi.sqrt(sx / sy) : 1.0;
    const double r0 = in_data->utils->ansi.sqrt(sx * sy) * info.textureWidth;
    pl.a = static_cast<float>(k * r0 / kTwoPi);
    pl.b = static_cast<float>((r0 / k) / kTwoPi);
    info.height = info.height * s[2];
    pl.c = hyperboloidAxis(p, info.height);
    pl.translation = M.getCol3();
    return e.err;
}

// Placement: slide, opening, texture size, pose and semi-axes, pivot. Returns
// the first error of its parameter check-outs and host objects.
PF_Err placeSurface(const PF_InData* in_data, RenderInfoTemplate<Cylinder>& info) {
    ATParameter p(in_data);
    const double dsx = RatioFactor(in_data->downsample_x), dsy = RatioFactor(in_data->downsample_y);
    const PF_ANSICallbacks& ansi = in_data->utils->ansi;

    info.slide = p.valueFromFixed(PARAM_SLIDE_TEXTURE) / 360.0;
    info.openInverted = false;
    const double o = p.valueFromFixed(PARAM_OPEN_PARAMETER);
    double open;
    if (o < 1) {
        open = ansi.tan(o * kPi * 0.5) + 1.0;
    } else if (o > 1) {
        const double t = ansi.tan(o * kPi * 0.5) - 1.0;
        open = t > 0 ? t : -t;
        info.openInverted = true;
    } else {
        open = ansi.tan(kOpenLimitAngle) + 1.0;
    }
    if (open > kOpenFactorLimit) open = kOpenFactorLimit;
    if (open < -kOpenFactorLimit) open = -kOpenFactorLimit;
    info.openFactor = open;
    info.fixedPointU = p.valueFromFixed(PARAM_FIXED_POINT_U);
    info.fixedPointV = 0.5;

    const PF_LayerDef texture = p.param(PARAM_TEXTURE).u.ld;
    if (texture.layer_handle) {
        info.textureWidth = texture.width / dsx;
        info.height = texture.height / dsy;
    } else {
        info.textureWidth = in_data->width;
        info.height = in_data->height;
    }

    Placement pl;
    const PF_LayerDef control = p.param(PARAM_CONTROL_LAYER).u.ld;
    AEO::FirstError e;
    if (control.layer_handle) {
        e.take(p.firstErr());
        e.take(placeByControlLayer(in_data, p, info, static_cast<AEGP_LayerH>(control.layer_handle), pl));
    } else {
        placeByParameters(in_data, p, info, dsx, dsy, pl);
    }
    e.take(p.firstErr());
    if (!pl.drawable) {
        // identity pose, zero semi-axes: every field defined, nothing drawn
        info.shape.objectToWorld = Matrix4::identity();
        info.shape.worldToObject = Matrix4::identity();
        const Vector3 zero(0.0f, 0.0f, 0.0f);
        info.shape.axes = info.shape.axesSq = info.shape.invAxesSq = zero;
        info.shape.invAxes = Vector3(INFINITY, INFINITY, 0.0f);
        info.height = 0;
        return e.err;
    }

    // The pivot line stays where the closed surface has it while it opens.
    const float a = pl.a, b = pl.b, c = pl.c;
    const float ia = recipOrZero(a), ib = recipOrZero(b), ic = recipOrZero(c);
    const float iaSq = ia * ia, ibSq = ib * ib, icSq = ic * ic;
    const Vector3 P = info.shape.getHitcoordFromUV(info.height, Vector3(a, b, c), info.fixedPointU, info.fixedPointV);
    const Vector3 N(P.getX() * iaSq, P.getY() * ibSq, -P.getZ() * icSq);
    const Matrix3 M3(pl.col[0].getXYZ(), pl.col[1].getXYZ(), pl.col[2].getXYZ());
    Vector3 Q = M3 * P;
    if (info.openInverted) {
        // mirror the frame in the plane through the pivot normal to the surface
        const Vector3 n = Vectormath::Aos::normalize(Vectormath::Aos::normalize(N));
        const Vector3 W = M3 * n;
        for (int i = 0; i < 3; ++i) {
            const Vector3 C = pl.col[i].getXYZ();
            pl.col[i] = Vector4(C - 2.0f * Vectormath::Aos::dot(W, C) * W, 0.0f);
        }
        const float d = 2.0f * Vectormath::Aos::dot(Q, W);
        pl.translation = Vector4(pl.translation.getXYZ() + d * W, 1.0f);
        Q = Q - d * W;
    }
    pl.translation = Vector4(pl.translation.getXYZ() + static_cast<float>(1.0 - info.openFactor) * Q,
                             pl.translation.getW());

    info.shape.objectToWorld = Matrix4(pl.col[0], pl.col[1], pl.col[2], pl.translation);
    info.shape.worldToObject = Vectormath::Aos::inverse(info.shape.objectToWorld);
    const float f = static_cast<float>(info.openFactor);
    const Vector3 axes(a * f, b * f, c * f);
    info.shape.axes = axes;
    info.shape.axesSq = Vectormath::Aos::mulPerElem(axes, axes);
    const Vector3 inv(1.0f / axes.getX(), 1.0f / axes.getY(), axes.getZ() > 0 ? 1.0f / axes.getZ() : 0.0f);
    info.shape.invAxes = inv;
    info.shape.invAxesSq = Vectormath::Aos::mulPerElem(inv, inv);
    return e.err;
}

// The default camera as the host transform of a camera layer where the host
// puts a new one: the default distance in front of the composition's centre,
// looking down +z.
A_Matrix4 defaultCameraXform(A_long W, A_long H, double distance) {
    A_Matrix4 m{};
    for (int i = 0; i < 4; ++i) m.mat[i][i] = 1.0;
    m.mat[3][0] = static_cast<double>(W) * 0.5;
    m.mat[3][1] = static_cast<double>(H) * 0.5;
    m.mat[3][2] = -distance;
    return m;
}

// One composition light in object space; false when it is left out.
bool readLight(const AEO::LightLayer& light, const RenderInfoTemplate<Cylinder>& info, const A_Time& ct,
               const A_Ratio& par, A_long compWidth, vLight& rec) {
    const AEGP_ColorVal colour = light.GetColor(ct, kCompTime, false);
    rec.colour = Vector4(static_cast<float>(colour.alpha), static_cast<float>(colour.red),
                         static_cast<float>(colour.green), static_cast<float>(colour.blue));
    rec.type = light.GetLightType();
    rec.intensity = light.GetIntensity(ct, kCompTime, false) / 100.0;
    rec.cosHalfCone = std::cos(light.GetConeAngle(ct, kCompTime, false) * kDegree * 0.5);
    rec.feather = light.GetConeFeather(ct, kCompTime, false) / 100.0;
    rec.shadowDarkness =
        static_cast<float>(std::fmin(std::fmax(light.GetShadowDarkenss(ct, kCompTime, false) / 100.0, 0.0), 1.0));
    rec.shadowDiffusion = light.GetShadowDiffusion(ct, kCompTime, false);
    rec.castsShadows = light.GetCastsShadows(ct, kCompTime, false) != 0;
    A_Matrix4 m = light.GetToWorldXform(&ct);
    // a light the host could not fully describe would shine from a made-up place
    if (light._err) return false;
    ModifyAspectedCoordinate(par, compWidth, &m);
    rec.lightToObject = info.shape.worldToObject * fromHost(m);
    return true;
}

// Camera, lights, shading, extension and depth values. Returns the first
// error of its parameter check-outs, host objects and light records.
PF_Err placeCameraAndLights(const PF_InData* in_data, RenderInfoTemplate<Cylinder>& info) {
    ATParameter p(in_data);
    AEO::Interface iface(*in_data->pica_basicP, in_data->effect_ref);
    AEO::Layer effectLayer(info.indata, iface.GetEffectLayer());
    AEO::Composition comp(*in_data->pica_basicP, effectLayer.GetParentComp());
    AEO::Item compItem(*in_data->pica_basicP, comp.GetItem());
    const A_Time ct = iface.ConvertEffectToCompTime(in_data->current_time, in_data->time_scale);
    const AEGP_LayerH cam = iface.GetEffectCamera(&ct);
    const A_long W = compItem.m_width, H = compItem.m_height;
    const A_Ratio par = compItem.GetPixelAspectRatio();
    AEO::FirstError e;
    e.take(iface);
    e.take(effectLayer);
    e.take(comp);
    e.take(compItem);

    info.dofScale = 1.0;
    info.perspective = true;
    bool cameraUsed = false, cameraDof = false;
    // the host transform and zoom of the camera drawn through: the layer's or the default one's
    A_Matrix4 m{};
    double zoom = 0;
    if (cam && checkbox(p, PARAM_USE_COMPOSITION_CAMERA) != 0) {
        AEO::CameraLayer camera(info.indata, cam);
        const A_Matrix4 layerXform = camera.GetToWorldXform(&ct);
        const double layerZoom = camera.GetZoom(ct, kCompTime, false);
        const bool dof = camera.GetDepthOfField(ct, kCompTime, false) != 0;
        double focus = camera.GetFocusDistance(ct, kCompTime, false);
        const bool perspective = camera.GetCameraType() == AEGP_CameraType_PERSPECTIVE;
        if (focus < 1.0) focus = 1.0;
        const double blur = camera.GetBlurLevel(ct, kCompTime, false);
        const double boost = p.valueFromFixed(PARAM_BOOST_DOF_BLUR);
        const double aperture = camera.GetAperture(ct, kCompTime, false);
        e.take(camera);
        // a camera the host could not describe is not drawn through
        if (!camera._err) {
            info.focusDistance = focus;
            info.perspective = perspective;
            cameraDof = dof;
            info.dofScale = (layerZoom / focus) * ((aperture / 10.0) * ((blur / 100.0) * (boost / 100.0)));
            m = layerXform;
            zoom = layerZoom;
            cameraUsed = true;
        }
    }
    if (!cameraUsed) {
        zoom = comp.GetDefaultCameraDistanceToImagePlane();
        e.take(comp);
        m = defaultCameraXform(W, H, zoom);
    }
    info.cameraCenter = Vector3(static_cast<float>(W) * 0.5f, static_cast<float>(H) * 0.5f, -static_cast<float>(zoom));
    // the surface and the lights are in the composition's aspect: so is every camera
    ModifyAspectedCoordinate(par, W, &m);
    info.cameraToWorld = fromHost(m);
    info.cameraToObject = info.shape.worldToObject * info.cameraToWorld;

    const double t = seconds(ct);
    const A_long layers = comp.GetNumLayers();
    for (A_long i = 0; i < layers; ++i) {
        const AEGP_LayerH h = comp.GetLayerByIndex(i);
        AEO::Layer layer(info.indata, h);
        const double in = seconds(layer.GetInPoint(kCompTime));
        const double dur = seconds(layer.GetDuration(kCompTime));
        const bool present = t >= in && in + dur > t;
        const bool isLight = present && layer.GetObjectType() == AEGP_ObjectType_LIGHT &&
                             (layer.GetFlags() & AEGP_LayerFlag_VIDEO_ACTIVE);
        e.take(comp);
        e.take(layer);
        if (!isLight) continue;

        const AEO::LightLayer light(info.indata, h);
        vLight zero = vLight();
        vLight* rec = info.indata.aligned_new(zero, 16);
        if (!rec) {  // no room for the light
            e.take(PF_Err_OUT_OF_MEMORY);
            continue;
        }
        const bool read = readLight(light, info, ct, par, W, *rec);
        e.take(light);
        if (!read) {
            info.indata.aligned_free(rec);
            continue;
        }
        const size_t before = info.lights.size();
        info.lights.resize(before + 1, rec);
        if (info.lights.size() == before) {  // the list could not grow
            info.indata.aligned_free(rec);
            e.take(PF_Err_OUT_OF_MEMORY);
        }
    }
    e.take(comp);  // the layer count's, when no layer was looked at

    info.falloff = popup(p, PARAM_FALLOFF);
    info.falloffRadius = p.valueFromFixed(PARAM_FALLOFF_RADIUS);
    info.falloffDistance = p.valueFromFixed(PARAM_FALLOFF_DISTANCE);
    info.selfShadow = checkbox(p, PARAM_SELF_SHADOW) == 1;
    auto percent = [&](int index) { return static_cast<float>(p.valueFromFixed(index) / 100.0); };
    info.transmission = percent(PARAM_LIGHT_TRANSMISSION);
    info.emit = percent(PARAM_EMIT);
    info.ambient = percent(PARAM_AMBIENT);
    info.diffuse = percent(PARAM_DIFFUSE);
    info.specular = percent(PARAM_SPECULAR);
    info.shininess = static_cast<float>(
        in_data->utils->ansi.tan((fixedRaw(p, PARAM_ROUGHNESS) * (-1.0 / 65536.0) + 1.0) * kPi * 0.5));
    info.metal = percent(PARAM_METAL);
    info.reflIntensity = percent(PARAM_REFLECTION_INTENSITY);
    info.reflRolloff = percent(PARAM_REFLECTION_ROLLOFF);
    int side = popup(p, PARAM_RENDER_SIDE);
    if (info.openInverted) side = side == kSideInside ? kSideOutside : side == kSideOutside ? kSideInside : side;
    info.renderSide = side;
    info.dofMode = popup(p, PARAM_DEPTH_OF_FIELD);
    info.showPivot = checkbox(p, PARAM_SHOW_PIVOT) != 0;
    info.oneMinusSharpness = fixedRaw(p, PARAM_SHARPNESS) * (-1.0 / 65536.0) + 1.0;

    info.dofActive = cameraUsed && (info.dofMode == kDofOn || (info.dofMode == kDofCameraSettings && cameraDof));
    const Vector3 cp = info.cameraToObject.getTranslation();
    info.cameraPosition.x = cp.getX();
    info.cameraPosition.y = cp.getY();
    info.cameraPosition.z = cp.getZ();
    info.cameraQuadric = quadricAt(info.shape.invAxesSq, cp);

    const A_long extSide = popup(p, PARAM_EXTENSION_SIDE);
    const A_long count = p.param(PARAM_EXTENSIONS).u.sd.value;
    info.extension.headCount = (extSide == kHeadSide || extSide == kBothSides) ? count : 0;
    info.extension.tailCount = (extSide == kTailSide || extSide == kBothSides) ? count : 0;
    info.extension.flip = checkbox(p, PARAM_FLIP_VERTICAL) != 0;
    info.extension.screw = p.valueFromFixed(PARAM_SCREW) * kDegree / kTwoPi;
    // a surface without height has no gap to measure in heights
    double interval = info.height != 0 ? p.valueFromFixed(PARAM_INTERVAL) / info.height : 0.0;
    if (info.height < 0) interval = -interval;
    info.extension.interval = interval;

    info.depth.mode = popup(p, PARAM_DEPTH_MODE);
    info.depth.start = p.valueFromFixed(PARAM_START_DEPTH);
    info.depth.range = p.valueFromFixed(PARAM_END_DEPTH) - info.depth.start;
    const PF_Pixel fog = p.valueColor(PARAM_FOG_COLOR);
    info.depth.fogColour[0] = 1.0f;
    info.depth.fogColour[1] = static_cast<float>(fog.red / 255.0);
    info.depth.fogColour[2] = static_cast<float>(fog.green / 255.0);
    info.depth.fogColour[3] = static_cast<float>(fog.blue / 255.0);
    e.take(p.firstErr());
    return e.err;
}

}  // namespace

PF_Err ConstructRenderInfo(const PF_InData* in_data, RenderInfoTemplate<Cylinder>& info) {
    // every step runs, whatever failed before it; the first failure is the result
    AEO::FirstError e;
    e.take(placeSurface(in_data, info));
    e.take(placeCameraAndLights(in_data, info));
    return e.err;
}
