// "AEGP Memory Suite" 1: movable memory handles with lock counts.
#include "suites/AEGPMemory.h"
#include "core/CallArgs.h"

namespace {
vhost::MemState& M() { return vhost::Host::current().ext<vhost::MemState>(); }

// a call on an unknown handle or with unusable arguments: counted for the tests
A_Err badCall() {
    // badCalls counts calls on unknown handles or with unusable arguments, so that tests can check
    // it.
    ++M().badCalls;
    return PF_Err_BAD_CALLBACK_PARAM;
}

A_Err newMemHandle(AEGP_PluginID id, const A_char* what, AEGP_MemSize size, AEGP_MemFlag flags, AEGP_MemHandle* mem) {
    VHOST_ENTER("AEGP_NewMemHandle", id, what, size, flags);
    if (!mem) return PF_Err_BAD_CALLBACK_PARAM;
    *mem = M().create(size, what ? what : "");
    return *mem ? A_Err(0) : A_Err(PF_Err_OUT_OF_MEMORY);
}

A_Err freeMemHandle(AEGP_MemHandle mem) {
    VHOST_ENTER("AEGP_FreeMemHandle", mem);
    vhost::MemState& m = M();
    vhost::MemState::Block* b = m.find(mem);
    if (!b) return badCall();
    // Freeing a locked block is allowed, but it is counted in freedLocked and a warning is logged.
    if (b->locks) {
        // allowed, as the host does; noted so that tests can see it
        ++m.freedLocked;
        vhost::Host::current().log.add("warning(AEGP_FreeMemHandle of a locked handle)");
    }
    m.free(mem);
    return 0;
}

A_Err lockMemHandle(AEGP_MemHandle mem, void** ptr) {
    VHOST_ENTER("AEGP_LockMemHandle", mem);
    vhost::MemState::Block* b = M().find(mem);
    if (!b || !ptr) return badCall();
    // Locks nest, so each Lock needs its own Unlock; the pointer stays put while the block is
    // locked because resize refuses locked blocks.
    ++b->locks;
    *ptr = b->ptr;
    return 0;
}

A_Err unlockMemHandle(AEGP_MemHandle mem) {
    VHOST_ENTER("AEGP_UnlockMemHandle", mem);
    vhost::MemState::Block* b = M().find(mem);
    // Unlocking a block whose count is already zero counts as a bad call.
    if (!b || b->locks == 0) return badCall();
    --b->locks;
    return 0;
}

A_Err getMemHandleSize(AEGP_MemHandle mem, AEGP_MemSize* size) {
    VHOST_ENTER("AEGP_GetMemHandleSize", mem);
    vhost::MemState::Block* b = M().find(mem);
    if (!b || !size) return badCall();
    *size = static_cast<AEGP_MemSize>(b->size);
    return 0;
}

A_Err resizeMemHandle(const A_char* what, AEGP_MemSize size, AEGP_MemHandle mem) {
    VHOST_ENTER("AEGP_ResizeMemHandle", what, size, mem);
    vhost::MemState::Block* b = M().find(mem);
    if (!b) return badCall();
    // This refusal returns directly, so it is not added to badCalls.
    if (b->locks) return PF_Err_BAD_CALLBACK_PARAM;  // a locked block cannot move
    // A zero size asks realloc for one byte so that a real block comes back, while the recorded
    // size is 0.
    void* p = std::realloc(b->ptr, size ? size : 1);
    // When realloc fails, the old block stays allocated and unchanged.
    if (!p) return PF_Err_OUT_OF_MEMORY;
    // Growth is zero-filled: resizing from 10 to 16 bytes sets bytes 10 to 15 to 0.
    if (size > b->size) std::memset(static_cast<char*>(p) + b->size, 0, size - b->size);
    b->ptr = p;
    b->size = size;
    if (what) b->what = what;
    return 0;
}
}  // namespace

void vhostRegister_AEGP_MemorySuite(vhost::Host& h) {
    static AEGP_MemorySuite1 s{newMemHandle,   freeMemHandle,    lockMemHandle,
                               unlockMemHandle, getMemHandleSize, resizeMemHandle};
    h.suites.add("AEGP Memory Suite", 1, &s);
}
