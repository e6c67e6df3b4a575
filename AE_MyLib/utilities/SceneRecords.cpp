/*
 * Reads the effect's composition, its camera and its video-active lights through the host's AEGP
 * suites into plain records, then uses those records for camera-space conversion, projection and
 * per-light shading factors, and renders a project item into a new 8-bit world. GetCompCamW pairs
 * GetComp with GetCam and builds a default camera when GetCam reports kNoCamera. GetLightsH finds
 * the composition with findComp, counts lights in one pass and fills a Light per layer with
 * ContainLightParamFromLayer in a second. Each entry point builds its own AEGP_SuiteHandler from
 * in_data, so they need no call order between them.
 */
#include "SceneRecords.h"

#include <cmath>
#include <cstring>

#include "ATParameter.h"
#include "PixelUtil.h"

namespace {

// GetCam returns this when there is no camera to read; GetCompCamW treats it as a request for the
// default camera, not as a failure.
constexpr PF_Err kNoCamera = -1;

// Copies the top-left 3x3 of a 4x4 transform, the three axis rows without the position row, so the
// result carries rotation and scale only.
PF_FloatMatrix upper3(A_Matrix4 const& m) {
    PF_FloatMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.mat[i][j] = m.mat[i][j];
    return r;
}

// Reads one layer stream at t taken as comp time, passing false for the pre-expression flag and
// not asking for the stream type.
PF_Err layerStream(AEGP_SuiteHandler& suites, AEGP_LayerH layer, AEGP_LayerStream which, A_Time const* t,
                   AEGP_StreamVal2* val) {
    return suites.get<AEGP_StreamSuite2>()->AEGP_GetLayerStreamValue(layer, which, AEGP_LTimeMode_CompTime, t, false,
                                                                      val, nullptr);
}

// The composition of the effect's layer and its item, read as GetLightsH needs.
struct CompOfEffect {
    A_Time comp_time{0, 1};
    AEGP_CompH comp = nullptr;
    A_Ratio par{1, 1};
    // These defaults hold only until findComp overwrites them; GetLightsH reads c only after
    // findComp succeeds.
    A_long width = 1, height = 0;
};

// Chains effect time to comp time, effect to layer, layer to comp, comp to item, then the item's
// pixel aspect and size; each step runs only if all earlier ones succeeded, and the first error
// comes back with c partly filled.
PF_Err findComp(AEGP_SuiteHandler& suites, PF_InData const* in_data, CompOfEffect* c) {
    auto const* pfi = suites.get<AEGP_PFInterfaceSuite1>();
    PF_Err err = pfi->AEGP_ConvertEffectToCompTime(in_data->effect_ref, in_data->current_time, in_data->time_scale,
                                                   &c->comp_time);
    AEGP_LayerH effect_layer = nullptr;
    if (!err) err = pfi->AEGP_GetEffectLayer(in_data->effect_ref, &effect_layer);
    if (!err) err = suites.get<AEGP_LayerSuite5>()->AEGP_GetLayerParentComp(effect_layer, &c->comp);
    AEGP_ItemH item = nullptr;
    if (!err) err = suites.get<AEGP_CompSuite4>()->AEGP_GetItemFromComp(c->comp, &item);
    if (!err) err = suites.get<AEGP_ItemSuite6>()->AEGP_GetItemPixelAspectRatio(item, &c->par);
    if (!err) err = suites.get<AEGP_ItemSuite6>()->AEGP_GetItemDimensions(item, &c->width, &c->height);
    return err;
}

// Whether layer i is an active light; false with *err set when a call fails.
bool activeLight(AEGP_SuiteHandler& suites, AEGP_CompH comp, A_long i, AEGP_LayerH* layer, PF_Err* err) {
    auto const* ls = suites.get<AEGP_LayerSuite5>();
    *layer = nullptr;
    // A null layer with no error counts as not a light and leaves *err at 0, so the caller's scan
    // goes on.
    if ((*err = ls->AEGP_GetCompLayerByIndex(comp, i, layer)) != 0 || !*layer) return false;
    AEGP_ObjectType type = AEGP_ObjectType_NONE;
    // Cameras and other non-light layers end here with *err still 0.
    if ((*err = ls->AEGP_GetLayerObjectType(*layer, &type)) != 0 || type != AEGP_ObjectType_LIGHT) return false;
    AEGP_LayerFlags flags = 0;
    if ((*err = ls->AEGP_GetLayerFlags(*layer, &flags)) != 0) return false;
    // Only the video switch is tested; lights with it off are not counted.
    return (flags & AEGP_LayerFlag_VIDEO_ACTIVE) != 0;
}

// Iterate-suite kernel that converts the 16-bit input to 8 bits through float and stores it at (x,
// y) in the world given as refcon; the row stride in pixels is rowbytes / 4 because a PF_Pixel is
// four bytes. The output pixel argument is not used.
PF_Err Copy16To8Kernel(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16*) {
    auto* dst = static_cast<PF_LayerDef*>(refcon);
    PF_PixelFloat const f = Pixel16ToF(in);
    static_cast<PF_Pixel*>(dst->data)[y * (dst->rowbytes / 4) + x] = PixelFTo8(&f);
    return PF_Err_NONE;
}

PF_Err CopyFTo8Kernel(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat*) {
    auto* dst = static_cast<PF_LayerDef*>(refcon);
    static_cast<PF_Pixel*>(dst->data)[y * (dst->rowbytes / 4) + x] = PixelFTo8(in);
    return PF_Err_NONE;
}

}  // namespace

