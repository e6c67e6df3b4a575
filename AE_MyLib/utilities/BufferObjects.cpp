/*
 * Gathers light records for the effect into host handles and supplies the layer filters that pick
 * them. LightBufferObject2 walks the effect's composition twice. The first pass counts the layers
 * the filter accepts; after the storage is sized to that count, the second pass fills one record
 * per accepted layer and corrects each world transform for pixel aspect. A failure leaves it
 * holding no records. MemoryBufferObject resizes a raw byte block exactly, the same way.
 */
#include "BufferObjects.h"

#include <cstdlib>
#include <cstring>

#include "ATParameter.h"
#include "Debug.h"

// ---- LightBufferObject ------------------------------------------------------

LightBufferObject::LightBufferObject(PF_InData* in_data) : in_data(in_data) {
    // GetLightsH fills handle and count together; on error both are reset so GetLightP hands out
    // nothing.
    err_ = GetLightsH(in_data, &handle, &count);
    if (err_) {
        // a handle may come with an error; its records are not to be used
        if (handle) in_data->utils->host_dispose_handle(handle);
        handle = nullptr;
        count = 0;
    }
}

LightBufferObject::~LightBufferObject() {
    if (handle) in_data->utils->host_dispose_handle(handle);
}

Light* LightBufferObject::GetLightP(int i) const {
    // Indices outside 0..count-1 and a handle without storage both give null.
    if (i < 0 || i >= count || !handle || !*handle) return nullptr;
    return static_cast<Light*>(*handle) + i;
}

// ---- MemoryBufferObject -----------------------------------------------------

MemoryBufferObject::~MemoryBufferObject() {
    if (handle) in_data->utils->host_dispose_handle(handle);
}

PF_Err MemoryBufferObject::Alloc(size_t n) {
    // Here n counts bytes, and being unsigned it cannot be negative.
    if (n == count) return PF_Err_NONE;
    if (n != 0 && handle) {
        PF_Handle h = handle;
        // A refused resize returns with the old block and count still held.
        if (PF_Err err = in_data->utils->host_resize_handle(n, &h)) return err;
        handle = h;
        count = n;
        return PF_Err_NONE;
    }
    if (n != 0) {
        PF_Handle h = in_data->utils->host_new_handle(n);
        if (!h) return PF_Err_OUT_OF_MEMORY;
        handle = h;
        count = n;
        return PF_Err_NONE;
    }
    // Reached only for n == 0: the block is dropped and the object is empty.
    in_data->utils->host_dispose_handle(handle);
    handle = nullptr;
    count = 0;
    return PF_Err_NONE;
}

// ---- filters ----------------------------------------------------------------

unsigned char IsLayerLightAndActive(PF_InData* in_data, AEGP_LayerH layer) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    auto const* ls = suites.get<AEGP_LayerSuite5>();
    // a failed call leaves these as "not a light, switched off"
    AEGP_ObjectType type = AEGP_ObjectType_NONE;
    AEGP_LayerFlags flags = AEGP_LayerFlag_NONE;
    A_Time in_point{0, 1}, duration{0, 1};
    ls->AEGP_GetLayerObjectType(layer, &type);
    ls->AEGP_GetLayerFlags(layer, &flags);
    ls->AEGP_GetLayerInPoint(layer, AEGP_LTimeMode_CompTime, &in_point);
    ls->AEGP_GetLayerDuration(layer, AEGP_LTimeMode_CompTime, &duration);
    if (type != AEGP_ObjectType_LIGHT) return 0;

    // the effect's own time against the light's composition times, as they are
    const double t = static_cast<double>(in_data->current_time) / static_cast<double>(in_data->time_scale);
    const double in = static_cast<double>(in_point.value) / static_cast<double>(in_point.scale);
    const double dur = static_cast<double>(duration.value) / static_cast<double>(duration.scale);
    // Example: current_time 60 at time_scale 30 is 2 s. A video-active light with in point 1 s and
    // duration 5 s passes for any t from 1 s through 6 s inclusive.
    return (t >= in && (flags & AEGP_LayerFlag_VIDEO_ACTIVE) && in + dur >= t) ? 1 : 0;
}

