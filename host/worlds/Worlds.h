// The headless host's pixel memory (worlds/): the live-world table, pixel
// access for tests and programs; beside it the sampling kernels, the blocks
// of large worlds, summed-area tables, and worlds filled from layer images.
//
// Every world the host hands out is in the table, keyed by its pixel address,
// with its format. Rows are padded: rowbytes is always larger than width times
// the pixel size, so code that ignores rowbytes reads the wrong pixels. Worlds
// made without clearing are filled with a 0xCD pattern; the padding always is.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/HostCore.h"
#include "worlds/IntegralImage.h"
#include "worlds/PixelFormat.h"
#include "worlds/WorldBlocks.h"

namespace vhost {

// The table of the current host (made with the host by attachWorlds).
void attachWorlds(Host& host);

class Worlds : public Extension {
public:
    struct Entry {
        PF_PixelFormat format;
        A_long width, height, rowbytes;
        size_t bytes;
        unsigned char padding;  // what every byte of the row padding holds until something writes there
        std::unique_ptr<unsigned char[], WorldRelease> memory;
        std::mutex integralMu;
        std::atomic<const IntegralImage*> integral{nullptr};  // complete
        std::atomic<IntegralImage*> building{nullptr};        // being built (set under integralMu)
        std::unique_ptr<IntegralImage> integralOwner;         // either of them
        std::atomic<int64_t> summedPixels{0};  // pixels of exact boxes summed without the table, this iteration
        std::atomic<bool> noTable{false};      // its exact table was refused this iteration
        ~Entry();
    };

    // What a new world's memory holds: every byte the 0xCD pattern, pixels
    // zero (padding patterned), or only the padding patterned, for callers
    // that write every pixel themselves. ClearRead: pixels zero, for a world
    // that is mostly read (a check-out of a transparent layer): large ones
    // on memory never written (a new mapping, or one given back untouched),
    // whose pages cost nothing until written; padding then zero as well.
    enum class Init { Pattern, Clear, PaddingOnly, ClearRead };
    // A new world in the table; refused (and faults) give PF_Err_OUT_OF_MEMORY
    // and leave *out zeroed. No call-log entry: the callers log. Large worlds
    // are initialised on the iteration threads.
    A_Err create(A_long width, A_long height, PF_PixelFormat format, Init init, PF_EffectWorld* out);
    A_Err create(A_long width, A_long height, PF_PixelFormat format, bool clear, PF_EffectWorld* out) {
        return create(width, height, format, clear ? Init::Clear : Init::Pattern, out);
    }
    // The row length and the memory of such a world (padding included).
    static int64_t rowBytesFor(A_long width, PF_PixelFormat format);
    static size_t bytesFor(A_long width, A_long height, PF_PixelFormat format);
    // Removes the world and zeroes the record; an unknown world is an error.
    A_Err dispose(PF_EffectWorld* world);
    // Where large worlds' memory comes from and goes back to.
    WorldBlocks& blocks() { return blocks_; }

    // The world's entry (shared, so a kernel can finish while it is disposed of).
    std::shared_ptr<Entry> find(const void* data) const;
    bool live(const PF_EffectWorld& w) const { return find(w.data) != nullptr; }
    PF_PixelFormat format(const PF_EffectWorld& w) const;  // INVALID when not ours

    size_t liveCount() const;
    size_t integralCount() const;  // integral images held by live worlds
    std::string leaks() const override;
    // rows whose padding was written, found when a world was disposed of
    int paddingDamage() const { return paddingDamage_; }
    int takePaddingDamage() { return paddingDamage_.exchange(0); }

    // refuse the next n worlds after `skip` successful ones (-1: all)
    void refuse(int n = -1, int skip = 0);

    // The pixels of w changed: its integral image is stale. The helpers below
    // and the host's own writers call this; the plug-in's own writes need not,
    // since tables only live within one iteration (see Sampling.cpp).
    void changed(const PF_EffectWorld& w);

    // One top-level iteration: area samples made during it share one table per
    // world, built at the first; all tables go when it ends. Overlapping
    // iterations count as one.
    void beginPass();
    void endPass();
    struct Pass {
        explicit Pass(Worlds& w) : w_(w) { w_.beginPass(); }
        ~Pass() { w_.endPass(); }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        Worlds& w_;
    };
    bool inPass() const { return passEpoch_.load(std::memory_order_acquire) != 0; }

