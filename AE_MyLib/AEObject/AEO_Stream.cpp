/*
 * Wraps one stream reference and the stream, keyframe and dynamic stream suites reached through
 * it. Every call first gets its suite with ready, runs the host call and hands the result to keep,
 * returning a fixed fallback (0, -1, null, false or a zeroed value) when there is no suite or the
 * call fails. Keyframe batches follow StartAddKeyframes, then AddKeyframes and SetAddKeyframe on
 * the open batch handle, then EndAddKeyframes. The destructor gives back an unfinished batch
 * before it disposes the reference. Values passed in as StreamValue are taken only when the host
 * really filled them.
 */
#include "AEO_Stream.h"

#include "AEO_Call.h"
#include "AEO_Memory.h"
#include "AEO_StreamValue.h"

namespace AEO {

using detail::keep;
using detail::ready;

namespace {
// With no in_data every slot gets a null basic suite, so later acquisitions find no suite.
SPBasicSuite* picaOf(InData& in) { return in.in_data ? in.in_data->pica_basicP : nullptr; }
// Zeroes the whole struct, handles included; used both as the failure result and as the base of
// values built here.
AEGP_StreamValue2 zeroValue() {
    AEGP_StreamValue2 v;
    std::memset(&v, 0, sizeof v);
    return v;
}
}  // namespace

// All five slots share one basic suite. The stream suite is acquired at once only when there is a
// reference, because the destructor needs it to dispose that reference.
Stream::Stream(InData& in, AEGP_StreamRefH stream)
    : m_streamH(stream),
      m_akH(nullptr),
      m_streamS(picaOf(in)),
      m_keyframeS(picaOf(in)),
      m_dynamicSS(picaOf(in)),
      m_textDocumentS(picaOf(in)),
      m_maskOutlineS(picaOf(in)),
      m_in(&in) {
    if (m_streamH) ready(*this, m_streamS);
}

Stream::~Stream() {
    // An open batch is ours: give it back unadded rather than leave it to the host.
    if (m_akH && m_keyframeS.acquire()) m_keyframeS.suite->AEGP_EndAddKeyframes(false, m_akH);
    // The batch goes before the reference it was started on is disposed.
    m_akH = nullptr;
    // held since the reference was taken; asked again only for an adopted
    // reference whose suite was refused then
    if (m_streamH && m_streamS.acquire()) m_streamS.suite->AEGP_DisposeStream(m_streamH);
    // the slots release themselves: Mask Outline, Text Document, Dynamic, Keyframe, Stream
}

// Acquired lazily; each of these can return null when the host refuses the suite.
const AEGP_StreamSuite4* Stream::streamS() const { return m_streamS.acquire(); }
const AEGP_KeyframeSuite4* Stream::keyframeS() const { return m_keyframeS.acquire(); }
const AEGP_DynamicStreamSuite4* Stream::dynamicSS() const { return m_dynamicSS.acquire(); }

// ---- Stream suite ----
AEGP_MemHandle Stream::GetName(A_Boolean force_english) const {
    // On failure the handle is reported as null even if the host wrote one.
    AEGP_MemHandle h = nullptr;
    if (auto s = ready(*this, m_streamS))
        if (!keep(*this, s->AEGP_GetStreamName(g_PluginID, m_streamH, force_english, &h))) h = nullptr;
    return h;
}

AEGP_StreamType Stream::GetStreamType() const {
    AEGP_StreamType t = 0;
    if (auto s = ready(*this, m_streamS))
        if (!keep(*this, s->AEGP_GetStreamType(m_streamH, &t))) t = 0;
    return t;
}

// A failed call replaces whatever the host wrote with a zeroed value, so callers see either a full
// value or none.
AEGP_StreamValue2 Stream::GetNewValue(short time_mode, const A_Time* time, A_Boolean pre_expression) const {
    AEGP_StreamValue2 v = zeroValue();
    if (auto s = ready(*this, m_streamS))
        if (!keep(*this, s->AEGP_GetNewStreamValue(g_PluginID, m_streamH, time_mode, time, pre_expression, &v)))
            v = zeroValue();
    return v;
}

// The third argument is ignored; the value is always read with pre-expression off. Its one_d
// member is returned whatever the stream type, and the StreamValue ends with this call.
double Stream::GetOneDVal(const A_Time& time, short time_mode, A_Boolean) const {
    StreamValue value(*this, time_mode, &time, false);
    return value.GetStreamVal().one_d;
}

// Every other SetValue overload ends here.
void Stream::SetValue(AEGP_StreamValue2* value) {
    if (auto s = ready(*this, m_streamS)) keep(*this, s->AEGP_SetStreamValue(g_PluginID, m_streamH, value));
}

// Only streamH and val are set; every other field stays zero.
void Stream::SetValue(const AEGP_StreamVal2& val) {
    AEGP_StreamValue2 v = zeroValue();
    v.streamH = m_streamH;
    v.val = val;
    SetValue(&v);
}

void Stream::SetValue(double value) {
#if AEO_CHECK_PRECONDITIONS
    if (_err) return;
    // GetStreamType can itself record an error, so the precondition error is written only when
    // none came from it.
    if (GetStreamType() != AEGP_StreamType_OneD) {
        if (!_err) detail::err(*this) = detail::kPreconditionFailed;
        return;
    }
#endif
    AEGP_StreamValue2 v = zeroValue();
    v.streamH = m_streamH;
    v.val.one_d = value;
    SetValue(&v);
}

void Stream::SetValue(double x, double y, double z) {
#if AEO_CHECK_PRECONDITIONS
    if (_err) return;
    AEGP_StreamType t = GetStreamType();
    // Both plain and spatial three-dimensional streams take x, y and z.
    if (t != AEGP_StreamType_ThreeD && t != AEGP_StreamType_ThreeD_SPATIAL) {
        if (!_err) detail::err(*this) = detail::kPreconditionFailed;
        return;
    }
#endif
    AEGP_StreamValue2 v = zeroValue();
    v.streamH = m_streamH;
    v.val.three_d.x = x;
    v.val.three_d.y = y;
    v.val.three_d.z = z;
    SetValue(&v);
}

void Stream::SetValue(StreamValue& value) {
    // a value the host never gave has nothing the host could take back
    if (!value.m_obtained) {
        if (!_err) detail::err(*this) = PF_Err_BAD_CALLBACK_PARAM;
        return;
    }
    // Hands over the value exactly as the host gave it.
    SetValue(&value.m_value);
}

A_Boolean Stream::GetExpressionState() const {
    A_Boolean on = false;
    if (auto s = ready(*this, m_streamS))
        if (!keep(*this, s->AEGP_GetExpressionState(g_PluginID, m_streamH, &on))) on = false;
    return on;
}

String<char> Stream::GetExpression() const {
    auto s = ready(*this, m_streamS);
    // Without the suite the result is an empty string built on the call context.
    if (!s) return String<char>(*m_in);
    // the handle is ours whatever the call returned
    Memory mem(*m_streamS.pica, [&] {
        AEGP_MemHandle h = nullptr;
        keep(*this, s->AEGP_GetExpression(g_PluginID, m_streamH, &h));
        return h;
    });
    return mem.textFor<char>(*this, *m_in);
}

void Stream::SetExpression(const char* text) {
    if (auto s = ready(*this, m_streamS)) keep(*this, s->AEGP_SetExpression(g_PluginID, m_streamH, text));
}

// ---- Keyframe suite ----
A_long Stream::GetNumKFs() const {
    A_long n = 0;
    if (auto s = ready(*this, m_keyframeS))
        if (!keep(*this, s->AEGP_GetStreamNumKFs(m_streamH, &n))) n = 0;
    return n;
}

// The fallback is time zero with a scale of 1, so it never carries a zero denominator.
A_Time Stream::GetKeyframeTime(int index, short time_mode) {
    A_Time t{0, 1};
    if (auto s = ready(*this, m_keyframeS))
        if (!keep(*this, s->AEGP_GetKeyframeTime(m_streamH, index, time_mode, &t))) t = A_Time{0, 1};
    return t;
}

AEGP_KeyframeFlags Stream::GetKeyframeFlags(int index) const {
    // -1 on failure, so a failed read cannot be mistaken for a keyframe with no flags set.
    AEGP_KeyframeFlags f = -1;
    if (auto s = ready(*this, m_keyframeS))
        if (!keep(*this, s->AEGP_GetKeyframeFlags(m_streamH, index, &f))) f = -1;
    return f;
}

void Stream::SetKeyframeFlag(int index, int flag, A_Boolean value) {
    if (auto s = ready(*this, m_keyframeS)) keep(*this, s->AEGP_SetKeyframeFlag(m_streamH, index, flag, value));
}

AEGP_KeyframeInterpolationType Stream::GetKeyframeInterpolationIn(int index) const {
    AEGP_KeyframeInterpolationType in = 0;
    if (auto s = ready(*this, m_keyframeS))
        if (!keep(*this, s->AEGP_GetKeyframeInterpolation(m_streamH, index, &in, nullptr))) in = 0;
    return in;
}

AEGP_KeyframeInterpolationType Stream::GetKeyframeInterpolationOut(int index) const {
    AEGP_KeyframeInterpolationType out = 0;
    if (auto s = ready(*this, m_keyframeS))
        if (!keep(*this, s->AEGP_GetKeyframeInterpolation(m_streamH, index, nullptr, &out))) out = 0;
    return out;
}

void Stream::SetKeyframeInterpolation(int index, int in, int out) {
    if (auto s = ready(*this, m_keyframeS)) keep(*this, s->AEGP_SetKeyframeInterpolation(m_streamH, index, in, out));
}

AEGP_KeyframeIndex Stream::InsertKeyframe(short time_mode, const A_Time* time) {
    // -1 on failure, never a valid keyframe index.
    AEGP_KeyframeIndex i = -1;
    if (auto s = ready(*this, m_keyframeS))
        if (!keep(*this, s->AEGP_InsertKeyframe(m_streamH, time_mode, time, &i))) i = -1;
    return i;
}

void Stream::DeleteKeyframe(int index) {
    if (auto s = ready(*this, m_keyframeS)) keep(*this, s->AEGP_DeleteKeyframe(m_streamH, index));
}

AEGP_StreamValue2 Stream::GetNewKeyframeValue(int index) const {
    AEGP_StreamValue2 v = zeroValue();
    if (auto s = ready(*this, m_keyframeS))
        if (!keep(*this, s->AEGP_GetNewKeyframeValue(g_PluginID, m_streamH, index, &v))) v = zeroValue();
    return v;
}

// Takes any raw value without the obtained check that SetKeyframeValue makes.
void Stream::_SetKeyframeValue(int index, const AEGP_StreamValue2* value) {
    if (auto s = ready(*this, m_keyframeS)) keep(*this, s->AEGP_SetKeyframeValue(m_streamH, index, value));
}

void Stream::SetKeyframeValue(int index, StreamValue& value) {
    if (!value.m_obtained) {
        if (!_err) detail::err(*this) = PF_Err_BAD_CALLBACK_PARAM;
        return;
    }
    _SetKeyframeValue(index, &value.m_value);
}

void Stream::StartAddKeyframes() {
    // A pending error stops a new batch before any host call.
    if (_err) return;
    // a second batch would orphan the first
    if (m_akH) {
        detail::err(*this) = detail::kPreconditionFailed;
        return;
    }
    if (auto s = ready(*this, m_keyframeS)) {
        AEGP_AddKeyframesInfoH ak = nullptr;
        // The batch handle is stored only when the host reports success, so a failed start leaves
        // no batch for the destructor to end.
        if (keep(*this, s->AEGP_StartAddKeyframes(m_streamH, &ak))) m_akH = ak;
    }
}

A_long Stream::AddKeyframes(short time_mode, const A_Time* time) {
    // Adds to the batch opened by StartAddKeyframes; -1 on failure.
    A_long i = -1;
    if (auto s = ready(*this, m_keyframeS))
        if (!keep(*this, s->AEGP_AddKeyframes(m_akH, time_mode, time, &i))) i = -1;
    return i;
}

void Stream::_SetAddKeyframe(int index, const AEGP_StreamValue2* value) {
    if (auto s = ready(*this, m_keyframeS)) keep(*this, s->AEGP_SetAddKeyframe(m_akH, index, value));
}

void Stream::SetAddKeyframe(int index, const StreamValue& value) {
    if (!value.m_obtained) {
        if (!_err) detail::err(*this) = PF_Err_BAD_CALLBACK_PARAM;
        return;
    }
    _SetAddKeyframe(index, &value.m_value);
}

// add chooses whether the batch's keyframes are committed. When no suite can be had the handle
// stays set, and the destructor tries again.
void Stream::EndAddKeyframes(A_Boolean add) {
    if (auto s = ready(*this, m_keyframeS)) {
        // ended once, whatever the host answers: a second End is never ours to make
        keep(*this, s->AEGP_EndAddKeyframes(add, m_akH));
        m_akH = nullptr;
    }
}

// ---- Dynamic Stream suite ----
AEGP_StreamGroupingType Stream::GetGroupingType() const {
    // -1 on failure.
    AEGP_StreamGroupingType t = -1;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_GetStreamGroupingType(m_streamH, &t))) t = -1;
    return t;
}

