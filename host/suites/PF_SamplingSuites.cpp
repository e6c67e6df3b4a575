// "PF Sampling8 Suite", "PF Sampling16 Suite" and "PF SamplingFloat Suite" 1.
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
//   The box sum comes from the world's integral image (summed-area table over
//   alpha and alpha * colour in double precision, built on the first area
//   sample and dropped when the pixels change or the world goes): four
//   bilinear look-ups, the same cost at any radius.
// - 8- and 16-bit results are rounded to nearest (16 bits up to 65535).
// - The source must be a live world of the suite's depth; anything else is an
//   error and leaves the destination as it is.
#include <cmath>
#include <cstring>
#include <sstream>

#include "Worlds.h"

namespace vhost {

namespace {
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

// The integral over [0, X) x [0, Y) (edge coordinates, clamped to the world):
// bilinear in the integral image, which is exact for a piecewise constant image.
inline void integralAt(const IntegralImage& I, double X, double Y, double v[4]) {
    const A_long W = I.width, H = I.height;
    X = X < 0 ? 0 : (X > W ? W : X);
    Y = Y < 0 ? 0 : (Y > H ? H : Y);
    A_long k = static_cast<A_long>(X), l = static_cast<A_long>(Y);
    if (k > W - 1) k = W - 1;
    if (l > H - 1) l = H - 1;
    const double a = X - k, b = Y - l;
    const size_t stride = static_cast<size_t>(W) + 1;
    const double* s00 = &I.s[(static_cast<size_t>(l) * stride + k) * 4];
    const double* s10 = s00 + 4;
    const double* s01 = s00 + stride * 4;
    const double* s11 = s01 + 4;
    for (int c = 0; c < 4; ++c)
        v[c] = (s00[c] * (1.0 - a) + s10[c] * a) * (1.0 - b) + (s01[c] * (1.0 - a) + s11[c] * a) * b;
}

// Box sums in double, unrounded, in the world's channel units.
void area(const IntegralImage& I, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr, double out[4]) {
    const double rx = (xr < 1 ? 1 : xr) / 65536.0, ry = (yr < 1 ? 1 : yr) / 65536.0;
    const double X = x / 65536.0 + 0.5, Y = y / 65536.0 + 0.5;
    if (I.width <= 0 || I.height <= 0) {
        out[0] = out[1] = out[2] = out[3] = 0.0;
        return;
    }
    double s00[4], s10[4], s01[4], s11[4];
    integralAt(I, X - rx, Y - ry, s00);
    integralAt(I, X + rx, Y - ry, s10);
    integralAt(I, X - rx, Y + ry, s01);
    integralAt(I, X + rx, Y + ry, s11);
    double sum[4];
    for (int c = 0; c < 4; ++c) {
        sum[c] = (s11[c] - s01[c]) - (s10[c] - s00[c]);
        // what cancellation leaves over a box of transparent pixels is zero
        const double noise = 64 * 2.220446049250313e-16 *
                             (std::fabs(s00[c]) + std::fabs(s10[c]) + std::fabs(s01[c]) + std::fabs(s11[c]));
        if (std::fabs(sum[c]) <= noise) sum[c] = 0.0;
    }
    finish(sum, 1.0 / (4.0 * rx * ry), out);
}
}  // namespace

A_Err sampleKernel(SampleKind kind, PF_Fixed x, PF_Fixed y, const PF_SampPB& pb, PF_PixelFormat expect,
                   double out[4]) {
    if (!pb.src || !pb.src->data) return PF_Err_BAD_CALLBACK_PARAM;
    std::shared_ptr<Worlds::Entry> e = worlds().find(pb.src->data);
    if (!e || (expect != PF_PixelFormat_INVALID && e->format != expect)) return PF_Err_BAD_CALLBACK_PARAM;
    switch (kind) {
    case SampleKind::Nearest: nearest(*e, x, y, out); return 0;
    case SampleKind::Subpixel: bilinear(*e, x, y, out); return 0;
    case SampleKind::Area:
        try {
            area(*Worlds::integral(*e, *pb.src), x, y, pb.x_radius, pb.y_radius, out);
        } catch (const std::bad_alloc&) {
            return PF_Err_OUT_OF_MEMORY;
        }
        return 0;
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
struct Depth;
template <>
struct Depth<PF_Pixel> {
    static constexpr PF_PixelFormat format = PF_PixelFormat_ARGB32;
    static constexpr const char* suffix = "8";
};
template <>
struct Depth<PF_Pixel16> {
    static constexpr PF_PixelFormat format = PF_PixelFormat_ARGB64;
    static constexpr const char* suffix = "16";
};
template <>
struct Depth<PF_PixelFloat> {
    static constexpr PF_PixelFormat format = PF_PixelFormat_ARGB128;
    static constexpr const char* suffix = "_float";
};

const char* kindName(SampleKind k) {
    return k == SampleKind::Nearest ? "nn_sample" : k == SampleKind::Subpixel ? "subpixel_sample" : "area_sample";
}

template <SampleKind K, class P>
PF_Err sample(PF_ProgPtr, PF_Fixed x, PF_Fixed y, const PF_SampPB* pb, P* dst) {
    static const std::string name = std::string(kindName(K)) + Depth<P>::suffix;
    Host& h = Host::current();
    std::string text;
    if (h.log.enabled()) {  // formatting costs more than the sample
        std::ostringstream args;
        args << x << ", " << y;
        if (K == SampleKind::Area && pb) args << ", " << pb->x_radius << ", " << pb->y_radius;
        text = args.str();
    }
    if (A_Err e = h.enter(name, text)) return e;
    if (!pb || !dst) return PF_Err_BAD_CALLBACK_PARAM;
    double c[4];
    if (A_Err e = sampleKernel(K, x, y, *pb, Depth<P>::format, c)) return e;
    store(c, dst);
    return 0;
}

PF_Sampling8Suite1 g_s8 = {sample<SampleKind::Nearest, PF_Pixel>, sample<SampleKind::Subpixel, PF_Pixel>,
                           sample<SampleKind::Area, PF_Pixel>};
PF_Sampling16Suite1 g_s16 = {sample<SampleKind::Nearest, PF_Pixel16>, sample<SampleKind::Subpixel, PF_Pixel16>,
                             sample<SampleKind::Area, PF_Pixel16>};
PF_SamplingFloatSuite1 g_sf = {sample<SampleKind::Nearest, PF_PixelFloat>,
                               sample<SampleKind::Subpixel, PF_PixelFloat>, sample<SampleKind::Area, PF_PixelFloat>};
}  // namespace

}  // namespace vhost

void vhostRegister_PF_SamplingSuites(vhost::Host& h) {
    h.suites.add("PF Sampling8 Suite", 1, &vhost::g_s8);
    h.suites.add("PF Sampling16 Suite", 1, &vhost::g_s16);
    h.suites.add("PF SamplingFloat Suite", 1, &vhost::g_sf);
}
