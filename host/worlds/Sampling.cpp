// The sampling kernels of worlds/Sampling.h.
//
// How this host samples (x, y in 16.16 fixed point):
// - Pixel-centre coordinates: pixel i covers [i - 0.5, i + 0.5). Everything
//   outside the world reads as transparent black (0, 0, 0, 0); samp_behave is
//   not looked at (0 is the only behaviour).
// - nn_sample: the pixel whose square contains (x, y).
// - subpixel_sample: bilinear between the four nearest pixel centres, alpha
//   weighted like the area sample: alpha = the bilinear mix of the alphas,
//   colour = the bilinear mix of alpha * colour divided by that alpha.
// - area_sample: a box of half-widths (x_radius, y_radius) centred at (x, y),
//   each pixel weighted by its overlap with the box. alpha = the weighted sum
//   of alphas / the full box area (the part outside the world counts as
//   transparent); colour = the alpha-weighted mean of the straight colours
//   (the undivided sums where the total alpha weight is 0). Radii below one
//   fixed unit count as one; `area` is never read (it wraps as a 32-bit product).
// - 8- and 16-bit results are rounded to nearest, halves up (16 bits up to
//   65535); area samples are rounded from the exact ratio.
// - The source must be a live world of the suite's depth; anything else is an
//   error and leaves the destination as it is.
//
// Box sums. The box edges are whole multiples of 1/65536 pixel, so along each
// axis the box covers a partial first column, whole columns and a partial
// last column, with integer weights: the box sum is a weighted sum of at most
// nine rectangles of whole pixels, taken from a summed-area table at a cost
// that does not grow with the radius. Small boxes (point samples above all)
// are summed from the pixels: fewer bytes to read, and no table for a world
// that is only point-sampled.
// - 8 and 16 bits: the table holds 64-bit integers (exact while width x height
//   x 65535^2 < 2^63, up to 46000 x 46000 pixels) and the weighting is done in
//   128-bit integers, so the sums are exact. Where the box area bounds every
//   sum below 2^63 (8-bit boxes up to about 180 x 180 pixels) the weighting is
//   done modulo 2^64 instead, which gives the same sums. A box within one
//   pixel gives that pixel's colour, its alpha scaled by the overlap.
//   Boxes over kSmallExact pixels take the table once an iteration has
//   summed a few times the world's pixels without it (Worlds::exactTable):
//   most frames sample few large boxes, and a table is a pass over the world
//   and 32 bytes of new memory a pixel.
// - Float: rectangles of up to kDirect pixels are summed from the pixels (a
//   point sample reads its texel), larger ones from a table in double. A box
//   with no such rectangle needs no table. The table's rounding grows with
//   the magnitudes of its entries, so a box takes it only where a bound of
//   that (IntegralImage::rounding) stays within 2^-22 of each of its sums;
//   elsewhere (large values above or left of it beside small ones in it, sums
//   near 0) the box is summed from the pixels, as outside iterations.
//
// A table covers only the rectangle of the pixels whose alpha is not 0: the
// rest adds exact zeros (also in double), so a table edge outside it reads
// as the rectangle's nearest edge, to the same bits.
//
// When a table describes the pixels. The plug-in writes pixels through `data`
// without telling the host, so a table cannot be trusted across plug-in code.
// The effect area-samples from iterations, whose callbacks must not write
// what others sample: a world's table is built at the first large box of a
// top-level iteration, by all the threads that need it meanwhile, shared by
// the iteration's threads and dropped when it ends (the host's own writers
// drop it at once). Outside iterations there is no table:
// the box is summed from the pixels it covers, with the same result.
// In an iteration a sample reaches the world through a per-thread cache: no
// lock, look-up or allocation after a thread's first sample of that world.
#include "worlds/Sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vhost {

