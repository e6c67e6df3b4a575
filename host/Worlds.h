// Worlds of the headless host: the live-world table, pixel access for tests
// and programs, the sampling kernels and the iteration settings.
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

#include "HostCore.h"

namespace vhost {

size_t bytesPerPixel(PF_PixelFormat format);  // 0 for an unknown format
const char* formatName(PF_PixelFormat format);

// Channels (alpha, red, green, blue) of the pixel at p in the format's own
// units; any format other than 8 and 16 bits is read as float.
inline void pixelChannels(const unsigned char* p, PF_PixelFormat f, double c[4]) {
    switch (f) {
    case PF_PixelFormat_ARGB32: {
        const PF_Pixel* q = reinterpret_cast<const PF_Pixel*>(p);
        c[0] = q->alpha, c[1] = q->red, c[2] = q->green, c[3] = q->blue;
        break;
    }
    case PF_PixelFormat_ARGB64: {
        const PF_Pixel16* q = reinterpret_cast<const PF_Pixel16*>(p);
        c[0] = q->alpha, c[1] = q->red, c[2] = q->green, c[3] = q->blue;
        break;
    }
    default: {
        PF_PixelFloat q;
        std::memcpy(&q, p, sizeof q);
        c[0] = q.alpha, c[1] = q.red, c[2] = q.green, c[3] = q.blue;
        break;
    }
    }
}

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

// Summed-area table of a world over alpha and alpha-weighted colour, over
// the smallest rectangle that holds every pixel whose alpha is not 0 (the
// rest adds exact zeros to every sum, so the table reads the same for any
// edge as one over the whole world would): entry (y * (width + 1) + x) * 4 + c
// sums pixels [left, left + x) x [top, top + y). 8- and 16-bit worlds sum
// exactly in 64-bit integers (`exact`), float worlds in double (`approx`,
// non-finite channels counted as 0; see `rounding`). build() finds the rectangle, allocates
// and fills the table; any number of threads may call it together: they
// share the work and each returns once the whole table is done (false: no
// memory for it). The sums are the same whoever builds.
struct IntegralImage {
    struct Free {
        WorldBlocks* blocks;
        size_t bytes, mapped;
        void operator()(void* p) const;
    };
    // The table's memory over a rectangle of that size (at most the world).
    static size_t bytesFor(A_long width, A_long height) {
        return (static_cast<size_t>(width) + 1) * 4 * (static_cast<size_t>(height) + 1) * sizeof(int64_t);
    }
    // Whether a world of the format sums exactly (`exact`, else `approx`).
    static bool exactSums(PF_PixelFormat f) { return f == PF_PixelFormat_ARGB32 || f == PF_PixelFormat_ARGB64; }
    // `blocks` (if any) lends the memory of large tables
    IntegralImage(const PF_EffectWorld& w, PF_PixelFormat format, WorldBlocks* blocks = nullptr);
    ~IntegralImage();
    IntegralImage(const IntegralImage&) = delete;
    IntegralImage& operator=(const IntegralImage&) = delete;
    bool build();
    // The entry of the world's pixel edges x, y (0..world width, height) is
    // row(y) + column(x).
    size_t column(A_long x) const {
        x -= left;
        return static_cast<size_t>(x < 0 ? 0 : x > width ? width : x) * 4;
    }
    size_t row(A_long y) const { return tableRow(y) * (static_cast<size_t>(width) + 1) * 4; }
    // Float tables: the rounding error of a rectangle's sums from its four
    // entries, weighted and added up over a box, is at most `rounding` times
    // the weighted bounds of its far corner (world edges x1, y1 past it):
    // bound(y1, entry) holds them. Every pixel under the four entries is in
    // the far one's sums, so a channel without negative terms is bounded by
    // that entry; one with them (bit k of `negative`) by the magnitudes of
    // all the rows above y1.
    double rounding = 0;
    int negative = 0;
    double bound(A_long y1, const double* far, int k) const {
        return negative >> k & 1 ? magnitudes_[tableRow(y1) * 4 + static_cast<size_t>(k)] : far[k];
    }
    A_long left = 0, top = 0, width = 0, height = 0;  // the rectangle (set by build)
    std::unique_ptr<int64_t[], Free> exact;
    std::unique_ptr<double[], Free> approx;
    static std::atomic<long> live;  // integral images in existence

private:
    struct Extent {
        A_long x0, x1, y0, y1;  // pixels with alpha in [x0, x1) x [y0, y1); empty when x0 >= x1
    };
    void scan(int band);     // the rectangle's part in one band of rows
    void allocate();         // the table over the rectangle
    void rows(int band);     // prefix sums along the rows of one band
    void columns(int strip); // then down the columns of one strip
    void sumMagnitudes();     // magnitudes_ from the rows' own
    size_t tableRow(A_long y) const {
        y -= top;
        return static_cast<size_t>(y < 0 ? 0 : y > height ? height : y);
    }
    void finished(std::atomic<int>& done, int all);
    void waitFor(const std::atomic<int>& done, int all);
    PF_EffectWorld src_;
    PF_PixelFormat format_;
    WorldBlocks* blocks_;
    A_long bandRows_;
    int scanBands_, bands_ = 0, strips_ = 0;
    std::vector<Extent> extents_;  // per band
    // float tables: entry y * 4 + k, the sum of |term| of channel k over
    // table rows [0, y) (first each row's own); whether a row has negative terms
    std::vector<double> magnitudes_;
    std::vector<unsigned char> rowNegative_;
    bool failed_ = false;
    std::atomic<int> nextScan_{0}, scansDone_{0}, sizing_{0}, sized_{0}, nextBand_{0}, bandsDone_{0},
        nextStrip_{0}, stripsDone_{0}, summing_{0}, summed_{0};
    std::mutex waitMu_;
    std::condition_variable waitCv_;
};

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
    WorldBlocks& blocks() { return blocks_; }
    A_Err create(A_long width, A_long height, PF_PixelFormat format, Init init, PF_EffectWorld* out);
    A_Err create(A_long width, A_long height, PF_PixelFormat format, bool clear, PF_EffectWorld* out) {
        return create(width, height, format, clear ? Init::Clear : Init::Pattern, out);
    }
    // The row length and the memory of such a world (padding included).
    static int64_t rowBytesFor(A_long width, PF_PixelFormat format);
    static size_t bytesFor(A_long width, A_long height, PF_PixelFormat format);
    // Removes the world and zeroes the record; an unknown world is an error.
    A_Err dispose(PF_EffectWorld* world);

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
    // since tables only live within one iteration (see PF_SamplingSuites.cpp).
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

// ---- sampling kernels -------------------------------------------------------

// The kernels behind the three sampling suites (see host/suites/PF_SamplingSuites.cpp
// for their definitions), without the call log. The result is in the world's
// own channel units (0..255, 0..32768 or float), unrounded. Fails when the
// source is not a live world or, with `expect` given, not of that format.
enum class SampleKind { Nearest, Subpixel, Area };
A_Err sampleKernel(SampleKind kind, PF_Fixed x, PF_Fixed y, const PF_SampPB& pb, PF_PixelFormat expect,
                   double out[4]);

// ---- iteration ----------------------------------------------------------------

// Threads of iterate_generic: 0 = one per core (the default, or the value of
// the environment variable VANTOREL_THREADS when set), 1 = the calling thread only.
// The worker threads start at once, not in the next iteration; when the
// system cannot start them all, none are kept and std::runtime_error says how
// many were asked for (an iteration then runs on the calling thread alone).
void setIterateThreads(int n);
int iterateThreads();  // the count in effect
}  // namespace vhost
