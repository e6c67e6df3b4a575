/*
 * Models a layer's property streams as a tree addressed by StreamRef (kind, layer id, effect
 * index, index), answering structure queries, reading and writing static values and blending
 * keyframes over them. Per-stream extras live in the data map under a StreamKey, while static
 * marker, outline and text values live in their own maps keyed by layer. Values given to the
 * plug-in go through handOut, which counts them per stream handle and owns any outline, marker or
 * text payload until takeBack. Add-keyframes batches are owned from newBatch until endBatch, and
 * leaks reports whatever of these is still outstanding.
 */
#include "model/Streams.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace vhost {

namespace {
using K = StreamRef::Kind;

// Argument order is kind, layer, index, effect index; children() passes the parameter number as
// index and the effect position as effectIndex.
StreamRef make(K kind, A_long layerId, A_long index = 0, int effectIndex = -1) {
    StreamRef r;
    r.kind = kind;
    r.layerId = layerId;
    r.index = index;
    r.effectIndex = effectIndex;
    return r;
}

// The parameter record a stream of an effect stands for, or null.
PF_ParamDef* paramOf(Scene& sc, const StreamRef& r) {
    Layer* l = sc.layerById(r.layerId);
    if (!l || r.effectIndex < 0 || r.effectIndex >= static_cast<int>(l->effects.size())) return nullptr;
    EffectInstance& e = l->effects[static_cast<size_t>(r.effectIndex)];
    // An instance bound to an effect_ref reads the host's current parameter array; any other
    // instance reads its own stored copy, and both are indexed the same way with 0 as the input
    // layer.
    std::vector<PF_ParamDef>& ps = e.effectRef ? Host::current().params : e.params;
    if (r.index < 0 || static_cast<size_t>(r.index) >= ps.size()) return nullptr;
    return &ps[static_cast<size_t>(r.index)];
}

// Display names of the layer streams; an unlisted stream gets nullptr so callers fall back to a
// numbered name.
const char* layerStreamName(AEGP_LayerStream s) {
    switch (s) {
        case AEGP_LayerStream_ANCHORPOINT: return "Anchor Point";
        case AEGP_LayerStream_POSITION: return "Position";
        case AEGP_LayerStream_SCALE: return "Scale";
        case AEGP_LayerStream_ORIENTATION: return "Orientation";
        case AEGP_LayerStream_ROTATE_X: return "X Rotation";
        case AEGP_LayerStream_ROTATE_Y: return "Y Rotation";
        case AEGP_LayerStream_ROTATION: return "Z Rotation";
        case AEGP_LayerStream_OPACITY: return "Opacity";
        case AEGP_LayerStream_POINT_OF_INTEREST: return "Point of Interest";
        case AEGP_LayerStream_ZOOM: return "Zoom";
        case AEGP_LayerStream_INTENSITY: return "Intensity";
        case AEGP_LayerStream_COLOR: return "Color";
        default: return nullptr;
    }
}

// 16.16 fixed point to double, e.g. 98304 gives 1.5.
double fixed(PF_Fixed f) { return f / 65536.0; }
// Rounds to 16.16 and saturates to the 32-bit range before the cast, so 1.5 gives 98304 and 1e6
// gives 2147483647 rather than overflowing.
PF_Fixed toFixed(double v) {
    double f = std::round(v * 65536.0);
    if (f > 2147483647.0) f = 2147483647.0;
    if (f < -2147483648.0) f = -2147483648.0;
    return static_cast<PF_Fixed>(f);
}
// Maps 0..1 to a channel byte with clamping: 0.5 gives round(127.5) = 128, -0.2 gives 0, 1.3 gives
// 255.
A_u_char byte(double v) {
    double b = std::round(v * 255.0);
    return static_cast<A_u_char>(b < 0 ? 0 : b > 255 ? 255 : b);
}

// The only kinds whose values travel as a payload handle; setStatic uses this to demand a handle
// of the matching kind.
Payload::Kind payloadKind(K k) {
    switch (k) {
        case K::Marker: return Payload::Kind::Marker;
        case K::MaskShape: return Payload::Kind::Outline;
        case K::TextDocument: return Payload::Kind::Text;
        default: return Payload::Kind::None;
    }
}

// Blend at fraction f: lerp(10, 20, 0.5) is 15.
double lerp(double a, double b, double f) { return a + (b - a) * f; }
}  // namespace

