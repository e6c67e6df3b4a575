// AEO::StreamValue and its kinds through the headless host: reading, giving
// back, mask outlines, markers and text documents.
#include "AEO_Memory.h"
#include "AEO_Stream.h"
#include "AEO_StreamValue.h"
#include "StreamsFixture.h"

namespace {
using streams::kInjected;
using K = vhost::StreamRef::Kind;
constexpr short kComp = AEGP_LTimeMode_CompTime;

// Adds helpers that put a mask outline or markers into the host model and read UTF-16 text from
// memory handles.
class StreamValueTest : public streams::PluginHost {
protected:
    // A mask with a closed three-vertex outline on "Null 1".
    AEGP_StreamRefH newMaskShape() {
        vhost::Layer& l = layer("Null 1");
        // Mask id 7 is listed on the layer, and its outline is stored under the layer's id and 7.
        l.masks.push_back(7);
        vhost::OutlineData o;
        // Three vertices without tangents make a closed triangle.
        o.vertices = {PF_PathVertex{0, 0, 0, 0, 0, 0}, PF_PathVertex{10, 0, 0, 0, 0, 0}, PF_PathVertex{10, 10, 0, 0, 0, 0}};
        streams().outlines[{l.id, 7}] = o;
        return newRef(K::MaskShape, "Null 1", 7);
    }
    // The marker stream of "Null 1" with one marker at 1 s.
    AEGP_StreamRefH newMarkers() {
        // The marker stream of "Null 1" receives one key at 30/30 = 1 s whose comment has a
        // non-ASCII character.
        AEGP_StreamRefH h = newRef(K::Marker, "Null 1");
        vhost::Keyframe k;
        k.time = A_Time{30, 30};
        k.payload.kind = vhost::Payload::Kind::Marker;
        k.payload.marker.strings[AEGP_MarkerString_COMMENT] = u"Cue \u00e9";
        streams().at(*scene().streamRef(h)).keys.push_back(k);
        return h;
    }
    std::u16string text16(AEGP_MemHandle h) {
        AEO::Memory m(host.basic, h);
        // A null lock gives an empty text instead of a null pointer being read.
        const char16_t* p = static_cast<const char16_t*>(m.Lock());
        return p ? p : u"";
    }
    // One second, at 30 per second.
    A_Time t{30, 30};
};

// A value read from a stream in error is all zeros and holds no error of its own. Nothing is asked
// of the host, and nothing is disposed.
TEST_F(StreamValueTest, ReadFromAStreamInErrorIsZerosAndGivesNothingBack) {
    AEO::Stream s(*ctx, newParamStream(PARAM_FALLOFF_RADIUS));
    s._err = kInjected;
    host.log.clear();
    {
        AEO::StreamValue v(s, kComp, &t, false);
        AEGP_StreamVal2 val = v.GetStreamVal();
        EXPECT_EQ(0.0, val.color.alpha + val.color.red + val.color.green + val.color.blue);
        EXPECT_EQ(0, v._err);
        EXPECT_EQ(kInjected, s._err);
    }
    EXPECT_EQ(0u, hostCalls());
}

TEST_F(StreamValueTest, ReadValueIsGivenBackOnce) {
    AEO::Stream s(*ctx, newParamStream(PARAM_FALLOFF_RADIUS));
    {
        AEO::StreamValue v(s, kComp, &t, false);
        EXPECT_DOUBLE_EQ(200.0, v.GetStreamVal().one_d);
        // One value is out while the wrapper lives, and it is given back once when the wrapper is
        // destroyed.
        EXPECT_EQ(1u, streams().valuesOut());
    }
    EXPECT_EQ(1u, calls("AEGP_DisposeStreamValue"));
    EXPECT_EQ(0u, streams().valuesOut());
}

TEST_F(StreamValueTest, LocalChangesReachTheHostOnlyThroughTheStream) {
    AEO::Stream s(*ctx, newParamStream(PARAM_FALLOFF_RADIUS));
    AEO::StreamValue v(s, kComp, &t, false);
    AEGP_StreamVal2 x{};
    x.one_d = 42;
    v.SetValue(x);
    EXPECT_EQ(42.0, v.GetStreamVal().one_d);
    // The local change leaves the parameter at 200 in fixed form until the stream writes it back,
    // giving 42 * 65536.
    EXPECT_EQ(200 * 65536, host.params[PARAM_FALLOFF_RADIUS].u.fd.value);
    s.SetValue(v);
    EXPECT_EQ(42 * 65536, host.params[PARAM_FALLOFF_RADIUS].u.fd.value);
    EXPECT_EQ(0, s._err);
}

TEST_F(StreamValueTest, AValueTheHostNeverGaveIsNotHandedOn) {
    AEO::Stream bad(*ctx, newParamStream(PARAM_FALLOFF_RADIUS));
    // The read fails once, so the outline holds no host value.
    host.faults.set("AEGP_GetNewStreamValue", kInjected, 0, 1);
    AEO::MaskOutline v(bad, kComp, &t, false);  // read fails: nothing to interpret
    EXPECT_EQ(kInjected, bad._err);
    // Clearing the stream's error shows that it is SetValue itself that refuses the empty value.
    bad._err = 0;
    host.log.clear();
    EXPECT_FALSE(v.IsOpen());
    EXPECT_EQ(-1, v.GetNumSegments());
    v.CreateVertex(0);
    bad.SetValue(v);
    EXPECT_EQ(0u, calls("AEGP_IsMaskOutlineOpen") + calls("AEGP_GetMaskOutlineNumSegments") + calls("AEGP_CreateVertex") +
                      calls("AEGP_SetStreamValue"));
    // Neither the outline methods nor SetValue reach the host, and both objects get
    // BAD_CALLBACK_PARAM.
    EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, v._err);
    EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, bad._err);
}

