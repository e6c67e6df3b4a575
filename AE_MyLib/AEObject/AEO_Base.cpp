/*
 * Wraps the host's per-call context so that the rest of the library can obtain sampling suites and
 * memory from one place. The constructor tries to acquire all three sampling suites once, and each
 * slot keeps its own error. `malloc`, `free` and `aligned_free` work on host handles. Each block
 * carries its own handle in the 8 bytes in front of it, so a bare pointer is enough to give the
 * block back.
 */
#include "AEO_Base.h"

namespace AEO {

AEGP_PluginID g_PluginID = 0;

InData::InData(PF_InData* in)
    : in_data(in),
      sampling8(in ? in->pica_basicP : nullptr),
      sampling16(in ? in->pica_basicP : nullptr),
      samplingFloat(in ? in->pica_basicP : nullptr) {
    // Failures do not stop construction: a null `in` or a null `pica_basicP` leaves each slot
    // empty, with `PF_Err_BAD_CALLBACK_PARAM` as its error.
    sampling8.acquire();
    sampling16.acquire();
    samplingFloat.acquire();
}

void* InData::malloc(size_t n) const {
    if (!in_data || !in_data->utils) return nullptr;
    // Guards `n + kHandleSlot` against wrapping, so a huge `n` cannot produce a tiny handle.
    if (n > SIZE_MAX - kHandleSlot) return nullptr;
    const PF_UtilCallbacks& u = *in_data->utils;
    PF_Handle h = u.host_new_handle(n + kHandleSlot);
    if (!h) return nullptr;
    // The handle must hold the slot plus `n`; for n = 100 that is at least 108 bytes.
    if (u.host_get_handle_size(h) < n + kHandleSlot) {
        u.host_dispose_handle(h);
        return nullptr;
    }
    char* block = static_cast<char*>(u.host_lock_handle(h));
    if (!block) {
        u.host_dispose_handle(h);
        return nullptr;
    }
    std::memcpy(block, &h, sizeof h);
    return block + kHandleSlot;
}

void InData::free(void* block) const {
    if (!block || !in_data || !in_data->utils) return;
    PF_Handle h;
    // Reads back the handle that `malloc` stored in front of the block.
    std::memcpy(&h, static_cast<char*>(block) - kHandleSlot, sizeof h);
    in_data->utils->host_unlock_handle(h);
    in_data->utils->host_dispose_handle(h);
}

void InData::aligned_free(void* p) const {
    if (!p || !in_data) return;
    void* block;
    // `aligned_new` rounds `block + alignment + 7` down to the alignment, with alignment at least
    // 8. The object therefore starts at least 8 bytes into the block, and this slot lies inside
    // the block.
    std::memcpy(&block, static_cast<char*>(p) - sizeof(void*), sizeof block);
    if (!block) return;
    free(block);
}

}  // namespace AEO
