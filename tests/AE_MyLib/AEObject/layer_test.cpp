// Layer, camera, light and text wrappers through the headless host.
#include <climits>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "AEO_Effect.h"
#include "AEO_EffectWorld.h"
#include "AEO_Item.h"
#include "AEO_Layer.h"
#include "HostObjFixture.h"

namespace {
using hostobj::HostObj;
// Error code that the fault injector makes a host call return.
constexpr A_Err kInjected = 777;
constexpr short kComp = AEGP_LTimeMode_CompTime;

using LayerTest = HostObj;

// Compares all sixteen entries within 1e-9 and names the row and column of any mismatch.
void expectMatrix(const double (&want)[4][4], const A_Matrix4& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(want[i][j], m.mat[i][j], 1e-9) << "row " << i << " column " << j;
}

// Expected values are those of the scene's Checker layer: current time 30, in point 15, duration
// 60, 3-D with video on, and a 64 by 32 source.
TEST_F(LayerTest, ReadsWhatTheCompositionHolds) {
    AEO::Layer l(*ctx, handle("Checker"));
    EXPECT_EQ(layer("Checker").id, l.GetLayerID());
    EXPECT_EQ(layer("Checker").id, l.GetID());
    EXPECT_EQ(AEGP_ObjectType_AV, l.GetObjectType());
    EXPECT_EQ(scene().compH(), l.GetParentComp());
    A_Time t = l.GetCurrentTime(kComp);
    EXPECT_EQ(30, t.value);
    EXPECT_EQ(15, l.GetInPoint(kComp).value);
    EXPECT_EQ(60, l.GetDuration(kComp).value);
    EXPECT_EQ(AEGP_LayerFlag_VIDEO_ACTIVE, l.GetFlags() & AEGP_LayerFlag_VIDEO_ACTIVE);
    EXPECT_TRUE(l.GetFlags() & AEGP_LayerFlag_LAYER_IS_3D);
    EXPECT_EQ(1, l.IsVideoReallyOn());
    AEO::Item src(pica(), l.GetSourceItem());
    EXPECT_EQ(64, src.m_width);
    EXPECT_EQ(32, src.m_height);
    // world = position + R S (p - anchor): x scaled twice
    A_Time ct = now();
    // Rows are the images of the x, y and z axes, and the last row is the translation. The
    // matrices here and below fit position (100, 50, 10), anchor (32, 16, 0) and x scale 2, so the
    // translation is (100 − 2·32, 50 − 16, 10) = (36, 34, 10).
    expectMatrix({{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {36, 34, 10, 1}}, l.GetToWorldXform(&ct));
    EXPECT_EQ(0, l._err);
}

// All four rotation streams are set in every case, so no case inherits another's angles, and a
// fresh wrapper reads each setting.
TEST_F(LayerTest, TransformsFollowTheModelsConventions) {
    vhost::Layer& c = layer("Checker");
    struct Case {
        const char* what;
        double rot[3], ori[3];
        double want[4][4];
    } cases[] = {
        {"z rotation turns x toward y", {0, 0, 90}, {0, 0, 0},
         {{0, 2, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {100 + 16, 50 - 64, 10, 1}}},
        {"y rotation turns z toward x", {0, 90, 0}, {0, 0, 0},
         {{0, 0, -2, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {100, 34, 10 + 64, 1}}},
        {"orientation after rotation", {0, 0, 90}, {90, 0, 0},
         {{0, 0, 2, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0}, {116, 50, 10 - 64, 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        scene().setStream(c, AEGP_LayerStream_ROTATE_X, k.rot[0]);
        scene().setStream(c, AEGP_LayerStream_ROTATE_Y, k.rot[1]);
        scene().setStream(c, AEGP_LayerStream_ROTATION, k.rot[2]);
        scene().setStream(c, AEGP_LayerStream_ORIENTATION, k.ori[0], k.ori[1], k.ori[2]);
        AEO::Layer l(*ctx, handle("Checker"));
        A_Time ct = now();
        expectMatrix(k.want, l.GetToWorldXform(&ct));
    }
}

// The camera sits at (960, 540, −1000) in both reads; only its axes change.
TEST_F(LayerTest, CameraLooksAtItsPointOfInterest) {
    A_Time ct = now();
    {
        AEO::Layer cam(*ctx, handle("Camera 1"));  // straight at the centre: identity axes
        expectMatrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {960, 540, -1000, 1}}, cam.GetToWorldXform(&ct));
    }
    // Aiming the camera 1000 along +x from itself turns its z axis into (1, 0, 0) and its x axis
    // into (0, 0, −1).
    scene().setStream(layer("Camera 1"), AEGP_LayerStream_POINT_OF_INTEREST, 1960, 540, -1000);
    AEO::Layer cam(*ctx, handle("Camera 1"));  // looking along +x
    expectMatrix({{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {960, 540, -1000, 1}}, cam.GetToWorldXform(&ct));
}

// After parenting only the translation is checked: the child's own (36, 34) plus the title's (960,
// 540).
TEST_F(LayerTest, ParentsAreFollowedAndSet) {
    AEO::Layer child(*ctx, handle("Checker"));
    AEO::Layer parent(*ctx, handle("Title"));
    EXPECT_EQ(nullptr, child.GetParent());
    child.SetParent(parent);
    EXPECT_EQ(handle("Title"), child.GetParent());
    // the parent's 2-D transform moves the child: title anchor 0 at (960, 540)
    A_Time ct = now();
    A_Matrix4 m = child.GetToWorldXform(&ct);
    EXPECT_DOUBLE_EQ(36 + 960, m.mat[3][0]);
    EXPECT_DOUBLE_EQ(34 + 540, m.mat[3][1]);
    // The error lands on parent, which is why child._err is still 0 after UnsetParent.
    parent.SetParent(child);  // a loop is refused
    EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, parent._err);
    child.UnsetParent();
    EXPECT_EQ(nullptr, child.GetParent());
    EXPECT_EQ(0, child._err);
}

// GetNumEffects and GetID answer 0 for a null handle without asking the host. GetLayerID passes
// the null on and takes the host's error.
TEST_F(LayerTest, NullLayerAnswersZeroWithoutCalls) {
    AEO::Layer l(*ctx, nullptr);
    EXPECT_EQ(0, l.GetNumEffects());
    EXPECT_EQ(0, l.GetID());
    EXPECT_EQ(0, l._err);
    EXPECT_EQ(0u, hostCalls());
    EXPECT_EQ(-1, l.GetLayerID());  // passed on to the host, which refuses it
    EXPECT_EQ(1u, calls("AEGP_GetLayerID"));
    EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, l._err);
}

TEST_F(LayerTest, AfterAFailureEveryGetterGivesItsDefaultWithoutCalls) {
    // Only the flag read fails. After it has failed on each wrapper, every later getter returns
    // its default without a host call: −1 for types, IDs and mask count, 0 or null otherwise, time
    // {0, 1} and the identity matrix.
    host.faults.set("AEGP_GetLayerFlags", kInjected);
    AEO::CameraLayer cam(*ctx, handle("Camera 1"));
    AEO::LightLayer light(*ctx, handle("Spot"));
    EXPECT_EQ(0, cam.GetFlags());
    EXPECT_EQ(0, light.GetFlags());
    // Clearing the log here makes hostCalls count only what follows.
    host.log.clear();
    A_Time t = now();
    EXPECT_EQ(-1, cam.GetObjectType());
    EXPECT_EQ(-1, cam.GetLayerID());
    EXPECT_EQ(0, cam.GetID());
    EXPECT_EQ(1u, cam.GetInPoint(kComp).scale);
    EXPECT_EQ(0, cam.GetInPoint(kComp).value);
    EXPECT_EQ(nullptr, cam.GetSourceItem());
    EXPECT_EQ(0.0, cam.GetZoom(t, kComp, false));
    EXPECT_EQ(0, cam.GetDepthOfField(t, kComp, false));
    EXPECT_EQ(0, cam.GetCastsShadows(t, kComp, false));
    EXPECT_EQ(-1, cam.GetCameraType());
    EXPECT_EQ(nullptr, cam.GetParent());
    EXPECT_EQ(nullptr, cam.ApplyEffect(2));
    EXPECT_EQ(-1, cam.GetNumMasks());
    EXPECT_EQ(0, cam.IsVideoReallyOn());
    expectMatrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, cam.GetToWorldXform(&t));
    AEGP_ColorVal c = light.GetColor(t, kComp, false);
    EXPECT_EQ(0.0, c.alpha + c.red + c.green + c.blue);
    EXPECT_EQ(-1, light.getFalloffType(t, kComp, false));
    EXPECT_EQ(-1, light.GetLightType());
    // The address of t serves as a non-null sentinel, showing GetName leaves its output untouched.
    AEGP_MemHandle h = reinterpret_cast<AEGP_MemHandle>(&t);
    cam.GetName(&h, nullptr);
    EXPECT_EQ(reinterpret_cast<AEGP_MemHandle>(&t), h);  // left as it was
    cam.SetFlag(AEGP_LayerFlag_SHY, 1);
    cam.SetName(u"x");
    EXPECT_EQ(0u, hostCalls());
    // The setters are skipped too, and the first error is kept.
    EXPECT_EQ(kInjected, cam._err);
}

// A failed transform read still yields the identity matrix, and its error is recorded.
TEST_F(LayerTest, MatrixOfAFailedCallIsIdentity) {
    host.faults.set("AEGP_GetLayerToWorldXform", kInjected);
    AEO::Layer l(*ctx, handle("Checker"));
    A_Time ct = now();
    expectMatrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, l.GetToWorldXform(&ct));
    EXPECT_EQ(kInjected, l._err);
}

// Depth of field truncates before testing for nonzero (0.75 gives 0; −1 and 256 give 1). Casts
// shadows tests the double itself (0.5 gives 1, −0.0 gives 0). Falloff type is the value minus one
// truncated toward zero (2.5 gives 1), with NaN giving −1 and 1e300 clamped to INT_MAX.
TEST_F(LayerTest, StreamConversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        AEGP_LayerStream stream;
        double value;
        int want;
    } cases[] = {
        {AEGP_LayerStream_DEPTH_OF_FIELD, 1.0, 1},   {AEGP_LayerStream_DEPTH_OF_FIELD, 0.75, 0},
        {AEGP_LayerStream_DEPTH_OF_FIELD, 256.0, 1},  // not cut to 8 bits
        {AEGP_LayerStream_DEPTH_OF_FIELD, -1.0, 1},  {AEGP_LayerStream_DEPTH_OF_FIELD, nan, 0},
        {AEGP_LayerStream_LIGHT_FALLOFF_TYPE, 1.0, 0}, {AEGP_LayerStream_LIGHT_FALLOFF_TYPE, 2.0, 1},
        {AEGP_LayerStream_LIGHT_FALLOFF_TYPE, 3.0, 2}, {AEGP_LayerStream_LIGHT_FALLOFF_TYPE, 2.5, 1},
        {AEGP_LayerStream_LIGHT_FALLOFF_TYPE, 0.5, 0},  // -0.5 truncates toward zero
        {AEGP_LayerStream_LIGHT_FALLOFF_TYPE, nan, -1}, {AEGP_LayerStream_LIGHT_FALLOFF_TYPE, 1e300, INT_MAX},
        {AEGP_LayerStream_CASTS_SHADOWS, 0.5, 1},      {AEGP_LayerStream_CASTS_SHADOWS, -0.0, 0},
    };
    A_Time t = now();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "stream " << c.stream << " value " << c.value);
        // Both layers get the value, so one loop serves both: depth of field is read from the
        // camera, the other two from the light.
        scene().setStream(layer("Camera 1"), c.stream, c.value);
        scene().setStream(layer("Spot"), c.stream, c.value);
        AEO::CameraLayer cam(*ctx, handle("Camera 1"));
        AEO::LightLayer light(*ctx, handle("Spot"));
        int got = c.stream == AEGP_LayerStream_DEPTH_OF_FIELD   ? cam.GetDepthOfField(t, kComp, false)
                  : c.stream == AEGP_LayerStream_CASTS_SHADOWS ? light.GetCastsShadows(t, kComp, false)
                                                                : light.getFalloffType(t, kComp, false);
        EXPECT_EQ(c.want, got);
        // No conversion records an error, not even for NaN or out-of-range values.
        EXPECT_EQ(0, cam._err + light._err);
    }
}