// Keeps all four fields of the reference, so any two references to the same stream share one data
// entry.
StreamKey keyOf(const StreamRef& r) { return StreamKey{r.kind, r.layerId, r.effectIndex, r.index}; }

const StreamData* Streams::find(const StreamRef& r) const {
    auto it = data.find(keyOf(r));
    return it == data.end() ? nullptr : &it->second;
}

// Finds the position of effect_ref on its layer; operator[] creates an empty StreamData on first
// use, and the pointer stays valid because map nodes don't move.
StreamData* Streams::effectParam(Scene& sc, PF_ProgPtr effect_ref, A_long index) {
    Layer* l = sc.effectLayer(effect_ref);
    if (!l) return nullptr;
    for (size_t i = 0; i < l->effects.size(); ++i)
        if (l->effects[i].effectRef == effect_ref)
            return &data[StreamKey{K::EffectParam, l->id, static_cast<int>(i), index}];
    // Null when no layer holds the effect or the layer's list no longer contains it.
    return nullptr;
}

// ---- tree --------------------------------------------------------------------
bool Streams::isGroup(K k) {
    // Groups hold no value; staticValue returns false for them.
    return k == K::LayerRoot || k == K::Transform || k == K::Masks || k == K::Mask || k == K::Effects ||
           k == K::Effect;
}

std::vector<StreamRef> Streams::children(Scene& sc, const StreamRef& r) const {
    std::vector<StreamRef> out;
    Layer* l = sc.layerById(r.layerId);
    // A vanished layer yields an empty list.
    if (!l) return out;
    switch (r.kind) {
        case K::LayerRoot:
            out.push_back(make(K::Marker, l->id));
            out.push_back(make(K::Transform, l->id));
            out.push_back(make(K::Masks, l->id));
            out.push_back(make(K::Effects, l->id));
            // Source Text is offered only on text layers, matching exists().
            if (l->type == AEGP_ObjectType_TEXT) out.push_back(make(K::TextDocument, l->id));
            break;
        case K::Transform:
            // One child per entry of the layer's streams, keyed by stream id; followers are not
            // listed here.
            for (const auto& kv : l->streams) out.push_back(make(K::LayerStream, l->id, kv.first));
            break;
        case K::Masks:
            // The mask id goes in index; name() turns it into a 1-based position.
            for (A_long m : l->masks) out.push_back(make(K::Mask, l->id, m));
            break;
        case K::Mask:
            out.push_back(make(K::MaskShape, l->id, r.index));
            break;
        case K::Effects:
            // Effects are addressed by position in the layer's list, so removing one renumbers the
            // ones after it.
            for (size_t i = 0; i < l->effects.size(); ++i) out.push_back(make(K::Effect, l->id, 0, static_cast<int>(i)));
            break;
        case K::Effect: {
            if (r.effectIndex < 0 || r.effectIndex >= static_cast<int>(l->effects.size())) break;
            const EffectInstance& e = l->effects[static_cast<size_t>(r.effectIndex)];
            size_t n = e.effectRef ? Host::current().params.size() : e.params.size();
            // Parameter 0 is the input layer and is skipped, so an effect with 4 params lists
            // children 1..3.
            for (size_t p = 1; p < n; ++p) out.push_back(make(K::EffectParam, l->id, static_cast<A_long>(p), r.effectIndex));
            break;
        }
        default:
            break;
    }
    return out;
}