A_long Stream::GetNumStreamsInGroup() const {
    A_long n = -1;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_GetNumStreamsInGroup(m_streamH, &n))) n = -1;
    return n;
}

void Stream::SetDynamicsStreamFlag(AEGP_DynStreamFlags flag, A_Boolean undoable, A_Boolean set) {
    if (auto s = ready(*this, m_dynamicSS)) keep(*this, s->AEGP_SetDynamicStreamFlag(m_streamH, flag, undoable, set));
}

// Stream references returned by this suite are not held by this Stream: the destructor disposes
// only the one it was built with.
AEGP_StreamRefH Stream::GetNewStreamRefByIndex(int index) const {
    AEGP_StreamRefH r = nullptr;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_GetNewStreamRefByIndex(g_PluginID, m_streamH, index, &r))) r = nullptr;
    return r;
}

AEGP_StreamRefH Stream::GetNewStreamRefByMatchname(const char* match_name) const {
    AEGP_StreamRefH r = nullptr;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_GetNewStreamRefByMatchname(g_PluginID, m_streamH, match_name, &r))) r = nullptr;
    return r;
}

// The name is UTF-16 text.
void Stream::SetName(const A_UTF16Char* name) {
    if (auto s = ready(*this, m_dynamicSS)) keep(*this, s->AEGP_SetStreamName(m_streamH, name));
}

