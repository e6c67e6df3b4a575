/*
 * Views one effect instance from the AEGP side, through the PF Interface suite and the Path Query
 * suite, which are acquired on first use. Each method skips the host while the wrapper holds an
 * error. It records the call's result in `_err` and returns a neutral value on failure.
 * `GetNewEffectForEffect` hands out a new reference that the caller must give to an `AEO::Effect`,
 * which disposes of it.
 */
#include "AEO_Interface.h"

#include "AEO_Call.h"

namespace AEO {

using detail::keep;
using detail::ready;

Interface::Interface(SPBasicSuite& pica, PF_ProgPtr effect_ref)
    : m_effect_ref(effect_ref), m_suite(&pica), m_pathQuerySuite(&pica) {}

AEGP_LayerH Interface::GetEffectLayer() const {
    AEGP_LayerH l = nullptr;
    if (auto s = ready(*this, m_suite))
        if (!keep(*this, s->AEGP_GetEffectLayer(m_effect_ref, &l))) l = nullptr;
    return l;
}

AEGP_EffectRefH Interface::GetNewEffectForEffect() const {
    AEGP_EffectRefH e = nullptr;
    if (auto s = ready(*this, m_suite))
        if (!keep(*this, s->AEGP_GetNewEffectForEffect(g_PluginID, m_effect_ref, &e))) e = nullptr;
    return e;
}

A_Time Interface::ConvertEffectToCompTime(int value, unsigned int scale) const {
    A_Time t{0, 1};
    if (auto s = ready(*this, m_suite))
        if (!keep(*this, s->AEGP_ConvertEffectToCompTime(m_effect_ref, value, scale, &t))) t = A_Time{0, 1};
    return t;
}

// Splits the time into value and scale and forwards both to the overload above.
A_Time Interface::ConvertEffectToCompTime(const A_Time& t) const { return ConvertEffectToCompTime(t.value, t.scale); }

AEGP_LayerH Interface::GetEffectCamera(const A_Time* comp_time) const {
    AEGP_LayerH l = nullptr;
    // `comp_time` is passed on as given, null included.
    if (auto s = ready(*this, m_suite))
        if (!keep(*this, s->AEGP_GetEffectCamera(m_effect_ref, comp_time, &l))) l = nullptr;
    return l;
}

A_long Interface::NumPaths() const {
    // −1 marks a failed count, so it cannot be confused with an effect that has 0 paths.
    A_long n = -1;
    if (auto s = ready(*this, m_pathQuerySuite))
        if (!keep(*this, s->PF_NumPaths(m_effect_ref, &n))) n = -1;
    return n;
}

PF_PathID Interface::PathInfo(int index) const {
    PF_PathID id = 0;
    // A failed lookup yields path ID 0.
    if (auto s = ready(*this, m_pathQuerySuite))
        if (!keep(*this, s->PF_PathInfo(m_effect_ref, index, &id))) id = 0;
    return id;
}

const AEGP_PFInterfaceSuite1* Interface::suite() const { return m_suite.acquire(); }
const PF_PathQuerySuite1* Interface::pathQuerySuite() const { return m_pathQuerySuite.acquire(); }

}  // namespace AEO