namespace {
__extension__ typedef __int128 Int128;

constexpr int64_t kDirect = 16;  // float rectangles summed from the pixels up to this many
constexpr int64_t kSmallBox = 16;  // boxes of the kernel over this many pixels or fewer never need a table
// 8 and 16 bits: summing this many pixels costs about what the nine
// rectangles of a table cost, without the table's build
constexpr int64_t kSmallExact = 36;

void raw(const Worlds::Entry& e, int64_t x, int64_t y, double c[4]) {
    pixelChannels(e.memory.get() + y * e.rowbytes + x * static_cast<int64_t>(bytesPerPixel(e.format)), e.format, c);
}

bool inside(const Worlds::Entry& e, int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < e.width && y < e.height; }

// alpha and alpha-weighted colour sums to a straight pixel
void finish(const double sum[4], double alphaScale, double out[4]) {
    out[0] = sum[0] * alphaScale;
    for (int k = 1; k < 4; ++k) out[k] = sum[0] > 0.0 ? sum[k] / sum[0] : sum[k];
}

void nearest(const Worlds::Entry& e, PF_Fixed x, PF_Fixed y, double out[4]) {
    const int64_t i = (static_cast<int64_t>(x) + 32768) >> 16;  // floor(x + 0.5)
    const int64_t j = (static_cast<int64_t>(y) + 32768) >> 16;
    if (!inside(e, i, j)) {
        out[0] = out[1] = out[2] = out[3] = 0.0;
        return;
    }
    raw(e, i, j, out);
}

void bilinear(const Worlds::Entry& e, PF_Fixed x, PF_Fixed y, double out[4]) {
    const int64_t x0 = static_cast<int64_t>(x) >> 16, y0 = static_cast<int64_t>(y) >> 16;
    const double fx = (x & 0xFFFF) / 65536.0, fy = (y & 0xFFFF) / 65536.0;
    const double wx[2] = {1.0 - fx, fx}, wy[2] = {1.0 - fy, fy};
    double sum[4] = {0, 0, 0, 0};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            const double w = wx[c] * wy[r];
            if (w == 0.0 || !inside(e, x0 + c, y0 + r)) continue;
            double p[4];
            raw(e, x0 + c, y0 + r, p);
            sum[0] += w * p[0];
            for (int k = 1; k < 4; ++k) sum[k] += w * p[0] * p[k];
        }
    finish(sum, 1.0, out);
}

// ---- area ---------------------------------------------------------------------

// The box along one axis, clipped to the world: pixels [lo[i], hi[i]) with
// weight w[i] each (1/65536 pixel, 1..65536); pieces are adjacent.
struct Axis {
    int n = 0;
    A_long lo[3], hi[3];
    int64_t w[3];
    void add(A_long from, A_long to, int64_t weight) {
        lo[n] = from, hi[n] = to, w[n] = weight;
        ++n;
    }
};

// The box along one axis clipped to the world, [from, to) in 1/65536 pixel;
// empty (from >= to) when it misses the world along this axis.
struct Span {
    int64_t from, to;
    A_long first() const { return static_cast<A_long>(from >> 16); }
    A_long last() const { return static_cast<A_long>((to - 1) >> 16); }
};

// inlined: an area sample's two calls cost about as much as a point sample
__attribute__((always_inline)) inline Span clipSpan(PF_Fixed centre, PF_Fixed radius, A_long size) {
    const int64_t r = radius < 1 ? 1 : radius;
    const int64_t end = static_cast<int64_t>(size) << 16;
    int64_t from = static_cast<int64_t>(centre) + 32768 - r, to = static_cast<int64_t>(centre) + 32768 + r;
    from = from < 0 ? 0 : from;
    to = to > end ? end : to;
    return Span{from, to};
}

// the pieces of a span that is not empty
__attribute__((always_inline)) inline void spanPieces(const Span& s, Axis& a) {
    const A_long first = s.first(), last = s.last();
    if (first == last) {
        a.add(first, first + 1, s.to - s.from);
        return;
    }
    a.add(first, first + 1, ((static_cast<int64_t>(first) + 1) << 16) - s.from);
    if (last > first + 1) a.add(first + 1, last, 65536);
    a.add(last, last + 1, s.to - (static_cast<int64_t>(last) << 16));
}

// false when the box misses the world along this axis
bool clipAxis(PF_Fixed centre, PF_Fixed radius, A_long size, Axis& a) {
    const Span s = clipSpan(centre, radius, size);
    if (s.from >= s.to) return false;
    spanPieces(s, a);
    return true;
}

