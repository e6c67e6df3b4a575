// Scene records gathered through the headless host's composition model,
// camera-space conversions, light reflection and item rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/HostCore.h"
#include "suites/RenderFrames.h"
#include "model/Scene.h"
#include "SceneRecords.h"
#include "worlds/Worlds.h"
#include "suites/Suites.h"

namespace {

// Each test gets a fresh headless host with the suites installed, its scene model, a fixed effect
// token and an in-data record. TearDown fails the test if the host's leak report is not empty, so
// every handle, world and suite a test takes must be given back before it ends.
class SceneRecordsTest : public ::testing::Test {
protected:
    vhost::Host host{vhost::installSuites};
    // Members are initialised in declaration order, so host must stay declared above sc, which
    // reaches into it.
    vhost::Scene& sc = host.ext<vhost::Scene>();
    // An arbitrary non-null token whose only job is to match the effect bound in useComp to the
    // in.effect_ref that the code under test passes back to the host.
    PF_ProgPtr ref = reinterpret_cast<PF_ProgPtr>(static_cast<uintptr_t>(0x5eed));
    PF_InData in{};

    void SetUp() override { useComp(1920, 1080, 1.0); }
    void TearDown() override { EXPECT_EQ(host.leaks(), ""); }

    // Rebuilds the scene from nothing. The white 200 by 100 solid carrying the effect is always
    // layer 0, so cameras and lights added later become layers 1, 2 and so on. in is taken from
    // the host only after the composition is set, and effect_ref is then put back.
    void useComp(int w, int h, double par) {
        sc.removeAll();
        sc.setComposition(w, h, par, 30, 10);
        vhost::Layer& fx = sc.addSolidLayer("Surface", 200, 100, PF_PixelFloat{1, 1, 1, 1});
        sc.bindEffect(fx, ref);
        in = host.inData();
        in.effect_ref = ref;
    }

    // pointOfInterest is switched off so the layer keeps unrotated axes and the camera's to_world
    // holds only its position in the last row.
    vhost::Layer& camera(double x, double y, double z) {
        vhost::Layer& c = sc.addCamera("Camera 1");
        c.pointOfInterest = false;  // identity axes
        sc.setStream(c, AEGP_LayerStream_POSITION, x, y, z);
        return c;
    }

    // As with camera, the axes stay unrotated, so the light's rows 0 to 2 are identity before any
    // pixel-aspect scaling.
    vhost::Layer& light(const char* name, AEGP_LightType kind, double x, double y, double z) {
        vhost::Layer& l = sc.addLight(name, kind);
        l.pointOfInterest = false;
        sc.setStream(l, AEGP_LayerStream_POSITION, x, y, z);
        return l;
    }
};

// Checks the three axis rows, including their fourth column, and the corner entry only; the
// translation entries of row 3 are ignored, so any position passes.
bool isIdentityAxes(A_Matrix4 const& m) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            if (m.mat[i][j] != (i == j ? 1.0 : 0.0)) return false;
    return m.mat[3][3] == 1.0;
}

// With no camera layer, GetCam returns -1 and writes nothing to cam, while GetCompCamW builds the
// default camera. The odd size shows the centre uses integer halving: 1921 / 2 gives 960 and 1081
// / 2 gives 540, and the camera is placed at -d on z with zoom equal to that distance.
TEST_F(SceneRecordsTest, NoCameraGivesTheDefaultCameraAtIntegerHalves) {
    useComp(1921, 1081, 1.0);
    Camera untouched;
    // A non-zero fill pattern, so memcmp catches any byte the call writes.
    std::memset(&untouched, 0xAB, sizeof untouched);
    Camera cam = untouched;
    EXPECT_EQ(GetCam(&in, &cam), -1);
    EXPECT_EQ(std::memcmp(&cam, &untouched, sizeof cam), 0);

    Composition comp;
    // Refilled before the second call so the zero checks at the end prove the fields were cleared
    // rather than left over.
    std::memset(&cam, 0xAB, sizeof cam);
    EXPECT_EQ(GetCompCamW(&in, &comp, &cam), PF_Err_NONE);
    double const d = sc.defaultCameraDistance();
    EXPECT_EQ(comp.width, 1921);
    EXPECT_EQ(comp.height, 1081);
    EXPECT_DOUBLE_EQ(comp.camera_distance, d);
    EXPECT_TRUE(isIdentityAxes(cam.to_world));
    EXPECT_EQ(cam.to_world.mat[3][0], 960.0);  // not 960.5
    EXPECT_EQ(cam.to_world.mat[3][1], 540.0);
    EXPECT_DOUBLE_EQ(cam.to_world.mat[3][2], -d);
    EXPECT_DOUBLE_EQ(cam.zoom, d);
    // the rest is cleared, not left as it was
    EXPECT_FALSE(cam.dof);
    EXPECT_EQ(cam.aperture, 0.0);
    EXPECT_EQ(cam.film_size, 0.0);
}