PF_FloatMatrix Layer::rotation() const { return upper3(to_world); }

// Only the comp-time conversion and the camera lookup map to kNoCamera; a later stream or
// film-size failure returns the host's error after to_world and the fields read before it have
// been written.
PF_Err GetCam(PF_InData const* in_data, Camera* cam) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    auto const* pfi = suites.get<AEGP_PFInterfaceSuite1>();
    A_Time comp_time{0, 1};
    if (pfi->AEGP_ConvertEffectToCompTime(in_data->effect_ref, in_data->current_time, in_data->time_scale,
                                          &comp_time))
        return kNoCamera;
    AEGP_LayerH camera = nullptr;
    // A null camera with no error also counts as no camera.
    if (pfi->AEGP_GetEffectCamera(in_data->effect_ref, &comp_time, &camera) || !camera) return kNoCamera;

    A_Matrix4 m;
    if (PF_Err err = suites.get<AEGP_LayerSuite5>()->AEGP_GetLayerToWorldXform(camera, &comp_time, &m)) return err;
    cam->to_world = m;
    AEGP_StreamVal2 v{};
    if (PF_Err err = layerStream(suites, camera, AEGP_LayerStream_ZOOM, &comp_time, &v)) return err;
    cam->zoom = v.one_d;
    if (PF_Err err = layerStream(suites, camera, AEGP_LayerStream_DEPTH_OF_FIELD, &comp_time, &v)) return err;
    // Depth of field is read as a one-dimensional stream; any non-zero value means on.
    cam->dof = v.one_d != 0.0;
    if (PF_Err err = layerStream(suites, camera, AEGP_LayerStream_FOCUS_DISTANCE, &comp_time, &v)) return err;
    cam->focus_distance = v.one_d;
    if (PF_Err err = layerStream(suites, camera, AEGP_LayerStream_APERTURE, &comp_time, &v)) return err;
    cam->aperture = v.one_d;
    if (PF_Err err = layerStream(suites, camera, AEGP_LayerStream_BLUR_LEVEL, &comp_time, &v)) return err;
    cam->blur_level = v.one_d;
    AEGP_FilmSizeUnits units = AEGP_FilmSizeUnits_NONE;
    A_FpLong size = 0.0;
    if (PF_Err err = suites.get<AEGP_CameraSuite2>()->AEGP_GetCameraFilmSize(camera, &units, &size)) return err;
    cam->film_size_units = units;
    cam->film_size = size;
    return PF_Err_NONE;
}

