/*
 * Reads and changes one host composition through the Comp and Layer suites, which are acquired
 * lazily on first use. Each getter goes through `ready`, which skips the host call while the
 * wrapper holds an error, then `keep`, which records the call's result. On failure a getter
 * returns its neutral value (0, null or time 0/1). `SetSelection` is the exception: it calls the
 * host even while an error is held.
 */
#include "AEO_Composition.h"

#include "AEO_Call.h"

namespace AEO {

using detail::keep;
using detail::ready;

Composition::Composition(SPBasicSuite& pica, AEGP_CompH comp) : m_compH(comp), m_compS(&pica), m_layerS(&pica) {}

A_long Composition::GetNumLayers() const {
    A_long n = 0;
    // A failed call resets `n` to 0, so the host's output is never used after an error.
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetCompNumLayers(m_compH, &n))) n = 0;
    return n;
}

AEGP_LayerH Composition::GetLayerByIndex(int index) const {
    AEGP_LayerH l = nullptr;
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetCompLayerByIndex(m_compH, index, &l))) l = nullptr;
    return l;
}

AEGP_LayerH Composition::GetLayerFromLayerID(int id) const {
    AEGP_LayerH l = nullptr;
    // Layer ID 0 is answered with null without calling the host or touching `_err`.
    if (id == 0) return l;
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetLayerFromLayerID(m_compH, id, &l))) l = nullptr;
    return l;
}

AEGP_ItemH Composition::GetItem() const {
    AEGP_ItemH item = nullptr;
    if (auto s = ready(*this, m_compS))
        if (!keep(*this, s->AEGP_GetItemFromComp(m_compH, &item))) item = nullptr;
    return item;
}

A_FpLong Composition::GetDefaultCameraDistanceToImagePlane() const {
    A_FpLong d = 0.0;
    // The Camera suite lives only for this call: it is acquired from the same basic suite and
    // released when `camera` goes out of scope.
    Suite<AEGP_CameraSuite2> camera(m_compS.pica);
    if (auto s = ready(*this, camera))
        if (!keep(*this, s->AEGP_GetDefaultCameraDistanceToImagePlane(m_compH, &d))) d = 0.0;
    return d;
}

AEGP_LayerH Composition::CreateNull(const char* name, const A_Time* duration) {
    AEGP_LayerH l = nullptr;
    if (auto s = ready(*this, m_compS))
        if (!keep(*this, s->AEGP_CreateNullInComp(name, m_compH, duration, &l))) l = nullptr;
    return l;
}

A_Time Composition::GetWorkAreaStart() const {
    A_Time t{0, 1};
    if (auto s = ready(*this, m_compS))
        if (!keep(*this, s->AEGP_GetCompWorkAreaStart(m_compH, &t))) t = A_Time{0, 1};
    return t;
}

A_Time Composition::GetWorkAreaDuration() const {
    A_Time t{0, 1};
    if (auto s = ready(*this, m_compS))
        if (!keep(*this, s->AEGP_GetCompWorkAreaDuration(m_compH, &t))) t = A_Time{0, 1};
    return t;
}

void Composition::SetSelection(const Collection& collection) {
    A_Err e;
    // Bypasses `ready` on purpose, so the host call is made even if `_err` is already set.
    if (m_compS.acquire()) e = m_compS.suite->AEGP_SetSelection(m_compH, collection.handle());
    else e = m_compS.err ? m_compS.err : PF_Err_BAD_CALLBACK_PARAM;
    // Only the first failure is kept; a later error or a success never overwrites it.
    if (_err == PF_Err_NONE) _err = e;
}

}  // namespace AEO
