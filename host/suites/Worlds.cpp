// Worlds of the headless host: the live-world table and the world callbacks of
// the input record (new_world, dispose_world, copy).
#include "Worlds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "Raster.h"

namespace vhost {

namespace {
constexpr unsigned char kPattern = 0xCD;  // uncleared pixels and row padding
constexpr A_long kRowAlign = 64;
constexpr A_long kRowPad = 64;  // on top of the alignment: rowbytes never equals width * pixel size
}  // namespace

size_t bytesPerPixel(PF_PixelFormat f) {
    switch (f) {
    case PF_PixelFormat_ARGB32: return 4;
    case PF_PixelFormat_ARGB64: return 8;
    case PF_PixelFormat_ARGB128: return 16;
    default: return 0;
    }
}

const char* formatName(PF_PixelFormat f) {
    switch (f) {
    case PF_PixelFormat_ARGB32: return "ARGB32";
    case PF_PixelFormat_ARGB64: return "ARGB64";
    case PF_PixelFormat_ARGB128: return "ARGB128";
    default: return "unknown";
    }
}

// ---- integral image -----------------------------------------------------------

std::atomic<long> IntegralImage::live{0};

namespace {
constexpr int64_t kBandPixels = 16384;  // pixels per band of the scan and the row pass
constexpr size_t kStripEntries = 256;   // entries per strip of the column pass
constexpr A_long kBlock = 64;           // pixels, then rows, of a block of the float sums

// raw channels of one pixel in the world's own units; non-finite floats count as 0
inline void rawChannels(const unsigned char* p, PF_PixelFormat f, double c[4]) {
    pixelChannels(p, f, c);
    if (f != PF_PixelFormat_ARGB32 && f != PF_PixelFormat_ARGB64)
        for (int k = 0; k < 4; ++k)
            if (!std::isfinite(c[k])) c[k] = 0.0;
}

// whether a pixel adds anything to the sums (non-finite float alphas count as 0)
template <class P>
inline bool counts(const P& p) {
    return p.alpha != 0;
}
inline bool counts(const PF_PixelFloat& p) { return std::isfinite(p.alpha) && p.alpha != 0; }

// rows [y0, y1) of the world: the rectangle of the pixels that count
template <class P>
void scanRows(const PF_EffectWorld& w, A_long y0, A_long y1, A_long& x0, A_long& x1, A_long& top, A_long& bottom) {
    for (A_long y = y0; y < y1; ++y) {
        const P* row = reinterpret_cast<const P*>(static_cast<const char*>(w.data) + static_cast<std::ptrdiff_t>(y) * w.rowbytes);
        A_long i = 0;
        while (i < w.width && !counts(row[i])) ++i;
        if (i == w.width) continue;
        A_long j = w.width;
        while (!counts(row[j - 1])) --j;
        x0 = std::min(x0, i), x1 = std::max(x1, j);
        top = std::min(top, y), bottom = y + 1;
    }
}

// Row sums: entry x of table row y + 1 sums pixels [left, left + x) of world
// row top + y; the column pass then adds each row to the one below, as a
// one-pass build would.
template <class P>
void rowsExact(const PF_EffectWorld& w, A_long left, A_long top, A_long width, int64_t* s, A_long y0, A_long y1) {
    const size_t stride = (static_cast<size_t>(width) + 1) * 4;
    for (A_long y = y0; y < y1; ++y) {
        const P* row = reinterpret_cast<const P*>(static_cast<const char*>(w.data) + static_cast<std::ptrdiff_t>(top + y) * w.rowbytes) + left;
        int64_t* cur = s + (static_cast<size_t>(y) + 1) * stride;
        int64_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
        cur[0] = cur[1] = cur[2] = cur[3] = 0;
        for (A_long x = 0; x < width; ++x) {
            const int64_t a = row[x].alpha;
            r0 += a, r1 += a * row[x].red, r2 += a * row[x].green, r3 += a * row[x].blue;
            int64_t* c = cur + (static_cast<size_t>(x) + 1) * 4;
            c[0] = r0, c[1] = r1, c[2] = r2, c[3] = r3;
        }
    }
}

// Float row sums in blocks of kBlock pixels: an entry is the sum of the
// row's whole blocks before it plus that of the rest of its own, so that no
// term passes through more than kBlock + width / kBlock + 2 additions (the
// table's rounding bound). Also each row's sums of |term| into mag (4 a row)
// and its channels with negative terms (bit k: channel k).
void rowsApprox(const PF_EffectWorld& w, PF_PixelFormat format, A_long left, A_long top, A_long width, double* s,
                A_long y0, A_long y1, double* mag, unsigned char* negative) {
    const size_t bpp = bytesPerPixel(format);
    const size_t stride = (static_cast<size_t>(width) + 1) * 4;
    for (A_long y = y0; y < y1; ++y) {
        const unsigned char* row = static_cast<const unsigned char*>(w.data) + static_cast<std::ptrdiff_t>(top + y) * w.rowbytes +
                                   static_cast<size_t>(left) * bpp;
        double* cur = s + (static_cast<size_t>(y) + 1) * stride;
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0;  // the whole blocks so far
        double m0 = 0, m1 = 0, m2 = 0, m3 = 0, lo0 = 0, lo1 = 0, lo2 = 0, lo3 = 0;
        cur[0] = cur[1] = cur[2] = cur[3] = 0;
        for (A_long x0 = 0; x0 < width; x0 += kBlock) {
            const A_long x1 = std::min<A_long>(width, x0 + kBlock);
            double r0 = 0, r1 = 0, r2 = 0, r3 = 0;
            double* d = cur;
            for (A_long x = x0; x < x1; ++x) {
                double c[4];
                rawChannels(row + static_cast<size_t>(x) * bpp, format, c);
                const double v1 = c[0] * c[1], v2 = c[0] * c[2], v3 = c[0] * c[3];
                r0 += c[0], r1 += v1, r2 += v2, r3 += v3;
                m0 += std::fabs(c[0]), m1 += std::fabs(v1), m2 += std::fabs(v2), m3 += std::fabs(v3);
                lo0 = std::min(lo0, c[0]), lo1 = std::min(lo1, v1), lo2 = std::min(lo2, v2), lo3 = std::min(lo3, v3);
                d = cur + (static_cast<size_t>(x) + 1) * 4;
                d[0] = b0 + r0, d[1] = b1 + r1, d[2] = b2 + r2, d[3] = b3 + r3;
            }
            b0 = d[0], b1 = d[1], b2 = d[2], b3 = d[3];
        }
        double* m = mag + (static_cast<size_t>(y) + 1) * 4;
        m[0] = m0, m[1] = m1, m[2] = m2, m[3] = m3;
        negative[y] = static_cast<unsigned char>((lo0 < 0) | (lo1 < 0) << 1 | (lo2 < 0) << 2 | (lo3 < 0) << 3);
    }
}

// Table rows 1..height, entries [c0, c1): each row plus those above it, in
// blocks of kBlock rows as along the rows. Row 0 is zero.
template <class T>
void columnSums(T* s, size_t stride, A_long height, size_t c0, size_t c1) {
    T block[kStripEntries];  // this block's rows so far
    const size_t n = c1 - c0;
    const T* base = s + c0;  // the table row before the block
    for (A_long y = 1; y <= height; ++y) {
        T* cur = s + static_cast<size_t>(y) * stride + c0;
        if ((y - 1) % kBlock == 0) {
            base = s + static_cast<size_t>(y - 1) * stride + c0;
            for (size_t c = 0; c < n; ++c) block[c] = cur[c];
        } else {
            for (size_t c = 0; c < n; ++c) block[c] += cur[c];
        }
        for (size_t c = 0; c < n; ++c) cur[c] = base[c] + block[c];
    }
}
// Table memory. A table is written once and read at random: large ones come
// from the world blocks (2 MB pages, kept for the next iteration's table), so
// that first writes do not take a page fault per 4 kB.
unsigned char* tableMemory(size_t bytes, WorldBlocks* blocks, size_t* mapped) {
    *mapped = 0;
    unsigned char* p = blocks ? blocks->allocate(bytes, mapped) : new (std::nothrow) unsigned char[bytes];
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

IntegralImage::IntegralImage(const PF_EffectWorld& w, PF_PixelFormat format, WorldBlocks* blocks)
    : src_(w), format_(format), blocks_(blocks) {
    bandRows_ = static_cast<A_long>(std::max<int64_t>(1, kBandPixels / std::max<A_long>(w.width, 1)));
    scanBands_ = static_cast<int>((static_cast<int64_t>(w.height) + bandRows_ - 1) / bandRows_);
    extents_.resize(static_cast<size_t>(scanBands_));
    ++live;
}

IntegralImage::~IntegralImage() { --live; }

void IntegralImage::Free::operator()(void* p) const {
    WorldRelease{blocks, bytes, mapped}(static_cast<unsigned char*>(p));
}

void IntegralImage::scan(int band) {
    const A_long y0 = band * bandRows_, y1 = std::min<A_long>(src_.height, y0 + bandRows_);
    Extent e{src_.width, 0, src_.height, 0};
    switch (format_) {
    case PF_PixelFormat_ARGB32: scanRows<PF_Pixel>(src_, y0, y1, e.x0, e.x1, e.y0, e.y1); break;
    case PF_PixelFormat_ARGB64: scanRows<PF_Pixel16>(src_, y0, y1, e.x0, e.x1, e.y0, e.y1); break;
    default: scanRows<PF_PixelFloat>(src_, y0, y1, e.x0, e.x1, e.y0, e.y1); break;
    }
    extents_[static_cast<size_t>(band)] = e;
}

void IntegralImage::allocate() {
    Extent all{src_.width, 0, src_.height, 0};
    for (const Extent& e : extents_)
        if (e.x0 < e.x1) {
            all.x0 = std::min(all.x0, e.x0), all.x1 = std::max(all.x1, e.x1);
            all.y0 = std::min(all.y0, e.y0), all.y1 = std::max(all.y1, e.y1);
        }
    if (all.x0 < all.x1) left = all.x0, top = all.y0, width = all.x1 - all.x0, height = all.y1 - all.y0;
    const size_t stride = (static_cast<size_t>(width) + 1) * 4;
    const size_t bytes = bytesFor(width, height);
    static_assert(sizeof(int64_t) == sizeof(double), "one size for both kinds of table");
    size_t mapped = 0;
    try {
        unsigned char* m = tableMemory(bytes, blocks_, &mapped);
        if (exactSums(format_)) {
            exact = std::unique_ptr<int64_t[], Free>(reinterpret_cast<int64_t*>(m), Free{blocks_, bytes, mapped});
            std::fill(exact.get(), exact.get() + stride, int64_t{0});
        } else {
            approx = std::unique_ptr<double[], Free>(reinterpret_cast<double*>(m), Free{blocks_, bytes, mapped});
            std::fill(approx.get(), approx.get() + stride, 0.0);
            magnitudes_.assign((static_cast<size_t>(height) + 1) * 4, 0.0);
            rowNegative_.assign(static_cast<size_t>(height), 0);
            // A term passes through at most kBlock + n / kBlock + 2 additions
            // along rows and columns each, 2 subtractions of the four entries,
            // a weighting and 9 additions of a box's rectangles; each of the
            // four entries' pixels lies in the far one's (the bounds' sums
            // round too: a hair more covers them).
            const double terms = 2.0 * kBlock + static_cast<double>(width / kBlock + height / kBlock) + 4 + 12;
            rounding = 4.0 * terms * 0x1p-53 * (1 + 0x1p-20);
        }
    } catch (const std::bad_alloc&) {
        failed_ = true;
        return;
    }
    bands_ = static_cast<int>((static_cast<int64_t>(height) + bandRows_ - 1) / bandRows_);
    strips_ = static_cast<int>((stride + kStripEntries - 1) / kStripEntries);
}

void IntegralImage::rows(int band) {
    const A_long y0 = band * bandRows_, y1 = std::min<A_long>(height, y0 + bandRows_);
    switch (format_) {
    case PF_PixelFormat_ARGB32: rowsExact<PF_Pixel>(src_, left, top, width, exact.get(), y0, y1); break;
    case PF_PixelFormat_ARGB64: rowsExact<PF_Pixel16>(src_, left, top, width, exact.get(), y0, y1); break;
    default: rowsApprox(src_, format_, left, top, width, approx.get(), y0, y1, magnitudes_.data(), rowNegative_.data()); break;
    }
}

void IntegralImage::columns(int strip) {
    const size_t stride = (static_cast<size_t>(width) + 1) * 4;
    const size_t c0 = static_cast<size_t>(strip) * kStripEntries, c1 = std::min(stride, c0 + kStripEntries);
    if (exact) columnSums(exact.get(), stride, height, c0, c1);
    else columnSums(approx.get(), stride, height, c0, c1);
}

void IntegralImage::sumMagnitudes() {
    for (size_t y = 1; y <= static_cast<size_t>(height); ++y) {
        negative |= rowNegative_[y - 1];
        for (size_t k = 0; k < 4; ++k) magnitudes_[y * 4 + k] += magnitudes_[(y - 1) * 4 + k];
    }
}

void IntegralImage::finished(std::atomic<int>& done, int all) {
    if (done.fetch_add(1, std::memory_order_release) + 1 < all) return;
    std::lock_guard<std::mutex> g(waitMu_);
    waitCv_.notify_all();
}

// Waits for pieces that other threads hold; asleep, since the first touch of
// a table's memory can take long.
void IntegralImage::waitFor(const std::atomic<int>& done, int all) {
    if (done.load(std::memory_order_acquire) >= all) return;
    std::unique_lock<std::mutex> g(waitMu_);
    waitCv_.wait(g, [&] { return done.load(std::memory_order_acquire) >= all; });
}

bool IntegralImage::build() {
    // pieces are handed out by counters: bands of the scan, the allocation,
    // bands of the row pass, then column strips
    for (int b; (b = nextScan_.fetch_add(1, std::memory_order_relaxed)) < scanBands_;) {
        scan(b);
        finished(scansDone_, scanBands_);
    }
    waitFor(scansDone_, scanBands_);
    if (sizing_.exchange(1, std::memory_order_relaxed) == 0) {
        allocate();
        finished(sized_, 1);
    }
    waitFor(sized_, 1);
    if (failed_) return false;
    for (int b; (b = nextBand_.fetch_add(1, std::memory_order_relaxed)) < bands_;) {
        rows(b);
        finished(bandsDone_, bands_);
    }
    waitFor(bandsDone_, bands_);
    if (approx && summing_.exchange(1, std::memory_order_relaxed) == 0) {
        sumMagnitudes();
        finished(summed_, 1);
    }
    for (int s; (s = nextStrip_.fetch_add(1, std::memory_order_relaxed)) < strips_;) {
        columns(s);
        finished(stripsDone_, strips_);
    }
    waitFor(stripsDone_, strips_);
    if (approx) waitFor(summed_, 1);
    return true;
}

// ---- memory of large worlds ------------------------------------------------------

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
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kKeptBlocks = 12;
constexpr size_t kKeptBytes = size_t{1} << 30;
}  // namespace

uint64_t WorldBlocks::footprint(size_t bytes) {
    return bytes >= kLarge ? (static_cast<uint64_t>(bytes) + kHugePage - 1) / kHugePage * kHugePage : bytes;
}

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
        ::munmap(free_.front().p, free_.front().mapped);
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

// ---- the table ------------------------------------------------------------------

Worlds::Entry::~Entry() = default;

namespace {
Worlds* g_worlds = nullptr;  // the current host's table, set when the host registers its suites
}

Worlds& worlds() {
    Host::current();  // aborts without a host
    return *g_worlds;
}

namespace {
// Parts of a new world set up by one thread each: about a large page, whose
// first touch is one fault; threads sharing one wait on each other.
constexpr size_t kPartBytes = size_t{2} << 20;

struct InitJob {
    unsigned char* memory;
    size_t rowbytes, packed;
    A_long height;
    Worlds::Init init;
    A_long rows, partRows;
};

// One row: its pixels as asked, its padding patterned (a world without rows
// still has one row of memory, all padding).
void initRow(void* refcon, A_long y) {
    const InitJob& j = *static_cast<const InitJob*>(refcon);
    unsigned char* row = j.memory + static_cast<size_t>(y) * j.rowbytes;
    const size_t px = y < j.height ? j.packed : 0;
    if (j.init == Worlds::Init::Pattern) {
        std::memset(row, kPattern, j.rowbytes);
        return;
    }
    if (j.init == Worlds::Init::Clear || j.init == Worlds::Init::ClearRead) std::memset(row, 0, px);
    std::memset(row + px, kPattern, j.rowbytes - px);
}

void initPart(void* refcon, A_long k) {
    const InitJob& j = *static_cast<const InitJob*>(refcon);
    const A_long end = static_cast<A_long>(std::min<int64_t>(j.rows, (static_cast<int64_t>(k) + 1) * j.partRows));
    for (A_long y = k * j.partRows; y < end; ++y) initRow(refcon, y);
}
}  // namespace

int64_t Worlds::rowBytesFor(A_long width, PF_PixelFormat format) {
    const int64_t packed = static_cast<int64_t>(width) * static_cast<int64_t>(bytesPerPixel(format));
    return (packed + kRowAlign - 1) / kRowAlign * kRowAlign + kRowPad;
}

size_t Worlds::bytesFor(A_long width, A_long height, PF_PixelFormat format) {
    return static_cast<size_t>(rowBytesFor(width, format)) * static_cast<size_t>(std::max<A_long>(height, 1));
}

A_Err Worlds::create(A_long width, A_long height, PF_PixelFormat format, Init init, PF_EffectWorld* out) {
    if (!out) return PF_Err_BAD_CALLBACK_PARAM;
    std::memset(out, 0, sizeof *out);
    const size_t bpp = bytesPerPixel(format);
    if (!bpp || width < 0 || height < 0) return PF_Err_BAD_CALLBACK_PARAM;
    {
        std::unique_lock<std::shared_mutex> g(mu_);
        if (refuseSkip_ > 0) {
            --refuseSkip_;
        } else if (refuseN_ != 0) {
            if (refuseN_ > 0) --refuseN_;
            return PF_Err_OUT_OF_MEMORY;
        }
    }
    const int64_t packed = static_cast<int64_t>(width) * static_cast<int64_t>(bpp);
    const int64_t rowbytes = rowBytesFor(width, format);
    if (rowbytes > INT32_MAX) return PF_Err_OUT_OF_MEMORY;
    const size_t bytes = bytesFor(width, height, format);
    auto e = std::make_shared<Entry>();
    size_t mapped = 0;
    bool zero = false;
    unsigned char* p = blocks_.allocate(bytes, &mapped, &zero, init == Init::ClearRead);
    e->memory = std::unique_ptr<unsigned char[], WorldRelease>(p, WorldRelease{&blocks_, bytes, mapped});
    if (!e->memory) return PF_Err_OUT_OF_MEMORY;
    e->padding = kPattern;
    if ((init == Init::Clear || init == Init::ClearRead) && zero) {
        // a new mapping is zeros already, padding too: its pages are not
        // touched until used (a transparent layer the effect never reads costs nothing)
        e->padding = 0;
    } else {
        const A_long rows = std::max<A_long>(height, 1);
        const A_long partRows = static_cast<A_long>(std::max<int64_t>(1, static_cast<int64_t>(kPartBytes) / rowbytes));
        InitJob job{e->memory.get(), static_cast<size_t>(rowbytes), static_cast<size_t>(packed), height, init, rows,
                    partRows};
        // the first touch of fresh pages costs more than the writes: spread it
        parallelFor(static_cast<A_long>((static_cast<int64_t>(rows) + partRows - 1) / partRows), initPart, &job);
    }
    e->format = format;
    e->width = width;
    e->height = height;
    e->rowbytes = static_cast<A_long>(rowbytes);
    e->bytes = bytes;

    out->data = e->memory.get();
    out->rowbytes = e->rowbytes;
    out->width = width;
    out->height = height;
    out->extent_hint = PF_Rect{0, 0, width, height};
    out->pix_aspect_ratio = A_Ratio{1, 1};
    out->world_flags = PF_WorldFlag_WRITEABLE | (format != PF_PixelFormat_ARGB32 ? PF_WorldFlag_DEEP : 0);
    std::unique_lock<std::shared_mutex> g(mu_);
    table_[out->data] = std::move(e);
    return 0;
}

namespace {
// The pages of a world that look untouched since it was mapped (a cleared
// world on a new mapping): not resident, so reading them would fault every
// one of them in. A written page that was swapped out looks the same: only
// the padding check skips it, and release() drops the pages of a block given
// back as untouched.
class Untouched {
public:
    explicit Untouched(const Worlds::Entry& e) {
#ifndef _WIN32
        const size_t mapped = e.memory.get_deleter().mapped;
        page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        if (e.padding != 0 || !mapped || !page_) return;
        base_ = e.memory.get();
        resident_.resize((mapped + page_ - 1) / page_);
        if (::mincore(const_cast<unsigned char*>(base_), mapped, resident_.data()) != 0) resident_.clear();
#else
        (void)e;
#endif
    }
    // no page touched at all
    bool all() const {
        return !resident_.empty() && std::none_of(resident_.begin(), resident_.end(), [](unsigned char r) { return r & 1; });
    }
    // every page of [from, to) untouched
    bool pages(const unsigned char* from, const unsigned char* to) const {
        if (resident_.empty() || from >= to) return false;
        for (size_t p = static_cast<size_t>(from - base_) / page_, last = static_cast<size_t>(to - 1 - base_) / page_;
             p <= last; ++p)
            if (resident_[p] & 1) return false;
        return true;
    }

private:
    const unsigned char* base_ = nullptr;
    size_t page_ = 0;
    std::vector<unsigned char> resident_;
};
}  // namespace

A_Err Worlds::dispose(PF_EffectWorld* w) {
    if (!w || !w->data) return PF_Err_BAD_CALLBACK_PARAM;
    std::shared_ptr<Entry> e;
    {
        std::unique_lock<std::shared_mutex> g(mu_);
        auto it = table_.find(w->data);
        if (it == table_.end()) return PF_Err_BAD_CALLBACK_PARAM;
        e = std::move(it->second);
        table_.erase(it);
    }
    disposals_.fetch_add(1, std::memory_order_release);
    {
        std::lock_guard<std::mutex> g(passMu_);
        if (passDepth_ > 0) retiredEntries_.push_back(e);
    }
    // writes past the end of a row land in its padding
    const size_t packed = static_cast<size_t>(e->width) * bytesPerPixel(e->format);
    const Untouched untouched(*e);
    for (A_long y = 0; y < e->height; ++y) {
        const unsigned char* pad = e->memory.get() + static_cast<size_t>(y) * e->rowbytes + packed;
        const unsigned char* end = e->memory.get() + (static_cast<size_t>(y) + 1) * e->rowbytes;
        if (untouched.pages(pad, end)) continue;
        if (std::any_of(pad, end, [&](unsigned char b) { return b != e->padding; })) {
            ++paddingDamage_;
            break;
        }
    }
    e->memory.get_deleter().zero = untouched.all();  // still all zeros for the next cleared world
    std::memset(w, 0, sizeof *w);
    return 0;
}

std::shared_ptr<Worlds::Entry> Worlds::find(const void* data) const {
    if (!data) return nullptr;
    std::shared_lock<std::shared_mutex> g(mu_);
    auto it = table_.find(data);
    return it == table_.end() ? nullptr : it->second;
}

PF_PixelFormat Worlds::format(const PF_EffectWorld& w) const {
    auto e = find(w.data);
    return e ? e->format : PF_PixelFormat_INVALID;
}

size_t Worlds::liveCount() const {
    std::shared_lock<std::shared_mutex> g(mu_);
    return table_.size();
}

size_t Worlds::integralCount() const {
    std::shared_lock<std::shared_mutex> g(mu_);
    size_t n = 0;
    for (const auto& kv : table_) n += kv.second->integral.load() != nullptr;
    return n;
}

std::string Worlds::leaks() const {
    std::ostringstream os;
    std::shared_lock<std::shared_mutex> g(mu_);
    if (!table_.empty()) {
        os << table_.size() << " world(s) not disposed:";
        for (const auto& kv : table_)
            os << " " << kv.second->width << "x" << kv.second->height << " " << formatName(kv.second->format);
        os << "\n";
    }
    if (paddingDamage_) os << paddingDamage_ << " world(s) with row padding overwritten\n";
    return os.str();
}

void Worlds::refuse(int n, int skip) {
    std::unique_lock<std::shared_mutex> g(mu_);
    refuseN_ = n;
    refuseSkip_ = skip;
}

void Worlds::changed(const PF_EffectWorld& w) {
    auto e = find(w.data);
    if (!e || (!e->integral.load() && !e->building.load())) return;
    std::unique_ptr<IntegralImage> old;
    {
        std::lock_guard<std::mutex> g(e->integralMu);
        e->integral.store(nullptr);
        e->building.store(nullptr);
        old = std::move(e->integralOwner);
    }
    std::lock_guard<std::mutex> g(passMu_);
    if (old && passDepth_ > 0) retiredTables_.push_back(std::move(old));
}

namespace {
std::atomic<uint64_t> g_epochs{0};

// per-thread cache of sampled worlds, valid for one iteration and as long as
// no world was disposed of
struct CachedEntry {
    uint64_t epoch = 0, disposals = 0;
    const void* data = nullptr;
    Worlds::Entry* entry = nullptr;
};
thread_local CachedEntry t_cache[4];
thread_local unsigned t_nextSlot = 0;
}  // namespace

void Worlds::beginPass() {
    std::lock_guard<std::mutex> g(passMu_);
    if (passDepth_++ == 0) passEpoch_.store(++g_epochs, std::memory_order_release);
}

void Worlds::endPass() {
    std::vector<std::shared_ptr<Entry>> entries;
    std::vector<std::unique_ptr<IntegralImage>> tables;
    {
        std::lock_guard<std::mutex> g(passMu_);
        if (--passDepth_ > 0) return;
        passEpoch_.store(0, std::memory_order_release);
        entries.swap(retiredEntries_);
        tables.swap(retiredTables_);
    }
    // the plug-in may write any world before it samples it again
    std::shared_lock<std::shared_mutex> g(mu_);
    for (auto& kv : table_) {
        Entry& e = *kv.second;
        e.summedPixels.store(0, std::memory_order_relaxed);
        e.noTable.store(false, std::memory_order_relaxed);
        if (!e.integral.load() && !e.building.load()) continue;
        std::lock_guard<std::mutex> h(e.integralMu);
        e.integral.store(nullptr);
        e.building.store(nullptr);
        e.integralOwner.reset();
    }
}

Worlds::Entry* Worlds::sampleEntry(const void* data, std::shared_ptr<Entry>& hold) {
    const uint64_t epoch = passEpoch_.load(std::memory_order_acquire);
    const uint64_t disposals = disposals_.load(std::memory_order_acquire);
    if (epoch)
        for (const CachedEntry& c : t_cache)
            if (c.data == data && c.epoch == epoch && c.disposals == disposals) return c.entry;
    hold = find(data);
    if (hold && epoch) t_cache[t_nextSlot++ % 4] = CachedEntry{epoch, disposals, data, hold.get()};
    return hold.get();
}

const IntegralImage* Worlds::passTable(Entry& e, A_Err* err) {
    if (!inPass()) return nullptr;
    if (const IntegralImage* p = e.integral.load(std::memory_order_acquire)) return p;
    IntegralImage* job;
    {
        std::lock_guard<std::mutex> g(e.integralMu);
        if (const IntegralImage* p = e.integral.load(std::memory_order_relaxed)) return p;
        if (!e.building.load()) {
            PF_EffectWorld geom{};
            geom.width = e.width;
            geom.height = e.height;
            geom.rowbytes = e.rowbytes;
            geom.data = e.memory.get();
            try {
                e.integralOwner.reset(new IntegralImage(geom, e.format, &blocks_));
            } catch (const std::bad_alloc&) {
                *err = PF_Err_OUT_OF_MEMORY;
                return nullptr;
            }
            e.building.store(e.integralOwner.get());
        }
        job = e.building.load();
    }
    // every thread that needs the table builds it with the others
    if (!job->build()) {
        // no memory for it: the next sample tries again; threads still in
        // build() keep the object until the iteration ends
        std::unique_ptr<IntegralImage> failed;
        {
            std::lock_guard<std::mutex> g(e.integralMu);
            if (e.building.load() == job) {
                e.building.store(nullptr);
                failed = std::move(e.integralOwner);
            }
        }
        if (failed) {
            std::lock_guard<std::mutex> g(passMu_);
            retiredTables_.push_back(std::move(failed));
        }
        *err = PF_Err_OUT_OF_MEMORY;
        return nullptr;
    }
    std::lock_guard<std::mutex> g(e.integralMu);
    if (e.building.load() == job) {  // not dropped meanwhile by a host writer
        e.building.store(nullptr);
        e.integral.store(job, std::memory_order_release);
    }
    return job;
}

const IntegralImage* Worlds::exactTable(Entry& e, int64_t pixels, A_Err* err) {
    if (!inPass()) return nullptr;
    if (const IntegralImage* p = e.integral.load(std::memory_order_acquire)) return p;
    // a table costs a pass over the world and 32 bytes of new memory a pixel;
    // a box's own pixels cost a read each
    const int64_t budget = exactBudget() * static_cast<int64_t>(e.width) * e.height;
    if (e.summedPixels.fetch_add(pixels, std::memory_order_relaxed) + pixels <= budget) return nullptr;
    if (e.noTable.load(std::memory_order_relaxed)) return nullptr;
    if (const IntegralImage* p = passTable(e, err)) return p;
    // no room for it: the boxes are summed from the pixels, to the same sums
    e.noTable.store(true, std::memory_order_relaxed);
    *err = 0;
    return nullptr;
}

// ---- pixel access -----------------------------------------------------------------

PF_PixelFloat readPixel(const PF_EffectWorld& w, A_long x, A_long y) {
    switch (worlds().format(w)) {
    case PF_PixelFormat_ARGB32: {
        const PF_Pixel& p = pixelAt<PF_Pixel>(w, x, y);
        return PF_PixelFloat{p.alpha / 255.0f, p.red / 255.0f, p.green / 255.0f, p.blue / 255.0f};
    }
    case PF_PixelFormat_ARGB64: {
        const PF_Pixel16& p = pixelAt<PF_Pixel16>(w, x, y);
        return PF_PixelFloat{p.alpha / 32768.0f, p.red / 32768.0f, p.green / 32768.0f, p.blue / 32768.0f};
    }
    case PF_PixelFormat_ARGB128: return pixelAt<PF_PixelFloat>(w, x, y);
    default: return PF_PixelFloat{0, 0, 0, 0};
    }
}

namespace {
template <class T>
T quantize(float v, double full) {
    double q = std::floor(static_cast<double>(v) * full + 0.5);
    if (!(q > 0)) return 0;
    return static_cast<T>(std::min(q, full));
}
void storePixel(const PF_EffectWorld& w, PF_PixelFormat f, A_long x, A_long y, const PF_PixelFloat& p) {
    switch (f) {
    case PF_PixelFormat_ARGB32:
        pixelAt<PF_Pixel>(w, x, y) = PF_Pixel{quantize<A_u_char>(p.alpha, 255), quantize<A_u_char>(p.red, 255),
                                              quantize<A_u_char>(p.green, 255), quantize<A_u_char>(p.blue, 255)};
        break;
    case PF_PixelFormat_ARGB64:
        pixelAt<PF_Pixel16>(w, x, y) =
            PF_Pixel16{quantize<A_u_short>(p.alpha, 32768), quantize<A_u_short>(p.red, 32768),
                       quantize<A_u_short>(p.green, 32768), quantize<A_u_short>(p.blue, 32768)};
        break;
    case PF_PixelFormat_ARGB128: pixelAt<PF_PixelFloat>(w, x, y) = p; break;
    default: break;
    }
}
}  // namespace

void writePixel(const PF_EffectWorld& w, A_long x, A_long y, const PF_PixelFloat& p) {
    Worlds& t = worlds();
    t.changed(w);
    storePixel(w, t.format(w), x, y, p);
}

void fillWorld(const PF_EffectWorld& w, const PF_PixelFloat& p) {
    Worlds& t = worlds();
    t.changed(w);
    const PF_PixelFormat f = t.format(w);
    for (A_long y = 0; y < w.height; ++y)
        for (A_long x = 0; x < w.width; ++x) storePixel(w, f, x, y, p);
}

World::World(A_long width, A_long height, PF_PixelFormat format, bool clear) {
    err_ = worlds().create(width, height, format, clear, &rec_);
}

World::~World() {
    if (rec_.data && Host::exists()) worlds().dispose(&rec_);
}

// ---- world callbacks of the input record ---------------------------------------

namespace {
std::string sizeArgs(A_long w, A_long h, A_long extra) {
    return std::to_string(w) + ", " + std::to_string(h) + ", " + std::to_string(extra);
}

PF_Err newWorld(PF_ProgPtr, A_long width, A_long height, A_long flags, PF_EffectWorld* world) {
    if (A_Err e = Host::current().enter("new_world", sizeArgs(width, height, flags))) {
        if (world) std::memset(world, 0, sizeof *world);
        return e;
    }
    const PF_PixelFormat f = (flags & PF_NewWorldFlag_DEEP_PIXELS) ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
    return worlds().create(width, height, f, (flags & PF_NewWorldFlag_CLEAR_PIXELS) != 0, world);
}

PF_Err disposeWorld(PF_ProgPtr, PF_EffectWorld* world) {
    if (A_Err e = Host::current().enter("dispose_world")) return e;
    return worlds().dispose(world);
}

bool validRect(const PF_Rect& r, A_long w, A_long h) {
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= w && r.bottom <= h;
}

// Rectangles of different sizes: each destination pixel is the mean of the
// source pixels it covers (a box filter), or the nearest one when enlarging.
PF_Err scaledCopy(const Worlds::Entry& se, const PF_Rect& sr, const PF_EffectWorld& dst, PF_PixelFormat df,
                  const PF_Rect& dr) {
    const A_long sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const A_long dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
    const size_t bpp = bytesPerPixel(se.format);
    const double full = se.format == PF_PixelFormat_ARGB32 ? 255.0 : se.format == PF_PixelFormat_ARGB64 ? 32768.0 : 1.0;
    auto span = [](A_long from, A_long n, A_long d, A_long i, A_long* a, A_long* b) {
        *a = from + static_cast<A_long>(static_cast<int64_t>(i) * n / d);
        *b = from + static_cast<A_long>(static_cast<int64_t>(i + 1) * n / d);
        if (*b <= *a) *b = *a + 1;
    };
    // through a buffer: source and destination may be the same world
    std::vector<PF_PixelFloat> buf(static_cast<size_t>(dw) * static_cast<size_t>(dh));
    for (A_long y = 0; y < dh; ++y) {
        A_long y0, y1;
        span(sr.top, sh, dh, y, &y0, &y1);
        for (A_long x = 0; x < dw; ++x) {
            A_long x0, x1;
            span(sr.left, sw, dw, x, &x0, &x1);
            double acc[4] = {0, 0, 0, 0}, c[4];
            for (A_long v = y0; v < y1; ++v)
                for (A_long u = x0; u < x1; ++u) {
                    rawChannels(se.memory.get() + static_cast<size_t>(v) * se.rowbytes + static_cast<size_t>(u) * bpp, se.format, c);
                    for (int k = 0; k < 4; ++k) acc[k] += c[k];
                }
            const double n = static_cast<double>(y1 - y0) * static_cast<double>(x1 - x0) * full;
            buf[static_cast<size_t>(y) * dw + x] = PF_PixelFloat{static_cast<float>(acc[0] / n), static_cast<float>(acc[1] / n),
                                                                 static_cast<float>(acc[2] / n), static_cast<float>(acc[3] / n)};
        }
    }
    for (A_long y = 0; y < dh; ++y)
        for (A_long x = 0; x < dw; ++x) storePixel(dst, df, dr.left + x, dr.top + y, buf[static_cast<size_t>(y) * dw + x]);
    return 0;
}

// Copies a rectangle of src into dst, converting between formats; scales when
// the rectangles differ in size.
PF_Err copyWorld(PF_ProgPtr, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r, PF_Rect* dst_r) {
    if (A_Err e = Host::current().enter("copy")) return e;
    Worlds& t = worlds();
    auto se = src ? t.find(src->data) : nullptr;
    auto de = dst ? t.find(dst->data) : nullptr;
    if (!se || !de) return PF_Err_BAD_CALLBACK_PARAM;  // also a destination without pixels
    const PF_Rect sr = src_r ? *src_r : PF_Rect{0, 0, se->width, se->height};
    const PF_Rect dr = dst_r ? *dst_r : PF_Rect{0, 0, de->width, de->height};
    if (!validRect(sr, se->width, se->height) || !validRect(dr, de->width, de->height))
        return PF_Err_BAD_CALLBACK_PARAM;
    t.changed(*dst);
    if (sr.right - sr.left != dr.right - dr.left || sr.bottom - sr.top != dr.bottom - dr.top)
        return scaledCopy(*se, sr, *dst, de->format, dr);
    const A_long w = sr.right - sr.left, h = sr.bottom - sr.top;
    PF_EffectWorld s{}, d{};
    s.data = se->memory.get(), s.rowbytes = se->rowbytes;
    d.data = de->memory.get(), d.rowbytes = de->rowbytes;
    if (se->format == de->format) {
        const size_t bpp = bytesPerPixel(se->format);
        // through a buffer: source and destination may be the same world
        std::vector<unsigned char> buf(static_cast<size_t>(w) * bpp * static_cast<size_t>(h));
        for (A_long y = 0; y < h; ++y)
            std::memcpy(&buf[static_cast<size_t>(y) * w * bpp],
                        static_cast<char*>(s.data) + static_cast<std::ptrdiff_t>(sr.top + y) * s.rowbytes + sr.left * bpp,
                        static_cast<size_t>(w) * bpp);
        for (A_long y = 0; y < h; ++y)
            std::memcpy(static_cast<char*>(d.data) + static_cast<std::ptrdiff_t>(dr.top + y) * d.rowbytes + dr.left * bpp,
                        &buf[static_cast<size_t>(y) * w * bpp], static_cast<size_t>(w) * bpp);
        return 0;
    }
    std::vector<PF_PixelFloat> buf(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (A_long y = 0; y < h; ++y)
        for (A_long x = 0; x < w; ++x) buf[static_cast<size_t>(y) * w + x] = readPixel(*src, sr.left + x, sr.top + y);
    for (A_long y = 0; y < h; ++y)
        for (A_long x = 0; x < w; ++x) storePixel(*dst, de->format, dr.left + x, dr.top + y, buf[static_cast<size_t>(y) * w + x]);
    return 0;
}
}  // namespace

}  // namespace vhost

void vhostRegister_Worlds(vhost::Host& h) {
    vhost::g_worlds = &h.ext<vhost::Worlds>();
    h.utils.new_world = vhost::newWorld;
    h.utils.dispose_world = vhost::disposeWorld;
    h.utils.copy = vhost::copyWorld;
}