std::string Streams::matchName(Scene& sc, const StreamRef& r) {
    switch (r.kind) {
        case K::LayerRoot: return "VT Layer";
        case K::Marker: return "VT Marker";
        case K::Transform: return "VT Transform Group";
        case K::Masks: return "VT Mask Parade";
        case K::Mask: return "VT Mask Atom";
        case K::MaskShape: return "VT Mask Shape";
        case K::Effects: return "VT Effect Parade";
        case K::TextDocument: return "VT Text Document";
        case K::LayerStream: {
            const char* n = layerStreamName(r.index);
            // A stream without a display name falls back to its numeric id.
            return n ? std::string("VT ") + n : "VT Stream " + std::to_string(r.index);
        }
        case K::EffectParam: return "VT Param " + std::to_string(r.index);
        // Followers carry their dimension 0..2 in effectIndex.
        case K::Follower: return "VT Position_" + std::to_string(r.effectIndex);
        case K::Effect: {
            Layer* l = sc.layerById(r.layerId);
            // An effect whose key is absent from the installed list gets an empty match name.
            if (!l || r.effectIndex < 0 || r.effectIndex >= static_cast<int>(l->effects.size())) return {};
            AEGP_InstalledEffectKey key = l->effects[static_cast<size_t>(r.effectIndex)].key;
            for (const InstalledEffect& e : sc.installed)
                if (e.key == key) return e.matchName;
            return {};
        }
    }
    return {};
}

std::u16string Streams::name(Scene& sc, const StreamRef& r) const {
    // A name stored in the data map overrides every derived name below.
    if (const StreamData* d = find(r))
        if (!d->name.empty()) return d->name;
    switch (r.kind) {
        case K::Mask: {
            Layer* l = sc.layerById(r.layerId);
            A_long n = 0;
            if (l)
                for (size_t i = 0; i < l->masks.size(); ++i)
                    if (l->masks[i] == r.index) n = static_cast<A_long>(i) + 1;
            return utf16("Mask " + std::to_string(n));
        }
        case K::EffectParam: {
            // declarations start at parameter 1 (0 is the input layer)
            const std::vector<PF_ParamDef>& decl = Host::current().declared;
            if (PF_ParamDef* p = paramOf(sc, r)) {
                // Parameter n uses declared[n-1], e.g. index 3 reads declared[2]; for index 0 the
                // subtraction wraps, which the r.index >= 1 test rejects.
                size_t d = static_cast<size_t>(r.index) - 1;
                if (r.index >= 1 && d < decl.size() && decl[d].name[0]) return utf16(decl[d].name);
                // Falls back to the live parameter's own name when the declaration's name is
                // empty.
                return utf16(p->name);
            }
            return {};
        }
        case K::Effect: {
            Layer* l = sc.layerById(r.layerId);
            if (!l || r.effectIndex < 0 || r.effectIndex >= static_cast<int>(l->effects.size())) return {};
            AEGP_InstalledEffectKey key = l->effects[static_cast<size_t>(r.effectIndex)].key;
            for (const InstalledEffect& e : sc.installed)
                if (e.key == key) return utf16(e.name);
            return {};
        }
        case K::LayerStream: {
            const char* n = layerStreamName(r.index);
            return utf16(n ? n : "Stream " + std::to_string(r.index));
        }
        case K::Follower: {
            static const char* dims[] = {"X Position", "Y Position", "Z Position"};
            // Dimension 0, 1, 2 maps to X, Y, Z; anything else reads plain Position.
            return utf16(r.effectIndex >= 0 && r.effectIndex < 3 ? dims[r.effectIndex] : "Position");
        }
        case K::LayerRoot: {
            Layer* l = sc.layerById(r.layerId);
            // An unnamed layer shows its source's name.
            return l ? (l->name.empty() ? sc.sourceName(*l) : l->name) : std::u16string();
        }
        case K::Marker: return u"Marker";
        case K::Transform: return u"Transform";
        case K::Masks: return u"Masks";
        case K::MaskShape: return u"Mask Path";
        case K::Effects: return u"Effects";
        case K::TextDocument: return u"Source Text";
    }
    return {};
}

