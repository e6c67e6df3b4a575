/*
 * Implements Memory, which owns one AEGP memory handle, counts the locks taken through it and
 * undoes them before freeing the handle. It also provides alloc and free, which hide a locked
 * handle in front of a raw block, and thin static wrappers for scripts, undo groups and the Info
 * panel. Each of those wrappers acquires its suite for the one call through acquired and returns
 * the acquisition error or the host's result. The ExecuteScript overload that fills strings holds
 * both Memory suites before the script runs, so any text the host returns can be freed.
 */
#include "AEO_Memory.h"

#include <climits>

#include "AEO_Call.h"

namespace AEO {

using detail::keep;
using detail::ready;

namespace {
// A suite for one call: acquired here, released when the slot goes.
template <class T>
A_Err acquired(Suite<T>& slot) {
    // NONE when held; otherwise the slot's error, or BAD_CALLBACK_PARAM when the slot recorded
    // none, so a refusal is never zero.
    if (slot.acquire()) return PF_Err_NONE;
    return slot.err ? slot.err : PF_Err_BAD_CALLBACK_PARAM;
}
}  // namespace

Memory::Memory(SPBasicSuite& pica, AEGP_MemHandle mem) : m_memH(mem), m_memoryS(&pica) {
    // A null handle adopts nothing, so no suite is acquired for it.
    if (m_memH) ready(*this, m_memoryS);
}

Memory::Memory(SPBasicSuite& pica, const char* what, unsigned int size, int flags) : m_memH(nullptr), m_memoryS(&pica) {
    AEGP_MemHandle h = nullptr;
    // m_memH stays null unless the host both allocates and reports success.
    if (auto s = ready(*this, m_memoryS))
        if (keep(*this, s->AEGP_NewMemHandle(g_PluginID, what, size, flags, &h))) m_memH = h;
}

Memory::~Memory() {
    // held since the handle was taken; asked again only for an adopted handle
    // whose suite was refused then
    if (!m_memH || !m_memoryS.acquire()) return;
    // One unlock for each recorded lock (m_locks 2 gives two calls), stopping at the first
    // refusal; the free below runs either way.
    for (; m_locks > 0; --m_locks)
        if (m_memoryS.suite->AEGP_UnlockMemHandle(m_memH)) break;
    m_memoryS.suite->AEGP_FreeMemHandle(m_memH);
}

void* Memory::Lock() const {
    void* p = nullptr;
    if (auto s = ready(*this, m_memoryS)) {
        // Only a successful lock is counted, so the destructor never unlocks more than was locked
        // here.
        if (keep(*this, s->AEGP_LockMemHandle(m_memH, &p))) ++m_locks;
        else p = nullptr;
    }
    return p;
}

void Memory::Unlock() const {
    if (auto s = ready(*this, m_memoryS))
        if (keep(*this, s->AEGP_UnlockMemHandle(m_memH)) && m_locks > 0) --m_locks;
}

A_u_long Memory::GetSize() const {
    AEGP_MemSize n = 0;
    if (auto s = ready(*this, m_memoryS))
        if (!keep(*this, s->AEGP_GetMemHandleSize(m_memH, &n))) n = 0;
    return n;
}

void Memory::Resize(const char* what, unsigned int size) const {
    // The host call takes the handle last, after the label and the size.
    if (auto s = ready(*this, m_memoryS)) keep(*this, s->AEGP_ResizeMemHandle(what, size, m_memH));
}

void* Memory::alloc(SPBasicSuite& pica, unsigned int size) {
    // Refuses sizes for which size + kHandleSlot would wrap; for example, UINT_MAX - 3 is refused.
    if (size > UINT_MAX - kHandleSlot) return nullptr;  // no room left for the handle
    Suite<AEGP_MemorySuite1> m(&pica);
    if (acquired(m)) return nullptr;
    AEGP_MemHandle h = nullptr;
    // A null handle reported as success is still treated as a failure.
    if (m.suite->AEGP_NewMemHandle(g_PluginID, "", size + kHandleSlot, 0, &h) || !h) return nullptr;
    void* p = nullptr;
    // If the lock fails, the new handle is freed before returning, so nothing is left allocated.
    if (m.suite->AEGP_LockMemHandle(h, &p) || !p) {
        m.suite->AEGP_FreeMemHandle(h);
        return nullptr;
    }
    // Layout: the handle sits in the first kHandleSlot bytes and the caller gets the address just
    // past it. memcpy writes the handle without assuming alignment, and the block stays locked
    // until free.
    std::memcpy(p, &h, sizeof h);
    return static_cast<char*>(p) + kHandleSlot;
}

void Memory::free(SPBasicSuite& pica, void* p) {
    if (!p) return;
    AEGP_MemHandle h;
    // Steps back over the slot that alloc filled to recover the handle.
    std::memcpy(&h, static_cast<char*>(p) - kHandleSlot, sizeof h);
    Suite<AEGP_MemorySuite1> m(&pica);
    if (acquired(m)) return;
    // a handle that stays locked is freed all the same: nothing else would free it
    m.suite->AEGP_UnlockMemHandle(h);
    m.suite->AEGP_FreeMemHandle(h);
}

// ---- UtilitySuite ----
A_Err UtilitySuite::ExecuteScript(SPBasicSuite& pica, const char* script, A_Boolean platform_encoding,
                                  AEGP_MemHandle* result, AEGP_MemHandle* error) {
    Suite<AEGP_UtilitySuite11> u(&pica);
    if (A_Err e = acquired(u)) return e;
    return u.suite->AEGP_ExecuteScript(g_PluginID, script, platform_encoding, result, error);
}

A_Err UtilitySuite::ExecuteScript(SPBasicSuite& pica, const char* script, A_Boolean platform_encoding) {
    return ExecuteScript(pica, script, platform_encoding, nullptr, nullptr);
}

A_Err UtilitySuite::ExecuteScript(InData& in, const char* script, A_Boolean platform_encoding, String<char>& result,
                                  String<char>& error) {
    // A missing in_data or pica fails at once, before any suite is asked for.
    SPBasicSuite* pica = in.in_data ? in.in_data->pica_basicP : nullptr;
    if (!pica) return PF_Err_BAD_CALLBACK_PARAM;
    Suite<AEGP_UtilitySuite11> u(pica);
    if (A_Err e = acquired(u)) return e;
    // the texts are asked for only once the suites that free them are held
    Memory texts[2] = {Memory(*pica, AEGP_MemHandle{}), Memory(*pica, AEGP_MemHandle{})};
    for (Memory& m : texts)
        if (A_Err e = acquired(m.m_memoryS)) return e;
    // The host fills the handles inside the two wrappers, whose destructors free them on every
    // return path.
    A_Err err = u.suite->AEGP_ExecuteScript(g_PluginID, script, platform_encoding, &texts[0].m_memH, &texts[1].m_memH);
    String<char>* outs[2] = {&result, &error};
    for (int i = 0; i < 2; ++i) {
        // A text the host did not return leaves its string unchanged.
        if (!texts[i].m_memH) continue;
        // A refused lock leaves the string as it was; each Lock is paired with an Unlock.
        if (const char* text = static_cast<const char*>(texts[i].Lock())) outs[i]->assign(text);
        texts[i].Unlock();
    }
    // Returns the script's own error even when texts were copied.
    return err;
}

A_Err UtilitySuite::StartUndoGroup(SPBasicSuite& pica, const char* name) {
    // Each call acquires the suite separately, and the caller must pair StartUndoGroup with
    // EndUndoGroup.
    Suite<AEGP_UtilitySuite11> u(&pica);
    if (A_Err e = acquired(u)) return e;
    return u.suite->AEGP_StartUndoGroup(name);
}

A_Err UtilitySuite::EndUndoGroup(SPBasicSuite& pica) {
    Suite<AEGP_UtilitySuite11> u(&pica);
    if (A_Err e = acquired(u)) return e;
    return u.suite->AEGP_EndUndoGroup();
}

// ---- AdvApp ----
PF_Err AdvApp::InfoDrawColor(SPBasicSuite& pica, PF_Pixel color) {
    // Same pattern as the Utility wrappers: a suite acquired for the one call, and its error
    // returned when refused.
    Suite<PF_AdvAppSuite1> a(&pica);
    if (A_Err e = acquired(a)) return e;
    return a.suite->PF_InfoDrawColor(color);
}

PF_Err AdvApp::InfoDrawText(SPBasicSuite& pica, const char* line1, const char* line2) {
    Suite<PF_AdvAppSuite1> a(&pica);
    if (A_Err e = acquired(a)) return e;
    return a.suite->PF_InfoDrawText(line1, line2);
}

PF_Err AdvApp::InfoDrawText3(SPBasicSuite& pica, const char* line1, const char* line2, const char* line3) {
    Suite<PF_AdvAppSuite1> a(&pica);
    if (A_Err e = acquired(a)) return e;
    return a.suite->PF_InfoDrawText3(line1, line2, line3);
}

PF_Err AdvApp::InfoDrawText3Plus(SPBasicSuite& pica, const char* line1, const char* line2_jr, const char* line2_jl,
                                 const char* line3_jr, const char* line3_jl) {
    Suite<PF_AdvAppSuite1> a(&pica);
    if (A_Err e = acquired(a)) return e;
    return a.suite->PF_InfoDrawText3Plus(line1, line2_jr, line2_jl, line3_jr, line3_jl);
}

}  // namespace AEO
