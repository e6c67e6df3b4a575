// "AEGP Dynamic Stream Suite" 5: a layer's property tree (host/model/Streams.h).
#include "core/CallArgs.h"
#include "model/Scene.h"
#include "model/Streams.h"

namespace {
vhost::Scene& S() { return vhost::Host::current().ext<vhost::Scene>(); }

// Each call asks newStreamRef for a new handle on the layer's root, even for a layer already asked
// about.
A_Err getNewStreamRefForLayer(AEGP_PluginID id, AEGP_LayerH layer, AEGP_StreamRefH* stream) {
    VHOST_ENTER("AEGP_GetNewStreamRefForLayer", id, layer);
    vhost::Layer* l = S().layer(layer);
    if (!l || !stream) return PF_Err_BAD_CALLBACK_PARAM;
    vhost::StreamRef r;
    r.kind = vhost::StreamRef::Kind::LayerRoot;
    r.layerId = l->id;
    *stream = S().newStreamRef(r);
    return 0;
}
using vhost::StreamRef;
using K = StreamRef::Kind;
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;
// Streams holds what the plug-in can change on a stream (flags, names) and the set of layers whose
// position is separated.
vhost::Streams& M() { return vhost::Host::current().ext<vhost::Streams>(); }

// Null for a handle Streams::live does not accept; every call below checks this before reading the
// ref.
StreamRef* live(AEGP_StreamRefH h) { return vhost::Streams::live(S(), h); }
// Every ref given back to the plug-in goes through here as a new handle; it returns 0 so callers
// can return its result directly.
A_Err handOut(const StreamRef& r, AEGP_StreamRefH* out) {
    *out = S().newStreamRef(r);
    return 0;
}
// Only a layer's position stream takes part in dimension separation; the separation calls refuse
// or answer false for any other.
bool isPosition(const StreamRef& r) { return r.kind == K::LayerStream && r.index == AEGP_LayerStream_POSITION; }

// Masks and Effects are tested first, so they are reported as indexed groups whatever isGroup says
// of them; other groups are named, everything else a leaf.
A_Err getStreamGroupingType(AEGP_StreamRefH stream, AEGP_StreamGroupingType* type) {
    VHOST_ENTER("AEGP_GetStreamGroupingType", stream);
    StreamRef* r = live(stream);
    if (!r || !type) return kBad;
    if (r->kind == K::Masks || r->kind == K::Effects) *type = AEGP_StreamGroupingType_INDEXED_GROUP;
    else if (vhost::Streams::isGroup(r->kind)) *type = AEGP_StreamGroupingType_NAMED_GROUP;
    else *type = AEGP_StreamGroupingType_LEAF;
    return 0;
}

// The count is the size of the children list built afresh on each call, the same list
// getNewStreamRefByIndex indexes.
A_Err getNumStreamsInGroup(AEGP_StreamRefH stream, A_long* n) {
    VHOST_ENTER("AEGP_GetNumStreamsInGroup", stream);
    StreamRef* r = live(stream);
    if (!r || !n || !vhost::Streams::isGroup(r->kind)) return kBad;
    *n = static_cast<A_long>(M().children(S(), *r).size());
    return 0;
}

// Flags other than the four listed are refused before the stream's data is touched; undoable is
// only logged. With flags 0, setting HIDDEN then DISABLED leaves both bits, and clearing HIDDEN
// then leaves DISABLED alone.
A_Err setDynamicStreamFlag(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean undoable, A_Boolean set) {
    VHOST_ENTER("AEGP_SetDynamicStreamFlag", stream, flag, undoable, set);
    StreamRef* r = live(stream);
    if (!r) return kBad;
    if (flag != AEGP_DynStreamFlag_ACTIVE_EYEBALL && flag != AEGP_DynStreamFlag_HIDDEN &&
        flag != AEGP_DynStreamFlag_DISABLED && flag != AEGP_DynStreamFlag_ELIDED)
        return kBad;
    vhost::StreamData& d = M().at(*r);
    d.flags = set ? (d.flags | flag) : (d.flags & ~flag);
    return 0;
}

// Indices are 0-based into the children list: with 3 children, 0 to 2 are taken and 3 gives
// PF_Err_INVALID_INDEX rather than kBad.
A_Err getNewStreamRefByIndex(AEGP_PluginID id, AEGP_StreamRefH group, A_long index, AEGP_StreamRefH* stream) {
    VHOST_ENTER("AEGP_GetNewStreamRefByIndex", id, group, index);
    StreamRef* r = live(group);
    if (!r || !stream || !vhost::Streams::isGroup(r->kind)) return kBad;
    std::vector<StreamRef> kids = M().children(S(), *r);
    if (index < 0 || static_cast<size_t>(index) >= kids.size()) return PF_Err_INVALID_INDEX;
    return handOut(kids[static_cast<size_t>(index)], stream);
}

// Children are searched in order and the first whose match name equals the given one is handed
// out; no match gives kBad.
A_Err getNewStreamRefByMatchname(AEGP_PluginID id, AEGP_StreamRefH group, const A_char* match_name,
                                 AEGP_StreamRefH* stream) {
    VHOST_ENTER("AEGP_GetNewStreamRefByMatchname", id, group, match_name);
    StreamRef* r = live(group);
    if (!r || !stream || !match_name || !vhost::Streams::isGroup(r->kind)) return kBad;
    for (const StreamRef& k : M().children(S(), *r))
        if (vhost::Streams::matchName(S(), k) == match_name) return handOut(k, stream);
    return kBad;
}

// The name is converted before VHOST_ENTER so the log shows its text; a null name is logged as
// empty and then refused, as is the layer root.
A_Err setStreamName(AEGP_StreamRefH stream, const A_UTF16Char* name) {
    std::u16string n = name ? std::u16string(name) : std::u16string();
    VHOST_ENTER("AEGP_SetStreamName", stream, vhost::utf8(n));
    StreamRef* r = live(stream);
    if (!r || !name || r->kind == K::LayerRoot) return kBad;
    M().at(*r).name = n;
    return 0;
}

// A Masks group accepts only "VT Mask Atom", an Effects group the match name of any installed
// effect, and any other group nothing; callers check match_name for null first.
bool canAdd(const StreamRef& r, const char* match_name) {
    if (r.kind == K::Masks) return std::string(match_name) == "VT Mask Atom";
    if (r.kind == K::Effects)
        for (const vhost::InstalledEffect& e : S().installed)
            if (e.matchName == match_name) return true;
    return false;
}

A_Err canAddStream(AEGP_StreamRefH group, const A_char* match_name, A_Boolean* can) {
    VHOST_ENTER("AEGP_CanAddStream", group, match_name);
    StreamRef* r = live(group);
    if (!r || !match_name || !can) return kBad;
    *can = canAdd(*r, match_name);
    return 0;
}

// Once canAdd has passed, the group is Masks or Effects, so the else branch handles effects only.
A_Err addStream(AEGP_PluginID id, AEGP_StreamRefH group, const A_char* match_name, AEGP_StreamRefH* added) {
    VHOST_ENTER("AEGP_AddStream", id, group, match_name);
    StreamRef* r = live(group);
    if (!r || !match_name || !added || !canAdd(*r, match_name)) return kBad;
    vhost::Layer* l = S().layerById(r->layerId);
    StreamRef n;
    n.layerId = l->id;
    if (r->kind == K::Masks) {
        A_long mask = 1;
        // The new mask id is one more than the largest held, and at least 1: masks {1, 4} give 5,
        // an empty list gives 1.
        for (A_long m : l->masks) mask = m >= mask ? m + 1 : mask;
        l->masks.push_back(mask);
        n.kind = K::Mask;
        n.index = mask;
    } else {
        vhost::EffectInstance e;
        // If several installed effects share the match name, the last one's key is taken; the new
        // effect is appended, so its index is the last position.
        for (const vhost::InstalledEffect& ie : S().installed)
            if (ie.matchName == match_name) e.key = ie.key;
        l->effects.push_back(e);
        n.kind = K::Effect;
        n.effectIndex = static_cast<int>(l->effects.size()) - 1;
    }
    return handOut(n, added);
}

A_Err getNewParentStreamRef(AEGP_PluginID id, AEGP_StreamRefH stream, AEGP_StreamRefH* parent) {
    VHOST_ENTER("AEGP_GetNewParentStreamRef", id, stream);
    StreamRef* r = live(stream);
    StreamRef p;
    // Streams::parent answering false, for whatever ref it has no parent for, is reported as kBad.
    if (!r || !parent || !M().parent(S(), *r, &p, nullptr)) return kBad;
    return handOut(p, parent);
}

A_Err getStreamIndexInParent(AEGP_StreamRefH stream, A_long* index) {
    VHOST_ENTER("AEGP_GetStreamIndexInParent", stream);
    StreamRef* r = live(stream);
    // Starting at -1 means a parent lookup that succeeds without setting an index is still
    // refused.
    A_long at = -1;
    if (!r || !index || !M().parent(S(), *r, nullptr, &at) || at < 0) return kBad;
    *index = at;
    return 0;
}

// Answers true only for a position stream; any other live stream gets false rather than an error.
A_Err isSeparationLeader(AEGP_StreamRefH stream, A_Boolean* leader) {
    VHOST_ENTER("AEGP_IsSeparationLeader", stream);
    StreamRef* r = live(stream);
    if (!r || !leader) return kBad;
    *leader = isPosition(*r);
    return 0;
}

// Separation is held per layer, keyed by layerId, so every position handle of one layer gives the
// same answer.
A_Err areDimensionsSeparated(AEGP_StreamRefH stream, A_Boolean* separated) {
    VHOST_ENTER("AEGP_AreDimensionsSeparated", stream);
    StreamRef* r = live(stream);
    if (!r || !separated || !isPosition(*r)) return kBad;
    *separated = M().separated.count(r->layerId) != 0;
    return 0;
}

// Inserting or erasing the layer id is idempotent, so repeating a call changes nothing.
A_Err setDimensionsSeparated(AEGP_StreamRefH stream, A_Boolean separated) {
    VHOST_ENTER("AEGP_SetDimensionsSeparated", stream, separated);
    StreamRef* r = live(stream);
    if (!r || !isPosition(*r)) return kBad;
    if (separated) M().separated.insert(r->layerId);
    else M().separated.erase(r->layerId);
    return 0;
}

// A follower ref carries its dimension, 0 to 2, in effectIndex and keeps index as the position
// stream.
A_Err getSeparationFollower(AEGP_StreamRefH stream, A_short dimension, AEGP_StreamRefH* follower) {
    VHOST_ENTER("AEGP_GetSeparationFollower", stream, dimension);
    StreamRef* r = live(stream);
    if (!r || !follower || !isPosition(*r) || dimension < 0 || dimension > 2) return kBad;
    StreamRef f;
    f.kind = K::Follower;
    f.layerId = r->layerId;
    f.index = AEGP_LayerStream_POSITION;
    f.effectIndex = dimension;
    return handOut(f, follower);
}

A_Err isSeparationFollower(AEGP_StreamRefH stream, A_Boolean* follower) {
    VHOST_ENTER("AEGP_IsSeparationFollower", stream);
    StreamRef* r = live(stream);
    if (!r || !follower) return kBad;
    *follower = r->kind == K::Follower;
    return 0;
}

// The leader is rebuilt as a new position ref for the same layer, not the handle the follower came
// from.
A_Err getSeparationLeader(AEGP_StreamRefH stream, AEGP_StreamRefH* leader) {
    VHOST_ENTER("AEGP_GetSeparationLeader", stream);
    StreamRef* r = live(stream);
    if (!r || !leader || r->kind != K::Follower) return kBad;
    StreamRef l;
    l.kind = K::LayerStream;
    l.layerId = r->layerId;
    l.index = AEGP_LayerStream_POSITION;
    return handOut(l, leader);
}

// The dimension is read back from effectIndex, where getSeparationFollower stored it.
A_Err getSeparationDimension(AEGP_StreamRefH stream, A_short* dimension) {
    VHOST_ENTER("AEGP_GetSeparationDimension", stream);
    StreamRef* r = live(stream);
    if (!r || !dimension || r->kind != K::Follower) return kBad;
    *dimension = static_cast<A_short>(r->effectIndex);
    return 0;
}
}  // namespace