AEGP_StreamType Streams::type(Scene& sc, const StreamRef& r) {
    switch (r.kind) {
        // Layer stream types come from the scene, keyed by stream id.
        case K::LayerStream: return Scene::streamType(r.index);
        case K::Follower: return AEGP_StreamType_OneD;
        case K::Marker: return AEGP_StreamType_MARKER;
        case K::MaskShape: return AEGP_StreamType_MASK;
        case K::TextDocument: return AEGP_StreamType_TEXT_DOCUMENT;
        case K::EffectParam: {
            PF_ParamDef* p = paramOf(sc, r);
            if (!p) return AEGP_StreamType_NO_DATA;
            // Parameter types without a stream counterpart read as having no data.
            switch (p->param_type) {
                case PF_Param_SLIDER:
                case PF_Param_FIX_SLIDER:
                case PF_Param_ANGLE:
                case PF_Param_CHECKBOX:
                case PF_Param_POPUP: return AEGP_StreamType_OneD;
                case PF_Param_COLOR: return AEGP_StreamType_COLOR;
                case PF_Param_POINT: return AEGP_StreamType_TwoD_SPATIAL;
                case PF_Param_LAYER: return AEGP_StreamType_LAYER_ID;
                default: return AEGP_StreamType_NO_DATA;
            }
        }
        default: return AEGP_StreamType_NO_DATA;
    }
}

bool Streams::exists(Scene& sc, const StreamRef& r) {
    Layer* l = sc.layerById(r.layerId);
    // Every kind needs its layer first; group kinds and Marker then exist unconditionally.
    if (!l) return false;
    switch (r.kind) {
        case K::LayerStream: return l->streams.count(r.index) != 0;
        // A follower exists whenever the layer has Position and the dimension is 0..2.
        case K::Follower: return l->streams.count(AEGP_LayerStream_POSITION) != 0 && r.effectIndex >= 0 && r.effectIndex < 3;
        case K::Mask:
        case K::MaskShape:
            for (A_long m : l->masks)
                if (m == r.index) return true;
            return false;
        case K::Effect: return r.effectIndex >= 0 && r.effectIndex < static_cast<int>(l->effects.size());
        case K::EffectParam: return paramOf(sc, r) != nullptr;
        case K::TextDocument: return l->type == AEGP_ObjectType_TEXT;
        default: return true;
    }
}

StreamRef* Streams::live(Scene& sc, AEGP_StreamRefH h) {
    // Both the handle lookup and exists() must pass; a record whose stream has gone reads as null.
    StreamRef* r = sc.streamRef(h);
    return r && exists(sc, *r) ? r : nullptr;
}

bool Streams::parent(Scene& sc, const StreamRef& r, StreamRef* out, A_long* indexInParent) const {
    StreamRef p;
    switch (r.kind) {
        // The root has no parent; this is the only false return.
        case K::LayerRoot: return false;
        case K::Marker:
        case K::Transform:
        case K::Masks:
        case K::Effects:
        case K::TextDocument: p = make(K::LayerRoot, r.layerId); break;
        case K::LayerStream:
        // Followers report Transform as their parent although children() does not list them, so
        // their index comes out -1.
        case K::Follower: p = make(K::Transform, r.layerId); break;
        case K::Mask: p = make(K::Masks, r.layerId); break;
        // A mask shape's parent carries the same mask id.
        case K::MaskShape: p = make(K::Mask, r.layerId, r.index); break;
        case K::Effect: p = make(K::Effects, r.layerId); break;
        case K::EffectParam: p = make(K::Effect, r.layerId, 0, r.effectIndex); break;
    }
    A_long at = -1;
    std::vector<StreamRef> kids = children(sc, p);
    for (size_t i = 0; i < kids.size(); ++i)
        if (!(keyOf(kids[i]) < keyOf(r)) && !(keyOf(r) < keyOf(kids[i]))) at = static_cast<A_long>(i);
    if (out) *out = p;
    // -1 when r is not among the parent's children; the call still returns true.
    if (indexInParent) *indexInParent = at;
    return true;
}