// With a pixel aspect of 2 in a 100 by 80 comp, the camera's x of 60 comes back as 70. That
// matches scaling its offset from the centre 50 by 2 (50 + 10 * 2), while y is untouched and the x
// axis row is scaled to 2.
TEST_F(SceneRecordsTest, CameraIsReadAndCorrectedForThePixelAspect) {
    useComp(100, 80, 2.0);
    vhost::Layer& c = camera(60, 40, -100);
    sc.setStream(c, AEGP_LayerStream_ZOOM, 250);
    sc.setStream(c, AEGP_LayerStream_DEPTH_OF_FIELD, 1);
    sc.setStream(c, AEGP_LayerStream_FOCUS_DISTANCE, 300);
    sc.setStream(c, AEGP_LayerStream_APERTURE, 12);
    sc.setStream(c, AEGP_LayerStream_BLUR_LEVEL, 50);
    Composition comp;
    Camera cam;
    EXPECT_EQ(GetCompCamW(&in, &comp, &cam), PF_Err_NONE);
    EXPECT_EQ(comp.pixel_aspect.num, 2);
    EXPECT_EQ(comp.pixel_aspect.den, 1u);
    EXPECT_EQ(cam.to_world.mat[3][0], 70.0);
    EXPECT_EQ(cam.to_world.mat[3][1], 40.0);
    EXPECT_EQ(cam.to_world.mat[0][0], 2.0);
    EXPECT_EQ(cam.to_world.mat[1][1], 1.0);
    EXPECT_EQ(cam.zoom, 250.0);
    EXPECT_TRUE(cam.dof);
    EXPECT_EQ(cam.focus_distance, 300.0);
    EXPECT_EQ(cam.aperture, 12.0);
    EXPECT_EQ(cam.blur_level, 50.0);
    EXPECT_EQ(cam.film_size_units, AEGP_FilmSizeUnits_HORIZONTAL);
    EXPECT_EQ(cam.film_size, 36.0);
    // the call order the host sees
    EXPECT_EQ(host.log.count("AEGP_GetLayerStreamValue"), 5u);
    EXPECT_EQ(host.log.count("AEGP_GetCameraFilmSize"), 1u);
    // the suite versions these calls are made through
    EXPECT_GE(host.suites.acquired("AEGP Item Suite", 10), 1);
    EXPECT_EQ(host.suites.acquired("AEGP Item Suite", 7), 0);
    EXPECT_GE(host.suites.acquired("AEGP Stream Suite", 7), 1);
    EXPECT_GE(host.suites.acquired("AEGP Layer Suite", 11), 1);
    EXPECT_GE(host.suites.acquired("AEGP Comp Suite", 9), 1);
    EXPECT_EQ(host.suites.acquired("AEGP Layer Suite", 12), 0);
}