// The same lookup chain as findComp without the time conversion, ending with the host's default
// camera distance; fields are written one at a time, so a failure leaves the earlier ones set.
PF_Err GetComp(PF_InData const* in_data, Composition* comp) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    AEGP_LayerH layer = nullptr;
    AEGP_CompH compH = nullptr;
    AEGP_ItemH item = nullptr;
    PF_Err err = suites.get<AEGP_PFInterfaceSuite1>()->AEGP_GetEffectLayer(in_data->effect_ref, &layer);
    if (!err) err = suites.get<AEGP_LayerSuite5>()->AEGP_GetLayerParentComp(layer, &compH);
    if (!err) err = suites.get<AEGP_CompSuite4>()->AEGP_GetItemFromComp(compH, &item);
    if (!err) err = suites.get<AEGP_ItemSuite7>()->AEGP_GetItemPixelAspectRatio(item, &comp->pixel_aspect);
    if (!err) err = suites.get<AEGP_ItemSuite7>()->AEGP_GetItemDimensions(item, &comp->width, &comp->height);
    if (!err)
        err = suites.get<AEGP_CameraSuite2>()->AEGP_GetDefaultCameraDistanceToImagePlane(compH,
                                                                                         &comp->camera_distance);
    return err;
}

PF_Err GetCompCamW(PF_InData* in_data, Composition* comp, Camera* cam) {
    // cleared first, so that a failed read never leaves garbage (or a zero
    // pixel-aspect denominator) behind
    std::memset(static_cast<void*>(comp), 0, sizeof *comp);
    comp->pixel_aspect = {1, 1};
    std::memset(static_cast<void*>(cam), 0, sizeof *cam);

    // Both reads run even when GetComp fails, so the camera record is filled when it can be; the
    // comp error still takes precedence in the result.
    PF_Err const err = GetComp(in_data, comp);
    PF_Err const camErr = GetCam(in_data, cam);
    // No camera: build a default one with identity axes, placed over the comp centre at z =
    // -camera_distance and with zoom equal to that distance. A 1920x1080 comp with distance 2666.7
    // gives position (960, 540, -2666.7); the integer halves drop the .5 of odd sizes.
    if (camErr == kNoCamera) {
        A_Matrix4& m = cam->to_world;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) m.mat[i][j] = i == j ? 1.0 : 0.0;
        m.mat[3][0] = static_cast<double>(comp->width / 2);
        m.mat[3][1] = static_cast<double>(comp->height / 2);
        m.mat[3][2] = -comp->camera_distance;
        cam->zoom = comp->camera_distance;
    } else {
        // Only a camera read from the host has its transform passed to ModifyAspectedCoordinate
        // with the comp's pixel aspect and width; the default camera above is not.
        ModifyAspectedCoordinate(comp->pixel_aspect, comp->width, &cam->to_world);
    }
    if (err) return err;
    // kNoCamera is not reported, since the default camera stands in for it.
    return camErr == kNoCamera ? PF_Err_NONE : camErr;
}

// Projects a camera-space point onto the comp, offset from its centre by zoom * x / z and zoom * y
// / z. With width 1920, zoom 1000 and p = (100, 0, 500), x = 960 + 200 = 1160. At z = 0 there is
// nothing to divide by, so (0, 0) comes back with no error; negative z is not rejected.
PF_Err CameraToCompXY(Composition const* comp, Camera const* cam, PF_FloatVector const* p, double* x, double* y) {
    if (p->z == 0.0) {
        *x = 0.0;
        *y = 0.0;
        return PF_Err_NONE;
    }
    *x = comp->width * 0.5 + cam->zoom * p->x / p->z;
    *y = comp->height * 0.5 + cam->zoom * p->y / p->z;
    return PF_Err_NONE;
}