TEST_F(LayerTest, CameraAndLightSettings) {
    A_Time t = now();
    AEO::CameraLayer cam(*ctx, handle("Camera 1"));
    EXPECT_EQ(AEGP_CameraType_PERSPECTIVE, cam.GetCameraType());
    EXPECT_EQ(1000.0, cam.GetZoom(t, kComp, false));
    EXPECT_EQ(1, cam.GetDepthOfField(t, kComp, false));
    EXPECT_EQ(1200.0, cam.GetFocusDistance(t, kComp, false));
    EXPECT_EQ(20.0, cam.GetAperture(t, kComp, false));
    EXPECT_EQ(100.0, cam.GetBlurLevel(t, kComp, false));
    // composition time mode and values after expressions, as asked
    EXPECT_EQ(5u, calls("AEGP_GetLayerStreamValue"));
    bool found = false;
    for (const auto& e : host.log.entries())
        if (e.rfind("AEGP_GetLayerStreamValue(", 0) == 0 && e.find(", 12, 1, {30/30}, 0)") != std::string::npos) found = true;
    EXPECT_TRUE(found);

    AEO::LightLayer light(*ctx, handle("Spot"));
    EXPECT_EQ(AEGP_LightType_SPOT, light.GetLightType());
    EXPECT_EQ(150.0, light.GetIntensity(t, kComp, false));
    AEGP_ColorVal c = light.GetColor(t, kComp, false);
    EXPECT_EQ(1.0, c.alpha);
    EXPECT_EQ(1.0, c.red);
    EXPECT_EQ(0.5, c.green);
    EXPECT_EQ(0.25, c.blue);
    EXPECT_EQ(60.0, light.GetConeAngle(t, kComp, false));
    EXPECT_EQ(20.0, light.GetConeFeather(t, kComp, false));
    EXPECT_EQ(40.0, light.GetShadowDarkenss(t, kComp, false));
    EXPECT_EQ(5.0, light.GetShadowDiffusion(t, kComp, false));
    EXPECT_EQ(1, light.GetCastsShadows(t, kComp, false));
    EXPECT_EQ(1, light.getFalloffType(t, kComp, false));
    EXPECT_EQ(300.0, light.getFalloffStart(t, kComp, false));
    EXPECT_EQ(700.0, light.getFalloffDistance(t, kComp, false));
    int type = 0;
    // The last argument receives the stream's type.
    light.GetStreamValue(AEGP_LayerStream_COLOR, kComp, &t, false, &type);
    EXPECT_EQ(AEGP_StreamType_COLOR, type);
    EXPECT_EQ(0, cam._err + light._err);
}