void vhostRegister_AEGP_DynamicStreamSuite(vhost::Host& h) {
    // Value-initialised, so members not assigned below stay null; the table type is version 4 but
    // it is offered as version 5.
    static AEGP_DynamicStreamSuite4 s{};
    s.AEGP_GetNewStreamRefForLayer = getNewStreamRefForLayer;
    s.AEGP_GetStreamGroupingType = getStreamGroupingType;
    s.AEGP_GetNumStreamsInGroup = getNumStreamsInGroup;
    s.AEGP_SetDynamicStreamFlag = setDynamicStreamFlag;
    s.AEGP_GetNewStreamRefByIndex = getNewStreamRefByIndex;
    s.AEGP_GetNewStreamRefByMatchname = getNewStreamRefByMatchname;
    s.AEGP_SetStreamName = setStreamName;
    s.AEGP_CanAddStream = canAddStream;
    s.AEGP_AddStream = addStream;
    s.AEGP_GetNewParentStreamRef = getNewParentStreamRef;
    s.AEGP_GetStreamIndexInParent = getStreamIndexInParent;
    s.AEGP_IsSeparationLeader = isSeparationLeader;
    s.AEGP_AreDimensionsSeparated = areDimensionsSeparated;
    s.AEGP_SetDimensionsSeparated = setDimensionsSeparated;
    s.AEGP_GetSeparationFollower = getSeparationFollower;
    s.AEGP_IsSeparationFollower = isSeparationFollower;
    s.AEGP_GetSeparationLeader = getSeparationLeader;
    s.AEGP_GetSeparationDimension = getSeparationDimension;
    h.suites.add("AEGP Dynamic Stream Suite", 5, &s);
}