// The host's own error code comes back unchanged. Fields read before the failure keep their values
// and those after it stay cleared, so the result is not all-or-nothing.
TEST_F(SceneRecordsTest, CameraGatheringReportsARealHostError) {
    camera(10, 20, -500);
    // zoom read, then the depth-of-field read fails
    host.faults.set("AEGP_GetLayerStreamValue", 77, 1, 1);
    Composition comp;
    Camera cam;
    EXPECT_EQ(GetCompCamW(&in, &comp, &cam), 77);
    // No zoom stream was set, so the value read is the host's default, equal to the default camera
    // distance.
    EXPECT_EQ(cam.zoom, sc.defaultCameraDistance());  // stored before the failure
    EXPECT_FALSE(cam.dof);
    EXPECT_EQ(cam.focus_distance, 0.0);
    EXPECT_EQ(cam.to_world.mat[3][0], 10.0);
}

// A failure converting the effect's time to comp time is not passed up: GetCam answers -1, as if
// there were no camera, rather than 12.
TEST_F(SceneRecordsTest, FailedCompTimeLooksLikeNoCamera) {
    camera(10, 20, -500);
    host.faults.set("AEGP_ConvertEffectToCompTime", 12, 0, 1);
    Camera cam{};
    EXPECT_EQ(GetCam(&in, &cam), -1);
}

// When the composition read fails, the record keeps width 0 and a 1/1 aspect, so the aspect
// correction still applied to the camera leaves x at 10.
TEST_F(SceneRecordsTest, FailedCompositionReadLeavesSafeDefaults) {
    camera(10, 20, -500);
    host.faults.set("AEGP_GetItemFromComp", 55);
    Composition comp;
    Camera cam;
    EXPECT_EQ(GetCompCamW(&in, &comp, &cam), 55);
    EXPECT_EQ(comp.width, 0);
    EXPECT_EQ(comp.pixel_aspect.num, 1);
    EXPECT_EQ(comp.pixel_aspect.den, 1u);
    EXPECT_EQ(cam.to_world.mat[3][0], 10.0);  // aspect 1/1: no NaN
}

// The comp centre is 960, 540 and the zoom is 1000. For (10, 20, 100) the scale is 1000 / 100 =
// 10, giving 960 + 100 = 1060 and 540 + 200 = 740. A point at z 0 gives 0, 0. At z -1000 the scale
// is -1, so x = 960 + 5 = 965, mirrored through the centre.
TEST_F(SceneRecordsTest, ProjectionOntoTheCompositionPlane) {
    Composition comp{1920, 1080, 0.0, {1, 1}};
    Camera cam{};
    cam.zoom = 1000;
    struct Case {
        PF_FloatVector p;
        double x, y;
    };
    for (Case c : {Case{{10, 20, 100}, 1060, 740}, Case{{10, 20, 0}, 0, 0}, Case{{-5, 0, -1000}, 965, 540}}) {
        // Outputs start at -1 so that a call leaving them unwritten fails the check, even in the
        // 0, 0 case.
        double x = -1, y = -1;
        EXPECT_EQ(CameraToCompXY(&comp, &cam, &c.p, &x, &y), PF_Err_NONE);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
    }
}

// Rows 0 to 2 of the matrix are the axes and row 3 is the position. WorldToCamera subtracts the
// position, (11,20,30) - (10,20,30) = (1,0,0), and dots the result with each axis: 0 with x, -1
// with y, 0 with z. WorldToCameraVec does the same without the subtraction.
TEST(SceneViews, LayerAndCameraSpace) {
    // rows are the axes: x -> (0, 1, 0), y -> (-1, 0, 0), z -> (0, 0, 1)
    A_Matrix4 m = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
    ::Layer layer{m};
    EXPECT_EQ(layer.position().y, 20);
    // direction(i) returns axis row i, and rotation() returns the upper 3 by 3 block.
    EXPECT_EQ(layer.direction(1).x, -1);
    EXPECT_EQ(layer.rotation().mat[0][1], 1);
    Camera cam{};
    cam.to_world = m;
    PF_FloatVector p{11, 20, 30}, v{1, 0, 0};
    PF_FloatVector c = WorldToCamera(&cam, &p);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, -1);
    EXPECT_EQ(c.z, 0);
    PF_FloatVector cv = WorldToCameraVec(&cam, &v);
    EXPECT_EQ(cv.y, -1);
    // scaled axes: a world orientation equal to the camera's becomes the identity
    cam.to_world.mat[0][1] = 2;
    PF_FloatMatrix R = {{{0, 2, 0}, {-1, 0, 0}, {0, 0, 1}}};
    PF_FloatMatrix I = WorldToCameraMat(&cam, &R);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(I.mat[i][j], i == j ? 1 : 0, 1e-15);
}

