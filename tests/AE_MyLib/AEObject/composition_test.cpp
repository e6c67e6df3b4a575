// Composition, item, interface and effect wrappers through the headless host.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AEO_Composition.h"
#include "AEO_Effect.h"
#include "AEO_Interface.h"
#include "AEO_Item.h"
#include "AEO_Memory.h"
#include "HostObjFixture.h"

namespace {
using hostobj::HostObj;
// Any nonzero code will do as long as it differs from the host's own codes, so a test comparing
// _err with it can tell the injected failure from one the wrappers raised themselves; kInjected +
// 1 is used to show that a second failure does not replace the first.
constexpr A_Err kInjected = 1234;

using CompositionTest = HostObj;

TEST_F(CompositionTest, ReadsLayersItemAndCameraDistance) {
    AEO::Composition comp(pica(), scene().compH());
    EXPECT_EQ(5, comp.GetNumLayers());
    EXPECT_EQ(handle("Camera 1"), comp.GetLayerByIndex(0));
    EXPECT_EQ(handle("Surface"), comp.GetLayerByIndex(4));
    EXPECT_EQ(handle("Checker"), comp.GetLayerFromLayerID(layer("Checker").id));
    // The expected distance is half the composition width over the tangent of 19.8 degrees: 1920 /
    // (2 * 0.360) is about 2667. The tolerance of 1e-9 means the wrapper must compute the same
    // expression in double precision.
    EXPECT_NEAR(1920 / (2 * std::tan(19.8 * M_PI / 180)), comp.GetDefaultCameraDistanceToImagePlane(), 1e-9);
    // The Camera Suite is acquired and released exactly once for this single call, so it is not
    // still held when the test moves on.
    EXPECT_EQ(1, host.suites.acquired("AEGP Camera Suite", 2));
    EXPECT_EQ(1, host.suites.released("AEGP Camera Suite", 2));  // a slot for the one call
    // At a scale of 30, a work area of 0 + 300 covers ten seconds from the composition start.
    A_Time start = comp.GetWorkAreaStart(), dur = comp.GetWorkAreaDuration();
    EXPECT_EQ(0, start.value);
    EXPECT_EQ(300, dur.value);
    EXPECT_EQ(30u, dur.scale);

    // The Item constructor reads the dimensions straight away into m_width and m_height, so _err
    // is already meaningful before any getter is called.
    AEO::Item item(pica(), comp.GetItem());
    ASSERT_EQ(0, item._err);
    EXPECT_EQ(1920, item.m_width);
    EXPECT_EQ(1080, item.m_height);
    A_Ratio par = item.GetPixelAspectRatio();
    EXPECT_EQ(1, par.num);
    EXPECT_EQ(1u, par.den);
    EXPECT_EQ(0, comp._err);
}

// GetNumLayers is the first call to fail, and its error is kept in _err. Every getter after that
// returns a default without reaching the host: a null handle, a time of 0/1 and a distance of 0.0.
TEST_F(CompositionTest, FirstFailureSticksAndLaterCallsAreSkipped) {
    host.faults.set("AEGP_GetCompNumLayers", kInjected);
    AEO::Composition comp(pica(), scene().compH());
    EXPECT_EQ(0, comp.GetNumLayers());
    EXPECT_EQ(kInjected, comp._err);
    // The log is cleared here, so the empty check below covers only the calls made after the
    // failure.
    host.log.clear();

    EXPECT_EQ(nullptr, comp.GetLayerByIndex(0));
    EXPECT_EQ(nullptr, comp.GetLayerFromLayerID(layer("Checker").id));
    EXPECT_EQ(nullptr, comp.GetItem());
    A_Time t = comp.GetWorkAreaStart();
    EXPECT_EQ(0, t.value);
    EXPECT_EQ(1u, t.scale);
    EXPECT_EQ(1u, comp.GetWorkAreaDuration().scale);
    EXPECT_EQ(0.0, comp.GetDefaultCameraDistanceToImagePlane());
    EXPECT_EQ(nullptr, comp.CreateNull("n", nullptr));
    EXPECT_TRUE(host.log.entries().empty());  // no host call, no suite taken

    // the selection is set all the same, and the first error stays
    host.faults.set("AEGP_SetSelection", kInjected + 1);
    // SetSelection is the one method still forwarded to the host while _err is set. Its own
    // failure is dropped in favour of the error already held.
    comp.SetSelection(AEO::Collection());
    EXPECT_EQ(1u, calls("AEGP_SetSelection"));
    EXPECT_EQ(kInjected, comp._err);
}

// On a clean object, a failed SetSelection records its own error. A later selection that succeeds
// leaves that error in place.
TEST_F(CompositionTest, SelectionKeepsItsOwnFailureWhenClean) {
    host.faults.set("AEGP_SetSelection", kInjected);
    AEO::Composition comp(pica(), scene().compH());
    comp.SetSelection(AEO::Collection());
    EXPECT_EQ(kInjected, comp._err);
    host.faults.clearAll();
    // The address of comp stands in for a non-null collection handle. Only this second call is
    // recorded by the scene, because the first one was faulted.
    comp.SetSelection(AEO::Collection(reinterpret_cast<AEGP_Collection2H>(&comp)));
    EXPECT_EQ(kInjected, comp._err);
    ASSERT_EQ(1u, scene().selections.size());
}

// ID 0 is answered locally with null. It is neither an error nor a host call.
TEST_F(CompositionTest, LayerIdZeroGivesNullWithoutCall) {
    AEO::Composition comp(pica(), scene().compH());
    EXPECT_EQ(nullptr, comp.GetLayerFromLayerID(0));
    EXPECT_EQ(0, comp._err);
    EXPECT_TRUE(host.log.entries().empty());
}

// A suite can be missing from the registry, or it can be acquired with a null table. Either way
// the reason becomes _err and the layer function is never called.
TEST_F(CompositionTest, SuiteThatCannotBeHadBecomesTheError) {
    struct Case {
        vhost::SuiteRegistry::Mode mode;
        A_Err err;
    } cases[] = {{vhost::SuiteRegistry::Mode::Missing, vhost::SuiteRegistry::kNotFound},
                 {vhost::SuiteRegistry::Mode::NullTable, PF_Err_BAD_CALLBACK_PARAM}};
    for (const Case& c : cases) {
        host.suites.setMode("AEGP Layer Suite", 12, c.mode);
        AEO::Composition comp(pica(), scene().compH());
        EXPECT_EQ(0, comp.GetNumLayers());
        EXPECT_EQ(c.err, comp._err);
        EXPECT_EQ(0u, calls("AEGP_GetCompNumLayers"));
    }
    // The registry mode is restored so the rest of the test sees the Layer Suite again.
    host.suites.setMode("AEGP Layer Suite", 12, vhost::SuiteRegistry::Mode::Normal);
}

TEST_F(CompositionTest, ReleasesLayerSuiteBeforeCompSuite) {
    {
        AEO::Composition comp(pica(), scene().compH());
        comp.GetItem();
        comp.GetNumLayers();
        // Clearing the log inside the scope leaves only the destructor's releases. Two entries
        // prove each suite is released once: Layer before Comp.
        host.log.clear();
    }
    auto e = host.log.entries();
    ASSERT_EQ(2u, e.size());
    EXPECT_EQ("ReleaseSuite(AEGP Layer Suite, 12)", e[0]);
    EXPECT_EQ("ReleaseSuite(AEGP Comp Suite, 11)", e[1]);
}

// The name is passed as UTF-8, where the bytes C3 A9 encode U+00E9, and is stored as UTF-16. The
// duration of 60/30 becomes 2.0 seconds. The new layer becomes index 0, ahead of the five existing
// layers.
TEST_F(CompositionTest, CreateNullPutsANamedLayerOnTop) {
    AEO::Composition comp(pica(), scene().compH());
    A_Time dur{60, 30};
    AEGP_LayerH l = comp.CreateNull("Handle \xC3\xA9", &dur);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(l, comp.GetLayerByIndex(0));
    vhost::Layer* made = scene().layer(l);
    EXPECT_EQ(u"Handle \u00e9", made->name);
    EXPECT_DOUBLE_EQ(2.0, made->duration);
}

using ItemTest = HostObj;

// A failed dimension read in the constructor leaves both sizes at 0 and sets _err. The later
// getters then make no host call.
TEST_F(ItemTest, FailedSizeReadLeavesZeroSizeAndDefaults) {
    host.faults.set("AEGP_GetItemDimensions", kInjected);
    AEO::Item item(pica(), scene().handle(*scene().itemById(scene().comp.itemId)));
    EXPECT_EQ(kInjected, item._err);
    EXPECT_EQ(0, item.m_width);
    EXPECT_EQ(0, item.m_height);
    // The default ratio is 0/1 rather than 0/0, so a caller dividing by den never divides by zero.
    A_Ratio r = item.GetPixelAspectRatio();
    EXPECT_EQ(0, r.num);
    EXPECT_EQ(1u, r.den);
    EXPECT_EQ(nullptr, item.GetName());
    EXPECT_EQ(0u, calls("AEGP_GetItemPixelAspectRatio") + calls("AEGP_GetItemName"));
}

TEST_F(ItemTest, NameComesInANewUtf16Handle) {
    AEO::Item item(pica(), scene().handle(*scene().itemById(scene().comp.itemId)));
    // AEO::Memory takes the handle that GetName returns. Lock yields NUL-terminated UTF-16, which
    // std::u16string reads up to the terminator.
    AEO::Memory name(pica(), item.GetName());
    ASSERT_EQ(0, item._err);
    const char16_t* text = static_cast<const char16_t*>(name.Lock());
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(std::u16string(u"Comp 1"), std::u16string(text));
}

TEST_F(ItemTest, PixelAspectOfTheComposition) {
    // load replaces the default scene. A pixel aspect of 0.9 must come back as the ratio 9/10.
    load(R"({ "composition": { "width": 720, "height": 480, "pixel_aspect": 0.9 }, "layers": [] })");
    AEO::Composition comp(pica(), scene().compH());
    AEO::Item item(pica(), comp.GetItem());
    A_Ratio r = item.GetPixelAspectRatio();
    EXPECT_EQ(9, r.num);
    EXPECT_EQ(10u, r.den);
    EXPECT_EQ(720, item.m_width);
}

using InterfaceTest = HostObj;

TEST_F(InterfaceTest, EffectLayerTimeAndCamera) {
    AEO::Interface fx(pica(), in.effect_ref);
    EXPECT_EQ(handle("Surface"), fx.GetEffectLayer());
    // The effect's current time converts to 30/30, which is one second of composition time. That
    // time is used for the camera lookup below.
    A_Time ct = fx.ConvertEffectToCompTime(A_Time{in.current_time, in.time_scale});
    EXPECT_EQ(30, ct.value);
    EXPECT_EQ(30u, ct.scale);
    EXPECT_EQ(handle("Camera 1"), fx.GetEffectCamera(&ct));
    // The Surface layer has no masks yet, so there are 0 paths. Both suite accessors hand out
    // non-null tables without raising an error.
    EXPECT_EQ(0, fx.NumPaths());
    EXPECT_NE(nullptr, fx.suite());
    EXPECT_NE(nullptr, fx.pathQuerySuite());
    EXPECT_EQ(0, fx._err);

    layer("Camera 1").flags &= ~AEGP_LayerFlag_VIDEO_ACTIVE;  // no active camera: null, no error
    EXPECT_EQ(nullptr, fx.GetEffectCamera(&ct));
    EXPECT_EQ(0, fx._err);
}

// The Late camera is moved to index 0 and begins at 5 seconds. At 1 second (30/30) it is not yet
// active, so Camera 1 is found. At 6 seconds (180/30) Late is the topmost active camera and wins.
TEST_F(InterfaceTest, CameraIsTheTopmostActiveOneAtThatTime) {
    vhost::Layer& late = scene().addCamera("Late");
    scene().moveLayer(late, 0);
    late.inPoint = 5;
    AEO::Interface fx(pica(), in.effect_ref);
    A_Time t1{30, 30}, t6{180, 30};
    EXPECT_EQ(handle("Camera 1"), fx.GetEffectCamera(&t1));
    EXPECT_EQ(scene().handle(late), fx.GetEffectCamera(&t6));
}

TEST_F(InterfaceTest, PathsAreTheMasksOfTheEffectLayer) {
    vhost::Layer& s = layer("Surface");
    s.masks = {7, 9};
    AEO::Interface fx(pica(), in.effect_ref);
    // Paths are indexed in mask order, so PathInfo(1) gives the second mask's ID, 9. Index 2 lies
    // past the end, so it returns 0 and sets PF_Err_INVALID_INDEX.
    EXPECT_EQ(2, fx.NumPaths());
    EXPECT_EQ(9u, fx.PathInfo(1));
    EXPECT_EQ(0u, fx.PathInfo(2));
    EXPECT_EQ(PF_Err_INVALID_INDEX, fx._err);
}

TEST_F(InterfaceTest, InErrorGivesDefaultsWithoutCalls) {
    // GetEffectLayer is made to fail, which puts the Interface in error. Every later call must
    // then return its default without calling the host.
    host.faults.set("AEGP_GetEffectLayer", kInjected);
    AEO::Interface fx(pica(), in.effect_ref);
    EXPECT_EQ(nullptr, fx.GetEffectLayer());
    host.log.clear();
    A_Time t = fx.ConvertEffectToCompTime(30, 30);
    EXPECT_EQ(0, t.value);
    EXPECT_EQ(1u, t.scale);  // a caller dividing by the scale never divides by 0
    EXPECT_EQ(nullptr, fx.GetEffectCamera(&t));
    EXPECT_EQ(nullptr, fx.GetNewEffectForEffect());
    // NumPaths reports -1 rather than 0 so that a failure cannot be mistaken for a layer with no
    // masks.
    EXPECT_EQ(-1, fx.NumPaths());
    EXPECT_EQ(0u, fx.PathInfo(0));
    EXPECT_EQ(0u, hostCalls());
    EXPECT_EQ(kInjected, fx._err);
}

TEST_F(InterfaceTest, ReleasesPathQuerySuiteBeforeInterfaceSuite) {
    {
        AEO::Interface fx(pica(), in.effect_ref);
        fx.suite();
        fx.pathQuerySuite();
        host.log.clear();
    }
    // The Path Query Suite is released before the Interface Suite. The log was cleared inside the
    // scope, so these are the destructor's only entries.
    EXPECT_EQ((std::vector<std::string>{"ReleaseSuite(PF Path Query Suite, 1)",
                                        "ReleaseSuite(AEGP PF Interface Suite, 1)"}),
              host.log.entries());
}

using EffectTest = HostObj;

TEST_F(EffectTest, OwnInstanceNamesFlagsAndStreams) {
    // Four parameters make stream indices 0 to 3 valid. Index 4 below is out of range.
    host.params.resize(4);  // the input layer and three parameters
    AEO::Interface fx(pica(), in.effect_ref);
    AEO::Effect effect(pica(), fx.GetNewEffectForEffect());
    ASSERT_NE(nullptr, effect.GetHandle());
    EXPECT_EQ(1, effect.GetInstalledKey());
    char name[AEGP_MAX_EFFECT_NAME_SIZE] = {0}, match[AEGP_MAX_EFFECT_MATCH_NAME_SIZE] = {0};
    effect.GetName(name);
    effect.GetMatchName(match);
    EXPECT_STREQ("Vantorel", name);
    EXPECT_STREQ("DRAVENHOLT_Vantorel", match);
    EXPECT_EQ(AEGP_EffectFlags_ACTIVE, effect.GetFlags());
    // The stream is a new reference that the caller must dispose of, through the Stream Suite that
    // the effect holds.
    AEGP_StreamRefH st = effect.GetNewStreamByIndex(3);
    ASSERT_NE(nullptr, st);
    EXPECT_EQ(0, effect.sSuite()->AEGP_DisposeStream(st));
    // An out-of-range index returns null and sets PF_Err_INVALID_INDEX.
    EXPECT_EQ(nullptr, effect.GetNewStreamByIndex(4));
    EXPECT_EQ(PF_Err_INVALID_INDEX, effect._err);
}

TEST_F(EffectTest, DisposesItsReferenceOnceEvenInError) {
    AEO::Interface fx(pica(), in.effect_ref);
    {
        AEO::Effect effect(pica(), fx.GetNewEffectForEffect());
        host.faults.set("AEGP_GetEffectFlags", kInjected);
        // A failing flags read returns 0 and records the error. The destructor still disposes of
        // the effect reference exactly once.
        EXPECT_EQ(0, effect.GetFlags());
        EXPECT_EQ(kInjected, effect._err);
    }
    EXPECT_EQ(1u, calls("AEGP_DisposeEffect"));
    EXPECT_EQ(0u, scene().liveEffectRefs());
    host.log.clear();
    { AEO::Effect none(pica()); }
    EXPECT_EQ(0u, calls("AEGP_DisposeEffect"));
}

TEST_F(EffectTest, DisposesBeforeReleasingStreamThenEffectSuite) {
    AEO::Interface fx(pica(), in.effect_ref);
    {
        AEO::Effect effect(pica(), fx.GetNewEffectForEffect());
        effect.eSuite();
        effect.sSuite();
        // Forcing an error shows that the destructor's cleanup does not depend on _err.
        effect._err = kInjected;
        host.log.clear();
    }
    auto e = host.log.entries();
    ASSERT_EQ(3u, e.size());
    // AEGP_DisposeEffect belongs to the Effect Suite, so it runs before that suite is released,
    // and the Stream Suite goes back in between.
    EXPECT_EQ(0u, e[0].rfind("AEGP_DisposeEffect(", 0)) << e[0];
    EXPECT_EQ("ReleaseSuite(AEGP Stream Suite, 9)", e[1]);
    EXPECT_EQ("ReleaseSuite(AEGP Effect Suite, 3)", e[2]);
}

TEST_F(EffectTest, NameWithoutKeyWritesNothing) {
    AEO::Interface fx(pica(), in.effect_ref);
    AEO::Effect effect(pica(), fx.GetNewEffectForEffect());
    // GetName needs the installed key first. Once the key lookup fails, the buffer is left as it
    // was and the name function is never called.
    host.faults.set("AEGP_GetInstalledKeyFromLayerEffect", kInjected);
    char name[AEGP_MAX_EFFECT_NAME_SIZE] = "untouched";
    effect.GetName(name);
    EXPECT_STREQ("untouched", name);
    EXPECT_EQ(kInjected, effect._err);
    EXPECT_EQ(0u, calls("AEGP_GetEffectName"));
}

TEST_F(EffectTest, CallGenericReturnsTheHeldError) {
    AEO::Interface fx(pica(), in.effect_ref);
    AEO::Effect effect(pica(), fx.GetNewEffectForEffect());
    EXPECT_EQ(0, effect.CallGeneric(A_Time{0, 1}, 42, nullptr));
    EXPECT_EQ(1u, calls("AEGP_EffectCallGeneric"));
    // Only the next host call fails. The call after it is then skipped because of the held error:
    // the count reaches 2, not 3, and both calls return kInjected.
    host.faults.set("AEGP_EffectCallGeneric", kInjected, 0, 1);
    EXPECT_EQ(kInjected, effect.CallGeneric(A_Time{0, 1}, 42, nullptr));
    EXPECT_EQ(kInjected, effect.CallGeneric(A_Time{0, 1}, 42, nullptr));
    EXPECT_EQ(2u, calls("AEGP_EffectCallGeneric"));
}

TEST_F(EffectTest, InstalledEffectsThroughTheStatics) {
    A_long n = AEO::Effect::GetNumInstalledEffects(pica());
    ASSERT_EQ(3, n);
    std::vector<std::string> names;
    // Iteration starts from key 0 and stops when the next key is 0. The three installed effects
    // come back in registry order.
    for (AEGP_InstalledEffectKey k = AEO::Effect::GetNextInstalledEffect(pica(), 0); k;
         k = AEO::Effect::GetNextInstalledEffect(pica(), k)) {
        char buf[AEGP_MAX_EFFECT_MATCH_NAME_SIZE];
        ASSERT_EQ(0, AEO::Effect::GetMatchName(pica(), k, buf));
        names.push_back(buf);
    }
    EXPECT_EQ((std::vector<std::string>{"DRAVENHOLT_Vantorel", "VHOST_Fill", "VHOST_Blur"}), names);

    char buf[AEGP_MAX_EFFECT_MATCH_NAME_SIZE] = "kept";
    // An unknown key returns PF_Err_BAD_CALLBACK_PARAM and leaves the caller's buffer untouched.
    EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, AEO::Effect::GetMatchName(pica(), 99, buf));
    EXPECT_STREQ("kept", buf);

    int err = -1;
    {
        // This overload reports through err and returns a String. On failure that String is empty,
        // holding only its NUL, so its size is 1.
        AEO::String<char> s = AEO::Effect::GetMatchName(*ctx, 1, err);
        EXPECT_EQ(0, err);
        EXPECT_STREQ("DRAVENHOLT_Vantorel", s.c_str());
        AEO::String<char> none = AEO::Effect::GetMatchName(*ctx, 99, err);
        EXPECT_NE(0, err);
        EXPECT_EQ(1u, none._size);
    }
}

}  // namespace
