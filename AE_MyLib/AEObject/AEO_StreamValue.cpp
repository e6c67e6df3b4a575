/*
 * Wraps one value read from an owning Stream. Each constructor reads through readHeld, which has
 * the owner hold its Stream suite around the read, and records whether the host handed the value
 * out (m_obtained) and whether it may be interpreted (m_usable). The kind classes narrow m_usable
 * by stream type after the read, then route each call through kindSuite, which lends the owner's
 * mutable suite slots and keeps the first error on this value. The destructor gives back only
 * values the host handed out, through the owner's Stream slot, so the owner must outlive every
 * value read from it.
 */
#include "AEO_StreamValue.h"

#include <climits>

#include "AEO_Call.h"
#include "AEO_Memory.h"

namespace AEO {

namespace {
// Reads a value into `value` once the owner holds its Stream suite, which
// gives the value back; true when the host handed the value out.
template <class Read>
bool readHeld(const Stream& owner, AEGP_StreamValue2& value, Read take) {
    // An owner already in error counts as a failed read even when the read itself succeeds, so
    // such a value is never used nor given back.
    bool clean = owner._err == PF_Err_NONE;
    value = detail::takeHeld(owner, owner.m_streamS, take);
    return clean && owner._err == PF_Err_NONE;
}
}  // namespace

StreamValue::StreamValue(const Stream& owner, short time_mode, const A_Time* time, A_Boolean pre_expression)
    : m_owner_stream(owner) {
    m_obtained = readHeld(owner, m_value, [&] { return owner.GetNewValue(time_mode, time, pre_expression); });
    m_usable = m_obtained;
}

StreamValue::StreamValue(const Stream& owner, int key_index) : m_owner_stream(owner) {
    m_obtained = readHeld(owner, m_value, [&] { return owner.GetNewKeyframeValue(key_index); });
    m_usable = m_obtained;
}

StreamValue::~StreamValue() {
    if (!m_obtained) return;
    // held by the owner since the value was read
    Suite<AEGP_StreamSuite4>& slot = m_owner_stream.m_streamS;
    // The slot is acquired again rather than assumed held; if that acquisition fails, the value is
    // not disposed.
    if (slot.acquire()) slot.suite->AEGP_DisposeStreamValue(&m_value);
}

void StreamValue::keepFirst(A_Err e) const { detail::keepFirst(*this, e); }

void StreamValue::requireType(AEGP_StreamType type) {
#if AEO_CHECK_PRECONDITIONS
    // An unobtained value is already unusable, so its type is not asked for. Without
    // AEO_CHECK_PRECONDITIONS no type is compared and m_usable stays equal to m_obtained.
    if (!m_obtained) return;
    if (m_owner_stream.GetStreamType() != type) {
        // Only interpretation is refused: m_obtained stays true, so the destructor still gives the
        // value back.
        m_usable = false;
        keepFirst(detail::kPreconditionFailed);
    }
#else
    (void)type;
#endif
}

String<char16_t> StreamValue::GetNewText() const {
    InData& in = *m_owner_stream.m_in;
    // Without the basic suite the result is the empty string, a single NUL.
    if (!_pica_basic()) return String<char16_t>(in);
    Memory mem(*_pica_basic(), [&] {
        AEGP_MemHandle h = nullptr;
        // A refused suite or a failed call leaves h null, and the lambda returns that null.
        if (auto s = kindSuite(m_owner_stream.m_textDocumentS))
            keepFirst(s->AEGP_GetNewText(g_PluginID, m_value.val.text_documentH, &h));
        return h;
    });
    return mem.textFor<char16_t>(*this, in);
}

// ---- MaskOutline ----
MaskOutline::MaskOutline(const Stream& owner, short time_mode, const A_Time* time, A_Boolean pre_expression)
    : StreamValue(owner, time_mode, time, pre_expression) {
    requireType(AEGP_StreamType_MASK);
}

MaskOutline::MaskOutline(const Stream& owner, int key_index) : StreamValue(owner, key_index) {
    requireType(AEGP_StreamType_MASK);
}

A_Boolean MaskOutline::IsOpen() const {
    A_Boolean open = false;
    if (auto s = kindSuite(m_owner_stream.m_maskOutlineS)) {
        A_Err e = s->AEGP_IsMaskOutlineOpen(m_value.val.mask, &open);
        keepFirst(e);
        // A failed query reports closed rather than whatever the host left in open.
        if (e) open = false;
    }
    return open;
}

void MaskOutline::SetOpen(A_Boolean open) {
    if (auto s = kindSuite(m_owner_stream.m_maskOutlineS)) keepFirst(s->AEGP_SetMaskOutlineOpen(m_value.val.mask, open));
}

A_long MaskOutline::GetNumSegments() const {
    A_long n = -1;
#if AEO_CHECK_PRECONDITIONS
    // The owner's type is compared on each call, not only at construction. A mismatch returns -1
    // without asking the host, and -1 also marks a failed count.
    if (m_usable && m_owner_stream.GetStreamType() != AEGP_StreamType_MASK) {
        keepFirst(detail::kPreconditionFailed);
        return n;
    }
#endif
    if (auto s = kindSuite(m_owner_stream.m_maskOutlineS)) {
        A_Err e = s->AEGP_GetMaskOutlineNumSegments(m_value.val.mask, &n);
        keepFirst(e);
        if (e) n = -1;
    }
    return n;
}

PF_PathVertex MaskOutline::GetVertexInfo(int index) const {
    PF_PathVertex v{};
    if (auto s = kindSuite(m_owner_stream.m_maskOutlineS)) {
        A_Err e = s->AEGP_GetMaskOutlineVertexInfo(m_value.val.mask, index, &v);
        keepFirst(e);
        // A failed query returns an all-zero vertex.
        if (e) v = PF_PathVertex{};
    }
    return v;
}

void MaskOutline::SetVertexInfo(int index, const PF_PathVertex& vertex) {
    if (auto s = kindSuite(m_owner_stream.m_maskOutlineS))
        keepFirst(s->AEGP_SetMaskOutlineVertexInfo(m_value.val.mask, index, &vertex));
}

void MaskOutline::CreateVertex(int position) {
    if (auto s = kindSuite(m_owner_stream.m_maskOutlineS)) keepFirst(s->AEGP_CreateVertex(m_value.val.mask, position));
}

void MaskOutline::DeleteVertex(int index) {
    if (auto s = kindSuite(m_owner_stream.m_maskOutlineS)) keepFirst(s->AEGP_DeleteVertex(m_value.val.mask, index));
}

// ---- Marker ----
Marker::Marker(const Stream& owner, int key_index) : StreamValue(owner, key_index), m_markerS(owner.m_streamS.pica) {
    requireType(AEGP_StreamType_MARKER);
}

AEGP_MemHandle Marker::GetMarkerString(int type) const {
    AEGP_MemHandle h = nullptr;
    // Unlike the other kinds' calls, this one is skipped once the value holds an error, returning
    // null.
    if (_err) return h;
    if (!m_usable) {
        keepFirst(PF_Err_BAD_CALLBACK_PARAM);
        return h;
    }
    // When the call's error is kept, h is reset so the caller gets no handle to free.
    if (auto s = detail::ready(*this, m_markerS))
        if (!detail::keep(*this, s->AEGP_GetMarkerString(g_PluginID, m_value.val.markerP, type, &h))) h = nullptr;
    return h;
}

// ---- TextDocument ----
TextDocument::TextDocument(const Stream& owner, short time_mode, const A_Time* time, A_Boolean pre_expression)
    : StreamValue(owner, time_mode, time, pre_expression) {
    requireType(AEGP_StreamType_TEXT_DOCUMENT);
}

TextDocument::TextDocument(const Stream& owner, int key_index) : StreamValue(owner, key_index) {
    requireType(AEGP_StreamType_TEXT_DOCUMENT);
}

AEGP_MemHandle TextDocument::GetNewText() const {
    AEGP_MemHandle h = nullptr;
    if (auto s = kindSuite(m_owner_stream.m_textDocumentS)) {
        A_Err e = s->AEGP_GetNewText(g_PluginID, m_value.val.text_documentH, &h);
        keepFirst(e);
        // On failure the caller gets null, never a handle the host may have partly set.
        if (e) h = nullptr;
    }
    return h;
}

void TextDocument::SetText(const A_UTF16Char* text, long length) {
    // the host counts in 32 bits: a longer count would reach it cut
    if (length > INT32_MAX) {
        // Example: a length of 2147483648 is refused with the text left as it was, while
        // 2147483647 goes through.
        keepFirst(PF_Err_BAD_CALLBACK_PARAM);
        return;
    }
    if (auto s = kindSuite(m_owner_stream.m_textDocumentS))
        keepFirst(s->AEGP_SetText(m_value.val.text_documentH, text, static_cast<A_long>(length)));
}

}  // namespace AEO