// The weighted sum of the pieces as table edges and coefficients:
// sum_i w[i] (S(hi[i]) - S(lo[i])) = sum_j k[j] S(e[j]).
int edges(const Axis& a, A_long e[4], int64_t k[4]) {
    e[0] = a.lo[0];
    k[0] = -a.w[0];
    for (int i = 0; i < a.n; ++i) {
        e[i + 1] = a.hi[i];
        k[i + 1] = a.w[i] - (i + 1 < a.n ? a.w[i + 1] : 0);
    }
    return a.n + 1;
}

// box sums of an 8- or 16-bit world in 2^-32 pixel^2 units, from the table,
// added to n: exact in Int128; in uint64_t modulo 2^64, so exact where the
// sums stay below 2^63
template <class N>
void tableSums(const IntegralImage& I, const Axis& ax, const Axis& ay, N n[4]) {
    A_long ex[4], ey[4];
    int64_t kx[4], ky[4];
    const int nx = edges(ax, ex, kx), ny = edges(ay, ey, ky);
    size_t cx[4];
    for (int c = 0; c < nx; ++c) cx[c] = I.column(ex[c]);
    N n0 = 0, n1 = 0, n2 = 0, n3 = 0;
    for (int r = 0; r < ny; ++r) {
        const int64_t* row = I.exact.get() + I.row(ey[r]);
        for (int c = 0; c < nx; ++c) {
            const N k = static_cast<N>(kx[c] * ky[r]);
            const int64_t* g = row + cx[c];
            n0 += k * static_cast<N>(g[0]), n1 += k * static_cast<N>(g[1]);
            n2 += k * static_cast<N>(g[2]), n3 += k * static_cast<N>(g[3]);
        }
    }
    n[0] += n0, n[1] += n1, n[2] += n2, n[3] += n3;
}

// Box sums from the pixels, added to n. The columns between the first and
// the last of each row are summed in S (32 bits hold a row of up to 65536
// 8-bit pixels), then weighted as whole; the two end columns are weighted by
// their overlaps on their own. The rows of one weight are added up before
// they are weighted: in N = uint64_t all modulo 2^64, like the table; in
// N = Int128 exact while the box has fewer than 2^15 pixels (a pixel adds
// less than 2^48 to a band).
template <class P, class S, class N>
void pixelsRows(const Worlds::Entry& e, const Axis& ax, const Axis& ay, N n[4]) {
    const A_long x0 = ax.lo[0], x1 = ax.hi[ax.n - 1];
    const bool two = x1 - x0 > 1;         // a last column apart from the first
    const A_long m1 = two ? x1 - 1 : x1;  // the columns between: [x0 + 1, m1)
    const uint64_t wFirst = static_cast<uint64_t>(ax.w[0]);
    const uint64_t wLast = static_cast<uint64_t>(ax.w[ax.n - 1]);
    N n0 = 0, n1 = 0, n2 = 0, n3 = 0;
    for (int q = 0; q < ay.n; ++q) {
        uint64_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
        for (A_long j = ay.lo[q]; j < ay.hi[q]; ++j) {
            const P* row = reinterpret_cast<const P*>(e.memory.get() + static_cast<size_t>(j) * e.rowbytes);
            S s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (A_long i = x0 + 1; i < m1; ++i) {
                const S a = row[i].alpha;
                s0 += a, s1 += a * row[i].red, s2 += a * row[i].green, s3 += a * row[i].blue;
            }
            b0 += static_cast<uint64_t>(s0) << 16, b1 += static_cast<uint64_t>(s1) << 16;
            b2 += static_cast<uint64_t>(s2) << 16, b3 += static_cast<uint64_t>(s3) << 16;
            const P& f = row[x0];
            const uint64_t fa = f.alpha * wFirst;
            b0 += fa, b1 += fa * f.red, b2 += fa * f.green, b3 += fa * f.blue;
            if (two) {
                const P& l = row[m1];
                const uint64_t la = l.alpha * wLast;
                b0 += la, b1 += la * l.red, b2 += la * l.green, b3 += la * l.blue;
            }
        }
        const uint64_t wy = static_cast<uint64_t>(ay.w[q]);
        n0 += static_cast<N>(b0) * wy, n1 += static_cast<N>(b1) * wy;
        n2 += static_cast<N>(b2) * wy, n3 += static_cast<N>(b3) * wy;
    }
    n[0] += n0, n[1] += n1, n[2] += n2, n[3] += n3;
}