    // The entry of a live world for one sample, nullptr when not ours. In an
    // iteration it comes from a small per-thread cache, without lock or
    // look-up after the thread's first sample of that world; otherwise from the
    // table, kept alive by `hold`.
    Entry* sampleEntry(const void* data, std::shared_ptr<Entry>& hold);
    // The integral image of e for the current iteration, built on first use;
    // threads that need it while it is built help to build it. nullptr
    // outside an iteration. *err: PF_Err_OUT_OF_MEMORY
    // when it cannot be built.
    const IntegralImage* passTable(Entry& e, A_Err* err);
    // The same for a box of an 8- or 16-bit world, whose sums are exact either
    // way: nullptr (sum the box's pixels) while the boxes summed so far in
    // this iteration, this one included, hold at most exactBudget() pixels per
    // pixel of the world, which costs less than building the table; the table
    // after that, so that heavy use stays O(1) a box; nullptr again for the
    // rest of the iteration when there is no memory for it.
    const IntegralImage* exactTable(Entry& e, int64_t pixels, A_Err* err);
    int64_t exactBudget() const { return exactBudget_.load(std::memory_order_relaxed); }
    void setExactBudget(int64_t perPixel) { exactBudget_.store(perPixel, std::memory_order_relaxed); }
    static constexpr int64_t kExactBudget = 4;

    size_t cachedBlocks() const { return blocks_.cached(); }

private:
    WorldBlocks blocks_;  // first: entries give their memory back to it
    mutable std::shared_mutex mu_;
    std::unordered_map<const void*, std::shared_ptr<Entry>> table_;
    int refuseN_ = 0, refuseSkip_ = 0;
    std::atomic<int> paddingDamage_{0};
    // unique per iteration across hosts (per-thread caches outlive a host); 0 outside
    std::atomic<uint64_t> passEpoch_{0};
    std::atomic<uint64_t> disposals_{0};  // per-thread caches drop entries when it moves
    std::atomic<int64_t> exactBudget_{kExactBudget};
    std::mutex passMu_;
    int passDepth_ = 0;
    // freed when the iteration ends: a sampler may still be reading them
    std::vector<std::shared_ptr<Entry>> retiredEntries_;
    std::vector<std::unique_ptr<IntegralImage>> retiredTables_;
};

// The table of the current host.
Worlds& worlds();

// ---- pixel access (for tests and programs; no call-log entries) -----------

// Address of pixel (x, y) of a world of the given pixel type.
template <class P>
P& pixelAt(const PF_EffectWorld& w, A_long x, A_long y) {
    return *reinterpret_cast<P*>(static_cast<char*>(w.data) + static_cast<std::ptrdiff_t>(y) * w.rowbytes +
                                 static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(sizeof(P)));
}

// Channels as floats in 0..1 (8-bit / 255, 16-bit / 32768); the world must be
// live in the table.
PF_PixelFloat readPixel(const PF_EffectWorld& w, A_long x, A_long y);
// Rounded to nearest and clamped for 8 and 16 bits.
void writePixel(const PF_EffectWorld& w, A_long x, A_long y, const PF_PixelFloat& p);
void fillWorld(const PF_EffectWorld& w, const PF_PixelFloat& p);
// p into pixel (x, y) of a world of format f, quantized as writePixel does.
void storePixel(const PF_EffectWorld& w, PF_PixelFormat f, A_long x, A_long y, const PF_PixelFloat& p);

// A host world owned by the caller (tests, command-line programs).
class World {
public:
    World(A_long width, A_long height, PF_PixelFormat format, bool clear = true);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    PF_EffectWorld& rec() { return rec_; }
    const PF_EffectWorld& rec() const { return rec_; }
    PF_EffectWorld* ptr() { return &rec_; }
    A_Err err() const { return err_; }
    PF_PixelFloat get(A_long x, A_long y) const { return readPixel(rec_, x, y); }
    void set(A_long x, A_long y, const PF_PixelFloat& p) { writePixel(rec_, x, y, p); }
    template <class P>
    P& at(A_long x, A_long y) {
        worlds().changed(rec_);
        return pixelAt<P>(rec_, x, y);
    }

private:
    PF_EffectWorld rec_{};
    A_Err err_ = 0;
};

}  // namespace vhost
