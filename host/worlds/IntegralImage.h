// Summed-area tables of worlds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "AE_SDK.h"
#include "worlds/WorldBlocks.h"

namespace vhost {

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

}  // namespace vhost
