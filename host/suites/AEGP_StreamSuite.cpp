// "AEGP Stream Suite" 9 (and 7): stream references, values and expressions.
#include "suites/AEGPMemory.h"
#include "core/CallArgs.h"
#include "model/Scene.h"
#include "model/Streams.h"

namespace {
using vhost::Layer;
using vhost::Scene;
using vhost::StreamRef;
// Looks up the current host's Scene each time it is called, so every call below sees the host that
// is active at that moment.
Scene& S() { return vhost::Host::current().ext<Scene>(); }
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

// A reference can only be made to a stream that the layer's own streams map holds. The reference
// stores the layer's id rather than its handle, with the stream selector as its index. The handle
// from newStreamRef stays in use until disposeStream releases it.
A_Err getNewLayerStream(AEGP_PluginID id, AEGP_LayerH layer, AEGP_LayerStream which, AEGP_StreamRefH* stream) {
    VHOST_ENTER("AEGP_GetNewLayerStream", id, layer, which);
    Layer* l = S().layer(layer);
    if (!l || !stream || !l->streams.count(which)) return kBad;
    StreamRef r;
    r.kind = StreamRef::Kind::LayerStream;
    r.layerId = l->id;
    r.index = which;
    *stream = S().newStreamRef(r);
    return 0;
}

A_Err getNewEffectStreamByIndex(AEGP_PluginID id, AEGP_EffectRefH effect, A_long index, AEGP_StreamRefH* stream) {
    VHOST_ENTER("AEGP_GetNewEffectStreamByIndex", id, effect, index);
    vhost::EffectRef* e = S().effectRef(effect);
    if (!e || !stream) return kBad;
    Layer* l = S().layerById(e->layerId);
    // The effect reference is checked against the layer it names, found again by id. This refuses
    // a reference whose effect slot no longer exists on that layer.
    if (!l || e->index < 0 || e->index >= static_cast<int>(l->effects.size())) return kBad;
    const vhost::EffectInstance& inst = l->effects[static_cast<size_t>(e->index)];
    // When the instance has effectRef set, the valid range is the host's own parameter list;
    // otherwise it is the instance's stored parameters. For example, with three parameters, index
    // 3 is out of range.
    size_t count = inst.effectRef ? vhost::Host::current().params.size() : inst.params.size();
    // An index out of range gives PF_Err_INVALID_INDEX. A bad effect or a null output gives the
    // bad-parameter error instead.
    if (index < 0 || static_cast<size_t>(index) >= count) return PF_Err_INVALID_INDEX;
    StreamRef r;
    r.kind = StreamRef::Kind::EffectParam;
    r.layerId = l->id;
    r.effectIndex = e->index;
    r.index = index;
    *stream = S().newStreamRef(r);
    return 0;
}

A_Err disposeStream(AEGP_StreamRefH stream) {
    VHOST_ENTER("AEGP_DisposeStream", stream);
    // An unknown or already disposed handle makes disposeStreamRef return false, which is reported
    // as a bad parameter.
    return S().disposeStreamRef(stream) ? A_Err(0) : kBad;
}

A_Err getLayerStreamValue(AEGP_LayerH layer, AEGP_LayerStream which, AEGP_LTimeMode mode, const A_Time* t,
                          A_Boolean pre_expression, AEGP_StreamVal2* value, AEGP_StreamType* type) {
    VHOST_ENTER("AEGP_GetLayerStreamValue", layer, which, mode, t, pre_expression);
    Layer* l = S().layer(layer);
    // A zero time scale is refused even though the time itself never selects the value. The stored
    // value is returned whatever the time, mode or pre_expression flag is.
    if (!l || !t || !value || t->scale == 0) return kBad;
    auto it = l->streams.find(which);
    if (it == l->streams.end()) return kBad;  // the layer has no such stream
    *value = it->second;
    // The type comes from the selector alone, through Scene::streamType; a null type pointer is
    // simply skipped.
    if (type) *type = Scene::streamType(which);
    return 0;
}

// ---- values and expressions (version 9) ----
vhost::Streams& M() { return vhost::Host::current().ext<vhost::Streams>(); }

// The live reference's stream, still present in the composition.
StreamRef* live(AEGP_StreamRefH h) { return vhost::Streams::live(S(), h); }

A_Err getStreamName(AEGP_PluginID id, AEGP_StreamRefH stream, A_Boolean force_english, AEGP_MemHandle* name) {
    VHOST_ENTER("AEGP_GetStreamName", id, stream, force_english);
    // live() gives null for a disposed handle or for one whose stream has left the composition.
    // force_english plays no part in choosing the text.
    StreamRef* r = live(stream);
    if (!r || !name) return kBad;
    *name = vhost::Host::current().ext<vhost::MemState>().text16(M().name(S(), *r), "stream name");
    // A null handle from text16 means no memory could be had for the UTF-16 copy.
    return *name ? A_Err(0) : A_Err(PF_Err_OUT_OF_MEMORY);
}

A_Err getStreamType(AEGP_StreamRefH stream, AEGP_StreamType* type) {
    VHOST_ENTER("AEGP_GetStreamType", stream);
    StreamRef* r = live(stream);
    if (!r || !type) return kBad;
    *type = vhost::Streams::type(S(), *r);
    return 0;
}

A_Err getNewStreamValue(AEGP_PluginID id, AEGP_StreamRefH stream, AEGP_LTimeMode mode, const A_Time* t,
                        A_Boolean pre_expression, AEGP_StreamValue2* value) {
    VHOST_ENTER("AEGP_GetNewStreamValue", id, stream, mode, t, pre_expression);
    StreamRef* r = live(stream);
    if (!r || !t || !value || t->scale == 0) return kBad;
    AEGP_StreamVal2 v;
    vhost::Payload p;
    // Seconds come from the rational time. valueAt refuses a group stream, and mode and
    // pre_expression are not consulted.
    if (!M().valueAt(S(), *r, Scene::seconds(*t), &v, &p)) return kBad;  // a group
    // The value handed out is tied to the stream handle. The caller gives it back through
    // disposeStreamValue.
    M().handOut(stream, v, p, value);
    return 0;
}

A_Err disposeStreamValue(AEGP_StreamValue2* value) {
    VHOST_ENTER("AEGP_DisposeStreamValue", value ? value->streamH : nullptr);
    // A null value is still passed on, and the answer is whatever takeBack returns.
    return M().takeBack(value);
}

A_Err setStreamValue(AEGP_PluginID id, AEGP_StreamRefH stream, AEGP_StreamValue2* value) {
    // The colour fields of the value union are logged for every stream type, not only colour
    // streams.
    VHOST_ENTER("AEGP_SetStreamValue", id, stream, value ? value->streamH : nullptr,
                value ? value->val.color.alpha : 0.0,
                value ? value->val.color.red : 0.0, value ? value->val.color.green : 0.0,
                value ? value->val.color.blue : 0.0);
    StreamRef* r = live(stream);
    if (!r || !value) return kBad;
    return M().setStatic(S(), *r, value->val);
}

A_Err getExpressionState(AEGP_PluginID id, AEGP_StreamRefH stream, A_Boolean* enabled) {
    VHOST_ENTER("AEGP_GetExpressionState", id, stream);
    StreamRef* r = live(stream);
    if (!r || !enabled) return kBad;
    const vhost::StreamData* d = M().find(*r);
    *enabled = d && !d->expression.empty();
    return 0;
}

A_Err getExpression(AEGP_PluginID id, AEGP_StreamRefH stream, AEGP_MemHandle* expression) {
    VHOST_ENTER("AEGP_GetExpression", id, stream);
    StreamRef* r = live(stream);
    if (!r || !expression || vhost::Streams::isGroup(r->kind)) return kBad;
    const vhost::StreamData* d = M().find(*r);
    *expression = vhost::Host::current().ext<vhost::MemState>().text8(d ? d->expression : std::string(), "expression");
    return *expression ? A_Err(0) : A_Err(PF_Err_OUT_OF_MEMORY);
}

A_Err setExpression(AEGP_PluginID id, AEGP_StreamRefH stream, const A_char* expression) {
    VHOST_ENTER("AEGP_SetExpression", id, stream, expression);
    StreamRef* r = live(stream);
    if (!r || !expression || vhost::Streams::isGroup(r->kind)) return kBad;
    // at() finds or creates the stream's data. Setting an empty string therefore turns the
    // expression off, as getExpressionState reads it.
    M().at(*r).expression = expression;
    return 0;
}

// The outline of a mask; the host has no model of a mask's other streams.
A_Err getNewMaskStream(AEGP_PluginID id, AEGP_MaskRefH mask, AEGP_MaskStream which, AEGP_StreamRefH* stream) {
    VHOST_ENTER("AEGP_GetNewMaskStream", id, mask, which);
    StreamRef r;
    r.kind = StreamRef::Kind::MaskShape;
    // The mask handle is resolved into a layer id and mask index first. A bad handle therefore
    // gives the bad-parameter error even for a selector other than the outline.
    if (!stream || !S().maskRefIds(mask, &r.layerId, &r.index)) return kBad;
    if (which != AEGP_MaskStream_OUTLINE) return PF_Err_INVALID_INDEX;
    *stream = S().newStreamRef(r);
    return 0;
}

// The four calls shared by every version are filled in here. Value-initialisation leaves every
// other entry null.
template <class T>
T table() {
    T t{};
    t.AEGP_GetNewLayerStream = getNewLayerStream;
    t.AEGP_GetNewEffectStreamByIndex = getNewEffectStreamByIndex;
    t.AEGP_DisposeStream = disposeStream;
    t.AEGP_GetLayerStreamValue = getLayerStreamValue;
    return t;
}
}  // namespace

