// AEO::Stream through the headless host: values, expressions, flags, the
// property tree, keyframes and batches, and what a stream in error returns.
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "AEO_Layer.h"
#include "AEO_Memory.h"
#include "AEO_Stream.h"
#include "AEO_StreamValue.h"
#include "StreamsFixture.h"

namespace {
using streams::kInjected;
using K = vhost::StreamRef::Kind;
using StreamTest = streams::PluginHost;
constexpr short kComp = AEGP_LTimeMode_CompTime;

// Scans the log from its end for the latest entry that starts with the name followed by "(", so a
// longer name with the same prefix never matches. Returns an empty string if there is none.
std::string lastEntry(const vhost::Host& h, const std::string& fn) {
    auto e = h.log.entries();
    for (size_t i = e.size(); i-- > 0;)
        if (e[i].rfind(fn + "(", 0) == 0) return e[i];
    return {};
}
std::string ptr(const void* p) {
    std::ostringstream os;
    os << p;
    return os.str();
}

// A stream built on a null handle has nothing to dispose and acquires no suite, so the log stays
// empty.
TEST_F(StreamTest, NullStreamDestroyedAtOnceCallsNothing) {
    { AEO::Stream s(*ctx, nullptr); }
    EXPECT_TRUE(host.log.entries().empty());
}

// The error blocks SetExpression, yet the destructor still disposes the reference exactly once.
TEST_F(StreamTest, StreamInErrorStillDisposesItsReference) {
    {
        AEO::Stream s(*ctx, newParamStream(PARAM_DAMMY));
        s._err = kInjected;
        s.SetExpression("x");
    }
    EXPECT_EQ(0u, calls("AEGP_SetExpression"));
    EXPECT_EQ(1u, calls("AEGP_DisposeStream"));
}

TEST_F(StreamTest, DisposesThenReleasesItsSlotsInReverse) {
    {
        AEO::Stream s(*ctx, newParamStream(PARAM_DAMMY));
        // Each accessor acquires its suite on first use, so these calls fix the acquisition order
        // that the destructor reverses.
        s.streamS();
        s.keyframeS();
        s.dynamicSS();
        s.m_textDocumentS.acquire();
        s.m_maskOutlineS.acquire();
        host.log.clear();
    }
    auto e = host.log.entries();
    ASSERT_EQ(6u, e.size());
    // Disposal of the reference comes first, before any suite is released.
    EXPECT_EQ(0u, e[0].rfind("AEGP_DisposeStream(", 0)) << e[0];
    EXPECT_EQ((std::vector<std::string>{"ReleaseSuite(AEGP Mask Outline Suite, 3)",
                                        "ReleaseSuite(AEGP Text Document Suite, 1)",
                                        "ReleaseSuite(AEGP Dynamic Stream Suite, 5)",
                                        "ReleaseSuite(AEGP Keyframe Suite, 4)", "ReleaseSuite(AEGP Stream Suite, 9)"}),
              std::vector<std::string>(e.begin() + 1, e.end()));
}

TEST_F(StreamTest, ExpressionRoundTripsItsBytes) {
    // The text holds UTF-8 bytes, escaped quotes and backslashes, a newline, a tab and a control
    // byte, so any lossy conversion shows in the comparison.
    const char* text = "try{\"\xc3\xa9\\\"\"}\n\t// \x01 end";
    {
        AEO::Stream s(*ctx, newParamStream(PARAM_DAMMY));
        EXPECT_FALSE(s.GetExpressionState());
        s.SetExpression(text);
        AEO::String<char> back = s.GetExpression();
        EXPECT_STREQ(text, back.c_str());
        EXPECT_TRUE(s.GetExpressionState());
        // An empty expression turns the expression state off again.
        s.SetExpression("");
        EXPECT_FALSE(s.GetExpressionState());
        EXPECT_EQ(0, s._err);
    }
    // Every memory handle made while getting and setting has been freed by the end.
    EXPECT_EQ(0u, host.ext<vhost::MemState>().live());
}

TEST_F(StreamTest, ExpressionOfAStreamInErrorIsEmptyWithoutACall) {
    AEO::Stream s(*ctx, newParamStream(PARAM_DAMMY));
    s._err = kInjected;
    AEO::String<char> e = s.GetExpression();
    // The empty result has _size 1.
    EXPECT_EQ(1u, e._size);
    EXPECT_EQ(0u, calls("AEGP_GetExpression"));
}

// When the host gives no handle, the error is recorded and nothing is freed.
TEST_F(StreamTest, ExpressionWithoutHandleIsEmptyAndFreesNothing) {
    AEO::Stream s(*ctx, newParamStream(PARAM_DAMMY));
    host.faults.set("AEGP_GetExpression", kInjected);
    AEO::String<char> e = s.GetExpression();
    EXPECT_EQ(1u, e._size);
    EXPECT_EQ(kInjected, s._err);
    EXPECT_EQ(0u, calls("AEGP_FreeMemHandle"));
}

TEST_F(StreamTest, HiddenFlagReachesTheHostAsGiven) {
    AEO::Stream s(*ctx, newParamStream(PARAM_DAMMY));
    s.SetDynamicsStreamFlag(AEGP_DynStreamFlag_HIDDEN, false, true);
    // The flag and the two booleans, as 0 and 1, reach the host in the order given.
    EXPECT_EQ("AEGP_SetDynamicStreamFlag(" + ptr(s.m_streamH) + ", 2, 0, 1)", lastEntry(host, "AEGP_SetDynamicStreamFlag"));
    EXPECT_TRUE(dammy().flags & AEGP_DynStreamFlag_HIDDEN);
    s.SetDynamicsStreamFlag(AEGP_DynStreamFlag_HIDDEN, false, false);
    EXPECT_FALSE(dammy().flags & AEGP_DynStreamFlag_HIDDEN);
}

TEST_F(StreamTest, SettersHandTheHostTheirOwnRecord) {
    {
        AEO::Stream s(*ctx, newParamStream(PARAM_FALLOFF_RADIUS));
        ASSERT_EQ(AEGP_StreamType_OneD, s.GetStreamType());
        s.SetValue(2.5);
        std::string h = ptr(s.m_streamH);
        EXPECT_EQ("AEGP_SetStreamValue(0, " + h + ", " + h + ", 2.5, 0, 0, 0)", lastEntry(host, "AEGP_SetStreamValue"));
        // The effect parameter stores 16.16 fixed, so 2.5 becomes 2.5 * 65536 = 163840.
        EXPECT_EQ(static_cast<PF_Fixed>(2.5 * 65536), host.params[PARAM_FALLOFF_RADIUS].u.fd.value);
        EXPECT_DOUBLE_EQ(2.5, s.GetOneDVal(A_Time{0, 30}, kComp, false));
    }
    {
        AEO::Stream s(*ctx, newLayerStream("Null 1", AEGP_LayerStream_POSITION));
        s.SetValue(1, 2, 3);
        std::string h = ptr(s.m_streamH);
        EXPECT_EQ("AEGP_SetStreamValue(0, " + h + ", " + h + ", 1, 2, 3, 0)", lastEntry(host, "AEGP_SetStreamValue"));
        // The third component of the three-value setter lands in position z.
        AEGP_StreamVal2 v = scene().stream(layer("Null 1"), AEGP_LayerStream_POSITION);
        EXPECT_EQ(3.0, v.three_d.z);
        AEGP_StreamVal2 w{};
        // A whole value record is passed on as is, and its four colour fields appear in the log in
        // order.
        w.color = AEGP_ColorVal{7, 8, 9, 10};
        s.SetValue(w);
        EXPECT_EQ("AEGP_SetStreamValue(0, " + h + ", " + h + ", 7, 8, 9, 10)", lastEntry(host, "AEGP_SetStreamValue"));
        EXPECT_EQ(0, s._err);
    }
}

// Only the checked build refuses a one-value setter on a 3-D stream and a three-value setter on a
// 1-D stream. Here the calls merely run.
TEST_F(StreamTest, SettersCheckTheStreamType) {
    AEO::Stream s(*ctx, newLayerStream("Null 1", AEGP_LayerStream_POSITION));
    host.log.clear();
    s.SetValue(2.5);
#if AEO_CHECK_PRECONDITIONS
    EXPECT_NE(0, s._err);
    EXPECT_EQ(0u, calls("AEGP_SetStreamValue"));
#endif
    AEO::Stream o(*ctx, newLayerStream("Null 1", AEGP_LayerStream_OPACITY));
    o.SetValue(1, 2, 3);
#if AEO_CHECK_PRECONDITIONS
    EXPECT_NE(0, o._err);
    EXPECT_EQ(0u, calls("AEGP_SetStreamValue"));
#endif
}

// Every getter of a stream in error: its default and no host call.
TEST_F(StreamTest, StreamInErrorGivesDefaultsWithoutCalls) {
    AEO::Stream s(*ctx, newLayerStream("Null 1", AEGP_LayerStream_POSITION));
    s._err = kInjected;
    host.log.clear();
    // One second at 30 per second, to give the time-taking getters a valid time.
    A_Time t{30, 30};
    EXPECT_EQ(nullptr, s.GetName(false));
    EXPECT_EQ(0, s.GetStreamType());
    AEGP_StreamValue2 v = s.GetNewValue(kComp, &t, false);
    EXPECT_EQ(nullptr, v.streamH);
    EXPECT_EQ(0.0, v.val.color.alpha + v.val.color.red + v.val.color.green + v.val.color.blue);
    EXPECT_EQ(0.0, s.GetOneDVal(t, kComp, false));
    EXPECT_FALSE(s.GetExpressionState());
    EXPECT_EQ(0, s.GetNumKFs());
    A_Time kt = s.GetKeyframeTime(0, kComp);
    EXPECT_EQ(0, kt.value);
    // The default time has scale 1, not 0, so a caller dividing by it is not dividing by zero.
    EXPECT_EQ(1u, kt.scale);
    EXPECT_EQ(-1, s.GetKeyframeFlags(0));
    EXPECT_EQ(0, s.GetKeyframeInterpolationIn(0));
    EXPECT_EQ(0, s.GetKeyframeInterpolationOut(0));
    EXPECT_EQ(-1, s.InsertKeyframe(kComp, &t));
    EXPECT_EQ(nullptr, s.GetNewKeyframeValue(0).streamH);
    s.StartAddKeyframes();
    // No batch handle is opened while in error.
    EXPECT_EQ(nullptr, s.m_akH);
    EXPECT_EQ(-1, s.AddKeyframes(kComp, &t));
    EXPECT_EQ(-1, s.GetGroupingType());
    EXPECT_EQ(-1, s.GetNumStreamsInGroup());
    EXPECT_EQ(nullptr, s.GetNewStreamRefByIndex(0));
    EXPECT_EQ(nullptr, s.GetNewStreamRefByMatchname("VT Marker"));
    EXPECT_FALSE(s.CanAddStream("VT Mask Atom"));
    EXPECT_EQ(nullptr, s.AddStream("VT Mask Atom"));
    EXPECT_EQ(nullptr, s.getNewParentStream());
    EXPECT_EQ(-1, s.GetStreamIndexInParent());
    EXPECT_FALSE(s.IsSeparationLeader());
    EXPECT_FALSE(s.AreDimensionsSeparated());
    EXPECT_EQ(nullptr, s.GetSeparationFollower(0));
    EXPECT_FALSE(s.IsSeparationFollower());
    EXPECT_EQ(nullptr, s.GetSeparationLeader());
    EXPECT_EQ(-1, s.GetSeparationDimension());
    // Setters on a stream in error do nothing either.
    s.SetValue(1.0);
    s.SetExpression("x");
    s.SetKeyframeFlag(0, AEGP_KeyframeFlag_ROVING, true);
    s.SetKeyframeInterpolation(0, 1, 1);
    s.DeleteKeyframe(0);
    s.SetDynamicsStreamFlag(AEGP_DynStreamFlag_HIDDEN, false, true);
    s.SetName(u"x");
    s.SetDimensionsSeparated(true);
    s.EndAddKeyframes(true);
    // Across every getter and setter above, no host call is made and the first error is unchanged.
    EXPECT_EQ(0u, hostCalls());
    EXPECT_EQ(kInjected, s._err);
}

// Each case makes one host function fail for a freshly made stream. The getter must return its
// default and the stream must keep the injected code.
TEST_F(StreamTest, FailingGettersGiveTheirDefaultAndKeepTheError) {
    struct Case {
        const char* fn;
        std::function<bool(AEO::Stream&)> isDefault;
    } cases[] = {
        {"AEGP_GetStreamType", [](AEO::Stream& s) { return s.GetStreamType() == 0; }},
        {"AEGP_GetStreamNumKFs", [](AEO::Stream& s) { return s.GetNumKFs() == 0; }},
        {"AEGP_GetStreamGroupingType", [](AEO::Stream& s) { return s.GetGroupingType() == -1; }},
        {"AEGP_IsSeparationLeader", [](AEO::Stream& s) { return !s.IsSeparationLeader(); }},
        {"AEGP_GetNewStreamValue",
         [](AEO::Stream& s) {
             A_Time t{0, 1};
             return s.GetOneDVal(t, kComp, false) == 0.0;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fn);
        // The fault is set before the stream is made, so the first call to that function fails.
        host.faults.set(k.fn, kInjected);
        {
            AEO::Stream s(*ctx, newLayerStream("Null 1", AEGP_LayerStream_POSITION));
            EXPECT_TRUE(k.isDefault(s));
            EXPECT_EQ(kInjected, s._err);
        }
        host.faults.clearAll();
    }
    // A failed value read hands out no value, so nothing is disposed.
    EXPECT_EQ(0u, calls("AEGP_DisposeStreamValue"));
}

TEST_F(StreamTest, NamesAndTypesComeFromTheModel) {
    AEO::Stream s(*ctx, newParamStream(PARAM_FALLOFF_RADIUS));
    // The name comes back as a memory handle holding UTF-16 text, which is read by locking it
    // through AEO::Memory.
    AEGP_MemHandle h = s.GetName(false);
    ASSERT_NE(nullptr, h);
    {
        AEO::Memory m(host.basic, h);
        EXPECT_EQ(std::u16string(u"Falloff Radius"), static_cast<const char16_t*>(m.Lock()));
    }
    AEO::Stream point(*ctx, newParamStream(PARAM_POSITION_XY));
    EXPECT_EQ(AEGP_StreamType_TwoD_SPATIAL, point.GetStreamType());
    AEO::Stream group(*ctx, newParamStream(PARAM_TRANSFORM_START));
    // A group parameter carries no data of its own.
    EXPECT_EQ(AEGP_StreamType_NO_DATA, group.GetStreamType());
}

TEST_F(StreamTest, TreeOfALayer) {
    AEO::Layer l(*ctx, handle(layer("Title")));
    AEO::Stream root(*ctx, l.GetNewStreamRefForLayer());
    EXPECT_EQ(AEGP_StreamGroupingType_NAMED_GROUP, root.GetGroupingType());
    // Five children, so the text document, the last of them, sits at index 4.
    EXPECT_EQ(5, root.GetNumStreamsInGroup());  // marker, transform, masks, effects, text
    AEO::Stream text(*ctx, root.GetNewStreamRefByMatchname("VT Text Document"));
    EXPECT_EQ(AEGP_StreamType_TEXT_DOCUMENT, text.GetStreamType());
    EXPECT_EQ(AEGP_StreamGroupingType_LEAF, text.GetGroupingType());
    EXPECT_EQ(4, text.GetStreamIndexInParent());
    AEO::Stream parent(*ctx, text.getNewParentStream());
    EXPECT_EQ(AEGP_StreamGroupingType_NAMED_GROUP, parent.GetGroupingType());

    // Index 2 of the layer's root is its masks group.
    AEO::Stream masks(*ctx, root.GetNewStreamRefByIndex(2));
    EXPECT_EQ(AEGP_StreamGroupingType_INDEXED_GROUP, masks.GetGroupingType());
    EXPECT_EQ(0, masks.GetNumStreamsInGroup());
    // The masks group accepts mask atoms and refuses markers.
    EXPECT_TRUE(masks.CanAddStream("VT Mask Atom"));
    EXPECT_FALSE(masks.CanAddStream("VT Marker"));
    AEO::Stream mask(*ctx, masks.AddStream("VT Mask Atom"));
    EXPECT_EQ(1, masks.GetNumStreamsInGroup());
    // Adding through the stream also adds a mask to the layer in the host model.
    EXPECT_EQ(1u, layer("Title").masks.size());
    mask.SetName(u"Cut");
    AEGP_MemHandle h = mask.GetName(true);
    {
        AEO::Memory m(host.basic, h);
        EXPECT_EQ(std::u16string(u"Cut"), static_cast<const char16_t*>(m.Lock()));
    }
    // An unknown match name gives a null stream, and the error lands on the stream that was asked,
    // not on the unrelated mask.
    AEO::Stream missing(*ctx, root.GetNewStreamRefByMatchname("VT Nothing"));
    EXPECT_EQ(nullptr, missing.m_streamH);
    EXPECT_NE(0, root._err);
    EXPECT_EQ(0, mask._err);
}

TEST_F(StreamTest, PositionSeparatesIntoFollowers) {
    AEO::Stream pos(*ctx, newLayerStream("Null 1", AEGP_LayerStream_POSITION));
    EXPECT_TRUE(pos.IsSeparationLeader());
    EXPECT_FALSE(pos.AreDimensionsSeparated());
    pos.SetDimensionsSeparated(true);
    EXPECT_TRUE(pos.AreDimensionsSeparated());
    // Follower 2 is the z dimension of the separated position.
    AEO::Stream z(*ctx, pos.GetSeparationFollower(2));
    EXPECT_TRUE(z.IsSeparationFollower());
    EXPECT_EQ(2, z.GetSeparationDimension());
    // 25 is the model's starting z.
    EXPECT_DOUBLE_EQ(25.0, z.GetOneDVal(A_Time{0, 1}, kComp, false));
    // Writing the follower changes the z of the layer's position.
    z.SetValue(40.0);
    EXPECT_EQ(40.0, scene().stream(layer("Null 1"), AEGP_LayerStream_POSITION).three_d.z);
    AEO::Stream leader(*ctx, z.GetSeparationLeader());
    EXPECT_TRUE(leader.IsSeparationLeader());
    EXPECT_EQ(0, pos._err + z._err + leader._err);
}

TEST_F(StreamTest, KeyframesInterpolateAndHold) {
    AEO::Stream s(*ctx, newParamStream(PARAM_FALLOFF_RADIUS));
    A_Time t0{0, 30}, t1{30, 30}, half{15, 30};
    // The first keyframe, though at the later time, gets index 0.
    EXPECT_EQ(0, s.InsertKeyframe(kComp, &t1));
    // Inserting before it moves it to index 1.
    EXPECT_EQ(0, s.InsertKeyframe(kComp, &t0));  // before the first: index 0
    EXPECT_EQ(2, s.GetNumKFs());
    // Inserting at a time that already has a key returns that key's index without adding one, so
    // the count stays 2.
    EXPECT_EQ(1, s.InsertKeyframe(kComp, &t1));  // one at that time already
    {
        // These values are keyframe values read by index and changed locally. They reach the
        // stream only through SetKeyframeValue.
        AEO::StreamValue a(s, 0), b(s, 1);
        AEGP_StreamVal2 v{};
        v.one_d = 10;
        a.SetValue(v);
        v.one_d = 20;
        b.SetValue(v);
        s.SetKeyframeValue(0, a);
        s.SetKeyframeValue(1, b);
    }
    EXPECT_EQ(30, s.GetKeyframeTime(1, kComp).value);
    // Halfway between 10 and 20 under linear interpolation gives 15.
    EXPECT_DOUBLE_EQ(15.0, s.GetOneDVal(half, kComp, false));
    // Times before the first key and after the last give those keys' values.
    EXPECT_DOUBLE_EQ(10.0, s.GetOneDVal(A_Time{-30, 30}, kComp, false));
    EXPECT_DOUBLE_EQ(20.0, s.GetOneDVal(A_Time{90, 30}, kComp, false));
    EXPECT_EQ(AEGP_KeyInterp_LINEAR, s.GetKeyframeInterpolationOut(0));
    s.SetKeyframeInterpolation(0, AEGP_KeyInterp_LINEAR, AEGP_KeyInterp_HOLD);
    EXPECT_EQ(AEGP_KeyInterp_LINEAR, s.GetKeyframeInterpolationIn(0));
    EXPECT_EQ(AEGP_KeyInterp_HOLD, s.GetKeyframeInterpolationOut(0));
    // A hold going out of key 0 keeps 10 until the next key.
    EXPECT_DOUBLE_EQ(10.0, s.GetOneDVal(half, kComp, false));
    EXPECT_EQ(0, s.GetKeyframeFlags(1));
    s.SetKeyframeFlag(1, AEGP_KeyframeFlag_ROVING, true);
    EXPECT_EQ(AEGP_KeyframeFlag_ROVING, s.GetKeyframeFlags(1));
    s.DeleteKeyframe(0);
    EXPECT_EQ(1, s.GetNumKFs());
    EXPECT_EQ(0, s._err);
    // Deleting an index that does not exist sets the stream's error.
    s.DeleteKeyframe(5);
    EXPECT_NE(0, s._err);
}

TEST_F(StreamTest, BatchAddsItsKeyframesAtItsEnd) {
    AEO::Stream s(*ctx, newParamStream(PARAM_FALLOFF_RADIUS));
    A_Time t0{0, 30}, t1{60, 30};
    s.StartAddKeyframes();
    ASSERT_NE(nullptr, s.m_akH);
    // AddKeyframes returns each key's index within the batch: 0, then 1.
    EXPECT_EQ(0, s.AddKeyframes(kComp, &t0));
    EXPECT_EQ(1, s.AddKeyframes(kComp, &t1));
    AEGP_StreamValue2 v{};
    v.val.one_d = 50;
    // Sets the value of batch key 1 to 50 before the batch ends.
    s._SetAddKeyframe(1, &v);
    EXPECT_EQ(0, s.GetNumKFs());  // not before its end
    // Ending with true adds both keys and clears the batch handle.
    s.EndAddKeyframes(true);
    EXPECT_EQ(nullptr, s.m_akH);
    EXPECT_EQ(2, s.GetNumKFs());
    EXPECT_DOUBLE_EQ(50.0, s.GetOneDVal(t1, kComp, false));
    // a second batch, dropped
    s.StartAddKeyframes();
    EXPECT_NE(nullptr, s.m_akH);
    EXPECT_EQ(0, s.AddKeyframes(kComp, &t1));
    // Ending with false drops the batch and adds nothing.
    s.EndAddKeyframes(false);
    EXPECT_EQ(2, s.GetNumKFs());
    EXPECT_EQ(0, s._err);
}

TEST_F(StreamTest, SecondStartWhileOpenIsRefusedAndLeaksNothing) {
    {
        AEO::Stream s(*ctx, newParamStream(PARAM_FALLOFF_RADIUS));
        s.StartAddKeyframes();
        AEGP_AddKeyframesInfoH first = s.m_akH;
        s.StartAddKeyframes();
        // The second start keeps the first batch, sets an error and makes only one host call. The
        // destructor then ends the single open batch.
        EXPECT_EQ(first, s.m_akH);
        EXPECT_NE(0, s._err);
        EXPECT_EQ(1u, calls("AEGP_StartAddKeyframes"));
    }
    EXPECT_EQ(0u, streams().openBatches());
}

TEST_F(StreamTest, DestroyingWithAnOpenBatchEndsItUnadded) {
    {
        AEO::Stream s(*ctx, newParamStream(PARAM_FALLOFF_RADIUS));
        A_Time t{0, 30};
        s.StartAddKeyframes();
        s.AddKeyframes(kComp, &t);
        // The destructor must end the batch even when the stream holds an error.
        s._err = kInjected;  // also when the stream holds an error
    }
    EXPECT_EQ(0u, streams().openBatches());
    const vhost::StreamData* d =
        streams().find(vhost::StreamRef{K::EffectParam, layer("Surface").id, 0, PARAM_FALLOFF_RADIUS});
    EXPECT_TRUE(!d || d->keys.empty());
    // The batch is ended with 0 as the first argument, adding nothing, and before the reference is
    // disposed.
    EXPECT_NE(std::string::npos, lastEntry(host, "AEGP_EndAddKeyframes").find("(0, "));
    EXPECT_LT(at("AEGP_EndAddKeyframes"), at("AEGP_DisposeStream"));
}

TEST_F(StreamTest, AFailedEndIsNotRepeatedByTheDestructor) {
    AEGP_AddKeyframesInfoH batch = nullptr;
    {
        AEO::Stream s(*ctx, newParamStream(PARAM_FALLOFF_RADIUS));
        s.StartAddKeyframes();
        batch = s.m_akH;
        host.faults.set("AEGP_EndAddKeyframes", kInjected, 0, 1);
        s.EndAddKeyframes(true);
        EXPECT_EQ(kInjected, s._err);
        // After a failed end the wrapper drops the batch handle, so the destructor does not end it
        // a second time.
        EXPECT_EQ(nullptr, s.m_akH);
    }
    EXPECT_EQ(1u, calls("AEGP_EndAddKeyframes"));
    // The host model still holds the refused batch, so the test ends it itself to leave none open.
    streams().endBatch(batch, false);  // the host refused it: given back here
    EXPECT_EQ(0u, streams().openBatches());
}

}  // namespace
