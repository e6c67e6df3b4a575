// One value of a stream as the host hands it out, given back on destruction,
// and its kinds: mask outlines, markers and text documents.
//
// The kinds' calls are made even when the value holds an error (the first
// error stays), except on a value the host never gave: such a value holds no
// handle, so nothing is passed on and the call fails.
#pragma once

#include "AEO_Stream.h"

namespace AEO {

class StreamValue : public ObjectBase {
public:
    StreamValue(const Stream& owner, short time_mode, const A_Time* time, A_Boolean pre_expression);
    StreamValue(const Stream& owner, int key_index);
    // Gives the value back to the host when the host gave it.
    ~StreamValue() override;

    AEGP_StreamVal2 GetStreamVal() const { return m_value.val; }
    // The local copy only; the host learns of it through the owner's setters.
    void SetValue(const AEGP_StreamVal2& val) { m_value.val = val; }
    SPBasicSuite* _pica_basic() const { return m_owner_stream.m_streamS.pica; }
    String<char16_t> GetNewText() const;  // of a text document value

    const Stream& m_owner_stream;
    AEGP_StreamValue2 m_value;
    bool m_obtained = false;  // the host handed the value out: it must have it back
    bool m_usable = false;    // obtained, and of the kind's stream type

protected:
    // The first error stays.
    void keepFirst(A_Err e) const;
    // The owner's slot for a kind's call, or null when the value holds no
    // handle or the suite cannot be had (that result is kept).
    template <class T>
    const T* kindSuite(Suite<T>& slot) const {
        if (!m_usable) {
            keepFirst(PF_Err_BAD_CALLBACK_PARAM);
            return nullptr;
        }
        if (!slot.acquire()) {
            keepFirst(slot.err ? slot.err : PF_Err_BAD_CALLBACK_PARAM);
            return nullptr;
        }
        return slot.suite;
    }
    // After the read: the owner's stream must be of this type to be interpreted.
    void requireType(AEGP_StreamType type);
};

class MaskOutline : public StreamValue {
public:
    MaskOutline(const Stream& owner, short time_mode, const A_Time* time, A_Boolean pre_expression);
    MaskOutline(const Stream& owner, int key_index);
    ~MaskOutline() override = default;

    A_Boolean IsOpen() const;
    void SetOpen(A_Boolean open);
    A_long GetNumSegments() const;
    PF_PathVertex GetVertexInfo(int index) const;
    void SetVertexInfo(int index, const PF_PathVertex& vertex);
    void CreateVertex(int position);
    void DeleteVertex(int index);
};

class Marker : public StreamValue {
public:
    Marker(const Stream& owner, int key_index);
    ~Marker() override = default;  // the marker slot goes before the value

    AEGP_MemHandle GetMarkerString(int type) const;  // new: the caller frees it

    mutable Suite<AEGP_MarkerSuite2> m_markerS;
};

class TextDocument : public StreamValue {
public:
    TextDocument(const Stream& owner, short time_mode, const A_Time* time, A_Boolean pre_expression);
    TextDocument(const Stream& owner, int key_index);
    ~TextDocument() override = default;

    AEGP_MemHandle GetNewText() const;  // new: the caller frees it
    void SetText(const A_UTF16Char* text, long length);
};

}  // namespace AEO