// ---- values ------------------------------------------------------------------
bool Streams::staticValue(Scene& sc, const StreamRef& r, AEGP_StreamVal2* v, Payload* p) {
    // Checked first so every case below may dereference l, index the Follower dimension and use
    // paramOf's result without further tests.
    if (!exists(sc, r)) return false;
    // Zeroed so unused union bytes and payload fields never carry over from an earlier call.
    std::memset(v, 0, sizeof *v);
    *p = Payload{};
    Layer* l = sc.layerById(r.layerId);
    switch (r.kind) {
        // operator[] won't insert here because exists() confirmed the key.
        case K::LayerStream: *v = l->streams[r.index]; return true;
        case K::Follower: {
            AEGP_StreamVal2 pos = l->streams[AEGP_LayerStream_POSITION];
            double d[3] = {pos.three_d.x, pos.three_d.y, pos.three_d.z};
            // Splits the 3-D position: dimension 1 reads position y.
            v->one_d = d[r.effectIndex];
            return true;
        }
        case K::Marker: {
            p->kind = Payload::Kind::Marker;
            auto it = markers.find(l->id);
            // A layer with no stored marker gets an empty marker of the right kind.
            if (it != markers.end()) p->marker = it->second.marker;
            return true;
        }
        case K::MaskShape:
            p->kind = Payload::Kind::Outline;
            // operator[] inserts and returns an empty outline for a mask never given a shape.
            p->outline = outlines[{l->id, r.index}];
            return true;
        case K::TextDocument: {
            p->kind = Payload::Kind::Text;
            auto it = texts.find(l->id);
            // Source text defaults to the layer name until set.
            p->text = it != texts.end() ? it->second : l->name;
            return true;
        }
        case K::EffectParam: {
            PF_ParamDef* d = paramOf(sc, r);
            switch (d->param_type) {
                case PF_Param_SLIDER: v->one_d = d->u.sd.value; return true;
                // Fixed sliders and angles are stored as 16.16 and read as doubles.
                case PF_Param_FIX_SLIDER: v->one_d = fixed(d->u.fd.value); return true;
                case PF_Param_ANGLE: v->one_d = fixed(d->u.ad.value); return true;
                case PF_Param_CHECKBOX: v->one_d = d->u.bd.value; return true;
                case PF_Param_POPUP: v->one_d = d->u.pd.value; return true;
                case PF_Param_COLOR:
                    // Channels 0..255 become 0..1: red 255 gives 1.0.
                    v->color = AEGP_ColorVal{d->u.cd.value.alpha / 255.0, d->u.cd.value.red / 255.0,
                                             d->u.cd.value.green / 255.0, d->u.cd.value.blue / 255.0};
                    return true;
                case PF_Param_POINT:
                    v->two_d = AEGP_TwoDVal{fixed(d->u.td.x_value), fixed(d->u.td.y_value)};
                    return true;
                case PF_Param_LAYER: {
                    // No handle, or a handle the scene doesn't resolve, gives layer id 0.
                    Layer* chosen = d->u.ld.layer_handle ? sc.layer(static_cast<AEGP_LayerH>(d->u.ld.layer_handle)) : nullptr;
                    v->layer_id = chosen ? chosen->id : 0;
                    return true;
                }
                default: return false;
            }
        }
        default: return false;  // groups hold no value
    }
}