PF_Err GetLightsH(PF_InData* in_data, PF_Handle* lights, int* count) {
    *lights = nullptr;
    *count = 0;
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    CompOfEffect c;
    // On a failure here the outputs stay null and 0.
    if (PF_Err err = findComp(suites, in_data, &c)) return err;

    A_long n = 0;
    if (PF_Err err = suites.get<AEGP_LayerSuite5>()->AEGP_GetCompNumLayers(c.comp, &n)) return err;
    if (n <= 0) return PF_Err_NONE;

    PF_Err passErr = PF_Err_NONE;
    int k = 0;
    // First pass only counts, stopping at the first error; the handle is sized from this count.
    for (A_long i = 0; i < n && !passErr; ++i) {
        AEGP_LayerH layer;
        if (activeLight(suites, c.comp, i, &layer, &passErr)) ++k;
    }
    // No lights found: null and 0, with the counting error if one cut the scan short.
    if (k == 0) return passErr;

    // The count is widened before the multiply so the byte size cannot wrap in int.
    PF_Handle h = in_data->utils->host_new_handle(static_cast<A_u_longlong>(k) * sizeof(Light));
    // A handle whose master pointer is null cannot be used, so it is freed and reported as out of
    // memory.
    if (!h || !*h) {
        if (h) in_data->utils->host_dispose_handle(h);
        return PF_Err_OUT_OF_MEMORY;
    }
    *lights = h;
    *count = k;
    // A counting error after some lights were found still hands back the unfilled handle, so the
    // caller can dispose of it.
    if (passErr) return passErr;

    try {
        PF_Err err = PF_Err_NONE;
        int written = 0;
        // Second pass walks the layers again and fills records in layer order; written < k keeps
        // every write inside the k records allocated.
        for (A_long i = 0; i < n && !err && written < k; ++i) {
            AEGP_LayerH layer;
            if (!activeLight(suites, c.comp, i, &layer, &err)) continue;
            // the block is reached through the master pointer, unlocked
            Light* rec = static_cast<Light*>(**lights) + written++;
            // A failed record ends the loop through err and leaves later records unwritten;
            // activeLight can also set err.
            err = ContainLightParamFromLayer(in_data, layer, c.comp_time, 0, rec);
            // Runs even when the record read failed, applying the comp's pixel aspect and width to
            // the light's transform as GetCompCamW does for a host camera.
            ModifyAspectedCoordinate(c.par, c.width, &rec->to_world);
        }
        return err;
    } catch (...) {
        // a suite went missing half-way: do not leave the caller a handle it
        // cannot know about
        in_data->utils->host_dispose_handle(*lights);
        *lights = nullptr;
        *count = 0;
        // Rethrown after the cleanup, so the caller still sees the suite error.
        throw;
    }
}

// Reads type, transform and six streams in that order; kStreams[s] and case s of store must stay
// aligned, because store(s) decides which field receives buf.
PF_Err ContainLightParamFromLayer(PF_InData* in_data, AEGP_LayerH layer, A_Time comp_time, unsigned char,
                                  Light* light) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    AEGP_StreamVal2 buf{};  // four doubles, zero
    static AEGP_LayerStream const kStreams[] = {
        AEGP_LayerStream_INTENSITY,    AEGP_LayerStream_COLOR,           AEGP_LayerStream_CONE_ANGLE,
        AEGP_LayerStream_CONE_FEATHER, AEGP_LayerStream_SHADOW_DARKNESS, AEGP_LayerStream_SHADOW_DIFFUSION};

    auto store = [&](int s) {
        switch (s) {
            case 0: light->intensity = buf.one_d; break;
            case 1:
                // The colour stream's four doubles go into color as alpha, red, green, blue,
                // narrowed to float.
                light->color[0] = static_cast<float>(buf.color.alpha);
                light->color[1] = static_cast<float>(buf.color.red);
                light->color[2] = static_cast<float>(buf.color.green);
                light->color[3] = static_cast<float>(buf.color.blue);
                break;
            case 2: light->cone_angle = buf.one_d; break;
            case 3: light->cone_feather = buf.one_d; break;
            case 4: light->shadow_darkness = buf.one_d; break;
            case 5: light->shadow_diffusion = buf.one_d; break;
        }
    };

    PF_Err err = PF_Err_NONE;
    AEGP_LightType type = AEGP_LightType_NONE;
    // The type is written only on success; otherwise the field keeps whatever it held.
    if (!(err = suites.get<AEGP_LightSuite2>()->AEGP_GetLightType(layer, &type))) light->type = type;
    A_Matrix4 m;
    if (!err && !(err = suites.get<AEGP_LayerSuite5>()->AEGP_GetLayerToWorldXform(layer, &comp_time, &m)))
        light->to_world = m;
    int s = 0;
    // If the type or the transform failed, s stays 0 and all six fields are stored from the zeroed
    // buffer below.
    if (!err) {
        for (; s < 6; ++s) {
            if ((err = layerStream(suites, layer, kStreams[s], &comp_time, &buf)) != 0) break;
            store(s);
        }
    }
    // from the failing stream on, the fields take the buffer as it stands
    if (err)
        for (int r = s; r < 6; ++r) store(r);
    return err;
}

