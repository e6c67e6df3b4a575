// Memory of large worlds: mappings of their own, kept for reuse.
#include "worlds/WorldBlocks.h"

#include <algorithm>
#include <cstring>
#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include "core/LargePages.h"

namespace vhost {

WorldBlocks::~WorldBlocks() {
    std::lock_guard<std::mutex> g(mu_);
    dropAll();
}

#ifdef _WIN32
// the Windows host takes every world from the heap
uint64_t WorldBlocks::footprint(size_t bytes) { return bytes; }
void WorldBlocks::dropAll() {}
unsigned char* WorldBlocks::takeBlock(size_t bytes, size_t* mapped, bool* zero, bool) {
    *mapped = 0;
    *zero = false;
    return new (std::nothrow) unsigned char[bytes];
}
void WorldBlocks::giveBlock(unsigned char* p, size_t, bool) { delete[] p; }
#else
namespace {
constexpr size_t kKeptBlocks = 12;
constexpr size_t kKeptBytes = size_t{1} << 30;
}  // namespace

uint64_t WorldBlocks::footprint(size_t bytes) {
    return bytes >= kLarge ? (static_cast<uint64_t>(bytes) + kLargePage - 1) / kLargePage * kLargePage : bytes;
}

void WorldBlocks::dropAll() {
    for (const Kept& b : free_) unmapPages(b.p, b.mapped);
    free_.clear();
}

unsigned char* WorldBlocks::takeBlock(size_t bytes, size_t* mapped, bool* zero, bool onlyZero) {
    const size_t size = (bytes + kLargePage - 1) / kLargePage * kLargePage;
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
        if (unsigned char* p = mapLargePages(size)) {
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
    // Untouched is a guess (a written page that was swapped out is not
    // resident either): the pages are dropped, so the block does read as
    // zeros. Costs nothing where nothing was written.
    if (zero && ::madvise(p, mapped, MADV_DONTNEED) != 0) zero = false;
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
        unmapPages(free_.front().p, free_.front().mapped);
        free_.erase(free_.begin());
    }
}

#endif

unsigned char* WorldBlocks::allocate(size_t bytes, size_t* mapped, bool* zero, bool onlyZero) {
    *mapped = 0;
    bool ignored = false;
    if (!zero) zero = &ignored;
    *zero = false;
    const uint64_t counted = footprint(bytes);
    {
        std::lock_guard<std::mutex> g(countMu_);
        if (limit_ && inUse_ + counted > limit_) {
            wanted_ = std::max<uint64_t>(wanted_, inUse_ + counted);
            return nullptr;
        }
    }
    unsigned char* p = bytes >= kLarge ? takeBlock(bytes, mapped, zero, onlyZero) : new (std::nothrow) unsigned char[bytes];
    if (p) {
        std::lock_guard<std::mutex> g(countMu_);
        inUse_ += counted;
        wanted_ = std::max(wanted_, inUse_);
    }
    return p;
}

void WorldBlocks::release(unsigned char* p, size_t bytes, size_t mapped, bool zero) {
    {
        std::lock_guard<std::mutex> g(countMu_);
        inUse_ -= std::min<uint64_t>(inUse_, footprint(bytes));
    }
    if (mapped) giveBlock(p, mapped, zero);
    else delete[] p;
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
    if (blocks) blocks->release(p, bytes, mapped, zero);
    else delete[] p;
}

}  // namespace vhost