// A wrapper declared const still records the error of its getters.
template <class T, class = void>
struct ErrorWritableWhenConst : std::false_type {};
// This specialisation is chosen only when assigning to _err through a const reference compiles. A
// wrapper whose const getters cannot write _err therefore fails the build, not a run.
template <class T>
struct ErrorWritableWhenConst<T, std::void_t<decltype(std::declval<const T&>()._err = PF_Err_NONE)>> : std::true_type {};
static_assert(ErrorWritableWhenConst<AEO::LightLayer>::value && ErrorWritableWhenConst<AEO::EffectWorld>::value,
              "a const wrapper's getters must be able to record their error");

TEST_F(LayerTest, AConstLightRecordsTheErrorOfItsGetters) {
    const AEO::LightLayer light(*ctx, handle("Spot"));
    // The fault is set after construction, so only the getter fails; it is cleared before the test
    // ends.
    host.faults.set("AEGP_GetLayerStreamValue", kInjected);
    const A_Time t = now();
    EXPECT_EQ(0.0, light.GetIntensity(t, kComp, false));
    EXPECT_EQ(kInjected, light._err);
    host.faults.clearAll();
}

// Zoom is a camera stream. Asking the Checker layer for it gives a zeroed value and an error.
TEST_F(LayerTest, StreamTheLayerLacksIsAnError) {
    AEO::Layer l(*ctx, handle("Checker"));
    A_Time t = now();
    AEGP_StreamVal2 v = l.GetStreamValue(AEGP_LayerStream_ZOOM, kComp, &t, false, nullptr);
    EXPECT_EQ(0.0, v.one_d);
    EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, l._err);
}

