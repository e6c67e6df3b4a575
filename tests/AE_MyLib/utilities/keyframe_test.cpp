// Keyframe reading and editing objects and the stream holder.
#include <gtest/gtest.h>

#include "EffectOnSolid.h"
#include "core/HostCore.h"
#include "model/ParamKeyframes.h"
#include "model/ParamStore.h"
#include "PathObjects.h"
#include "model/Scene.h"
#include "model/Streams.h"

namespace {

// A nonzero error code that tests hand to host.faults to make one named host call fail, so a
// result equal to it shows the failure was passed through unchanged.
constexpr A_Err kInjected = 777;

// Every test starts with six parameters: index 0 is a layer and 1 to 5 are sliders. Parameter 3
// has keys at times 30 and 60 with values 10 and 20, parameter 5 has one key at 15 with value 7,
// and parameter 4 has none.
class Keys : public EffectOnSolid {
protected:
    void SetUp() override {
        bindEffectToSolid();
        host.params.resize(6);
        for (auto& p : host.params) p.param_type = PF_Param_SLIDER;
        host.params[0].param_type = PF_Param_LAYER;
        // parameter 3: keys at 1 s and 2 s; parameter 5: one key
        key(3, 30, 10);
        key(3, 60, 20);
        key(5, 15, 7);
        in = host.inData();
    }
    void TearDown() override {
        // Every stream, mask or effect handle a test creates must be disposed inside the test, or
        // the live-ref sum checked here is nonzero.
        EXPECT_EQ("", host.leaks());
        EXPECT_EQ(0u, sc.liveStreamRefs() + sc.liveMaskRefs() + sc.liveEffectRefs());
    }
    void key(int index, A_long time, int value) {
        // Copying the parameter's current definition gives the key the slider type; only the value
        // is replaced. Each key is stored as time, timescale 30, definition.
        PF_ParamDef d = host.params[static_cast<size_t>(index)];
        d.u.sd.value = value;
        host.ext<vhost::ParamStore>().keys[index].push_back({time, 30, d});
    }
    // The same ref value serves to create a stream handle and to look up the stored opacity keys
    // afterwards.
    vhost::StreamRef opacity() {
        vhost::StreamRef r;
        r.kind = vhost::StreamRef::Kind::LayerStream;
        r.layerId = fx->id;
        r.index = AEGP_LayerStream_OPACITY;
        return r;
    }
};

// At most one keyframe is held checked out at a time. The count is asked for only when the index
// really changes. Reading another key checks the held one in first, and so does moving to another
// parameter.
TEST_F(Keys, ReadsKeyframesOneCheckOutAtATime) {
    {
        KeyframeBufferObject k(&in);
        k.SetParamIndex(0);  // already the index: no call
        EXPECT_EQ(0u, host.log.count("PF_GetKeyframeCount"));
        k.SetParamIndex(3);
        EXPECT_EQ(1u, host.log.count("PF_GetKeyframeCount"));
        EXPECT_EQ(2, k.GetCount());
        // The checkout count below is still 1 after time(0) and timescale(0), so both are read
        // from the key already held.
        EXPECT_EQ(10, k.value(0).u.sd.value);
        EXPECT_EQ(30, k.time(0));
        EXPECT_EQ(30u, k.timescale(0));
        EXPECT_EQ(1u, host.log.count("PF_CheckoutKeyframe"));
        EXPECT_EQ(20, k.value(1).u.sd.value);
        EXPECT_EQ(60, k.time(1));
        EXPECT_EQ(2u, host.log.count("PF_CheckoutKeyframe"));
        EXPECT_EQ(1u, host.log.count("PF_CheckinKeyframe"));
        // Moving to parameter 5 checks key 1 in before counting, which makes the check-in total 2.
        k.SetParamIndex(5);
        EXPECT_EQ(2u, host.log.count("PF_CheckinKeyframe"));
        EXPECT_EQ(1, k.GetCount());
        EXPECT_EQ(7, k.value(0).u.sd.value);
    }
    EXPECT_EQ(3u, host.log.count("PF_CheckinKeyframe"));  // the destructor's
}

// Parameter 3 has keys 0 and 1 only, so index 2 is out of range.
TEST_F(Keys, AKeyBeyondTheCountIsNotHeld) {
    KeyframeBufferObject k(&in);
    k.SetParamIndex(3);
    EXPECT_EQ(20, k.value(1).u.sd.value);
    // refused: the record stays as it was, and nothing is left to check in
    EXPECT_EQ(20, k.value(2).u.sd.value);
    // key_index -1 means no key is held. The check-in count of 1 shows that key 1 was handed back
    // when index 2 was asked for.
    EXPECT_EQ(-1, k.key_index);
    EXPECT_EQ(1u, host.log.count("PF_CheckinKeyframe"));
    // When the count query fails, the count is 0, so no key of parameter 4 can be read.
    host.faults.set("PF_GetKeyframeCount", kInjected);
    k.SetParamIndex(4);
    EXPECT_EQ(0, k.GetCount());
}

// The constructor does not throw; the int is thrown from SetParamIndex, the first call that needs
// the suite.
TEST_F(Keys, AMissingParamUtilsSuiteThrows) {
    host.suites.setMode("PF Param Utils Suite", 3, vhost::SuiteRegistry::Mode::Missing);
    KeyframeBufferObject k(&in);
    EXPECT_THROW(k.SetParamIndex(3), int);
}

// Keys are added only inside a batch. AddKeyframes returns -1 when no batch is open and otherwise
// the key's index within the batch, here 0 and 1. EndAddKeyframes(true) commits the keys and
// clears add_info.
TEST_F(Keys, EditsKeyframesInABatch) {
    AEGP_StreamRefH s = sc.newStreamRef(opacity());
    {
        KeyframeEditObject e(&host.basic, s);
        EXPECT_EQ(1, host.suites.acquired("AEGP Keyframe Suite", 4));  // loaded at once
        EXPECT_EQ(0, e.GetStreamNumKFs());
        EXPECT_EQ(-1, e.AddKeyframes(nullptr, AEGP_LTimeMode_CompTime));  // no batch open
        ASSERT_EQ(A_Err(0), e.StartAddKeyframes());
        EXPECT_NE(A_Err(0), e.StartAddKeyframes());  // one batch at a time
        const A_Time t1{30, 30}, t2{90, 30};
        const A_long k1 = e.AddKeyframes(&t1, AEGP_LTimeMode_CompTime);
        const A_long k2 = e.AddKeyframes(&t2, AEGP_LTimeMode_CompTime);
        EXPECT_EQ(0, k1);
        EXPECT_EQ(1, k2);
        AEGP_StreamValue2 v{};
        v.streamH = s;
        v.val.one_d = 40;
        EXPECT_EQ(A_Err(0), e.SetAddKeyframe(k2, &v));
        e.EndAddKeyframes(true);
        EXPECT_EQ(nullptr, e.add_info);
        EXPECT_EQ(2, e.GetStreamNumKFs());
        const A_Time got = e.GetKeyframeTime(1, AEGP_LTimeMode_CompTime);
        // The check compares by cross multiplication, so it holds whatever timescale the host
        // returns: with scale 600 the value must be 1800, which is 3 s, the same as 90/30.
        EXPECT_EQ(90 * static_cast<int64_t>(got.scale), static_cast<int64_t>(got.value) * 30);
        EXPECT_EQ(A_Err(0), e.DeleteKeyframe(0));
        EXPECT_EQ(1, e.GetStreamNumKFs());
        EXPECT_NE(A_Err(0), e.SetAddKeyframe(0, &v));  // no batch open
    }
    // Every suite acquired by the edit object is released by its destructor.
    EXPECT_EQ(0, host.suites.outstanding());
    // The edit object does not dispose this handle; the test does it here so that TearDown's count
    // is zero.
    sc.disposeStreamRef(s);
}

// When the object is destroyed with a batch still open, the batch is ended once and nothing is
// committed, so the key added at time 30 never reaches the stream.
TEST_F(Keys, AnOpenBatchIsEndedWithTheObject) {
    AEGP_StreamRefH s = sc.newStreamRef(opacity());
    {
        KeyframeEditObject e(&host.basic, s);
        ASSERT_EQ(A_Err(0), e.StartAddKeyframes());
        const A_Time t{30, 30};
        e.AddKeyframes(&t, AEGP_LTimeMode_CompTime);
        EXPECT_EQ(1u, st.openBatches());
    }
    EXPECT_EQ(0u, st.openBatches());
    EXPECT_TRUE(st.at(opacity()).keys.empty());  // ended without adding
    EXPECT_EQ(1u, host.log.count("AEGP_EndAddKeyframes"));
    sc.disposeStreamRef(s);
}

// Even when the host refuses EndAddKeyframes, add_info is cleared. The log still shows one End
// call after the scope, so the destructor did not end the batch again.
TEST_F(Keys, EndingClearsTheBatchWhateverTheHostSays) {
    AEGP_StreamRefH s = sc.newStreamRef(opacity());
    AEGP_AddKeyframesInfoH batch = nullptr;
    {
        KeyframeEditObject e(&host.basic, s);
        ASSERT_EQ(A_Err(0), e.StartAddKeyframes());
        // The handle is kept so that the test can close the refused batch on the host side itself.
        batch = e.add_info;
        host.faults.set("AEGP_EndAddKeyframes", kInjected);
        e.EndAddKeyframes(true);
        EXPECT_EQ(nullptr, e.add_info);
        // Faults are cleared before the destructor runs, so its own host calls succeed.
        host.faults.clearAll();
    }
    EXPECT_EQ(1u, host.log.count("AEGP_EndAddKeyframes"));
    st.endBatch(batch, false);  // the host refused it: give it back here
    sc.disposeStreamRef(s);
}

// outstanding() is 0 after the throw, so anything acquired before the constructor failed has been
// released.
TEST_F(Keys, AMissingKeyframeSuiteThrowsFromTheConstructorAndLeaksNothing) {
    host.suites.setMode("AEGP Keyframe Suite", 4, vhost::SuiteRegistry::Mode::Missing);
    EXPECT_THROW(KeyframeEditObject(&host.basic, nullptr), int);
    EXPECT_EQ(0, host.suites.outstanding());
}

// ---- StreamBufferObject -----------------------------------------------------

TEST_F(Keys, HoldsOneStreamAndDisposesItOnce) {
    {
        // A buffer with no stream reports NO_DATA without asking the host. The first successful
        // request stores its stream, and later requests leave it in place: one GetNewLayerStream
        // in the log and the same handle. The destructor disposes that one stream once.
        StreamBufferObject s(&host.basic, 0);
        EXPECT_EQ(AEGP_StreamType_NO_DATA, s.GetStreamType());
        EXPECT_EQ(0u, host.log.count("AEGP_GetStreamType"));
        s.GetNewLayerStream(sc.handle(*fx), AEGP_LayerStream_POSITION);
        AEGP_StreamRefH first = s.stream();
        ASSERT_NE(nullptr, first);
        s.GetNewLayerStream(sc.handle(*fx), AEGP_LayerStream_OPACITY);
        // A request for an effect stream with a null effect also leaves the held position stream
        // as it is.
        s.GetNewEffectStreamByIndex(nullptr, 1);
        EXPECT_EQ(first, s.stream());
        EXPECT_EQ(1u, host.log.count("AEGP_GetNewLayerStream"));
        // Once a stream is held, its type comes from the host; position is reported as
        // three-dimensional spatial.
        EXPECT_EQ(AEGP_StreamType_ThreeD_SPATIAL, s.GetStreamType());
        EXPECT_EQ(1, host.suites.acquired("AEGP Stream Suite", 8));
    }
    EXPECT_EQ(1u, host.log.count("AEGP_DisposeStream"));
}

// A mask stream and an effect stream are each held and disposed. A failed mask request leaves the
// buffer empty with nothing to dispose, so the total is 2, not 3.
TEST_F(Keys, StreamsOfEffectsAndMasks) {
    // The mask id is put on the layer before a handle to it is made.
    fx->masks.push_back(3);
    AEGP_MaskRefH mask = sc.newMaskRef(fx->id, 3);
    AEGP_EffectRefH effect = sc.newEffectRef(vhost::EffectRef{fx->id, 0});
    {
        StreamBufferObject m(&host.basic, 0);
        m.GetNewMaskStream(mask, AEGP_MaskStream_OUTLINE);
        EXPECT_EQ(AEGP_StreamType_MASK, m.GetStreamType());
        StreamBufferObject e(&host.basic, 0);
        e.GetNewEffectStreamByIndex(effect, 2);
        EXPECT_NE(nullptr, e.stream());
        StreamBufferObject none(&host.basic, 0);
        host.faults.set("AEGP_GetNewMaskStream", kInjected);
        none.GetNewMaskStream(mask, AEGP_MaskStream_OUTLINE);
        EXPECT_EQ(nullptr, none.stream());
    }
    EXPECT_EQ(2u, host.log.count("AEGP_DisposeStream"));
    // The mask and effect handles belong to the test and outlive the buffers, so they are disposed
    // here after the buffers are gone.
    sc.disposeMaskRef(mask);
    sc.disposeEffectRef(effect);
}

}  // namespace
