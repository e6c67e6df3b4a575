// "AEGP Keyframe Suite" 4: keyframes of the streams of host/model/Streams.h.
#include "core/CallArgs.h"
#include "model/Scene.h"
#include "model/Streams.h"

namespace {
using vhost::Keyframe;
using vhost::StreamRef;
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;
vhost::Scene& S() { return vhost::Host::current().ext<vhost::Scene>(); }
// The Streams extension holds each stream's keyframe list, the payloads handed out to plug-ins and
// the open keyframe batches.
vhost::Streams& M() { return vhost::Host::current().ext<vhost::Streams>(); }

// A stream that can hold keyframes: a live leaf with a value.
StreamRef* leaf(AEGP_StreamRefH h) {
    // A handle that Streams::live rejects, a group stream or a NO_DATA stream all give null, so no
    // keyframe call ever touches a group or a valueless stream.
    StreamRef* r = vhost::Streams::live(S(), h);
    if (!r || vhost::Streams::isGroup(r->kind)) return nullptr;
    if (vhost::Streams::type(S(), *r) == AEGP_StreamType_NO_DATA) return nullptr;
    return r;
}
std::vector<Keyframe>* keysOf(AEGP_StreamRefH h) {
    StreamRef* r = leaf(h);
    // The pointer goes to the list held in Streams for this ref, so edits through it change the
    // stream itself.
    return r ? &M().at(*r).keys : nullptr;
}
Keyframe* key(AEGP_StreamRefH h, A_long index) {
    std::vector<Keyframe>* keys = keysOf(h);
    // The index is checked for a negative value before the cast to size_t, so it cannot wrap into
    // a huge value; with 3 keys, indices 0 to 2 pass and 3 gives null.
    if (!keys || index < 0 || static_cast<size_t>(index) >= keys->size()) return nullptr;
    return &(*keys)[static_cast<size_t>(index)];
}
// The check relies on the interpolation enum values running without gaps from NONE to HOLD.
bool validInterp(AEGP_KeyframeInterpolationType t) { return t >= AEGP_KeyInterp_NONE && t <= AEGP_KeyInterp_HOLD; }
// Exactly one bit may be set, no higher than ROVING: 6 fails because 6 & 5 is 4, while 4 passes
// because 4 & 3 is 0.
bool validFlag(AEGP_KeyframeFlags f) { return f != 0 && (f & (f - 1)) == 0 && f <= AEGP_KeyframeFlag_ROVING; }

// A new key at t holding the stream's value there.
bool newKey(const StreamRef& r, const A_Time& t, Keyframe* k) {
    k->time = t;
    vhost::Payload p;
    // The key samples the stream's value at t, converted to seconds; a false result from valueAt
    // makes the caller give up and report a bad parameter.
    if (!M().valueAt(S(), r, vhost::Scene::seconds(t), &k->value, &p)) return false;
    k->payload = p;
    return true;
}
// Takes a value record from the plug-in into a key: numbers as they are, an
// outline, marker or text by its handle (which must be live and of the kind).
A_Err assign(const AEGP_StreamValue2* v, Keyframe* k) {
    if (!v) return kBad;
    // A key with no payload holds plain numbers, which are copied from v->val as they are.
    if (k->payload.kind == vhost::Payload::Kind::None) {
        k->value = v->val;
        return 0;
    }
    // For outline, marker or text keys, v->val.mask is taken as a payload handle and looked up
    // under the key's own kind, so a handle that is not live or is of another kind fails; the key
    // then gets a copy of that Payload object.
    vhost::Payload* p = M().payload(v->val.mask, k->payload.kind);
    if (!p) return kBad;
    k->payload = *p;
    return 0;
}

A_Err getStreamNumKFs(AEGP_StreamRefH stream, A_long* n) {
    VHOST_ENTER("AEGP_GetStreamNumKFs", stream);
    std::vector<Keyframe>* keys = keysOf(stream);
    if (!keys || !n) return kBad;
    *n = static_cast<A_long>(keys->size());
    return 0;
}

A_Err getKeyframeTime(AEGP_StreamRefH stream, AEGP_KeyframeIndex index, AEGP_LTimeMode mode, A_Time* t) {
    VHOST_ENTER("AEGP_GetKeyframeTime", stream, index, mode);
    Keyframe* k = key(stream, index);
    if (!k || !t) return kBad;
    *t = k->time;  // layers have no offset: layer and composition time agree
    return 0;
}

A_Err insertKeyframe(AEGP_StreamRefH stream, AEGP_LTimeMode mode, const A_Time* t, AEGP_KeyframeIndex* index) {
    VHOST_ENTER("AEGP_InsertKeyframe", stream, mode, t);
    StreamRef* r = leaf(stream);
    // A zero time scale gives no usable time, and a grouped or valueless stream cannot hold keys.
    if (!r || !t || t->scale == 0 || !index) return kBad;
    std::vector<Keyframe>& keys = M().at(*r).keys;
    // If a key already sits at exactly time t, its index is returned and nothing is added, so
    // inserting twice at one time leaves a single key.
    for (size_t i = 0; i < keys.size(); ++i)
        if (vhost::Streams::compare(keys[i].time, *t) == 0) {
            *index = static_cast<A_long>(i);
            return 0;
        }
    Keyframe k;
    if (!newKey(*r, *t, &k)) return kBad;
    *index = vhost::Streams::insertKey(keys, k);
    return 0;
}

A_Err deleteKeyframe(AEGP_StreamRefH stream, AEGP_KeyframeIndex index) {
    VHOST_ENTER("AEGP_DeleteKeyframe", stream, index);
    // key() has already checked the stream and the index, so keysOf below cannot return null.
    if (!key(stream, index)) return kBad;
    std::vector<Keyframe>& keys = *keysOf(stream);
    // The keys after the deleted one move down by one, so any index the plug-in kept for them now
    // points one key further on.
    keys.erase(keys.begin() + index);
    return 0;
}

A_Err getNewKeyframeValue(AEGP_PluginID id, AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                          AEGP_StreamValue2* value) {
    VHOST_ENTER("AEGP_GetNewKeyframeValue", id, stream, index);
    Keyframe* k = key(stream, index);
    if (!k || !value) return kBad;
    // handOut fills the plug-in's value record from the key; outline and marker payloads come back
    // as handles that the Mask Outline and Marker suites look up in Streams.
    M().handOut(stream, k->value, k->payload, value);
    return 0;
}

A_Err setKeyframeValue(AEGP_StreamRefH stream, AEGP_KeyframeIndex index, const AEGP_StreamValue2* value) {
    VHOST_ENTER("AEGP_SetKeyframeValue", stream, index);
    Keyframe* k = key(stream, index);
    if (!k) return kBad;
    return assign(value, k);
}

A_Err getKeyframeFlags(AEGP_StreamRefH stream, AEGP_KeyframeIndex index, AEGP_KeyframeFlags* flags) {
    VHOST_ENTER("AEGP_GetKeyframeFlags", stream, index);
    Keyframe* k = key(stream, index);
    if (!k || !flags) return kBad;
    *flags = k->flags;
    return 0;
}

A_Err setKeyframeFlag(AEGP_StreamRefH stream, AEGP_KeyframeIndex index, AEGP_KeyframeFlags flag, A_Boolean value) {
    VHOST_ENTER("AEGP_SetKeyframeFlag", stream, index, flag, value);
    Keyframe* k = key(stream, index);
    if (!k || !validFlag(flag)) return kBad;
    // Only the one bit is set or cleared; the key's other flags stay as they were.
    k->flags = value ? (k->flags | flag) : (k->flags & ~flag);
    return 0;
}

A_Err getKeyframeInterpolation(AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                               AEGP_KeyframeInterpolationType* in, AEGP_KeyframeInterpolationType* out) {
    // Null in and out pointers are allowed and are logged as "null" rather than as addresses.
    VHOST_ENTER("AEGP_GetKeyframeInterpolation", stream, index, in ? "in" : "null", out ? "out" : "null");
    Keyframe* k = key(stream, index);
    if (!k) return kBad;
    // Only the non-null outputs are written, so a caller may ask for just one side.
    if (in) *in = k->in;
    if (out) *out = k->out;
    return 0;
}

A_Err setKeyframeInterpolation(AEGP_StreamRefH stream, AEGP_KeyframeIndex index, AEGP_KeyframeInterpolationType in,
                               AEGP_KeyframeInterpolationType out) {
    VHOST_ENTER("AEGP_SetKeyframeInterpolation", stream, index, in, out);
    Keyframe* k = key(stream, index);
    // Both types are checked before either is stored, so a bad out value also leaves the in value
    // unchanged.
    if (!k || !validInterp(in) || !validInterp(out)) return kBad;
    k->in = in;
    k->out = out;
    return 0;
}

A_Err startAddKeyframes(AEGP_StreamRefH stream, AEGP_AddKeyframesInfoH* batch) {
    VHOST_ENTER("AEGP_StartAddKeyframes", stream);
    StreamRef* r = leaf(stream);
    if (!r || !batch) return kBad;
    *batch = M().newBatch(*r);
    return 0;
}

A_Err addKeyframes(AEGP_AddKeyframesInfoH batch, AEGP_LTimeMode mode, const A_Time* t, A_long* index) {
    VHOST_ENTER("AEGP_AddKeyframes", batch, mode, t);
    vhost::Streams::Batch* b = M().batch(batch);
    if (!b || !t || t->scale == 0 || !index) return kBad;
    Keyframe k;
    // Each batch key starts with the stream's value at t, so calling SetAddKeyframe on it is
    // optional.
    if (!newKey(b->stream, *t, &k)) return kBad;
    b->keys.push_back(k);
    *index = static_cast<A_long>(b->keys.size()) - 1;
    return 0;
}

A_Err setAddKeyframe(AEGP_AddKeyframesInfoH batch, A_long index, const AEGP_StreamValue2* value) {
    VHOST_ENTER("AEGP_SetAddKeyframe", batch, index);
    vhost::Streams::Batch* b = M().batch(batch);
    if (!b || index < 0 || static_cast<size_t>(index) >= b->keys.size()) return kBad;
    return assign(value, &b->keys[static_cast<size_t>(index)]);
}

A_Err endAddKeyframes(A_Boolean add, AEGP_AddKeyframesInfoH batch) {
    VHOST_ENTER("AEGP_EndAddKeyframes", add, batch);
    // The add flag goes to endBatch as a bool, and a false result from endBatch becomes
    // PF_Err_BAD_CALLBACK_PARAM.
    return M().endBatch(batch, add != 0) ? A_Err(0) : kBad;
}
}  // namespace

