// Memory of large worlds: mappings of their own, kept for reuse.
#include "worlds/WorldBlocks.h"

#include <algorithm>
#include <cstring>
#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vhost {

WorldBlocks::~WorldBlocks() {
    std::lock_guard<std::mutex> g(mu_);
    dropAll();
}

#ifdef _WIN32
// the Windows host takes every world from the heap
void WorldBlocks::dropAll() {}
unsigned char* WorldBlocks::takeBlock(size_t bytes, size_t* mapped, bool* zero, bool) {
    *mapped = 0;
    *zero = false;
    return new (std::nothrow) unsigned char[bytes];
}
void WorldBlocks::giveBlock(unsigned char* p, size_t, bool) { delete[] p; }
#else
namespace {
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kKeptBlocks = 12;
constexpr size_t kKeptBytes = size_t{1} << 30;
}  // namespace

void WorldBlocks::dropAll() {
    for (const Kept& b : free_) ::munmap(b.p, b.mapped);
    free_.clear();
}

unsigned char* WorldBlocks::takeBlock(size_t bytes, size_t* mapped, bool* zero, bool onlyZero) {
    const size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    *zero = false;
    {
        std::lock_guard<std::mutex> g(mu_);
        // the smallest kept block that fits (pages beyond the world stay untouched)
        auto best = free_.end();
        for (auto it = free_.begin(); it != free_.end(); ++it)
            if (it->mapped >= size && (it->zero || !onlyZero) && (best == free_.end() || it->mapped < best->mapped))
                best = it;
        if (best != free_.end()) {
            unsigned char* p = best->p;
            *mapped = best->mapped;
            *zero = best->zero;
            free_.erase(best);
            return p;
        }
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        // aligned to the large page: map one more and cut the ends off
        void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw != MAP_FAILED) {
            const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
            const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
            if (aligned > start) ::munmap(raw, aligned - start);
            const uintptr_t end = start + size + kHugePage;
            if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
            unsigned char* p = reinterpret_cast<unsigned char*>(aligned);
#ifdef MADV_HUGEPAGE
            ::madvise(p, size, MADV_HUGEPAGE);
#endif
            *mapped = size;
            *zero = true;
            return p;
        }
        std::lock_guard<std::mutex> g(mu_);  // the kept blocks may be what is missing
        if (free_.empty()) break;
        dropAll();
    }
    return nullptr;
}

void WorldBlocks::giveBlock(unsigned char* p, size_t mapped, bool zero) {
#ifdef MADV_FREE
    // the system may take the pages back when it runs short; kept ones cost no new touch
    if (!zero) ::madvise(p, mapped, MADV_FREE);
#endif
    std::lock_guard<std::mutex> g(mu_);
    free_.push_back(Kept{p, mapped, zero});
    // the oldest go first; past the byte budget only the newest stays
    size_t kept = 0;
    for (const Kept& b : free_) kept += b.mapped;
    while (free_.size() > kKeptBlocks || (free_.size() > 1 && kept > kKeptBytes)) {
        kept -= free_.front().mapped;
        ::munmap(free_.front().p, free_.front().mapped);
        free_.erase(free_.begin());
    }
}

#endif

unsigned char* WorldBlocks::take(size_t bytes, size_t* mapped, bool* zero, bool onlyZero) {
    *zero = false;
    {
        std::lock_guard<std::mutex> g(countMu_);
        if (limit_ && inUse_ + bytes > limit_) {
            wanted_ = std::max<uint64_t>(wanted_, inUse_ + bytes);
            return nullptr;
        }
    }
    unsigned char* p = takeBlock(bytes, mapped, zero, onlyZero);
    if (p && *mapped) {
        std::lock_guard<std::mutex> g(countMu_);
        inUse_ += *mapped;
        wanted_ = std::max(wanted_, inUse_);
    }
    return p;
}

void WorldBlocks::give(unsigned char* p, size_t mapped, bool zero) {
    if (mapped) {
        std::lock_guard<std::mutex> g(countMu_);
        inUse_ -= std::min<uint64_t>(inUse_, mapped);
    }
    giveBlock(p, mapped, zero);
}

unsigned char* WorldBlocks::allocate(size_t bytes, size_t* mapped, bool* zero, bool onlyZero) {
    *mapped = 0;
    bool ignored = false;
    if (!zero) zero = &ignored;
    *zero = false;
    return bytes >= kLarge ? take(bytes, mapped, zero, onlyZero) : new (std::nothrow) unsigned char[bytes];
}

void WorldBlocks::limit(uint64_t bytes) {
    std::lock_guard<std::mutex> g(countMu_);
    limit_ = bytes;
    wanted_ = inUse_;
}

uint64_t WorldBlocks::wanted() const {
    std::lock_guard<std::mutex> g(countMu_);
    return wanted_;
}

size_t WorldBlocks::cached() const {
    std::lock_guard<std::mutex> g(mu_);
    return free_.size();
}

void WorldRelease::operator()(unsigned char* p) const {
    if (!p) return;
    if (mapped) blocks->give(p, mapped, zero);
    else delete[] p;
}

}  // namespace vhost