template <class P, class N>
void pixelsSmall(const Worlds::Entry& e, const Axis& ax, const Axis& ay, N n[4]) {
    if (sizeof(P) == sizeof(PF_Pixel) && ax.hi[ax.n - 1] - ax.lo[0] <= 65536) pixelsRows<P, uint32_t>(e, ax, ay, n);
    else pixelsRows<P, uint64_t>(e, ax, ay, n);
}

// Any box from the pixels, exact; a weighted row of 8-bit pixels stays below 2^47
template <class P>
void pixelsAnySize(const Worlds::Entry& e, const Axis& ax, const Axis& ay, Int128 n[4]) {
    using Row = typename std::conditional<sizeof(P) == 4, int64_t, Int128>::type;
    for (int q = 0; q < ay.n; ++q)
        for (A_long j = ay.lo[q]; j < ay.hi[q]; ++j) {
            const P* row = reinterpret_cast<const P*>(e.memory.get() + static_cast<size_t>(j) * e.rowbytes);
            Row rs[4] = {0, 0, 0, 0};
            for (int p = 0; p < ax.n; ++p) {
                // scalars: arrays here get vectorised into store-forwarding stalls
                int64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;  // a row of 16-bit pixels sums below 2^48
                for (A_long i = ax.lo[p]; i < ax.hi[p]; ++i) {
                    const int64_t a = row[i].alpha;
                    s0 += a, s1 += a * row[i].red, s2 += a * row[i].green, s3 += a * row[i].blue;
                }
                const int64_t w = ax.w[p];
                rs[0] += static_cast<Row>(s0) * w, rs[1] += static_cast<Row>(s1) * w;
                rs[2] += static_cast<Row>(s2) * w, rs[3] += static_cast<Row>(s3) * w;
            }
            for (int k = 0; k < 4; ++k) n[k] += static_cast<Int128>(rs[k]) * ay.w[q];
        }
}

// Exact box sums from the pixels: bands of rows summed in 64 bits where the
// box is small enough for that.
template <class P>
void pixelsExact(const Worlds::Entry& e, const Axis& ax, const Axis& ay, int64_t pixels, Int128 n[4]) {
    if (pixels < (1 << 15)) pixelsSmall<P>(e, ax, ay, n);
    else pixelsAnySize<P>(e, ax, ay, n);
}

inline void floatChannels(const PF_PixelFloat& p, double v[4]) {
#if defined(__SSE2__)
    // non-finite channels masked to +0 all four at once
    const __m128 c = _mm_loadu_ps(&p.alpha);
    const __m128 magnitude = _mm_and_ps(c, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    const __m128 f = _mm_and_ps(c, _mm_cmple_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::max())));
    alignas(16) float q[4];
    _mm_store_ps(q, f);
    const double c0 = q[0];
    v[0] = c0, v[1] = c0 * q[1], v[2] = c0 * q[2], v[3] = c0 * q[3];
#else
    double c[4] = {p.alpha, p.red, p.green, p.blue};
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(c[k])) c[k] = 0.0;
    v[0] = c[0], v[1] = c[0] * c[1], v[2] = c[0] * c[2], v[3] = c[0] * c[3];
#endif
}