void vhostRegister_AEGP_KeyframeSuite(vhost::Host& h) {
    // The static table outlives registration; any member not assigned below stays null.
    static AEGP_KeyframeSuite4 s{};
    s.AEGP_GetStreamNumKFs = getStreamNumKFs;
    s.AEGP_GetKeyframeTime = getKeyframeTime;
    s.AEGP_InsertKeyframe = insertKeyframe;
    s.AEGP_DeleteKeyframe = deleteKeyframe;
    s.AEGP_GetNewKeyframeValue = getNewKeyframeValue;
    s.AEGP_SetKeyframeValue = setKeyframeValue;
    s.AEGP_GetKeyframeFlags = getKeyframeFlags;
    s.AEGP_SetKeyframeFlag = setKeyframeFlag;
    s.AEGP_GetKeyframeInterpolation = getKeyframeInterpolation;
    s.AEGP_SetKeyframeInterpolation = setKeyframeInterpolation;
    s.AEGP_StartAddKeyframes = startAddKeyframes;
    s.AEGP_AddKeyframes = addKeyframes;
    s.AEGP_SetAddKeyframe = setAddKeyframe;
    s.AEGP_EndAddKeyframes = endAddKeyframes;
    h.suites.add("AEGP Keyframe Suite", 4, &s);
}
