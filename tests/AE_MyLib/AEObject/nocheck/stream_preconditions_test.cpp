// Streams and stream values built without run-time precondition checks: the
// setters and the kinds ask the host nothing about the stream's type and leave
// the judgement of the value to the host.
#include <sstream>

#include "AEO_Layer.h"
#include "AEO_Stream.h"
#include "AEO_StreamValue.h"
#include "HostObjFixture.h"

// Only the build without run-time precondition checks compiles this program, so every expectation
// below describes the unchecked wrappers.
static_assert(AEO_CHECK_PRECONDITIONS == 0, "this program tests the unchecked form");

namespace {
using hostobj::HostObj;
using UncheckedStreamTest = HostObj;

// Formats a pointer with the standard stream operator, so the expected log entries can be built
// from the stream handles.
std::string ptr(const void* p) {
    std::ostringstream os;
    os << p;
    return os.str();
}

TEST_F(UncheckedStreamTest, SettersHandTheirRecordToTheHostWithoutATypeQuery) {
    AEO::Layer l(*ctx, handle("Checker"));
    {
        AEO::Stream position(*ctx, l.GetNewLayerStream(AEGP_LayerStream_POSITION));
        AEO::Stream opacity(*ctx, l.GetNewLayerStream(AEGP_LayerStream_OPACITY));
        ASSERT_NE(nullptr, position.m_streamH);
        ASSERT_NE(nullptr, opacity.m_streamH);
        // Clearing the log here means the count of type queries covers only what the two setters
        // do.
        host.log.clear();
        position.SetValue(2.5);
        opacity.SetValue(1, 2, 3);
        EXPECT_EQ(0u, calls("AEGP_GetStreamType"));
        const std::string p = ptr(position.m_streamH), o = ptr(opacity.m_streamH);
        // The handle appears twice: once as the stream argument and once inside the value record
        // the setter hands over. The last four numbers are the value's components, with unused
        // ones at zero.
        EXPECT_TRUE(logged("AEGP_SetStreamValue(0, " + p + ", " + p + ", 2.5, 0, 0, 0)"));
        EXPECT_TRUE(logged("AEGP_SetStreamValue(0, " + o + ", " + o + ", 1, 2, 3, 0)"));
    }
    // Making and destroying the two streams leaves no error on the layer that gave them out.
    EXPECT_EQ(0, l._err);
}

TEST_F(UncheckedStreamTest, KindsAreMadeOnAnyStreamWithoutATypeQuery) {
    AEO::Layer l(*ctx, handle("Checker"));
    {
        AEO::Stream s(*ctx, l.GetNewLayerStream(AEGP_LayerStream_OPACITY));
        const A_Time t = now();
        host.log.clear();
        {
            // A text document and a mask outline are built on an opacity stream, which fits
            // neither kind. Without checks, each still reads its value, which makes two reads, and
            // sets no error.
            AEO::TextDocument d(s, AEGP_LTimeMode_CompTime, &t, false);
            AEO::MaskOutline m(s, AEGP_LTimeMode_CompTime, &t, false);
            EXPECT_EQ(0, d._err);
            EXPECT_EQ(0, m._err);
            EXPECT_EQ(0, s._err);
            EXPECT_EQ(0u, calls("AEGP_GetStreamType"));
            EXPECT_EQ(2u, calls("AEGP_GetNewStreamValue"));
        }
        // Leaving the scope gives both values back, one dispose each.
        EXPECT_EQ(2u, calls("AEGP_DisposeStreamValue"));
    }
}

}  // namespace