// sums of float pixels [x0, x1) x [y0, y1) from the pixels; inlined, as a
// call costs about what a small box's pixels do
__attribute__((always_inline)) inline void rectPixels(const Worlds::Entry& e, A_long x0, A_long x1, A_long y0, A_long y1, double s[4]) {
    if (x1 - x0 == 1 && y1 - y0 == 1) {  // one pixel (a small box's edges and corners)
        double v[4];
        floatChannels(reinterpret_cast<const PF_PixelFloat*>(e.memory.get() + static_cast<size_t>(y0) * e.rowbytes)[x0], v);
        for (int k = 0; k < 4; ++k) s[k] = 0.0 + v[k];  // as the sum below: -0 becomes +0
        return;
    }
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;  // scalars, as in pixelsRows
    for (A_long j = y0; j < y1; ++j) {
        const PF_PixelFloat* row = reinterpret_cast<const PF_PixelFloat*>(e.memory.get() + static_cast<size_t>(j) * e.rowbytes);
        for (A_long i = x0; i < x1; ++i) {
            double v[4];
            floatChannels(row[i], v);
            s0 += v[0], s1 += v[1], s2 += v[2], s3 += v[3];
        }
    }
    s[0] = s0, s[1] = s1, s[2] = s2, s[3] = s3;
}

// box sums of a float world in pixel^2 units from the pixels, added to sum
void boxPixels(const Worlds::Entry& e, const Axis& ax, const Axis& ay, double sum[4]) {
    for (int q = 0; q < ay.n; ++q)
        for (int p = 0; p < ax.n; ++p) {
            double r[4];
            rectPixels(e, ax.lo[p], ax.hi[p], ay.lo[q], ay.hi[q], r);
            const double w = static_cast<double>(ax.w[p] * ay.w[q]) * 0x1p-32;
            for (int k = 0; k < 4; ++k) sum[k] += w * r[k];
        }
}

// Each of a box's sums within this fraction of itself keeps the colours, a
// quotient of two of them, within 1e-6 after their rounding to float.
constexpr double kTableError = 0x1p-22;

// The same with the rectangles of over kDirect pixels from the table; false
// (sum untouched) where its rounding could pass kTableError of one of the
// sums: large values above or left of the box beside small ones in it.
bool boxTable(const Worlds::Entry& e, const IntegralImage& I, const Axis& ax, const Axis& ay, double sum[4]) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, m0 = 0, m1 = 0, m2 = 0, m3 = 0;  // sums and bounds; scalars, as above
    for (int q = 0; q < ay.n; ++q)
        for (int p = 0; p < ax.n; ++p) {
            const A_long x0 = ax.lo[p], x1 = ax.hi[p], y0 = ay.lo[q], y1 = ay.hi[q];
            const double w = static_cast<double>(ax.w[p] * ay.w[q]) * 0x1p-32;
            double r[4];
            if (static_cast<int64_t>(x1 - x0) * (y1 - y0) <= kDirect) {
                rectPixels(e, x0, x1, y0, y1, r);
            } else {
                const double* t0 = I.approx.get() + I.row(y0);
                const double* t1 = I.approx.get() + I.row(y1);
                const size_t c0 = I.column(x0), c1 = I.column(x1);
                for (int k = 0; k < 4; ++k) r[k] = (t1[c1 + k] - t1[c0 + k]) - (t0[c1 + k] - t0[c0 + k]);
                // outside the table's rectangle the sums are exact zeros
                const double* far = t1 + c1;
                if (c0 == c1 || t0 == t1) {
                } else if (!I.negative) {
                    m0 += w * far[0], m1 += w * far[1], m2 += w * far[2], m3 += w * far[3];
                } else {
                    m0 += w * I.bound(y1, far, 0), m1 += w * I.bound(y1, far, 1);
                    m2 += w * I.bound(y1, far, 2), m3 += w * I.bound(y1, far, 3);
                }
            }
            s0 += w * r[0], s1 += w * r[1], s2 += w * r[2], s3 += w * r[3];
        }
    const double scale = I.rounding * (1.0 / kTableError);
    if ((m0 * scale > std::fabs(s0)) | (m1 * scale > std::fabs(s1)) | (m2 * scale > std::fabs(s2)) |
        (m3 * scale > std::fabs(s3)))
        return false;
    sum[0] += s0, sum[1] += s1, sum[2] += s2, sum[3] += s3;
    return true;
}

// The sums of one area sample: exact for 8 and 16 bits (n over the box area
// d, both in 2^-32 pixel^2), in double for float (f over area, in pixel^2).
struct Box {
    bool exact = false;
    Int128 n[4] = {0, 0, 0, 0};
    Int128 d = 1;
    double f[4] = {0, 0, 0, 0};
    double area = 1;
};

