// "AEGP Layer Suite" 12 (UTF-16 names) and 11 (8-bit names, active layer),
// over the composition model of Scene.
#include <cstring>

#include "suites/AEGPMemory.h"
#include "core/CallArgs.h"
#include "model/Scene.h"

namespace {
using vhost::Layer;
using vhost::Scene;
Scene& S() { return vhost::Host::current().ext<Scene>(); }
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

A_Err getCompNumLayers(AEGP_CompH comp, A_long* n) {
    VHOST_ENTER("AEGP_GetCompNumLayers", comp);
    // Scene has one composition: isComp checks the handle against it, and numLayers counts its
    // layers.
    if (!S().isComp(comp) || !n) return kBad;
    *n = S().numLayers();
    return 0;
}

A_Err getCompLayerByIndex(AEGP_CompH comp, A_long index, AEGP_LayerH* layer) {
    VHOST_ENTER("AEGP_GetCompLayerByIndex", comp, index);
    if (!S().isComp(comp) || !layer) return kBad;
    Layer* l = S().layerAt(index);
    // Bad arguments and a valid index with no layer behind it are reported apart: the first gives
    // BAD_CALLBACK_PARAM and the second INVALID_INDEX.
    if (!l) return PF_Err_INVALID_INDEX;
    *layer = S().handle(*l);
    return 0;
}

A_Err getLayerFromLayerID(AEGP_CompH comp, A_long id, AEGP_LayerH* layer) {
    VHOST_ENTER("AEGP_GetLayerFromLayerID", comp, id);
    if (!S().isComp(comp) || !layer) return kBad;
    Layer* l = S().layerById(id);
    // A missing id is reported like a missing index, as INVALID_INDEX.
    if (!l) return PF_Err_INVALID_INDEX;
    *layer = S().handle(*l);
    return 0;
}

A_Err getLayerID(AEGP_LayerH layer, A_long* id) {
    VHOST_ENTER("AEGP_GetLayerID", layer);
    Layer* l = S().layer(layer);
    if (!l || !id) return kBad;
    *id = l->id;
    return 0;
}

A_Err getLayerSourceItem(AEGP_LayerH layer, AEGP_ItemH* item) {
    VHOST_ENTER("AEGP_GetLayerSourceItem", layer);
    Layer* l = S().layer(layer);
    if (!l || !item) return kBad;
    vhost::Item* it = S().itemById(l->sourceId);
    *item = it ? S().handle(*it) : nullptr;
    return 0;
}

A_Err getLayerObjectType(AEGP_LayerH layer, AEGP_ObjectType* type) {
    VHOST_ENTER("AEGP_GetLayerObjectType", layer);
    Layer* l = S().layer(layer);
    if (!l || !type) return kBad;
    *type = l->type;
    return 0;
}

A_Err getLayerCurrentTime(AEGP_LayerH layer, AEGP_LTimeMode mode, A_Time* t) {
    VHOST_ENTER("AEGP_GetLayerCurrentTime", layer, mode);
    Layer* l = S().layer(layer);
    if (!l || !t) return kBad;
    *t = S().toTime(S().time);
    return 0;
}

A_Err getLayerParentComp(AEGP_LayerH layer, AEGP_CompH* comp) {
    VHOST_ENTER("AEGP_GetLayerParentComp", layer);
    Layer* l = S().layer(layer);
    if (!l || !comp) return kBad;
    *comp = S().compH();
    return 0;
}

A_Err getLayerName16(AEGP_PluginID id, AEGP_LayerH layer, AEGP_MemHandle* name, AEGP_MemHandle* source) {
    // The name and source outputs are optional, each on its own, and are logged as raw pointers.
    VHOST_ENTER("AEGP_GetLayerName", id, layer, static_cast<void*>(name), static_cast<void*>(source));
    Layer* l = S().layer(layer);
    if (!l) return kBad;
    vhost::MemState& m = vhost::Host::current().ext<vhost::MemState>();
    // Each requested name comes back as a new UTF-16 memory handle that the plug-in must free.
    if (name) *name = m.text16(l->name, "layer name");
    if (source) *source = m.text16(S().sourceName(*l), "source name");
    return 0;
}

A_Err getLayerFlags(AEGP_LayerH layer, AEGP_LayerFlags* flags) {
    VHOST_ENTER("AEGP_GetLayerFlags", layer);
    Layer* l = S().layer(layer);
    if (!l || !flags) return kBad;
    *flags = l->flags;
    return 0;
}

A_Err setLayerFlag(AEGP_LayerH layer, AEGP_LayerFlags flag, A_Boolean value) {
    VHOST_ENTER("AEGP_SetLayerFlag", layer, flag, value);
    Layer* l = S().layer(layer);
    if (!l) return kBad;
    // A value with several bits, such as 0x6, is rejected because 6 & 5 is not zero.
    if (flag == 0 || (flag & (flag - 1)) != 0) return kBad;  // one switch at a time
    if (flag == AEGP_LayerFlag_NULL_LAYER) return kBad;      // what a layer is, not a switch
    if (value) l->flags |= flag;
    else l->flags &= ~flag;
    return 0;
}

A_Err isLayerVideoReallyOn(AEGP_LayerH layer, A_Boolean* on) {
    VHOST_ENTER("AEGP_IsLayerVideoReallyOn", layer);
    Layer* l = S().layer(layer);
    if (!l || !on) return kBad;
    bool anySolo = false;
    // When any layer in the composition is soloed, only soloed layers count as on; for example,
    // with A soloed, B reports off even though B's video switch is on.
    for (int i = 0; i < S().numLayers(); ++i)
        if (S().layerAt(i)->flags & AEGP_LayerFlag_SOLO) anySolo = true;
    *on = (l->flags & AEGP_LayerFlag_VIDEO_ACTIVE) && (!anySolo || (l->flags & AEGP_LayerFlag_SOLO));
    return 0;
}

A_Err getLayerToWorldXform(AEGP_LayerH layer, const A_Time* t, A_Matrix4* m) {
    VHOST_ENTER("AEGP_GetLayerToWorldXform", layer, t);
    Layer* l = S().layer(layer);
    // A zero time scale is rejected because the time cannot be turned into seconds.
    if (!l || !t || !m || t->scale == 0) return kBad;
    *m = S().toWorld(*l, Scene::seconds(*t));
    return 0;
}

A_Err getLayerInPoint(AEGP_LayerH layer, AEGP_LTimeMode mode, A_Time* t) {
    VHOST_ENTER("AEGP_GetLayerInPoint", layer, mode);
    Layer* l = S().layer(layer);
    if (!l || !t) return kBad;
    *t = S().toTime(l->inPoint);
    return 0;
}

A_Err getLayerDuration(AEGP_LayerH layer, AEGP_LTimeMode mode, A_Time* t) {
    VHOST_ENTER("AEGP_GetLayerDuration", layer, mode);
    Layer* l = S().layer(layer);
    if (!l || !t) return kBad;
    *t = S().toTime(l->duration);
    return 0;
}

A_Err setLayerName(AEGP_LayerH layer, const A_UTF16Char* name) {
    // The name is converted before VHOST_ENTER so that the log can show it; a null name is logged
    // as empty and then rejected below.
    std::u16string n = name ? std::u16string(name) : std::u16string();
    VHOST_ENTER("AEGP_SetLayerName", layer, vhost::utf8(n));
    Layer* l = S().layer(layer);
    if (!l || !name) return kBad;
    l->name = n;
    return 0;
}

A_Err getLayerParent(AEGP_LayerH layer, AEGP_LayerH* parent) {
    VHOST_ENTER("AEGP_GetLayerParent", layer);
    Layer* l = S().layer(layer);
    if (!l || !parent) return kBad;
    // A layer whose parentId matches no layer reports a null parent and still succeeds.
    Layer* p = S().layerById(l->parentId);
    *parent = p ? S().handle(*p) : nullptr;
    return 0;
}

A_Err setLayerParent(AEGP_LayerH layer, AEGP_LayerH parent) {
    VHOST_ENTER("AEGP_SetLayerParent", layer, parent);
    Layer* l = S().layer(layer);
    if (!l) return kBad;
    if (!parent) {
        // A null parent clears the link, stored as parent id 0.
        l->parentId = 0;
        return 0;
    }
    Layer* p = S().layer(parent);
    if (!p) return kBad;
    // This walks up from the proposed parent; reaching l means l is p itself or one of p's
    // ancestors. For example, with B parented to A, making B the parent of A hits A on the walk
    // and is refused.
    for (Layer* q = p; q; q = S().layerById(q->parentId))
        if (q == l) return kBad;  // would make a loop
    l->parentId = p->id;
    return 0;
}

// ---- version 11 ----
A_Err getActiveLayer(AEGP_LayerH* layer) {
    VHOST_ENTER("AEGP_GetActiveLayer");
    if (!layer) return kBad;
    // When no layer has the active id, the result is a null handle and the call still succeeds.
    Layer* l = S().layerById(S().activeLayerId);
    *layer = l ? S().handle(*l) : nullptr;
    return 0;
}

// Copies UTF-8 into a buffer of AEGP_MAX_LAYER_NAME_SIZE bytes, cut at a
// character boundary when too long.
void put8(const std::u16string& s, A_char* buf) {
    std::string u = vhost::utf8(s);
    size_t n = u.size();
    // The buffer holds AEGP_MAX_LAYER_NAME_SIZE bytes including the terminating zero, so at most
    // one byte less than that is copied.
    if (n > AEGP_MAX_LAYER_NAME_SIZE - 1) {
        n = AEGP_MAX_LAYER_NAME_SIZE - 1;
        while (n > 0 && (static_cast<unsigned char>(u[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buf, u.data(), n);
    // The buffer is always zero-terminated, also when the name is empty.
    buf[n] = 0;
}

A_Err getLayerName8(AEGP_LayerH layer, A_char* name, A_char* source) {
    VHOST_ENTER("AEGP_GetLayerName", layer, static_cast<void*>(name), static_cast<void*>(source));
    Layer* l = S().layer(layer);
    if (!l) return kBad;
    if (name) put8(l->name, name);
    if (source) put8(S().sourceName(*l), source);
    return 0;
}
}  // namespace

void vhostRegister_AEGP_LayerSuite(vhost::Host& h) {
    // These are aggregate initialisers, so each list must follow the member order of its suite
    // struct exactly.
    static AEGP_LayerSuite6 s12{getCompNumLayers,  getCompLayerByIndex,  getLayerFromLayerID,  getLayerID,
                                getLayerSourceItem, getLayerObjectType,  getLayerCurrentTime,  getLayerParentComp,
                                getLayerName16,     getLayerFlags,       setLayerFlag,         isLayerVideoReallyOn,
                                getLayerToWorldXform, getLayerInPoint,   getLayerDuration,     setLayerName,
                                getLayerParent,     setLayerParent};
    // Version 11 has its own order and returns names in fixed 8-bit buffers through getLayerName8,
    // not as memory handles.
    static AEGP_LayerSuite5 s11{getActiveLayer,    getLayerName8,   getCompNumLayers,   getCompLayerByIndex,
                                getLayerParentComp, getLayerFlags,  getLayerInPoint,    getLayerDuration,
                                getLayerObjectType, getLayerToWorldXform};
    h.suites.add("AEGP Layer Suite", 12, &s12);
    h.suites.add("AEGP Layer Suite", 11, &s11);
}