// Only layers that are lights and video-active are returned, in layer order; clearing the flag
// drops "Off", so count is 1. The list is a host handle of count Light records that the caller
// owns and must dispose of, or TearDown reports a leak.
TEST_F(SceneRecordsTest, ActiveLightsInLayerOrder) {
    camera(0, 0, -100);
    vhost::Layer& a = light("Key", AEGP_LightType_SPOT, 100, 200, -300);
    sc.setStream(a, AEGP_LayerStream_INTENSITY, 80);
    // The four colour components are stored as floats in color[0] to color[3].
    sc.setStream(a, AEGP_LayerStream_COLOR, 1, 0.5, 0.25, 0.125);
    sc.setStream(a, AEGP_LayerStream_CONE_ANGLE, 60);
    sc.setStream(a, AEGP_LayerStream_CONE_FEATHER, 20);
    sc.setStream(a, AEGP_LayerStream_SHADOW_DARKNESS, 70);
    sc.setStream(a, AEGP_LayerStream_SHADOW_DIFFUSION, 5);
    vhost::Layer& off = light("Off", AEGP_LightType_POINT, 0, 0, 0);
    off.flags &= ~AEGP_LayerFlag_VIDEO_ACTIVE;
    PF_Handle h = nullptr;
    int count = -1;
    ASSERT_EQ(GetLightsH(&in, &h, &count), PF_Err_NONE);
    ASSERT_EQ(count, 1);
    ASSERT_NE(h, nullptr);
    Light const& L = *static_cast<Light*>(*h);
    EXPECT_EQ(L.type, AEGP_LightType_SPOT);
    EXPECT_EQ(L.intensity, 80.0);
    EXPECT_EQ(L.color[0], 1.0f);
    EXPECT_EQ(L.color[1], 0.5f);
    EXPECT_EQ(L.color[3], 0.125f);
    EXPECT_EQ(L.cone_angle, 60.0);
    EXPECT_EQ(L.cone_feather, 20.0);
    EXPECT_EQ(L.shadow_darkness, 70.0);
    EXPECT_EQ(L.shadow_diffusion, 5.0);
    EXPECT_EQ(L.to_world.mat[3][0], 100.0);
    EXPECT_EQ(L.to_world.mat[3][2], -300.0);
    EXPECT_EQ(host.handles.size(h), sizeof(Light));
    // Lights are gathered through Item Suite 7, unlike the camera path, which uses 10.
    EXPECT_GE(host.suites.acquired("AEGP Item Suite", 7), 1);
    EXPECT_EQ(host.suites.acquired("AEGP Item Suite", 10), 0);
    in.utils->host_dispose_handle(h);
}