A_Err areaBox(Worlds& t, Worlds::Entry& e, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr, Box& b) {
    const int64_t rx = xr < 1 ? 1 : xr, ry = yr < 1 ? 1 : yr;
    b.exact = e.format == PF_PixelFormat_ARGB32 || e.format == PF_PixelFormat_ARGB64;
    b.d = static_cast<Int128>(4 * rx) * ry;
    b.area = 4.0 * (rx / 65536.0) * (ry / 65536.0);
    Axis ax, ay;
    if (!clipAxis(x, xr, e.width, ax) || !clipAxis(y, yr, e.height, ay)) return 0;
    A_Err err = 0;
    if (!b.exact) {
        // the table only where one of the rectangles is summed from it
        A_long wide = 0, high = 0;
        for (int p = 0; p < ax.n; ++p) wide = std::max(wide, ax.hi[p] - ax.lo[p]);
        for (int q = 0; q < ay.n; ++q) high = std::max(high, ay.hi[q] - ay.lo[q]);
        const IntegralImage* table = static_cast<int64_t>(wide) * high > kDirect ? t.passTable(e, &err) : nullptr;
        if (err) return err;
        if (!table || !boxTable(e, *table, ax, ay, b.f)) boxPixels(e, ax, ay, b.f);
        return 0;
    }
    // small boxes (point samples above all) read fewer bytes from the pixels
    const int64_t pixels = static_cast<int64_t>(ax.hi[ax.n - 1] - ax.lo[0]) * (ay.hi[ay.n - 1] - ay.lo[0]);
    const IntegralImage* table = pixels > kSmallBox ? t.exactTable(e, pixels, &err) : nullptr;
    if (err) return err;
    if (table) tableSums(*table, ax, ay, b.n);
    else if (e.format == PF_PixelFormat_ARGB32) pixelsExact<PF_Pixel>(e, ax, ay, pixels, b.n);
    else pixelsExact<PF_Pixel16>(e, ax, ay, pixels, b.n);
    return 0;
}

// converting through int64 where it fits costs less than the 128-bit conversion
inline double toDouble(Int128 v) {
    return v == static_cast<int64_t>(v) ? static_cast<double>(static_cast<int64_t>(v)) : static_cast<double>(v);
}

void boxToDouble(const Box& b, double out[4]) {
    if (!b.exact) {
        finish(b.f, 1.0 / b.area, out);
        return;
    }
    out[0] = toDouble(b.n[0]) / toDouble(b.d);
    // no colour without alpha: the sums are all 0 then
    for (int k = 1; k < 4; ++k) out[k] = b.n[0] > 0 ? toDouble(b.n[k]) / toDouble(b.n[0]) : 0.0;
}

// ---- exact samples, rounded --------------------------------------------------------

// v within an ulp or two; only for ratios that are checked exactly near halves
inline double nearDouble(Int128 v) {
    const int64_t lo = static_cast<int64_t>(v);
    if (v == lo) return static_cast<double>(lo);
    return static_cast<double>(static_cast<int64_t>(v >> 64)) * 0x1p64 + static_cast<double>(static_cast<uint64_t>(v));
}
inline double nearDouble(uint64_t v) { return static_cast<double>(static_cast<int64_t>(v)); }  // v < 2^63

// n / d rounded to nearest, halves up, at most max (n >= 0, d > 0), given q
// within a few ulps of n / d: only near a half is it checked exactly.
inline int64_t roundNear(double q, Int128 n, Int128 d, int64_t max) {
    if (q >= static_cast<double>(max) + 1.0) return max;
    const int64_t f = static_cast<int64_t>(q);  // q >= 0: its floor
    const double r = q - static_cast<double>(f);
    int64_t k = f + (r >= 0.5);
    if (std::fabs(r - 0.5) > 1e-6) return k < max ? k : max;
    // exactly: (2k - 1) d <= 2n < (2k + 1) d
    const Int128 n2 = 2 * n;
    while (k > 0 && n2 < (2 * static_cast<Int128>(k) - 1) * d) --k;
    while (n2 >= (2 * static_cast<Int128>(k) + 1) * d) ++k;
    return k < max ? k : max;
}