TEST_F(StreamValueTest, MaskOutlineEditsAndWritesBack) {
    AEO::Stream s(*ctx, newMaskShape());
    ASSERT_EQ(AEGP_StreamType_MASK, s.GetStreamType());
    {
        AEO::MaskOutline o(s, kComp, &t, false);
        EXPECT_FALSE(o.IsOpen());
        // A closed triangle has three segments; opening it removes the closing one, leaving 2.
        EXPECT_EQ(3, o.GetNumSegments());
        o.SetOpen(true);
        EXPECT_EQ(2, o.GetNumSegments());
        // Index 3 appends a fourth vertex at (0, 10).
        o.CreateVertex(3);
        o.SetVertexInfo(3, PF_PathVertex{0, 10, 1, 2, 3, 4});
        PF_PathVertex v = o.GetVertexInfo(3);
        EXPECT_EQ(10.0, v.y);
        EXPECT_EQ(4.0, v.tan_out_y);
        // Deleting vertex 0 shifts the others down, so the new vertex becomes index 2 with y 10.
        o.DeleteVertex(0);
        EXPECT_EQ(0, o._err);
        // the composition is unchanged until the value is set
        EXPECT_EQ(3u, streams().outlines[std::make_pair(layer("Null 1").id, A_long(7))].vertices.size());
        s.SetValue(o);
    }
    const vhost::OutlineData& stored = streams().outlines[{layer("Null 1").id, 7}];
    EXPECT_TRUE(stored.open);
    ASSERT_EQ(3u, stored.vertices.size());
    EXPECT_EQ(10.0, stored.vertices[2].y);
    EXPECT_EQ(0, s._err);
}

TEST_F(StreamValueTest, KindsStillCallTheHostInErrorAndKeepTheFirst) {
    AEO::Stream s(*ctx, newMaskShape());
    AEO::MaskOutline o(s, kComp, &t, false);
    // Index 99 is out of range: the vertex is all zeros and the error is INVALID_INDEX.
    PF_PathVertex v = o.GetVertexInfo(99);
    EXPECT_EQ(0.0, v.x + v.y + v.tan_in_x + v.tan_in_y + v.tan_out_x + v.tan_out_y);
    EXPECT_EQ(PF_Err_INVALID_INDEX, o._err);
    host.faults.set("AEGP_IsMaskOutlineOpen", kInjected);
    host.log.clear();
    // A kind in error still calls the host, but the later failure does not replace the first
    // error.
    EXPECT_FALSE(o.IsOpen());
    EXPECT_EQ(1u, calls("AEGP_IsMaskOutlineOpen"));
    EXPECT_EQ(PF_Err_INVALID_INDEX, o._err);
}