A_Err Streams::setStatic(Scene& sc, const StreamRef& r, const AEGP_StreamVal2& v) {
    // Payload-free kinds are written into the layer or parameter directly; payload kinds read a
    // handle from v.mask.
    if (!exists(sc, r)) return PF_Err_BAD_CALLBACK_PARAM;
    Layer* l = sc.layerById(r.layerId);
    switch (r.kind) {
        case K::LayerStream: l->streams[r.index] = v; return 0;
        case K::Follower: {
            AEGP_StreamVal2& pos = l->streams[AEGP_LayerStream_POSITION];
            // Writes one dimension of Position in place, leaving the other two as they were.
            double* d[3] = {&pos.three_d.x, &pos.three_d.y, &pos.three_d.z};
            *d[r.effectIndex] = v.one_d;
            return 0;
        }
        case K::Marker:
        case K::MaskShape:
        case K::TextDocument: {
            // The handle must come from handOut for the same payload kind; its content is copied
            // and the handle stays owned until takeBack.
            Payload* p = payload(v.mask, payloadKind(r.kind));
            if (!p) return PF_Err_BAD_CALLBACK_PARAM;
            if (r.kind == K::Marker) markers[l->id] = *p;
            else if (r.kind == K::MaskShape) outlines[{l->id, r.index}] = p->outline;
            else texts[l->id] = p->text;
            return 0;
        }
        case K::EffectParam: {
            PF_ParamDef* d = paramOf(sc, r);
            switch (d->param_type) {
                // Rounded to the nearest integer: 2.5 gives 3.
                case PF_Param_SLIDER: d->u.sd.value = static_cast<PF_ParamValue>(std::lround(v.one_d)); return 0;
                case PF_Param_FIX_SLIDER: {
                    PF_Fixed f = toFixed(v.one_d);
                    // Clamps only when the declared valid range is non-empty: 1.5 into [0, 1]
                    // stores 65536.
                    if (d->u.fd.valid_min < d->u.fd.valid_max)
                        f = f < d->u.fd.valid_min ? d->u.fd.valid_min : f > d->u.fd.valid_max ? d->u.fd.valid_max : f;
                    d->u.fd.value = f;
                    return 0;
                }
                case PF_Param_ANGLE: d->u.ad.value = toFixed(v.one_d); return 0;
                case PF_Param_CHECKBOX: d->u.bd.value = v.one_d != 0; return 0;
                case PF_Param_POPUP: {
                    long n = std::lround(v.one_d);
                    // Popup items are 1-based: with 3 choices, 0 and 4 are refused and the value
                    // is left unchanged.
                    if (n < 1 || n > d->u.pd.num_choices) return PF_Err_BAD_CALLBACK_PARAM;
                    d->u.pd.value = static_cast<PF_ParamValue>(n);
                    return 0;
                }
                case PF_Param_COLOR:
                    // Stored as ARGB bytes, each rounded and clamped by byte().
                    d->u.cd.value = PF_Pixel{byte(v.color.alpha), byte(v.color.red), byte(v.color.green), byte(v.color.blue)};
                    return 0;
                case PF_Param_POINT:
                    d->u.td.x_value = toFixed(v.two_d.x);
                    d->u.td.y_value = toFixed(v.two_d.y);
                    return 0;
                default: return PF_Err_BAD_CALLBACK_PARAM;  // layers are chosen, not set
            }
        }
        default: return PF_Err_BAD_CALLBACK_PARAM;
    }
}

int Streams::compare(const A_Time& a, const A_Time& b) {
    // a.value / a.scale against b.value / b.scale without rounding
    long double x = static_cast<long double>(a.value) * b.scale, y = static_cast<long double>(b.value) * a.scale;
    return x < y ? -1 : x > y ? 1 : 0;
}

A_long Streams::insertKey(std::vector<Keyframe>& keys, const Keyframe& k) {
    size_t i = 0;
    while (i < keys.size() && compare(keys[i].time, k.time) < 0) ++i;
    // A key at an equal time, even on another scale, is replaced: inserting 1.5 s into keys at 0,
    // 1, 2 s lands at index 2, inserting 1 s replaces index 1.
    if (i < keys.size() && compare(keys[i].time, k.time) == 0) {
        keys[i] = k;
    } else {
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(i), k);
    }
    // The returned position is where k now sits.
    return static_cast<A_long>(i);
}

