// Streams of the headless host's composition beyond plain layer values:
// expressions (stored as text, never evaluated), dynamic-stream flags and
// names, keyframes with their interpolation, add-keyframes batches, the
// property tree of a layer, and the values handed out to the plug-in (with
// mask outlines, markers and text documents), each counted until given back.
//
// The tree of a layer (match names are our own):
//   root "VT Layer"                       named group
//     "VT Marker"                         marker (values are its keyframes)
//     "VT Transform Group"                named group of the layer's streams
//     "VT Mask Parade"                    indexed group of masks
//       "VT Mask Atom"                    named group
//         "VT Mask Shape"                 mask outline
//     "VT Effect Parade"                  indexed group of effects
//       <installed match name>            named group of parameters 1..n
//     "VT Text Document"                  text layers only
// Effect streams are numbered as the parameters (0 is the input layer).
// Position is the one stream whose dimensions separate (followers 0..2).
//
// Values: numbers interpolate linearly between keyframes (bezier counts as
// linear), a HOLD out- or in-interpolation holds; outlines, markers and texts
// always hold. Before the first key the first holds, after the last the last.
// Values written by AEGP_SetStreamValue change the static value only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/HostCore.h"
#include "model/Scene.h"

namespace vhost {

struct OutlineData {
    bool open = false;
    std::vector<PF_PathVertex> vertices;
};

struct MarkerData {
    std::map<A_long, std::u16string> strings;  // by AEGP_MarkerStringType
};

// What a value holds beyond its four doubles.
struct Payload {
    enum class Kind { None, Outline, Marker, Text };
    Kind kind = Kind::None;
    OutlineData outline;
    MarkerData marker;
    std::u16string text;
};

struct Keyframe {
    A_Time time{0, 1};
    AEGP_StreamVal2 value{};
    Payload payload;
    AEGP_KeyframeFlags flags = 0;
    AEGP_KeyframeInterpolationType in = AEGP_KeyInterp_LINEAR;
    AEGP_KeyframeInterpolationType out = AEGP_KeyInterp_LINEAR;
};

struct StreamData {
    std::string expression;  // UTF-8; empty: none
    AEGP_DynStreamFlags flags = 0;
    std::u16string name;     // set by AEGP_SetStreamName; empty: the stream's own
    std::vector<Keyframe> keys;  // in time order
};

// A stream as the model knows it, whatever reference points at it.
struct StreamKey {
    StreamRef::Kind kind;
    A_long layerId;
    int effectIndex;
    A_long index;
    bool operator<(const StreamKey& o) const {
        return std::tie(kind, layerId, effectIndex, index) < std::tie(o.kind, o.layerId, o.effectIndex, o.index);
    }
};
StreamKey keyOf(const StreamRef& r);

class Streams : public Extension {
public:
    // ---- state a test sets or reads ---------------------------------------
    std::map<StreamKey, StreamData> data;
    std::map<std::pair<A_long, A_long>, OutlineData> outlines;  // (layer id, mask id)
    std::map<A_long, std::u16string> texts;                     // source text by layer id (default: its name)
    std::map<A_long, Payload> markers;                          // static marker value by layer id
    std::set<A_long> separated;                                 // layers whose position is separated

    StreamData& at(const StreamRef& r) { return data[keyOf(r)]; }
    const StreamData* find(const StreamRef& r) const;
    // The stream of parameter `index` of the plug-in under test.
    StreamData* effectParam(Scene& sc, PF_ProgPtr effect_ref, A_long index);

    // ---- the tree -----------------------------------------------------------
    static bool isGroup(StreamRef::Kind k);
    std::vector<StreamRef> children(Scene& sc, const StreamRef& r) const;
    static std::string matchName(Scene& sc, const StreamRef& r);
    std::u16string name(Scene& sc, const StreamRef& r) const;
    static AEGP_StreamType type(Scene& sc, const StreamRef& r);
    // false when the stream has no parent (the root) or is not found there
    bool parent(Scene& sc, const StreamRef& r, StreamRef* parent, A_long* indexInParent) const;
    static bool exists(Scene& sc, const StreamRef& r);
    // The record behind a live reference whose stream is still present, else null.
    static StreamRef* live(Scene& sc, AEGP_StreamRefH h);

    // ---- values -------------------------------------------------------------
    // The value at time t (seconds) after keyframes; false for groups and
    // vanished streams.
    bool valueAt(Scene& sc, const StreamRef& r, double t, AEGP_StreamVal2* v, Payload* p);
    // The static value (what the stream holds without keyframes).
    bool staticValue(Scene& sc, const StreamRef& r, AEGP_StreamVal2* v, Payload* p);
    A_Err setStatic(Scene& sc, const StreamRef& r, const AEGP_StreamVal2& v);

    // ---- values handed out --------------------------------------------------
    // Fills the record for the plug-in: payload kinds get a new handle in the
    // union's first pointer member.
    void handOut(AEGP_StreamRefH stream, const AEGP_StreamVal2& v, const Payload& p, AEGP_StreamValue2* out);
    A_Err takeBack(AEGP_StreamValue2* value);
    Payload* payload(const void* h, Payload::Kind kind);
    size_t valuesOut() const;
    size_t payloadsOut() const { return payloads_.size(); }
    int badDisposes = 0;  // values given back that were not handed out

    // ---- add-keyframes batches ----------------------------------------------
    struct Batch {
        StreamRef stream;
        std::vector<Keyframe> keys;
    };
    AEGP_AddKeyframesInfoH newBatch(const StreamRef& r);
    Batch* batch(AEGP_AddKeyframesInfoH h);
    bool endBatch(AEGP_AddKeyframesInfoH h, bool add);
    size_t openBatches() const { return batches_.size(); }

    // keyframe helpers
    static int compare(const A_Time& a, const A_Time& b);
    static A_long insertKey(std::vector<Keyframe>& keys, const Keyframe& k);  // replaces a key at the same time

    std::string leaks() const override;

private:
    std::map<AEGP_StreamRefH, int> valuesOut_;
    std::map<const void*, std::unique_ptr<Payload>> payloads_;
    std::map<const void*, std::unique_ptr<Batch>> batches_;
};

// What "PF Param Utils Suite" received: every PF_UpdateParamUI call in order
// and the last ui flags of each parameter.
struct ParamUI : Extension {
    struct Call {
        PF_ParamIndex index;
        PF_ParamUIFlags flags;
    };
    std::vector<Call> calls;
    std::map<PF_ParamIndex, PF_ParamUIFlags> flags;
    bool greyed(PF_ParamIndex i) const {
        auto it = flags.find(i);
        return it != flags.end() && (it->second & PF_PUI_DISABLED);
    }
};

// What the host sends once a composition is opened with the controls set: a
// change notice for every supervised parameter that holds something other
// than its default (a chosen layer, another popup item, ...), then, when the
// plug-in asked for it at global setup, one controls update. The first error
// ends it.
PF_Err sendControlCommands(Host& host, Session& session, bool updateParamsUI);

}  // namespace vhost