// Subtracts the camera position from p, then applies the camera's axis rows with the FloatMath
// matrix-vector product.
PF_FloatVector WorldToCamera(Camera const* cam, PF_FloatVector const* p) {
    PF_FloatVector const t{cam->to_world.mat[3][0], cam->to_world.mat[3][1], cam->to_world.mat[3][2]};
    return upper3(cam->to_world) * (*p - t);
}

// A direction has no position, so only the axis part is applied.
PF_FloatVector WorldToCameraVec(Camera const* cam, PF_FloatVector const* v) { return upper3(cam->to_world) * *v; }

// Multiplies M on the right by the inverse of the camera's axis part, as given by
// InvertRotationScalingMatrix.
PF_FloatMatrix WorldToCameraMat(Camera const* cam, PF_FloatMatrix const* M) {
    PF_FloatMatrix const R = upper3(cam->to_world);
    return *M * InvertRotationScalingMatrix(&R);
}

PF_Err CalcRef(Light const* light, PF_FloatVector const* p, PF_FloatVector const* n, int falloff, double distance,
               double* diffuse, PF_FloatVector* reflected) {
    // Intensity is a percent, so 100 gives a factor of 1.
    double a = light->intensity / 100.0;
    A_Matrix4 const& m = light->to_world;
    // Ambient light has no direction: the whole factor is diffuse and nothing is reflected.
    if (light->type == AEGP_LightType_AMBIENT) {
        *diffuse = a;
        *reflected = {0.0, 0.0, 0.0};
        return PF_Err_NONE;
    }
    PF_FloatVector L{0.0, 0.0, 0.0};
    double ratio = 1.0;
    // The light's z-axis row is the direction of a parallel light and the cone axis of a spot.
    PF_FloatVector const axis{m.mat[2][0], m.mat[2][1], m.mat[2][2]};
    if (light->type == AEGP_LightType_PARALLEL) {
        L = axis;
    } else if (light->type == AEGP_LightType_SPOT || light->type == AEGP_LightType_POINT) {
        PF_FloatVector const D = *p - PF_FloatVector{m.mat[3][0], m.mat[3][1], m.mat[3][2]};
        double const dist = D.norm();
        L = {D.x / dist, D.y / dist, D.z / dist};
        ratio = dist / distance;
    }
    if (light->type == AEGP_LightType_SPOT) {
        // Cone fade: c0 is the cosine of half the cone angle, and t rises from 0 at the cone edge
        // across a band set by the feather. With a 90-degree cone, c0 = 0.7071; feather 50 gives a
        // band of 0.2929 * 0.5 = 0.1464, so axis·L = 0.8 yields t = 0.0929 / 0.1464 ≈ 0.63.
        double const c0 = std::cos(light->cone_angle * 3.14159265358979323846 / 180.0 * 0.5);
        double t = (axis * L - c0) / ((1.0 - c0) * light->cone_feather / 100.0);
        if (t < 0.0) t = 0.0;
        if (t > 1.0) t = 1.0;  // NaN stays NaN
        a = a * t;
    }
    // With falloff 1, spot and point factors fall with the square of ratio: twice the reference
    // distance quarters them. Then diffuse is the dot product of a * L with n, and reflected is L
    // - 2 (L·n) n, a mirror of L about n when n has unit length.
    if ((light->type == AEGP_LightType_SPOT || light->type == AEGP_LightType_POINT) && falloff == 1)
        a = a / (ratio * ratio);
    *diffuse = (a * L) * *n;
    *reflected = L - (2.0 * (L * *n)) * *n;
    return PF_Err_NONE;
}