// The name mixes accented Latin, a quote, a backslash, CJK and a character outside the basic
// plane, which takes a surrogate pair in UTF-16.
TEST_F(LayerTest, NamesInBothEncodings) {
    const std::u16string name = u"\u00dcber \"q\" \\ \u540d\u524d \U0001F600";
    AEO::Layer l(*ctx, handle("Checker"));
    scene().layer(l.m_layerH)->name = name;
    {
        // These strings live in the inner scope, so the checks after it can see every memory
        // handle freed, none freed while locked, and layer suite acquisitions balanced.
        AEO::String<char16_t> n = l.getLayerName();
        EXPECT_EQ(name, std::u16string(n.c_str()));
        AEO::String<char16_t> src = l.getSourceName();
        EXPECT_EQ(u"Checker", std::u16string(src.c_str()));
        AEO::String<char> n8 = l.getLayerNameLocalized();
        EXPECT_EQ(vhost::utf8(name), std::string(n8.c_str()));
        AEO::String<char> s8 = l.getSourceNameLocalized();
        EXPECT_STREQ("Checker", s8.c_str());
    }
    EXPECT_EQ(0u, host.ext<vhost::MemState>().live());
    EXPECT_EQ(0, host.ext<vhost::MemState>().freedLocked);
    EXPECT_EQ(host.suites.acquired("AEGP Layer Suite", 11), host.suites.released("AEGP Layer Suite", 11));

    // With the name cleared, the layer name comes back empty with _size 1, and this is not treated
    // as an error.
    scene().layer(l.m_layerH)->name.clear();  // no name of its own
    AEO::String<char16_t> empty = l.getLayerName();
    EXPECT_EQ(1u, empty._size);
    EXPECT_EQ(0, l._err);
}

