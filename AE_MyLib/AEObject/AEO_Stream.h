// Owned reference to a host stream (a parameter, a layer property or a
// property group) with its value, expression, flag, group and keyframe calls.
#pragma once

#include "AEO_Call.h"
#include "AEO_Vector.h"

namespace AEO {

class StreamValue;

class Stream : public ObjectBase {
public:
    // Takes the reference over; null (what a failed lookup hands out) is
    // accepted. The Stream suite is acquired at once to give it back.
    Stream(InData& in, AEGP_StreamRefH stream);
    // The reference `take` hands out (e.g. Effect::GetNewStreamByIndex), asked
    // for only once the Stream suite is held; without the suite nothing is
    // asked for and the acquisition's error is the wrapper's.
    template <class Take, class = detail::IfTakes<Take, AEGP_StreamRefH>>
    Stream(InData& in, Take take) : Stream(in, nullptr) {
        m_streamH = detail::takeHeld(*this, m_streamS, take);
    }
    // Ends an open add-keyframes batch without adding it, then disposes of the
    // reference whatever error the wrapper holds.
    ~Stream() override;

    // Fill the slot on first use; null when the suite cannot be had.
    const AEGP_StreamSuite4* streamS() const;
    const AEGP_KeyframeSuite4* keyframeS() const;
    const AEGP_DynamicStreamSuite4* dynamicSS() const;

    // ---- "AEGP Stream Suite" ----
    AEGP_MemHandle GetName(A_Boolean force_english) const;  // new: the caller frees it
    AEGP_StreamType GetStreamType() const;
    AEGP_StreamValue2 GetNewValue(short time_mode, const A_Time* time, A_Boolean pre_expression) const;
    // Always the value after expressions; the flag takes no part.
    double GetOneDVal(const A_Time& time, short time_mode, A_Boolean flag) const;
    void SetValue(AEGP_StreamValue2* value);
    void SetValue(const AEGP_StreamVal2& val);
    void SetValue(double value);                    // one-dimensional streams
    void SetValue(double x, double y, double z);    // three-dimensional streams
    void SetValue(StreamValue& value);
    A_Boolean GetExpressionState() const;
    String<char> GetExpression() const;
    void SetExpression(const char* text);  // the empty text removes the expression

    // ---- "AEGP Keyframe Suite" ----
    A_long GetNumKFs() const;
    A_Time GetKeyframeTime(int index, short time_mode);
    AEGP_KeyframeFlags GetKeyframeFlags(int index) const;
    void SetKeyframeFlag(int index, int flag, A_Boolean value);
    AEGP_KeyframeInterpolationType GetKeyframeInterpolationIn(int index) const;
    AEGP_KeyframeInterpolationType GetKeyframeInterpolationOut(int index) const;
    void SetKeyframeInterpolation(int index, int in, int out);
    AEGP_KeyframeIndex InsertKeyframe(short time_mode, const A_Time* time);
    void DeleteKeyframe(int index);
    AEGP_StreamValue2 GetNewKeyframeValue(int index) const;  // new: give it to an AEO::StreamValue
    void _SetKeyframeValue(int index, const AEGP_StreamValue2* value);
    void SetKeyframeValue(int index, StreamValue& value);
    // One batch at a time: a start while one is open is refused (error kept).
    void StartAddKeyframes();
    A_long AddKeyframes(short time_mode, const A_Time* time);
    void _SetAddKeyframe(int index, const AEGP_StreamValue2* value);
    void SetAddKeyframe(int index, const StreamValue& value);
    void EndAddKeyframes(A_Boolean add);

    // ---- "AEGP Dynamic Stream Suite" ----
    AEGP_StreamGroupingType GetGroupingType() const;
    A_long GetNumStreamsInGroup() const;
    void SetDynamicsStreamFlag(AEGP_DynStreamFlags flag, A_Boolean undoable, A_Boolean set);
    AEGP_StreamRefH GetNewStreamRefByIndex(int index) const;  // new references from here on
    AEGP_StreamRefH GetNewStreamRefByMatchname(const char* match_name) const;
    void SetName(const A_UTF16Char* name);
    A_Boolean CanAddStream(const char* match_name) const;
    AEGP_StreamRefH AddStream(const char* match_name);
    AEGP_StreamRefH getNewParentStream() const;
    A_long GetStreamIndexInParent() const;
    A_Boolean IsSeparationLeader() const;
    A_Boolean AreDimensionsSeparated() const;
    void SetDimensionsSeparated(A_Boolean separated);
    AEGP_StreamRefH GetSeparationFollower(short dimension) const;
    A_Boolean IsSeparationFollower() const;
    AEGP_StreamRefH GetSeparationLeader() const;
    A_short GetSeparationDimension() const;

    AEGP_StreamRefH m_streamH;
    AEGP_AddKeyframesInfoH m_akH;
    // Released in reverse order: Mask Outline, Text Document, Dynamic, Keyframe, Stream.
    mutable Suite<AEGP_StreamSuite4> m_streamS;
    mutable Suite<AEGP_KeyframeSuite4> m_keyframeS;
    mutable Suite<AEGP_DynamicStreamSuite4> m_dynamicSS;
    mutable Suite<AEGP_TextDocumentSuite1> m_textDocumentS;  // for the stream values
    mutable Suite<AEGP_MaskOutlineSuite2> m_maskOutlineS;    // for the stream values
    InData* m_in;
};

}  // namespace AEO