A_Boolean Stream::CanAddStream(const char* match_name) const {
    A_Boolean can = false;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_CanAddStream(m_streamH, match_name, &can))) can = false;
    return can;
}

AEGP_StreamRefH Stream::AddStream(const char* match_name) {
    AEGP_StreamRefH r = nullptr;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_AddStream(g_PluginID, m_streamH, match_name, &r))) r = nullptr;
    return r;
}

AEGP_StreamRefH Stream::getNewParentStream() const {
    AEGP_StreamRefH r = nullptr;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_GetNewParentStreamRef(g_PluginID, m_streamH, &r))) r = nullptr;
    return r;
}

A_long Stream::GetStreamIndexInParent() const {
    // -1 on failure, never a valid index.
    A_long i = -1;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_GetStreamIndexInParent(m_streamH, &i))) i = -1;
    return i;
}

A_Boolean Stream::IsSeparationLeader() const {
    A_Boolean b = false;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_IsSeparationLeader(m_streamH, &b))) b = false;
    return b;
}

A_Boolean Stream::AreDimensionsSeparated() const {
    A_Boolean b = false;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_AreDimensionsSeparated(m_streamH, &b))) b = false;
    return b;
}

void Stream::SetDimensionsSeparated(A_Boolean separated) {
    if (auto s = ready(*this, m_dynamicSS)) keep(*this, s->AEGP_SetDimensionsSeparated(m_streamH, separated));
}

AEGP_StreamRefH Stream::GetSeparationFollower(short dimension) const {
    AEGP_StreamRefH r = nullptr;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_GetSeparationFollower(m_streamH, dimension, &r))) r = nullptr;
    return r;
}

A_Boolean Stream::IsSeparationFollower() const {
    A_Boolean b = false;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_IsSeparationFollower(m_streamH, &b))) b = false;
    return b;
}

AEGP_StreamRefH Stream::GetSeparationLeader() const {
    AEGP_StreamRefH r = nullptr;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_GetSeparationLeader(m_streamH, &r))) r = nullptr;
    return r;
}

A_short Stream::GetSeparationDimension() const {
    // -1 on failure, never a valid dimension.
    A_short d = -1;
    if (auto s = ready(*this, m_dynamicSS))
        if (!keep(*this, s->AEGP_GetSeparationDimension(m_streamH, &d))) d = -1;
    return d;
}

}  // namespace AEO