// The UTF-8 form of this name is twice the limit. The cut result must stay under the limit, have
// an even length so no character is split, and be a prefix of the full UTF-8.
TEST_F(LayerTest, LongLocalizedNameIsCutAtACharacterBoundary) {
    std::u16string longName(AEGP_MAX_LAYER_NAME_SIZE, u'\u00e9');  // two bytes each in UTF-8
    AEO::Layer l(*ctx, handle("Checker"));
    scene().layer(l.m_layerH)->name = longName;
    AEO::String<char> n8 = l.getLayerNameLocalized();
    std::string got = n8.c_str();
    EXPECT_LT(got.size(), static_cast<size_t>(AEGP_MAX_LAYER_NAME_SIZE));
    EXPECT_EQ(0u, got.size() % 2);
    EXPECT_EQ(got, vhost::utf8(longName).substr(0, got.size()));
}

TEST_F(LayerTest, NamesOfALayerInErrorAreEmptyWithoutCalls) {
    AEO::Layer l(*ctx, handle("Checker"));
    // Setting _err by hand makes both name getters return empty without a host call or even a
    // layer suite acquisition.
    l._err = kInjected;
    {
        AEO::String<char16_t> n = l.getLayerName();
        AEO::String<char> n8 = l.getLayerNameLocalized();
        EXPECT_EQ(1u, n._size);
        EXPECT_EQ(1u, n8._size);
    }
    EXPECT_EQ(0u, hostCalls());
    EXPECT_EQ(0, host.suites.acquired("AEGP Layer Suite", 11));
    EXPECT_EQ(kInjected, l._err);
}

