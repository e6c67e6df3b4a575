// Summed-area tables of worlds, for area sampling inside an iteration.
#include "worlds/IntegralImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "worlds/Iterate.h"
#include "worlds/PixelFormat.h"

namespace vhost {

std::atomic<long> IntegralImage::live{0};

namespace {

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

void rowsApprox(const PF_EffectWorld& w, PF_PixelFormat format, A_long left, A_long top, A_long width, double* s,
                A_long y0, A_long y1) {
    const size_t bpp = bytesPerPixel(format);
    const size_t stride = (static_cast<size_t>(width) + 1) * 4;
    for (A_long y = y0; y < y1; ++y) {
        const unsigned char* row = static_cast<const unsigned char*>(w.data) + static_cast<std::ptrdiff_t>(top + y) * w.rowbytes +
                                   static_cast<size_t>(left) * bpp;
        double* cur = s + (static_cast<size_t>(y) + 1) * stride;
        double r0 = 0, r1 = 0, r2 = 0, r3 = 0;
        cur[0] = cur[1] = cur[2] = cur[3] = 0;
        for (A_long x = 0; x < width; ++x) {
            double c[4];
            rawChannels(row + static_cast<size_t>(x) * bpp, format, c);
            r0 += c[0], r1 += c[0] * c[1], r2 += c[0] * c[2], r3 += c[0] * c[3];
            double* d = cur + (static_cast<size_t>(x) + 1) * 4;
            d[0] = r0, d[1] = r1, d[2] = r2, d[3] = r3;
        }
    }
}

// table rows 2..height, entries [c0, c1): each row plus the one above
template <class T>
void columnSums(T* s, size_t stride, A_long height, size_t c0, size_t c1) {
    for (A_long y = 2; y <= height; ++y) {
        const T* above = s + static_cast<size_t>(y - 1) * stride;
        T* cur = s + static_cast<size_t>(y) * stride;
        for (size_t c = c0; c < c1; ++c) cur[c] = above[c] + cur[c];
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

constexpr int64_t kBandPixels = 16384;  // pixels per band of the scan and the row pass
constexpr size_t kStripEntries = 256;   // entries per strip of the column pass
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
    default: rowsApprox(src_, format_, left, top, width, approx.get(), y0, y1); break;
    }
}

void IntegralImage::columns(int strip) {
    const size_t stride = (static_cast<size_t>(width) + 1) * 4;
    const size_t c0 = static_cast<size_t>(strip) * kStripEntries, c1 = std::min(stride, c0 + kStripEntries);
    if (exact) columnSums(exact.get(), stride, height, c0, c1);
    else columnSums(approx.get(), stride, height, c0, c1);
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
    for (int s; (s = nextStrip_.fetch_add(1, std::memory_order_relaxed)) < strips_;) {
        columns(s);
        finished(stripsDone_, strips_);
    }
    waitFor(stripsDone_, strips_);
    return true;
}

}  // namespace vhost