// With no lights, no handle is allocated and h is set to null over the sentinel it came in with.
TEST_F(SceneRecordsTest, NoLightsGivesNoHandle) {
    camera(0, 0, -100);
    PF_Handle h = reinterpret_cast<PF_Handle>(1);
    int count = -1;
    EXPECT_EQ(GetLightsH(&in, &h, &count), PF_Err_NONE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(host.handles.live(), 0u);
}

// Light positions get the same aspect correction as the camera: x 60 becomes 70 and the x axis row
// is scaled to 2.
TEST_F(SceneRecordsTest, LightsAreCorrectedForThePixelAspect) {
    useComp(100, 80, 2.0);
    light("Point", AEGP_LightType_POINT, 60, 10, -50);
    PF_Handle h = nullptr;
    int count = 0;
    ASSERT_EQ(GetLightsH(&in, &h, &count), PF_Err_NONE);
    ASSERT_EQ(count, 1);
    Light const& L = *static_cast<Light*>(*h);
    EXPECT_EQ(L.to_world.mat[3][0], 70.0);
    EXPECT_EQ(L.to_world.mat[0][0], 2.0);
    EXPECT_EQ(L.to_world.mat[1][1], 1.0);
    in.utils->host_dispose_handle(h);
}

// When the counting pass fails, the error comes back together with a handle sized for the lights
// counted so far, none of them filled in. The caller still owns that handle and must dispose of
// it.
TEST_F(SceneRecordsTest, FailedCountingPassHandsOutAnUnfilledHandle) {
    // layers: the effect's solid (0), two lights (1, 2); the type read of layer 2 fails
    light("A", AEGP_LightType_POINT, 0, 0, 0);
    light("B", AEGP_LightType_POINT, 0, 0, 0);
    host.faults.set("AEGP_GetLayerObjectType", 33, 2, 1);
    PF_Handle h = nullptr;
    int count = 0;
    EXPECT_EQ(GetLightsH(&in, &h, &count), 33);
    EXPECT_EQ(count, 1);  // layer 2 is not counted
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(host.log.count("AEGP_GetLightType"), 0u);
    in.utils->host_dispose_handle(h);
}

// When the host refuses the allocation, the result is PF_Err_OUT_OF_MEMORY, count is reset to 0, h
// to null, and no light is read.
TEST_F(SceneRecordsTest, RefusedLightListIsOutOfMemory) {
    light("A", AEGP_LightType_POINT, 0, 0, 0);
    host.handles.refuse(1);
    PF_Handle h = reinterpret_cast<PF_Handle>(1);
    int count = -1;
    EXPECT_EQ(GetLightsH(&in, &h, &count), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(host.log.count("AEGP_GetLightType"), 0u);
}

// A missing Light Suite surfaces as a thrown int, PF_Err_BAD_CALLBACK_PARAM. By then no list is
// handed out, no handle stays alive and every acquired suite has been released.
TEST_F(SceneRecordsTest, MissingSuiteHalfWayLeaksNoLightList) {
    light("A", AEGP_LightType_POINT, 0, 0, 0);
    host.suites.setMode("AEGP Light Suite", 2, vhost::SuiteRegistry::Mode::Missing);
    PF_Handle h = nullptr;
    int count = 0;
    EXPECT_THROW(
        {
            try {
                GetLightsH(&in, &h, &count);
            } catch (int e) {
                EXPECT_EQ(e, PF_Err_BAD_CALLBACK_PARAM);
                throw;
            }
        },
        int);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(host.handles.live(), 0u);
    EXPECT_EQ(host.suites.outstanding(), 0);
}

// The three fields checked after the failure all equal color[0], so none of the later reads put
// anything new into the shared buffer they are copied from.
TEST_F(SceneRecordsTest, LightFieldsAfterAFailedRead) {
    vhost::Layer& a = light("A", AEGP_LightType_SPOT, 0, 0, 0);
    sc.setStream(a, AEGP_LayerStream_INTENSITY, 80);
    sc.setStream(a, AEGP_LayerStream_COLOR, 0.75, 0.5, 0.25, 0.125);
    sc.setStream(a, AEGP_LayerStream_CONE_ANGLE, 60);
    AEGP_LayerH layer = sc.handle(a);
    A_Time t{0, 30};

    // intensity and colour read, then cone angle (18) fails: from there on the
    // fields take the stream buffer as it stands, the colour just read
    host.faults.set("AEGP_GetLayerStreamValue", 9, 2, 1);
    Light L;
    // Filled with a pattern so that fields the call does not write would show as garbage rather
    // than zero.
    std::memset(&L, 0xAB, sizeof L);
    EXPECT_EQ(ContainLightParamFromLayer(&in, layer, t, &L), 9);
    EXPECT_EQ(L.type, AEGP_LightType_SPOT);
    EXPECT_EQ(L.intensity, 80.0);
    EXPECT_EQ(L.color[0], 0.75f);
    EXPECT_EQ(L.cone_angle, 0.75);
    EXPECT_EQ(L.cone_feather, 0.75);
    EXPECT_EQ(L.shadow_diffusion, 0.75);

    // a failure before any stream read leaves every stream field zero, the
    // matrix as it was
    host.faults.set("AEGP_GetLightType", 8, 0, 1);
    std::memset(&L, 0xAB, sizeof L);
    Light const before = L;
    // This call passes an extra 0 argument before the record.
    EXPECT_EQ(ContainLightParamFromLayer(&in, layer, t, 0, &L), 8);
    // to_world is compared bytewise with the copy taken before the call, showing the matrix is not
    // touched when the type read fails.
    EXPECT_EQ(std::memcmp(&L.to_world, &before.to_world, sizeof L.to_world), 0);
    EXPECT_EQ(L.intensity, 0.0);
    EXPECT_EQ(L.color[2], 0.0f);
    EXPECT_EQ(L.shadow_darkness, 0.0);
}

// Builds a light with identity x and y axes, the given z axis as row 2, the position as row 3, and
// a 90 cone with 50 feather; all other fields are zero.
Light lightAt(AEGP_LightType type, double intensity, PF_FloatVector pos, PF_FloatVector zAxis) {
    Light l{};
    l.type = type;
    l.intensity = intensity;
    l.to_world.mat[0][0] = l.to_world.mat[1][1] = l.to_world.mat[3][3] = 1;
    l.to_world.mat[2][0] = zAxis.x;
    l.to_world.mat[2][1] = zAxis.y;
    l.to_world.mat[2][2] = zAxis.z;
    l.to_world.mat[3][0] = pos.x;
    l.to_world.mat[3][1] = pos.y;
    l.to_world.mat[3][2] = pos.z;
    l.cone_angle = 90;
    l.cone_feather = 50;
    return l;
}

// An ambient light gives intensity / 100 as the diffuse term, so 50 becomes 0.5, and it zeroes the
// reflection vector.
TEST(CalcRef, KindsOfLight) {
    PF_FloatVector const origin{0, 0, 0}, n{0, 0, 1};
    double diffuse = -1;
    PF_FloatVector refl{9, 9, 9};

    Light amb = lightAt(AEGP_LightType_AMBIENT, 50, origin, {0, 0, 1});
    EXPECT_EQ(CalcRef(&amb, &origin, &n, 0, 100, &diffuse, &refl), PF_Err_NONE);
    EXPECT_EQ(diffuse, 0.5);
    EXPECT_EQ(refl.x, 0);
    EXPECT_EQ(refl.z, 0);

    // parallel: L is the light's z axis as it stands
    Light par = lightAt(AEGP_LightType_PARALLEL, 100, origin, {0, 0, -1});
    CalcRef(&par, &origin, &n, 0, 100, &diffuse, &refl);
    EXPECT_EQ(diffuse, -1.0);
    EXPECT_EQ(refl.x, 0);
    EXPECT_EQ(refl.y, 0);
    EXPECT_EQ(refl.z, 1);

    // point light 200 above the point (towards -z), distance parameter 100
    Light pt = lightAt(AEGP_LightType_POINT, 100, {0, 0, -200}, {0, 0, 1});
    double flat = 0, fall = 0;
    CalcRef(&pt, &origin, &n, 0, 100, &flat, &refl);
    CalcRef(&pt, &origin, &n, 1, 100, &fall, &refl);
    EXPECT_EQ(flat, 1.0);  // L = (0, 0, 1)
    EXPECT_EQ(fall, flat / 4);

    // spot aimed at the point: t = 2, clamped to 1, the full factor
    Light spot = lightAt(AEGP_LightType_SPOT, 60, {0, 0, -200}, {0, 0, 1});
    CalcRef(&spot, &origin, &n, 0, 100, &diffuse, &refl);
    EXPECT_NEAR(diffuse, 0.6, 1e-15);
    // outside the cone: nothing
    PF_FloatVector aside{1000, 0, 0};
    CalcRef(&spot, &aside, &n, 0, 100, &diffuse, &refl);
    EXPECT_EQ(diffuse, 0.0);
}

// ---- rendering an item into a new 8-bit world --------------------------------

class NewWorldTest : public SceneRecordsTest {
protected:
    // RenderFrames records each render request and serves the registered sources; item is an
    // opaque token that the sources are keyed by.
    vhost::RenderFrames& frames = host.ext<vhost::RenderFrames>();
    AEGP_ItemH item = reinterpret_cast<AEGP_ItemH>(static_cast<uintptr_t>(0x17e));

    // Registers a w by h source forced to the given world type. Every pixel has the given colour
    // except (0,0), whose red is zeroed so tests can tell that pixel positions survive conversion.
    void source(AEGP_WorldType type, PF_PixelFloat colour, A_long w = 3, A_long h = 2) {
        vhost::RenderSource s;
        s.width = w;
        s.height = h;
        s.forceType = type;
        s.pixel = [colour](A_long x, A_long y, const A_Time&) {
            PF_PixelFloat p = colour;
            if (x == 0 && y == 0) p.red = 0;  // one pixel differs
            return p;
        };
        frames.setSource(item, s);
    }
};

// Each source depth must come out as an ARGB32 world of the same size. 8-bit is copied, 16-bit
// goes through iterate16 and float through iterateFloat, once each. Channels map 0..1 to 0..255,
// so 0.2 gives 51 and 0.5 gives 127. Float values outside that range clamp: 2.0 gives 255 and -1
// gives 0.
TEST_F(NewWorldTest, EveryRenderedDepthBecomesEightBits) {
    struct Case {
        AEGP_WorldType type;
        PF_PixelFloat colour;
        PF_Pixel want;
    };
    for (Case c : {Case{AEGP_WorldType_8, {1, 0.2f, 1, 0}, {255, 51, 255, 0}},
                   Case{AEGP_WorldType_16, {1, 1, 0.5f, 0}, {255, 255, 127, 0}},
                   Case{AEGP_WorldType_32, {0.5f, 0.5f, 2.0f, -1}, {127, 127, 255, 0}}}) {
        source(c.type, c.colour);
        PF_LayerDef out;
        A_Time t{15, 30};
        ASSERT_EQ(NewWorld8FromItem(&in, 0, item, &t, &out), PF_Err_NONE) << c.type;
        ASSERT_NE(out.data, nullptr);
        EXPECT_EQ(out.width, 3);
        EXPECT_EQ(out.height, 2);
        EXPECT_EQ(vhost::worlds().format(out), PF_PixelFormat_ARGB32);
        PF_Pixel const& p = vhost::pixelAt<PF_Pixel>(out, 2, 1);
        EXPECT_EQ(p.alpha, c.want.alpha) << c.type;
        EXPECT_EQ(p.red, c.want.red) << c.type;
        EXPECT_EQ(p.green, c.want.green) << c.type;
        EXPECT_EQ(p.blue, c.want.blue) << c.type;
        EXPECT_EQ(vhost::pixelAt<PF_Pixel>(out, 0, 0).red, 0);
        // The output world belongs to the caller; disposing of it here keeps the liveness checks
        // of later cases and TearDown clean.
        EXPECT_EQ(in.utils->dispose_world(in.effect_ref, &out), PF_Err_NONE);
        EXPECT_EQ(frames.rendered.back().time.value, 15);
        EXPECT_EQ(frames.rendered.back().type, AEGP_WorldType_8);
    }
    EXPECT_EQ(host.log.count("iterate16"), 1u);
    EXPECT_EQ(host.log.count("iterateFloat"), 1u);
    EXPECT_EQ(host.log.count("copy"), 1u);
    // Every render checks its frame back in and disposes of its render options, so three renders
    // give three of each.
    EXPECT_EQ(host.log.count("AEGP_CheckinFrame"), 3u);
    EXPECT_EQ(host.log.count("AEGP_Dispose"), 3u);
}

// A null time is rendered at 0 / 1. The in-data downsample factors 1/2 and 1/3 are passed on as 2
// and 3, so a 4 by 6 source comes out 2 by 2.
TEST_F(NewWorldTest, NullTimeRendersAtZeroWithTheDownsampleFactors) {
    source(AEGP_WorldType_NONE, {1, 1, 1, 1}, 4, 6);
    in.downsample_x = {1, 2};
    in.downsample_y = {1, 3};
    PF_LayerDef out;
    ASSERT_EQ(NewWorld8FromItem(&in, 0, item, nullptr, &out), PF_Err_NONE);
    EXPECT_EQ(out.width, 2);
    EXPECT_EQ(out.height, 2);
    ASSERT_EQ(frames.rendered.size(), 1u);
    EXPECT_EQ(frames.rendered[0].time.value, 0);
    EXPECT_EQ(frames.rendered[0].time.scale, 1u);
    EXPECT_EQ(frames.rendered[0].downsampleX, 2);
    EXPECT_EQ(frames.rendered[0].downsampleY, 3);
    in.utils->dispose_world(in.effect_ref, &out);
}

// Items of the scene model render as well, not only sources registered with RenderFrames: the 5 by
// 4 solid comes out with its bottom-right pixel at green 255.
TEST_F(NewWorldTest, SceneFootageRenders) {
    vhost::Item& footage = sc.addItem(vhost::Item::Kind::Footage, "Footage", vhost::solidImage(5, 4, {1, 0, 1, 0}));
    PF_LayerDef out;
    ASSERT_EQ(NewWorld8FromItem(&in, 0, sc.handle(footage), nullptr, &out), PF_Err_NONE);
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(vhost::pixelAt<PF_Pixel>(out, 4, 3).green, 255);
    in.utils->dispose_world(in.effect_ref, &out);
}

// Whichever step fails, its error is returned, out is all zero bytes, and no world, render option
// or checked-out frame is left behind.
TEST_F(NewWorldTest, FailuresLeaveOutZeroedAndGiveEverythingBack) {
    source(AEGP_WorldType_16, {1, 1, 1, 1});
    for (const char* fn : {"AEGP_NewFromItem", "AEGP_SetTime", "AEGP_RenderAndCheckoutFrame", "AEGP_GetType",
                           "new_world", "AEGP_FillOutPFEffectWorld", "iterate16"}) {
        host.faults.clearAll();
        host.faults.set(fn, 21, 0, 1);
        PF_LayerDef out;
        std::memset(&out, 0xAB, sizeof out);
        EXPECT_EQ(NewWorld8FromItem(&in, 0, item, nullptr, &out), 21) << fn;
        PF_LayerDef zero{};
        EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0) << fn;
        EXPECT_EQ(vhost::worlds().liveCount(), 0u) << fn;
        EXPECT_TRUE(frames.options.empty()) << fn;
        EXPECT_TRUE(frames.frames.empty()) << fn;
    }
    host.faults.clearAll();
    // the render options were disposed of every time they were made
    EXPECT_EQ(host.log.count("AEGP_Dispose"), 6u);
}

// A rendered type outside the known ones yields PF_Err_BAD_CALLBACK_PARAM, and no world is
// created.
TEST_F(NewWorldTest, UnknownRenderedTypeIsAnError) {
    source(7, {1, 1, 1, 1});
    PF_LayerDef out;
    EXPECT_EQ(NewWorld8FromItem(&in, 0, item, nullptr, &out), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(vhost::worlds().liveCount(), 0u);
}

// A missing iterateFloat Suite throws an int out of NewWorld8FromItem. On that path too, the
// output world, the render options, the frame and every acquired suite are released.
TEST_F(NewWorldTest, MissingIterateSuiteThrowsAndGivesEverythingBack) {
    source(AEGP_WorldType_32, {1, 1, 1, 1});
    host.suites.setMode("PF iterateFloat Suite", 1, vhost::SuiteRegistry::Mode::Missing);
    PF_LayerDef out;
    EXPECT_THROW(NewWorld8FromItem(&in, 0, item, nullptr, &out), int);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(vhost::worlds().liveCount(), 0u);
    EXPECT_TRUE(frames.options.empty());
    EXPECT_TRUE(frames.frames.empty());
    EXPECT_EQ(host.suites.outstanding(), 0);
}

}  // namespace