template <class P>
struct Unit {
    using C = decltype(P{}.alpha);
    static constexpr int64_t max = sizeof(C) == 1 ? 255 : 65535;
    // no box sum reaches 2^63 while the box area (2^-32 pixel^2) stays below this
    static constexpr int64_t smallArea = (int64_t{1} << 62) / (max * max) * 2;
};

// alpha = n[0] / d, colours n[k] / n[0] (0 without alpha), rounded
template <class P, class I>
void storeRounded(const I n[4], I d, P* dst) {
    using C = typename Unit<P>::C;
    constexpr int64_t max = Unit<P>::max;
    dst->alpha = static_cast<C>(roundNear(nearDouble(n[0]) / nearDouble(d), n[0], d, max));
    if (!(n[0] > 0)) {
        dst->red = dst->green = dst->blue = 0;
        return;
    }
    const double inv = 1.0 / nearDouble(n[0]);  // a few ulps: the check near halves stays exact
    dst->red = static_cast<C>(roundNear(nearDouble(n[1]) * inv, n[1], n[0], max));
    dst->green = static_cast<C>(roundNear(nearDouble(n[2]) * inv, n[2], n[0], max));
    dst->blue = static_cast<C>(roundNear(nearDouble(n[3]) * inv, n[3], n[0], max));
}

// An area sample of an 8- or 16-bit world into dst, rounded from the exact
// ratios; on an error dst is left as it is.
template <class P>
A_Err exactSample(Worlds& t, Worlds::Entry& e, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr, P* dst) {
    using C = typename Unit<P>::C;
    constexpr int64_t max = Unit<P>::max;
    const int64_t rx = xr < 1 ? 1 : xr, ry = yr < 1 ? 1 : yr;
    const Int128 d = static_cast<Int128>(4 * rx) * ry;
    const Span sx = clipSpan(x, xr, e.width), sy = clipSpan(y, yr, e.height);
    if (sx.from >= sx.to || sy.from >= sy.to) {
        *dst = P{0, 0, 0, 0};
        return 0;
    }
    if (sx.first() == sx.last() && sy.first() == sy.last()) {
        // within one pixel: its colour, its alpha times the overlap
        const P& p = reinterpret_cast<const P*>(e.memory.get() + static_cast<size_t>(sy.first()) * e.rowbytes)[sx.first()];
        const int64_t w = (sx.to - sx.from) * (sy.to - sy.from);
        const int64_t n0 = w * p.alpha;
        dst->alpha = w == d ? p.alpha : static_cast<C>(roundNear(static_cast<double>(n0) / nearDouble(d), n0, d, max));
        const bool covered = p.alpha > 0;
        dst->red = covered ? p.red : 0, dst->green = covered ? p.green : 0, dst->blue = covered ? p.blue : 0;
        return 0;
    }
    Axis ax, ay;
    spanPieces(sx, ax);
    spanPieces(sy, ay);
    const int64_t pixels = static_cast<int64_t>(ax.hi[ax.n - 1] - ax.lo[0]) * (ay.hi[ay.n - 1] - ay.lo[0]);
    const IntegralImage* table = nullptr;
    if (pixels > kSmallExact) {
        A_Err err = 0;
        table = t.exactTable(e, pixels, &err);
        if (err) return err;
    }
    if (d < Unit<P>::smallArea) {
        uint64_t n[4] = {0, 0, 0, 0};
        if (table) tableSums(*table, ax, ay, n);
        else pixelsSmall<P>(e, ax, ay, n);
        storeRounded(n, static_cast<uint64_t>(d), dst);
        return 0;
    }
    Int128 n[4] = {0, 0, 0, 0};
    if (table) tableSums(*table, ax, ay, n);
    else pixelsExact<P>(e, ax, ay, pixels, n);
    storeRounded(n, d, dst);
    return 0;
}