void vhostRegister_AEGP_StreamSuite(vhost::Host& h) {
    // The tables are static because the suite list keeps pointers to them. Each registration
    // refills the same objects.
    static AEGP_StreamSuite4 s9 = table<AEGP_StreamSuite4>();
    s9.AEGP_GetStreamName = getStreamName;
    s9.AEGP_GetStreamType = getStreamType;
    s9.AEGP_GetNewStreamValue = getNewStreamValue;
    s9.AEGP_DisposeStreamValue = disposeStreamValue;
    s9.AEGP_SetStreamValue = setStreamValue;
    s9.AEGP_GetExpressionState = getExpressionState;
    s9.AEGP_GetExpression = getExpression;
    s9.AEGP_SetExpression = setExpression;
    // Version 7 gets only the four shared calls, with none of the value or expression calls added
    // to version 9.
    static AEGP_StreamSuite2 s7 = table<AEGP_StreamSuite2>();
    h.suites.add("AEGP Stream Suite", 9, &s9);
    h.suites.add("AEGP Stream Suite", 7, &s7);
    // Positional initialisation: the order must follow the fields of AEGP_StreamSuite3.
    static AEGP_StreamSuite3 s8{getNewLayerStream, getNewEffectStreamByIndex, getNewMaskStream, disposeStream,
                                getStreamType};
    h.suites.add("AEGP Stream Suite", 8, &s8);
}