unsigned char LayerMatchNameBegin(PF_InData* in_data, AEGP_LayerH layer, char const* prefix) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    char name[AEGP_MAX_LAYER_NAME_SIZE] = {};
    char source_name[AEGP_MAX_LAYER_NAME_SIZE] = {};
    suites.get<AEGP_LayerSuite5>()->AEGP_GetLayerName(layer, name, source_name);
    // The last byte is forced to NUL so the name is terminated whatever the host wrote.
    name[sizeof name - 1] = '\0';
    const size_t n = std::strlen(prefix);
    // The prefix length is clamped to the int range that substring takes. Its copy of the name's
    // start is compared whole against the prefix and then released with free.
    char* s = substring(name, 0, n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n));
    if (!s) return 0;  // out of memory: no match
    const unsigned char match = std::strcmp(s, prefix) == 0 ? 1 : 0;
    std::free(s);
    return match;
}

// ---- LightBufferObject2 -----------------------------------------------------

LightBufferObject2::LightBufferObject2(PF_InData* in_data, Composition* comp)
    : LightBufferObject2(in_data, comp, IsLayerLightAndActive) {}

LightBufferObject2::LightBufferObject2(PF_InData* in_data, Composition* comp, LayerFilter filter) {
    this->in_data = in_data;
    err_ = ContainLights(in_data, comp, filter);
}

PF_Err LightBufferObject2::ContainLights(PF_InData* in_data, Composition*, LayerFilter filter) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    auto const* pfi = suites.get<AEGP_PFInterfaceSuite1>();
    auto const* ls = suites.get<AEGP_LayerSuite5>();

    A_Time comp_time{0, 1};
    AEGP_LayerH effect_layer = nullptr;
    AEGP_CompH comp_handle = nullptr;
    AEGP_ItemH comp_item = nullptr;
    A_Ratio par{1, 1};
    A_long width = 1, height = 0;
    // Each setup call runs only if every earlier one succeeded. The composition's pixel aspect and
    // width feed the transform correction.
    PF_Err err = pfi->AEGP_ConvertEffectToCompTime(in_data->effect_ref, in_data->current_time, in_data->time_scale,
                                                   &comp_time);
    if (!err) err = pfi->AEGP_GetEffectLayer(in_data->effect_ref, &effect_layer);
    if (!err) err = ls->AEGP_GetLayerParentComp(effect_layer, &comp_handle);
    if (!err) err = suites.get<AEGP_CompSuite4>()->AEGP_GetItemFromComp(comp_handle, &comp_item);
    if (!err) err = suites.get<AEGP_ItemSuite6>()->AEGP_GetItemPixelAspectRatio(comp_item, &par);
    if (!err) err = suites.get<AEGP_ItemSuite6>()->AEGP_GetItemDimensions(comp_item, &width, &height);
    if (err) return err;

    A_long n = 0;
    if ((err = ls->AEGP_GetCompNumLayers(comp_handle, &n)) != 0) return err;
    // An empty composition succeeds with no records.
    if (n <= 0) return PF_Err_NONE;

    int k = 0;
    for (A_long i = 0; i < n; ++i) {
        AEGP_LayerH layer = nullptr;
        if ((err = ls->AEGP_GetCompLayerByIndex(comp_handle, i, &layer)) != 0) break;
        if (layer && filter(in_data, layer)) ++k;
    }
    // With no accepted layer, the counting pass's own result is returned, a failed layer lookup
    // included, and nothing is allocated.
    if (k == 0) return err;
    // records are not to be used after a failure: hold none rather than stale ones
    if (err || (err = alloc(k)) != 0) {
        // When alloc(k) fails it keeps any earlier storage, so alloc(0) is what drops it.
        alloc(0);
        return err;
    }

    Light* r = data();
    if (!r) {  // a handle without storage
        alloc(0);
        return PF_Err_OUT_OF_MEMORY;
    }
    try {
        int written = 0;
        for (A_long i = 0; i < n; ++i) {
            AEGP_LayerH layer = nullptr;
            if ((err = ls->AEGP_GetCompLayerByIndex(comp_handle, i, &layer)) != 0) break;
            if (!layer || !filter(in_data, layer)) continue;
            if (written == k) continue;  // a filter that now takes more: no room for it
            // Each accepted layer's parameters go into the next record at comp_time, which is the
            // effect's time converted to composition time.
            err = ContainLightParamFromLayer(in_data, layer, comp_time, r);
            if (err) break;
            ModifyAspectedCoordinate(par, width, &r->to_world);
            ++r;
            ++written;
        }
    } catch (...) {
        // An exception from the filter or a host call releases the storage before it propagates.
        alloc(0);
        throw;
    }
    // A failure partway empties the array rather than keeping the records written so far.
    if (err) alloc(0);
    return err;
}