TEST_F(StreamValueTest, MarkerStringsAndTheOrderOfGivingBack) {
    AEO::Stream s(*ctx, newMarkers());
    ASSERT_EQ(AEGP_StreamType_MARKER, s.GetStreamType());
    {
        // Reads the marker of key 0.
        AEO::Marker m(s, 0);
        EXPECT_EQ(u"Cue \u00e9", text16(m.GetMarkerString(AEGP_MarkerString_COMMENT)));
        // A string never set comes back as empty text.
        EXPECT_EQ(u"", text16(m.GetMarkerString(AEGP_MarkerString_URL)));
        m._err = kInjected;
        host.log.clear();
        // A marker in error returns null without asking the host.
        EXPECT_EQ(nullptr, m.GetMarkerString(AEGP_MarkerString_COMMENT));
        EXPECT_EQ(0u, calls("AEGP_GetMarkerString"));
    }
    // at gives the position of the entry in the log; the check against zero confirms the release
    // was logged, and earlier than the dispose.
    long release = at("ReleaseSuite(AEGP Marker Suite, 2)");
    ASSERT_GE(release, 0);
    EXPECT_LT(release, at("AEGP_DisposeStreamValue"));
}

TEST_F(StreamValueTest, TextDocumentReadsAndSetsItsText) {
    AEO::Stream s(*ctx, newRef(K::TextDocument, "Title"));
    {
        AEO::TextDocument d(s, kComp, &t, false);
        EXPECT_EQ(u"Title", text16(d.GetNewText()));
        // The base class getter returns a String copy of the same text.
        AEO::String<char16_t> viaBase = static_cast<const AEO::StreamValue&>(d).GetNewText();
        EXPECT_EQ(std::u16string(u"Title"), viaBase.c_str());
        // Only the first 5 characters are set, and the length reaches the host as given.
        d.SetText(u"Hello, world", 5);
        EXPECT_NE(std::string::npos, host.log.entries().back().find(", 5)"));
        EXPECT_EQ(u"Hello", text16(d.GetNewText()));
        s.SetValue(d);
        EXPECT_EQ(0, d._err);
    }
    // Writing the value through the stream stores the shortened text in the model for "Title".
    EXPECT_EQ(u"Hello", streams().texts[layer("Title").id]);
}

// A failed text read yields an empty String with _size 1 and the stream value's error, and nothing
// is freed.
TEST_F(StreamValueTest, TextWithoutAHandleIsEmpty) {
    AEO::Stream s(*ctx, newRef(K::TextDocument, "Title"));
    AEO::StreamValue v(s, kComp, &t, false);
    host.faults.set("AEGP_GetNewText", kInjected);
    AEO::String<char16_t> text = v.GetNewText();
    EXPECT_EQ(1u, text._size);
    EXPECT_EQ(kInjected, v._err);
    EXPECT_EQ(0u, calls("AEGP_FreeMemHandle"));
}

// Only the checked build refuses a text document on a 1-D parameter. Its text getter then returns
// null without a host call, yet the value read at construction is still disposed once.
TEST_F(StreamValueTest, KindOfTheWrongStreamTypeIsNotInterpreted) {
#if AEO_CHECK_PRECONDITIONS
    AEO::Stream s(*ctx, newParamStream(PARAM_FALLOFF_RADIUS));
    {
        AEO::TextDocument d(s, kComp, &t, false);
        EXPECT_NE(0, d._err);
        host.log.clear();
        EXPECT_EQ(nullptr, d.GetNewText());
        EXPECT_EQ(0u, calls("AEGP_GetNewText"));
    }
    EXPECT_EQ(1u, calls("AEGP_DisposeStreamValue"));  // it was handed out all the same
#endif
}

}  // namespace
