/*
 * Owns one host effect reference and answers questions about it and about the installed effects.
 * The Effect suite is acquired as soon as a reference arrives, so the destructor can always give
 * that reference back. The static helpers build a temporary Effect with no reference, use its
 * wrapper methods, and return the error it collected. The query methods share `_err` through
 * `ready`/`keep`: once one fails, the later ones make no host call.
 */
#include "AEO_Effect.h"

#include "AEO_Call.h"

namespace AEO {

using detail::keep;
using detail::ready;

Effect::Effect(SPBasicSuite& pica, AEGP_EffectRefH effect) : m_effectH(effect), m_eSuite(&pica), m_sSuite(&pica) {
    // Acquiring now means the suite needed by `AEGP_DisposeEffect` is already held when the
    // destructor runs.
    if (m_effectH) ready(*this, m_eSuite);
}

Effect::Effect(SPBasicSuite& pica) : Effect(pica, nullptr) {}

Effect::~Effect() {
    // Clears the error first, so any error the wrapper holds does not stand in the way of
    // disposing of the reference.
    _err = PF_Err_NONE;
    // held since the reference was taken; asked again only for an adopted
    // reference whose suite was refused then
    if (m_effectH && m_eSuite.acquire()) m_eSuite.suite->AEGP_DisposeEffect(m_effectH);
}

AEGP_InstalledEffectKey Effect::GetInstalledKey() const {
    AEGP_InstalledEffectKey key = 0;
    if (auto s = ready(*this, m_eSuite))
        if (!keep(*this, s->AEGP_GetInstalledKeyFromLayerEffect(m_effectH, &key))) key = 0;
    return key;
}

void Effect::GetName(char* name) const {
    // If the key lookup failed, `ready` refuses the next step, so the name call is skipped and
    // `name` is left untouched.
    AEGP_InstalledEffectKey key = GetInstalledKey();
    if (auto s = ready(*this, m_eSuite)) keep(*this, s->AEGP_GetEffectName(key, name));
}

void Effect::GetMatchName(char* name) const {
    AEGP_InstalledEffectKey key = GetInstalledKey();
    if (auto s = ready(*this, m_eSuite)) keep(*this, s->AEGP_GetEffectMatchName(key, name));
}

A_Err Effect::CallGeneric(const A_Time& time, int cmd, void* extra) const {
    if (auto s = ready(*this, m_eSuite)) {
        // The host call takes a non-const time pointer, so a local copy is passed instead of the
        // caller's value.
        A_Time t = time;
        keep(*this, s->AEGP_EffectCallGeneric(g_PluginID, m_effectH, &t, cmd, extra));
    }
    // Returns the wrapper's error, which may come from an earlier call rather than this one.
    return _err;
}

AEGP_EffectFlags Effect::GetFlags() const {
    AEGP_EffectFlags f = 0;
    if (auto s = ready(*this, m_eSuite))
        if (!keep(*this, s->AEGP_GetEffectFlags(m_effectH, &f))) f = 0;
    return f;
}

AEGP_StreamRefH Effect::GetNewStreamByIndex(int index) const {
    AEGP_StreamRefH st = nullptr;
    // The returned stream is a new reference the caller must hand on. It goes through the Stream
    // suite, not the Effect suite.
    if (auto s = ready(*this, m_sSuite))
        if (!keep(*this, s->AEGP_GetNewEffectStreamByIndex(g_PluginID, m_effectH, index, &st))) st = nullptr;
    return st;
}

A_long Effect::getNumInstalledEffects() const {
    A_long n = 0;
    if (auto s = ready(*this, m_eSuite))
        if (!keep(*this, s->AEGP_GetNumInstalledEffects(&n))) n = 0;
    return n;
}

AEGP_InstalledEffectKey Effect::getNextInstalledEffect(int key) const {
    AEGP_InstalledEffectKey next = 0;
    if (auto s = ready(*this, m_eSuite))
        if (!keep(*this, s->AEGP_GetNextInstalledEffect(key, &next))) next = 0;
    return next;
}

void Effect::getMatchName(int key, char* name) const {
    if (auto s = ready(*this, m_eSuite)) keep(*this, s->AEGP_GetEffectMatchName(key, name));
}

const AEGP_EffectSuite3* Effect::eSuite() const { return m_eSuite.acquire(); }
const AEGP_StreamSuite4* Effect::sSuite() const { return m_sSuite.acquire(); }

// The temporary has a null reference, so its destructor disposes of nothing.
A_long Effect::GetNumInstalledEffects(SPBasicSuite& pica) {
    Effect e(pica);
    return e.getNumInstalledEffects();
}

AEGP_InstalledEffectKey Effect::GetNextInstalledEffect(SPBasicSuite& pica, int key) {
    Effect e(pica);
    return e.getNextInstalledEffect(key);
}

A_Err Effect::GetMatchName(SPBasicSuite& pica, int key, char* name) {
    Effect e(pica);
    e.getMatchName(key, name);
    // Reads the error out before `e` is destroyed.
    A_Err err = e._err;
    e._err = PF_Err_NONE;
    return err;
}

String<char> Effect::GetMatchName(InData& in, int key, int& err) {
    // One byte more than the host's limit, so a terminator always fits.
    char buf[AEGP_MAX_EFFECT_MATCH_NAME_SIZE + 1] = {0};
    SPBasicSuite* pica = in.in_data ? in.in_data->pica_basicP : nullptr;
    err = pica ? GetMatchName(*pica, key, buf) : PF_Err_BAD_CALLBACK_PARAM;
    // Forces termination even if the host filled the whole limit.
    buf[AEGP_MAX_EFFECT_MATCH_NAME_SIZE] = 0;
    // An error yields an empty `String`, and `err` reports why.
    if (err) return String<char>(in);
    String<char> name(in, buf);
    err = name._err.err;  // cut short
    return name;
}

}  // namespace AEO
