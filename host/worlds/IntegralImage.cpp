// Summed-area tables of worlds, for area sampling inside an iteration.
#include "worlds/IntegralImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/ThreadPool.h"
#include "worlds/PixelFormat.h"

namespace vhost {

std::atomic<long> IntegralImage::live{0};

namespace {
constexpr int64_t kBandPixels = 16384;  // pixels per band of the scan and the row pass
constexpr size_t kStripEntries = 256;   // entries per strip of the column pass
constexpr A_long kBlock = 64;           // pixels, then rows, of a block of the float sums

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

}  // namespace vhost