bool Streams::valueAt(Scene& sc, const StreamRef& r, double t, AEGP_StreamVal2* v, Payload* p) {
    // The static value also sets the payload kind, which keyframe payloads need not carry.
    if (!staticValue(sc, r, v, p)) return false;
    const StreamData* d = find(r);
    // No keys: the static value stands.
    if (!d || d->keys.empty()) return true;
    const std::vector<Keyframe>& keys = d->keys;
    auto secs = [](const A_Time& a) { return Scene::seconds(a); };
    size_t i = 0;  // the last key at or before t
    while (i + 1 < keys.size() && secs(keys[i + 1].time) <= t) ++i;
    const Keyframe& a = keys[i];
    *v = a.value;
    if (p->kind != Payload::Kind::None) {
        // Takes the key's payload but keeps the kind staticValue chose for this stream.
        Payload::Kind kind = p->kind;
        *p = a.payload;
        p->kind = kind;
    }
    // At or before the key, after the last key, or any payload kind: no blending.
    if (t <= secs(a.time) || i + 1 >= keys.size() || p->kind != Payload::Kind::None) return true;
    const Keyframe& b = keys[i + 1];
    // HOLD on either side of the segment keeps a's value until b.
    if (a.out == AEGP_KeyInterp_HOLD || b.in == AEGP_KeyInterp_HOLD) return true;
    double span = secs(b.time) - secs(a.time);
    // Guards the division when both keys fall on the same second, keeping a's value.
    double f = span > 0 ? (t - secs(a.time)) / span : 0.0;
    // The union's numeric members overlay these four doubles, so this also blends one_d, two_d and
    // three_d: keys at 1 s = 10 and 3 s = 20 give 15 at 2 s.
    v->color.alpha = lerp(a.value.color.alpha, b.value.color.alpha, f);
    v->color.red = lerp(a.value.color.red, b.value.color.red, f);
    v->color.green = lerp(a.value.color.green, b.value.color.green, f);
    v->color.blue = lerp(a.value.color.blue, b.value.color.blue, f);
    return true;
}

// ---- values handed out ---------------------------------------------------------
void Streams::handOut(AEGP_StreamRefH stream, const AEGP_StreamVal2& v, const Payload& p, AEGP_StreamValue2* out) {
    // The whole record is zeroed so the plug-in never sees stale bytes.
    std::memset(out, 0, sizeof *out);
    out->streamH = stream;
    out->val = v;
    if (p.kind != Payload::Kind::None) {
        // The payload is copied into storage owned here; its address serves as the handle the
        // plug-in holds.
        auto owned = std::make_unique<Payload>(p);
        void* h = owned.get();
        payloads_[h] = std::move(owned);
        // Clears the numbers before storing the handle so no double bits remain beside the
        // pointer.
        std::memset(&out->val, 0, sizeof out->val);
        out->val.mask = static_cast<AEGP_MaskOutlineValH>(h);  // the union's first pointer member
    }
    // Counted per stream handle; one handle can have several values out at once.
    ++valuesOut_[stream];
}