// Walks render options, render, checkout, world copy, check-in and options disposal; each resource
// taken is given back on every path, and out is zeroed up front so early returns leave no world.
PF_Err NewWorld8FromItem(PF_InData* in_data, int plugin_id, AEGP_ItemH item, A_Time* time, PF_LayerDef* out) {
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    AEGP_RenderOptionsH options = nullptr;
    AEGP_FrameReceiptH receipt = nullptr;
    // Set only once new_world succeeded, so dispose_world is never called on a world that was not
    // made.
    bool madeWorld = false;

    auto dropWorld = [&] {
        if (madeWorld) in_data->utils->dispose_world(in_data->effect_ref, out);
        madeWorld = false;
        std::memset(static_cast<void*>(out), 0, sizeof *out);
    };

    try {
        auto const* ro = suites.get<AEGP_RenderOptionsSuite3>();
        PF_Err err = ro->AEGP_NewFromItem(plugin_id, item, &options);
        if (err) return err;
        if (!options) return PF_Err_INTERNAL_STRUCT_DAMAGED;  // nothing to render with, though "no error"

        // A null time renders at zero.
        A_Time const when = time ? *time : A_Time{0, 1};
        err = ro->AEGP_SetTime(options, when);
        // The render uses the effect's current downsampling, taking each denominator as the
        // factor; a half-resolution effect passes 2 for both.
        if (!err)
            err = ro->AEGP_SetDownsampleFactor(options, static_cast<A_short>(in_data->downsample_x.den),
                                               static_cast<A_short>(in_data->downsample_y.den));
        if (!err) err = ro->AEGP_SetWorldType(options, AEGP_WorldType_8);

        if (!err) {
            auto const* rs = suites.get<AEGP_RenderSuite2>();
            err = rs->AEGP_RenderAndCheckoutFrame(options, nullptr, nullptr, &receipt);
            // A null receipt with no error is treated as damage, since there would be nothing to
            // read or check in.
            if (!err && !receipt) err = PF_Err_INTERNAL_STRUCT_DAMAGED;
            if (!err) {
                AEGP_WorldH world = nullptr;
                AEGP_WorldType type = AEGP_WorldType_NONE;
                A_long width = 0, height = 0;
                PF_EffectWorld src{};
                auto const* ws = suites.get<AEGP_WorldSuite2>();
                err = rs->AEGP_GetReceiptWorld(receipt, &world);
                if (!err) err = ws->AEGP_GetType(world, &type);
                if (!err) err = ws->AEGP_GetSize(world, &width, &height);
                if (!err) {
                    err = in_data->utils->new_world(in_data->effect_ref, width, height, PF_NewWorldFlag_NONE, out);
                    madeWorld = !err;
                }
                if (!err) err = ws->AEGP_FillOutPFEffectWorld(world, &src);
                if (!err) {
                    // Picks the copy by the rendered world's depth: float and 16-bit frames run a
                    // per-pixel kernel over the rows from the source's extent-hint top to bottom,
                    // while an 8-bit frame goes through the host's copy callback.
                    switch (type) {
                        case AEGP_WorldType_32:
                            err = suites.get<PF_IterateFloatSuite1>()->iterate(
                                in_data, src.extent_hint.top, src.extent_hint.bottom, &src, nullptr, out,
                                CopyFTo8Kernel, &src);
                            break;
                        case AEGP_WorldType_16:
                            err = suites.get<PF_Iterate16Suite1>()->iterate(in_data, src.extent_hint.top,
                                                                            src.extent_hint.bottom, &src, nullptr,
                                                                            out, Copy16To8Kernel, &src);
                            break;
                        case AEGP_WorldType_8:
                            err = in_data->utils->copy(in_data->effect_ref, &src, out, nullptr, nullptr);
                            break;
                        default:
                            // uncopied pixels are not an image: say so
                            err = PF_Err_BAD_CALLBACK_PARAM;
                            break;
                    }
                }
                // Check-in runs after any checkout, whatever happened in between; its error counts
                // only if nothing failed earlier, and clearing receipt keeps the catch block from
                // checking it in twice.
                PF_Err const ci = rs->AEGP_CheckinFrame(receipt);
                receipt = nullptr;
                if (!err) err = ci;
            }
        }
        // Disposal follows the same rule as check-in, and clearing options keeps the catch block
        // from disposing of them twice.
        PF_Err const de = ro->AEGP_Dispose(options);
        options = nullptr;
        if (!err) err = de;
        // Any error after new_world frees the world and zeroes out again.
        if (err) dropWorld();
        return err;
    } catch (...) {
        // a suite could not be loaded: give back what the host handed out
        if (receipt)
            if (auto const* rs = suites.peek<AEGP_RenderSuite2>()) rs->AEGP_CheckinFrame(receipt);
        if (options)
            if (auto const* ro = suites.peek<AEGP_RenderOptionsSuite3>()) ro->AEGP_Dispose(options);
        dropWorld();
        throw;
    }
}
