#include "core/LargePages.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vhost {

unsigned char* mapLargePages(size_t bytes) {
    // aligned to the large page: map one more and cut the ends off
    void* raw = ::mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
    if (aligned > start) ::munmap(raw, aligned - start);
    const uintptr_t end = start + bytes + kLargePage, used = aligned + bytes;
    // munmap takes whole small pages: the tail starts at the page after the buffer
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t tail = (used + page - 1) / page * page;
    if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
    unsigned char* p = reinterpret_cast<unsigned char*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void unmapPages(unsigned char* p, size_t bytes) {
    if (p) ::munmap(p, bytes);
}

}  // namespace vhost
#endif