A_Err Streams::takeBack(AEGP_StreamValue2* value) {
    if (!value) return PF_Err_BAD_CALLBACK_PARAM;
    auto it = valuesOut_.find(value->streamH);
    // A value whose stream handle has nothing outstanding is counted as a bad dispose and
    // otherwise ignored.
    if (it == valuesOut_.end()) {
        ++badDisposes;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The entry is dropped at zero so valuesOut() and leaks() see only outstanding values.
    if (--it->second == 0) valuesOut_.erase(it);
    // Releases the payload storage if this value carried a handed-out handle; otherwise the erase
    // finds nothing.
    payloads_.erase(static_cast<const void*>(value->val.mask));
    return 0;
}

// A null handle, an unknown handle and a handle of another kind all give null, so a marker handle
// can't be used as an outline.
Payload* Streams::payload(const void* h, Payload::Kind kind) {
    if (!h) return nullptr;
    auto it = payloads_.find(h);
    if (it == payloads_.end() || it->second->kind != kind) return nullptr;
    return it->second.get();
}

size_t Streams::valuesOut() const {
    size_t n = 0;
    // Sums the outstanding counts over every stream handle.
    for (const auto& kv : valuesOut_) n += static_cast<size_t>(kv.second);
    return n;
}

// ---- batches -------------------------------------------------------------------
AEGP_AddKeyframesInfoH Streams::newBatch(const StreamRef& r) {
    // The batch owns its keys until endBatch; its address is the handle.
    auto b = std::make_unique<Batch>();
    b->stream = r;
    void* h = b.get();
    batches_[h] = std::move(b);
    return static_cast<AEGP_AddKeyframesInfoH>(h);
}

Streams::Batch* Streams::batch(AEGP_AddKeyframesInfoH h) {
    auto it = batches_.find(h);
    return it == batches_.end() ? nullptr : it->second.get();
}

// With add, each collected key is merged into the stream's sorted keys, later ones replacing
// earlier ones at equal times; either way the batch and its handle are released.
bool Streams::endBatch(AEGP_AddKeyframesInfoH h, bool add) {
    auto it = batches_.find(h);
    if (it == batches_.end()) return false;
    if (add) {
        // at() creates the stream's data entry if it has none yet.
        StreamData& d = at(it->second->stream);
        for (const Keyframe& k : it->second->keys) insertKey(d.keys, k);
    }
    batches_.erase(it);
    return true;
}

namespace {
// True when a parameter differs from its declared default; sendControlCommands uses it to pick
// parameters.
bool movedFromDefault(const Host& host, const PF_ParamDef& v, const PF_ParamDef& decl) {
    switch (decl.param_type) {
        case PF_Param_LAYER: {
            // A layer parameter defaulting to its own layer compares against the input layer's
            // handle in params[0]; any other default means no layer.
            const void* dephault = decl.u.ld.dephault == PF_LayerDefault_MYSELF && !host.params.empty()
                                       ? host.params[0].u.ld.layer_handle
                                       : nullptr;
            return v.u.ld.layer_handle != dephault;
        }
        case PF_Param_SLIDER: return v.u.sd.value != decl.u.sd.dephault;
        case PF_Param_FIX_SLIDER: return v.u.fd.value != decl.u.fd.dephault;
        case PF_Param_ANGLE: return v.u.ad.value != decl.u.ad.dephault;
        // Checkboxes compare as booleans, so 2 and 1 both count as on.
        case PF_Param_CHECKBOX: return (v.u.bd.value != 0) != (decl.u.bd.dephault != 0);
        case PF_Param_POPUP: return v.u.pd.value != decl.u.pd.dephault;
        // Colors compare all four channel bytes.
        case PF_Param_COLOR: return std::memcmp(&v.u.cd.value, &decl.u.cd.dephault, sizeof(PF_Pixel)) != 0;
        default: return false;  // points keep their default as a share of the layer: not compared
    }
}
}  // namespace

PF_Err sendControlCommands(Host& host, Session& session, bool updateParamsUI) {
    // params[i] pairs with declared[i-1]; the loop stops at whichever array ends first.
    for (size_t i = 1; i < host.params.size() && i - 1 < host.declared.size(); ++i) {
        const PF_ParamDef& decl = host.declared[i - 1];
        // Only supervised parameters away from their default get a change notice.
        if (!(decl.flags & PF_ParamFlag_SUPERVISE) || !movedFromDefault(host, host.params[i], decl)) continue;
        PF_UserChangedParamExtra extra{};
        extra.param_index = static_cast<PF_ParamIndex>(i);
        // The first failing command ends the sequence and its error is returned.
        if (PF_Err e = session.command(PF_Cmd_USER_CHANGED_PARAM, &extra)) return e;
    }
    // The UI update comes once, after every change notice.
    return updateParamsUI ? session.command(PF_Cmd_UPDATE_PARAMS_UI) : PF_Err_NONE;
}

std::string Streams::leaks() const {
    std::ostringstream os;
    // Empty when nothing is outstanding; otherwise one line per kind of leftover.
    if (size_t n = valuesOut()) os << n << " stream value(s) not disposed\n";
    if (!payloads_.empty()) os << payloads_.size() << " stream value content(s) (outline, marker, text) not disposed\n";
    if (!batches_.empty()) os << batches_.size() << " add-keyframes batch(es) not ended\n";
    if (badDisposes) os << badDisposes << " stream value(s) disposed that were not handed out\n";
    return os.str();
}

}  // namespace vhost
