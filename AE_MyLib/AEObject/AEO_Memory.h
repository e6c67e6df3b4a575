// AEGP memory handles, scripts and undo groups, and the Info panel.
#pragma once

#include "AEO_Call.h"
#include "AEO_Vector.h"

namespace AEO {

// Owner of one AEGP memory handle.
class Memory : public ObjectBase {
public:
    // Adopts the handle; the Memory suite is acquired at once to free it.
    Memory(SPBasicSuite& pica, AEGP_MemHandle mem);
    Memory(SPBasicSuite& pica, const char* what, unsigned int size, int flags);
    // The handle `take` hands out (a call that returns a new text, say),
    // asked for only once the Memory suite is held; without the suite nothing
    // is asked for and the acquisition's error is the wrapper's.
    template <class Take, class = detail::IfTakes<Take, AEGP_MemHandle>>
    Memory(SPBasicSuite& pica, Take take) : Memory(pica, AEGP_MemHandle{}) {
        m_memH = detail::takeHeld(*this, m_memoryS, take);
    }
    // Frees the handle, also after a failed operation or a refused unlock (it
    // is ours either way), undoing the locks this wrapper still holds first.
    ~Memory() override;

    void* Lock() const;
    // The handle's text up to its NUL, copied into a string in `in`'s memory,
    // for `owner`, which keeps the first failure: this wrapper's (no memory
    // suite, so the text was not asked for; a refused lock) or the copy's. A
    // text read as empty or short must not pass for the host's.
    template <class T>
    String<T> textFor(const ObjectBase& owner, InData& in) const {
        const T* p = m_memH ? static_cast<const T*>(Lock()) : nullptr;
        String<T> text = p ? String<T>(in, p) : String<T>(in);
        detail::keepFirst(owner, _err);
        detail::keepFirst(owner, text._err.err);
        return text;
    }
    void Unlock() const;
    A_u_long GetSize() const;
    void Resize(const char* what, unsigned int size) const;

    // A raw block of `size` bytes in a locked handle that sits in the 8 bytes
    // in front of it; null when refused (also for sizes that leave no room for
    // the handle).
    static void* alloc(SPBasicSuite& pica, unsigned int size);
    // Unlocks and frees the block's handle, also when the unlock is refused;
    // null: nothing.
    static void free(SPBasicSuite& pica, void* p);

    AEGP_MemHandle m_memH;
    mutable Suite<AEGP_MemorySuite1> m_memoryS;
    mutable int m_locks = 0;  // locks taken through this wrapper and not yet undone
};

// Scripts and undo groups ("AEGP Utility Suite" 11, acquired per call).
struct UtilitySuite {
    static A_Err ExecuteScript(SPBasicSuite& pica, const char* script, A_Boolean platform_encoding,
                               AEGP_MemHandle* result, AEGP_MemHandle* error);
    static A_Err ExecuteScript(SPBasicSuite& pica, const char* script, A_Boolean platform_encoding);
    // The texts the host returns are assigned to the strings; a text the host
    // does not return leaves its string as it was.
    static A_Err ExecuteScript(InData& in, const char* script, A_Boolean platform_encoding, String<char>& result,
                               String<char>& error);
    static A_Err StartUndoGroup(SPBasicSuite& pica, const char* name);
    static A_Err EndUndoGroup(SPBasicSuite& pica);
};

// The Info panel ("PF AE Adv App Suite" 1, acquired per call).
struct AdvApp {
    static PF_Err InfoDrawColor(SPBasicSuite& pica, PF_Pixel color);
    static PF_Err InfoDrawText(SPBasicSuite& pica, const char* line1, const char* line2);
    static PF_Err InfoDrawText3(SPBasicSuite& pica, const char* line1, const char* line2, const char* line3);
    static PF_Err InfoDrawText3Plus(SPBasicSuite& pica, const char* line1, const char* line2_jr,
                                    const char* line2_jl, const char* line3_jr, const char* line3_jl);
};

}  // namespace AEO