TEST_F(LayerTest, FailedNameCallsKeepTheirError) {
    host.faults.set("AEGP_LockMemHandle", kInjected);
    {
        AEO::Layer l(*ctx, handle("Checker"));
        // The lock fails after the host has handed out a name handle, so that handle must still be
        // freed, as the live count of 0 below shows.
        AEO::String<char16_t> n = l.getLayerName();  // the lock fails: empty, handle still freed
        EXPECT_EQ(1u, n._size);
        EXPECT_EQ(kInjected, l._err);  // not a layer without a name of its own
    }
    EXPECT_EQ(0u, host.ext<vhost::MemState>().live());
    host.faults.clearAll();
    // With the suite missing, the registry's not-found code is the error kept.
    host.suites.setMode("AEGP Layer Suite", 11, vhost::SuiteRegistry::Mode::Missing);
    AEO::Layer l(*ctx, handle("Checker"));
    AEO::String<char> n8 = l.getLayerNameLocalized();
    EXPECT_EQ(1u, n8._size);
    EXPECT_EQ(vhost::SuiteRegistry::kNotFound, l._err);
    host.suites.setMode("AEGP Layer Suite", 11, vhost::SuiteRegistry::Mode::Normal);
}

TEST_F(LayerTest, RenameAndSwitches) {
    AEO::Layer l(*ctx, handle("Checker"));
    l.SetName(u"Renamed \u00e9");
    // The renamed layer is found again by the UTF-8 form of its new name.
    EXPECT_EQ(u"Renamed \u00e9", layer("Renamed \xC3\xA9").name);
    l.SetFlag(AEGP_LayerFlag_VIDEO_ACTIVE, 0);
    EXPECT_EQ(0, l.IsVideoReallyOn());
    l.SetFlag(AEGP_LayerFlag_VIDEO_ACTIVE, 1);
    EXPECT_EQ(1, l.IsVideoReallyOn());
    EXPECT_EQ(0, l._err);
    l.SetFlag(AEGP_LayerFlag_VIDEO_ACTIVE | AEGP_LayerFlag_SHY, 1);  // one switch at a time
    EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, l._err);
}

TEST_F(LayerTest, EffectsMasksAndStreams) {
    AEO::Layer l(*ctx, handle("Checker"));
    EXPECT_EQ(0, l.GetNumEffects());
    {
        AEO::Effect fill(pica(), l.ApplyEffect(2));
        EXPECT_EQ(2, fill.GetInstalledKey());
        AEO::Effect again(pica(), l.GetEffectByIndex(0));
        EXPECT_EQ(2, again.GetInstalledKey());
    }
    EXPECT_EQ(1, l.GetNumEffects());
    EXPECT_EQ(0u, scene().liveEffectRefs());

    EXPECT_EQ(0, l.GetNumMasks());
    int index = -1;
    // index receives the new mask's position, 0 for the first mask.
    AEGP_MaskRefH m = l.CreateNewMask(&index);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(0, index);
    EXPECT_EQ(1, l.GetNumMasks());
    AEGP_MaskRefH m0 = l.GetMaskByIndex(0);
    ASSERT_NE(nullptr, m0);
    // No wrapper owns these raw mask and stream references, so they are given back through the
    // layer's own suites.
    l.m_maskS.suite->AEGP_DisposeMask(m);
    l.m_maskS.suite->AEGP_DisposeMask(m0);

    AEGP_StreamRefH s = l.GetNewLayerStream(AEGP_LayerStream_POSITION);
    ASSERT_NE(nullptr, s);
    l.m_streamS.suite->AEGP_DisposeStream(s);
    AEGP_StreamRefH root = l.GetNewStreamRefForLayer();
    ASSERT_NE(nullptr, root);
    l.m_streamS.suite->AEGP_DisposeStream(root);
    EXPECT_EQ(0, l._err);
}

