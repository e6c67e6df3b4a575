// Memory of the host's large worlds (and of large summed-area tables).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vhost {

// Memory of large worlds: mappings of their own, in 2 MB pages where the
// system gives them (first touches of 4 KB pages cost more than a frame's
// copies). A freed mapping is kept for the next large world that fits (the
// effect checks the same layer out several times a frame): a few, and past
// 1 GB in all only the last one.
class WorldBlocks {
public:
    static constexpr size_t kLarge = size_t{2} << 20;  // smaller worlds come from the heap
    ~WorldBlocks();
    // Any size: large ones in a block of their own, the rest from the heap
    // (*mapped 0, *zero false); null when there is no memory or the limit
    // would be passed. *mapped: what to give back. *zero: the memory is all
    // zeros and not yet touched. onlyZero: a kept block only if it is zero
    // (else a new mapping). WorldRelease gives it back.
    unsigned char* allocate(size_t bytes, size_t* mapped, bool* zero = nullptr, bool onlyZero = false);
    // What allocate() gave for `bytes`. zero: no page of it looks written
    // since it was mapped; its pages are then dropped, so it is kept as zeros
    // whatever was written (a later cleared world on it needs no clearing).
    void release(unsigned char* p, size_t bytes, size_t mapped, bool zero = false);
    size_t cached() const;  // mappings kept for reuse
    // The memory `bytes` take once allocated: large ones whole 2 MB pages.
    static uint64_t footprint(size_t bytes);

    // At most `bytes` allocated and not given back (0: no limit), so a frame
    // whose worlds outgrow the memory left is refused rather than killed by
    // the system.
    void limit(uint64_t bytes);
    // The most that was in use, or was asked for when refused, since limit().
    uint64_t wanted() const;

private:
    unsigned char* takeBlock(size_t bytes, size_t* mapped, bool* zero, bool onlyZero);
    void giveBlock(unsigned char* p, size_t mapped, bool zero);
    void dropAll();  // caller holds mu_
    mutable std::mutex mu_;
    struct Kept {
        unsigned char* p;
        size_t mapped;
        bool zero;
    };
    std::vector<Kept> free_;
    mutable std::mutex countMu_;
    uint64_t limit_ = 0, inUse_ = 0, wanted_ = 0;
};

// Gives a world's memory back to the heap or to the blocks it came from.
struct WorldRelease {
    WorldBlocks* blocks = nullptr;  // null: from the heap, not counted
    size_t bytes = 0;   // as asked of the blocks
    size_t mapped = 0;  // 0: from the heap
    bool zero = false;  // never written (see WorldBlocks::release)
    void operator()(unsigned char* p) const;
};

}  // namespace vhost