// Finds the source for one sample: a live world of the expected format.
Worlds::Entry* source(Worlds& t, const PF_SampPB& pb, PF_PixelFormat expect, std::shared_ptr<Worlds::Entry>& hold) {
    if (!pb.src || !pb.src->data) return nullptr;
    Worlds::Entry* e = t.sampleEntry(pb.src->data, hold);
    if (!e || (expect != PF_PixelFormat_INVALID && e->format != expect)) return nullptr;
    return e;
}
}  // namespace

A_Err sampleKernel(SampleKind kind, PF_Fixed x, PF_Fixed y, const PF_SampPB& pb, PF_PixelFormat expect,
                   double out[4]) {
    Worlds& t = worlds();
    std::shared_ptr<Worlds::Entry> hold;
    Worlds::Entry* e = source(t, pb, expect, hold);
    if (!e) return PF_Err_BAD_CALLBACK_PARAM;
    switch (kind) {
    case SampleKind::Nearest: nearest(*e, x, y, out); return 0;
    case SampleKind::Subpixel: bilinear(*e, x, y, out); return 0;
    case SampleKind::Area: {
        Box b;
        if (A_Err err = areaBox(t, *e, x, y, pb.x_radius, pb.y_radius, b)) return err;
        boxToDouble(b, out);
        return 0;
    }
    }
    return PF_Err_BAD_CALLBACK_PARAM;
}

namespace {
template <class T>
T rounded(double v, double max) {
    double q = std::floor(v + 0.5);
    if (!(q > 0)) return 0;
    return static_cast<T>(q < max ? q : max);
}
void store(const double c[4], PF_Pixel* d) {
    *d = PF_Pixel{rounded<A_u_char>(c[0], 255), rounded<A_u_char>(c[1], 255), rounded<A_u_char>(c[2], 255),
                  rounded<A_u_char>(c[3], 255)};
}
void store(const double c[4], PF_Pixel16* d) {
    *d = PF_Pixel16{rounded<A_u_short>(c[0], 65535), rounded<A_u_short>(c[1], 65535),
                    rounded<A_u_short>(c[2], 65535), rounded<A_u_short>(c[3], 65535)};
}
void store(const double c[4], PF_PixelFloat* d) {
    *d = PF_PixelFloat{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                       static_cast<float>(c[3])};
}

template <class P>
A_Err area(PF_Fixed x, PF_Fixed y, const PF_SampPB& pb, P* dst) {
    Worlds& t = worlds();
    std::shared_ptr<Worlds::Entry> hold;
    Worlds::Entry* e = source(t, pb, pixelFormatOf<P>, hold);
    if (!e) return PF_Err_BAD_CALLBACK_PARAM;
    if constexpr (!std::is_same<P, PF_PixelFloat>::value) {
        return exactSample(t, *e, x, y, pb.x_radius, pb.y_radius, dst);
    } else {
        Box b;
        if (A_Err err = areaBox(t, *e, x, y, pb.x_radius, pb.y_radius, b)) return err;
        double c[4];
        boxToDouble(b, c);
        store(c, dst);
        return 0;
    }
}

}  // namespace

template <SampleKind K, class P>
A_Err samplePixel(PF_Fixed x, PF_Fixed y, const PF_SampPB& pb, P* dst) {
    if constexpr (K == SampleKind::Area) {
        return area(x, y, pb, dst);
    } else {
        double c[4];
        if (A_Err e = sampleKernel(K, x, y, pb, pixelFormatOf<P>, c)) return e;
        store(c, dst);
        return 0;
    }
}

#define VHOST_SAMPLE_PIXEL(P)                                                              \
    template A_Err samplePixel<SampleKind::Nearest, P>(PF_Fixed, PF_Fixed, const PF_SampPB&, P*);  \
    template A_Err samplePixel<SampleKind::Subpixel, P>(PF_Fixed, PF_Fixed, const PF_SampPB&, P*); \
    template A_Err samplePixel<SampleKind::Area, P>(PF_Fixed, PF_Fixed, const PF_SampPB&, P*);
VHOST_SAMPLE_PIXEL(PF_Pixel)
VHOST_SAMPLE_PIXEL(PF_Pixel16)
VHOST_SAMPLE_PIXEL(PF_PixelFloat)
#undef VHOST_SAMPLE_PIXEL

}  // namespace vhost