// Even in error, the dynamic stream suite is acquired and released once, but its host function is
// never called and the earlier error stays.
TEST_F(LayerTest, StreamRefForALayerInErrorStillTakesAndGivesBackItsSuite) {
    AEO::Layer l(*ctx, handle("Checker"));
    l._err = kInjected;
    EXPECT_EQ(nullptr, l.GetNewStreamRefForLayer());
    EXPECT_EQ(1, host.suites.acquired("AEGP Dynamic Stream Suite", 5));
    EXPECT_EQ(1, host.suites.released("AEGP Dynamic Stream Suite", 5));
    EXPECT_EQ(0u, calls("AEGP_GetNewStreamRefForLayer"));
    EXPECT_EQ(kInjected, l._err);
}

// GetActiveLayer is static and has no _err, so a failed call or a missing suite shows only as
// null.
TEST_F(LayerTest, ActiveLayer) {
    EXPECT_EQ(nullptr, AEO::Layer::GetActiveLayer(pica()));
    scene().activeLayerId = layer("Title").id;
    EXPECT_EQ(handle("Title"), AEO::Layer::GetActiveLayer(pica()));
    host.faults.set("AEGP_GetActiveLayer", kInjected);
    EXPECT_EQ(nullptr, AEO::Layer::GetActiveLayer(pica()));  // nothing reported
    host.faults.clearAll();
    host.suites.setMode("AEGP Layer Suite", 11, vhost::SuiteRegistry::Mode::Missing);
    EXPECT_EQ(nullptr, AEO::Layer::GetActiveLayer(pica()));
    host.suites.setMode("AEGP Layer Suite", 11, vhost::SuiteRegistry::Mode::Normal);
}

TEST_F(LayerTest, CameraReleasesItsSuiteFirst) {
    {
        AEO::CameraLayer cam(*ctx, handle("Camera 1"));
        A_Time t = now();
        cam.GetLayerID();
        cam.GetNumEffects();
        cam.GetZoom(t, kComp, false);
        cam.GetNumMasks();
        cam.GetCameraType();
        // With the log cleared just before the wrapper dies, the entries are its releases alone,
        // camera suite first and base layer suite last.
        host.log.clear();
    }
    EXPECT_EQ((std::vector<std::string>{"ReleaseSuite(AEGP Camera Suite, 2)", "ReleaseSuite(AEGP Layer Mask Suite, 5)",
                                        "ReleaseSuite(AEGP Stream Suite, 9)", "ReleaseSuite(AEGP Effect Suite, 3)",
                                        "ReleaseSuite(AEGP Layer Suite, 12)"}),
              host.log.entries());
}

TEST_F(LayerTest, TextOutlines) {
    AEO::TextLayer text(*ctx, handle("Title"));
    ASSERT_EQ(0, text._err);
    // The outline handle is raw. The scene counts it as live until it is disposed through the text
    // layer suite.
    AEGP_TextOutlinesH o = text.GetNewTextOutlines(now());
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(1u, scene().liveTextOutlines());
    text.m_textLayerS.suite->AEGP_DisposeTextOutlines(o);
}

// Run-time kind checks (this build has them; see nocheck/ for the other form).
TEST_F(LayerTest, KindIsCheckedAtConstruction) {
    {
        AEO::LightLayer wrong(*ctx, handle("Camera 1"));  // the process goes on
        // A wrong kind costs one object-type query and is kept in _err; later getters then return
        // defaults, such as −1 for the light type.
        EXPECT_NE(0, wrong._err);
        EXPECT_EQ(1u, calls("AEGP_GetLayerObjectType"));
        EXPECT_EQ(-1, wrong.GetLightType());
        AEO::TextLayer notText(*ctx, handle("Spot"));
        EXPECT_NE(0, notText._err);
        AEO::LightLayer right(*ctx, handle("Spot"));
        EXPECT_EQ(0, right._err);
    }
    // If the kind query itself fails, the wrapper keeps that query's error.
    host.faults.set("AEGP_GetLayerObjectType", kInjected);
    AEO::LightLayer failed(*ctx, handle("Spot"));
    EXPECT_EQ(kInjected, failed._err);
}

}  // namespace
