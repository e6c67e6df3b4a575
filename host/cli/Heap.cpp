#include "cli/Heap.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>

namespace vhost {

namespace {
// A first touch of a 4 KB page costs about as much as copying 40 KB, and a
// frame's heap (decoded images, the writer's buffers and streams) is touched
// fresh: the first part of the heap is given 2 MB pages, and every thread
// allocates from it.
void hugePageHeap() {
#ifdef MADV_HUGEPAGE
    constexpr size_t kHeap = size_t{96} << 20, kPage = size_t{2} << 20;
    mallopt(M_ARENA_MAX, 1);
    void* p = std::malloc(kHeap);  // from the heap's top (no mappings of its own), untouched
    if (!p) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + kHeap) & ~(kPage - 1);
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    std::free(p);  // stays the heap's top: it is never trimmed
#endif
}
}  // namespace

void tuneHeapForOneFrame() {
    // Freed large blocks (conversions, the writer's buffers) stay in the heap
    // for the next one, whose pages are then already there: first touches of
    // fresh pages cost more than the copies. Worlds keep their own blocks.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    hugePageHeap();
}

}  // namespace vhost
