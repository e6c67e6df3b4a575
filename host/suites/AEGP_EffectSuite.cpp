// "AEGP Effect Suite" 3: effects on the layers of Scene and the installed effects.
#include <cstring>

#include "core/CallArgs.h"
#include "model/Scene.h"

namespace {
using vhost::Layer;
using vhost::Scene;
Scene& S() { return vhost::Host::current().ext<Scene>(); }
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

// A linear search of the installed list by key; null when no entry has it.
const vhost::InstalledEffect* installed(AEGP_InstalledEffectKey key) {
    for (const auto& e : S().installed)
        if (e.key == key) return &e;
    return nullptr;
}

// An EffectRef holds a layer id and index, not a pointer, so each call resolves it again; null
// when the layer is gone or the index lies outside the layer's effects.
vhost::EffectInstance* instance(AEGP_EffectRefH h) {
    vhost::EffectRef* r = S().effectRef(h);
    if (!r) return nullptr;
    Layer* l = S().layerById(r->layerId);
    if (!l || r->index < 0 || r->index >= static_cast<int>(l->effects.size())) return nullptr;
    return &l->effects[static_cast<size_t>(r->index)];
}

// NUL-terminated copy into a buffer of `size` bytes
void put(const std::string& s, A_char* buf, size_t size) {
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(buf, s.data(), n);
    buf[n] = 0;
}

A_Err getLayerNumEffects(AEGP_LayerH layer, A_long* n) {
    VHOST_ENTER("AEGP_GetLayerNumEffects", layer);
    Layer* l = S().layer(layer);
    if (!l || !n) return kBad;
    *n = static_cast<A_long>(l->effects.size());
    return 0;
}

A_Err getLayerEffectByIndex(AEGP_PluginID id, AEGP_LayerH layer, A_long index, AEGP_EffectRefH* effect) {
    VHOST_ENTER("AEGP_GetLayerEffectByIndex", id, layer, index);
    Layer* l = S().layer(layer);
    if (!l || !effect) return kBad;
    // An index outside the layer's effects gives PF_Err_INVALID_INDEX, not kBad.
    if (index < 0 || index >= static_cast<A_long>(l->effects.size())) return PF_Err_INVALID_INDEX;
    *effect = S().newEffectRef(vhost::EffectRef{l->id, static_cast<int>(index)});
    return 0;
}

A_Err getInstalledKeyFromLayerEffect(AEGP_EffectRefH effect, AEGP_InstalledEffectKey* key) {
    VHOST_ENTER("AEGP_GetInstalledKeyFromLayerEffect", effect);
    vhost::EffectInstance* e = instance(effect);
    if (!e || !key) return kBad;
    *key = e->key;
    return 0;
}

A_Err getEffectName(AEGP_InstalledEffectKey key, A_char* name) {
    VHOST_ENTER("AEGP_GetEffectName", key);
    const vhost::InstalledEffect* e = installed(key);
    if (!e || !name) return kBad;
    // The caller's buffer is taken to hold AEGP_MAX_EFFECT_NAME_SIZE bytes; longer names are cut.
    put(e->name, name, AEGP_MAX_EFFECT_NAME_SIZE);
    return 0;
}

A_Err getEffectMatchName(AEGP_InstalledEffectKey key, A_char* name) {
    VHOST_ENTER("AEGP_GetEffectMatchName", key);
    const vhost::InstalledEffect* e = installed(key);
    if (!e || !name) return kBad;
    put(e->matchName, name, AEGP_MAX_EFFECT_MATCH_NAME_SIZE);
    return 0;
}

// A key missing from the installed list is refused; the new instance goes at the end, and its
// ref's index is that last position.
A_Err applyEffect(AEGP_PluginID id, AEGP_LayerH layer, AEGP_InstalledEffectKey key, AEGP_EffectRefH* effect) {
    VHOST_ENTER("AEGP_ApplyEffect", id, layer, key);
    Layer* l = S().layer(layer);
    if (!l || !effect || !installed(key)) return kBad;
    vhost::EffectInstance inst;
    inst.key = key;
    l->effects.push_back(inst);
    *effect = S().newEffectRef(vhost::EffectRef{l->id, static_cast<int>(l->effects.size()) - 1});
    return 0;
}

// Only the ref handle is disposed; the effect instance stays on its layer.
A_Err disposeEffect(AEGP_EffectRefH effect) {
    VHOST_ENTER("AEGP_DisposeEffect", effect);
    return S().disposeEffectRef(effect) ? A_Err(0) : kBad;
}

A_Err effectCallGeneric(AEGP_PluginID id, AEGP_EffectRefH effect, const A_Time* t, PF_Cmd cmd, void* extra) {
    VHOST_ENTER("AEGP_EffectCallGeneric", id, effect, t, cmd, extra);
    // Only the effect and time are checked; cmd and extra are logged and go nowhere else.
    if (!instance(effect) || !t) return kBad;
    return 0;  // recorded only: no effect here answers generic calls
}

A_Err getEffectFlags(AEGP_EffectRefH effect, AEGP_EffectFlags* flags) {
    VHOST_ENTER("AEGP_GetEffectFlags", effect);
    vhost::EffectInstance* e = instance(effect);
    if (!e || !flags) return kBad;
    *flags = e->flags;
    return 0;
}

A_Err getNumInstalledEffects(A_long* n) {
    VHOST_ENTER("AEGP_GetNumInstalledEffects");
    if (!n) return kBad;
    *n = static_cast<A_long>(S().installed.size());
    return 0;
}

// Keys follow the installed list's order: with keys [5, 9], NONE gives 5, 5 gives 9 and 9 gives
// NONE, while a key not in the list gives kBad.
A_Err getNextInstalledEffect(AEGP_InstalledEffectKey key, AEGP_InstalledEffectKey* next) {
    VHOST_ENTER("AEGP_GetNextInstalledEffect", key);
    if (!next) return kBad;
    const auto& list = S().installed;
    if (key == AEGP_InstalledEffectKey_NONE) {
        *next = list.empty() ? AEGP_InstalledEffectKey_NONE : list.front().key;
        return 0;
    }
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].key == key) {
            *next = i + 1 < list.size() ? list[i + 1].key : AEGP_InstalledEffectKey_NONE;
            return 0;
        }
    return kBad;
}
}  // namespace

// The initialiser is positional, so the functions must stay in the suite's member order.
void vhostRegister_AEGP_EffectSuite(vhost::Host& h) {
    static AEGP_EffectSuite3 s{getLayerNumEffects, getLayerEffectByIndex, getInstalledKeyFromLayerEffect,
                               getEffectName,      getEffectMatchName,    applyEffect,
                               disposeEffect,      effectCallGeneric,     getEffectFlags,
                               getNumInstalledEffects, getNextInstalledEffect};
    h.suites.add("AEGP Effect Suite", 3, &s);
}
