// Sampling of worlds: the host's suites and the edge modes built on them.
//
// Samplers that read pixels themselves use pixel-centre coordinates (pixel i
// centred at i). Area boxes are built in edge coordinates (pixel i covers
// [i, i + 1)) and go back to centre coordinates when handed to the host.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "AEO_EffectWorld.h"

namespace AEO {

// ---- static entry points ---------------------------------------------------

namespace {
// Shape of every sampling member of a suite: effect reference, fixed-point x and y, parameter
// block and destination pixel. T only ties the alias to the suite type, so callSuite can take a
// member pointer of that suite.
template <class T, class P>
using SampleFunc = PF_Err (*)(PF_ProgPtr, PF_Fixed, PF_Fixed, const PF_SampPB*, P*);

// The suite is acquired from its slot on each call. When there is none, the slot's recorded error
// is returned, or BAD_CALLBACK_PARAM when it recorded none. A suite whose member is null also
// gives BAD_CALLBACK_PARAM, and with no in_data a null effect reference is passed on.
template <class T, class P>
PF_Err callSuite(Suite<T>& slot, SampleFunc<T, P> T::*fn, InData& in, int x, int y, const PF_SampPB& pb, P& dst) {
    const T* s = slot.acquire();
    if (!s) return slot.err ? slot.err : PF_Err_BAD_CALLBACK_PARAM;
    if (!(s->*fn)) return PF_Err_BAD_CALLBACK_PARAM;
    return (s->*fn)(in.in_data ? in.in_data->effect_ref : nullptr, x, y, &pb, &dst);
}
}  // namespace

// The nine wrappers differ only in slot and member; x and y arrive already as 16.16 fixed values,
// though typed int.
PF_Err Sampling8::nn_sample(InData& in, int x, int y, const PF_SampPB& pb, PF_Pixel& dst) {
    return callSuite(in.sampling8, &PF_Sampling8Suite1::nn_sample, in, x, y, pb, dst);
}
PF_Err Sampling8::subpixel_sample(InData& in, int x, int y, const PF_SampPB& pb, PF_Pixel& dst) {
    return callSuite(in.sampling8, &PF_Sampling8Suite1::subpixel_sample, in, x, y, pb, dst);
}
PF_Err Sampling8::area_sample(InData& in, int x, int y, const PF_SampPB& pb, PF_Pixel& dst) {
    return callSuite(in.sampling8, &PF_Sampling8Suite1::area_sample, in, x, y, pb, dst);
}
PF_Err Sampling16::nn_sample(InData& in, int x, int y, const PF_SampPB& pb, PF_Pixel16& dst) {
    return callSuite(in.sampling16, &PF_Sampling16Suite1::nn_sample, in, x, y, pb, dst);
}
PF_Err Sampling16::subpixel_sample(InData& in, int x, int y, const PF_SampPB& pb, PF_Pixel16& dst) {
    return callSuite(in.sampling16, &PF_Sampling16Suite1::subpixel_sample, in, x, y, pb, dst);
}
PF_Err Sampling16::area_sample(InData& in, int x, int y, const PF_SampPB& pb, PF_Pixel16& dst) {
    return callSuite(in.sampling16, &PF_Sampling16Suite1::area_sample, in, x, y, pb, dst);
}
PF_Err SamplingFloat::nn_sample(InData& in, int x, int y, const PF_SampPB& pb, PF_PixelFloat& dst) {
    return callSuite(in.samplingFloat, &PF_SamplingFloatSuite1::nn_sample, in, x, y, pb, dst);
}
PF_Err SamplingFloat::subpixel_sample(InData& in, int x, int y, const PF_SampPB& pb, PF_PixelFloat& dst) {
    return callSuite(in.samplingFloat, &PF_SamplingFloatSuite1::subpixel_sample, in, x, y, pb, dst);
}
PF_Err SamplingFloat::area_sample(InData& in, int x, int y, const PF_SampPB& pb, PF_PixelFloat& dst) {
    return callSuite(in.samplingFloat, &PF_SamplingFloatSuite1::area_sample, in, x, y, pb, dst);
}

// ---- host samplers of a world ----------------------------------------------

namespace {
// Result of the modes that have no background colour when the world can't be read or the position
// isn't finite.
const Pixel::f32 kClear = {0.0f, 0.0f, 0.0f, 0.0f};

bool finite2(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// Pixels to fixed, half away from zero; saturates instead of overflowing.
PF_Fixed toFixed(double v) { return FixedRect::Float2Fix(v); }

// Keeps a radius within (0, 0x800000] in fixed units, that is above zero and at most 128 pixels.
// For example r = 200 gives 0xC80000 and is cut to 0x800000, and r = 0 or any negative r becomes
// 1, the smallest positive fixed value.
PF_Fixed radius(double r) {
    PF_Fixed f = toFixed(r);
    if (f >= 0x800001) f = 0x800000;
    if (f <= 0) f = 1;
    return f;
}

// Area sampling block; `area` is the low 32 bits of the product of the radii
// as the interface defines it (it wraps from one square pixel up; our host
// works from the radii alone).
PF_SampPB areaBlock(const PF_LayerDef& w, double rx, double ry) {
    PF_SampPB pb{};
    // The block points at the world itself, so it is only good while the world lives; every caller
    // hands it straight to the host.
    pb.src = const_cast<PF_LayerDef*>(&w);
    pb.x_radius = radius(rx);
    pb.y_radius = radius(ry);
    pb.area = static_cast<PF_Fixed>(static_cast<uint32_t>(pb.x_radius) * static_cast<uint32_t>(pb.y_radius));
    return pb;
}

// Radii and area stay zero; point samplers need only the source world.
PF_SampPB pointBlock(const PF_LayerDef& w) {
    PF_SampPB pb{};
    pb.src = const_cast<PF_LayerDef*>(&w);
    return pb;
}

// nearest integer, halves away from zero, saturated
int64_t roundIndex(double v) {
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives ceil(-3.0) = -3. The saturation keeps
    // the cast to int64 defined for huge inputs.
    double r = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
    if (r > 4.0e18) return INT64_C(4000000000000000000);
    if (r < -4.0e18) return -INT64_C(4000000000000000000);
    return static_cast<int64_t>(r);
}

// Floors, so -0.25 gives -1; saturated like roundIndex.
int64_t floorIndex(double v) {
    double r = std::floor(v);
    if (r > 4.0e18) return INT64_C(4000000000000000000);
    if (r < -4.0e18) return -INT64_C(4000000000000000000);
    return static_cast<int64_t>(r);
}

// n must be positive, which every caller checks first. C++ % keeps the sign of i, so a negative
// remainder is shifted up: wrap(-1, 4) = -1 + 4 = 3.
int64_t wrap(int64_t i, int64_t n) {
    int64_t m = i % n;
    return m < 0 ? m + n : m;
}

// Period 2n with the edge pixel repeated. For n = 4 the indices 0..7 map to 0 1 2 3 3 2 1 0, so i
// = 4 gives 3 and i = -1 (wrapped to 7) gives 0.
int64_t mirror(int64_t i, int64_t n) {
    int64_t m = wrap(i, 2 * n);
    return m < n ? m : 2 * n - 1 - m;
}

// Upper bound first, so n <= 0 ends at 0; callers only pass positive sizes.
int64_t clampIndex(int64_t i, int64_t n) {
    if (i > n - 1) i = n - 1;
    return i < 0 ? 0 : i;
}
}  // namespace

// Non-finite positions return the zero pixel without calling the host. A host error is recorded
// through keep, and the pixel keeps whatever the host wrote, or zero.
#define AEO_HOST_POINT_SAMPLER(NAME, SUITE, FN, PIXEL)                           \
    PIXEL EffectWorld::NAME(double x, double y) const {                           \
        PIXEL p{};                                                                \
        if (!finite2(x, y)) return p;                                             \
        keep(SUITE::FN(*in, toFixed(x), toFixed(y), pointBlock(world), p));       \
        return p;                                                                 \
    }
AEO_HOST_POINT_SAMPLER(nn_sample8, Sampling8, nn_sample, PF_Pixel)
AEO_HOST_POINT_SAMPLER(nn_sample16, Sampling16, nn_sample, PF_Pixel16)
AEO_HOST_POINT_SAMPLER(nn_sample_float, SamplingFloat, nn_sample, PF_PixelFloat)
AEO_HOST_POINT_SAMPLER(subpixel_sample8, Sampling8, subpixel_sample, PF_Pixel)
AEO_HOST_POINT_SAMPLER(subpixel_sample16, Sampling16, subpixel_sample, PF_Pixel16)
AEO_HOST_POINT_SAMPLER(subpixel_sample_float, SamplingFloat, subpixel_sample, PF_PixelFloat)
#undef AEO_HOST_POINT_SAMPLER

#define AEO_HOST_AREA_SAMPLER(NAME, SUITE, PIXEL)                                             \
    PIXEL EffectWorld::NAME(double x, double y, double rx, double ry) const {                  \
        PIXEL p{};                                                                             \
        if (!finite2(x, y) || !finite2(rx, ry)) return p;                                      \
        keep(SUITE::area_sample(*in, toFixed(x), toFixed(y), areaBlock(world, rx, ry), p));    \
        return p;                                                                              \
    }
AEO_HOST_AREA_SAMPLER(area_sample8, Sampling8, PF_Pixel)
AEO_HOST_AREA_SAMPLER(area_sample16, Sampling16, PF_Pixel16)
AEO_HOST_AREA_SAMPLER(area_sample_float, SamplingFloat, PF_PixelFloat)
#undef AEO_HOST_AREA_SAMPLER

// A world of unknown format is not sampled as float: that would read 16-byte
// pixels from a world that may hold 4- or 8-byte ones.
#define AEO_HOST_BY_FORMAT(NAME, ARGS, CALLARGS)                         \
    Pixel::f32 EffectWorld::NAME ARGS const {                            \
        switch (format) {                                                \
        case PixelFormat::ARGB64: {                                      \
            PF_Pixel16 p = NAME##16 CALLARGS;                            \
            return FromU16(&p);                                          \
        }                                                                \
        case PixelFormat::ARGB32: {                                      \
            PF_Pixel p = NAME##8 CALLARGS;                               \
            return FromU8(&p);                                           \
        }                                                                \
        case PixelFormat::ARGB128: {                                     \
            PF_PixelFloat p = NAME##_float CALLARGS;                     \
            return FromF32(&p);                                          \
        }                                                                \
        default:                                                         \
            keep(PF_Err_BAD_CALLBACK_PARAM);                             \
            return kClear;                                               \
        }                                                                \
    }
AEO_HOST_BY_FORMAT(nn_sample, (double x, double y), (x, y))
AEO_HOST_BY_FORMAT(subpixel_sample, (double x, double y), (x, y))
AEO_HOST_BY_FORMAT(area_sample, (double x, double y, double rx, double ry), (x, y, rx, ry))
#undef AEO_HOST_BY_FORMAT

// ---- edge modes ------------------------------------------------------------

bool EffectWorld::readable() const {
    // Direct reads through pixelAddress and from rely on all four of these.
    return world.data && from && world.width > 0 && world.height > 0;
}

Pixel::f32 EffectWorld::nn_sample_bg(double x, double y, const Pixel::f32& background) const {
    if (!readable() || !finite2(x, y)) return background;
    const int64_t i = roundIndex(x), j = roundIndex(y);
    if (i < 0 || j < 0 || i >= world.width || j >= world.height) return background;
    return from(pixelAddress(static_cast<A_long>(i), static_cast<A_long>(j)));
}

// Outside positions take the nearest edge pixel; only an unreadable world or a non-finite position
// gives clear.
Pixel::f32 EffectWorld::nn_sample_edge(double x, double y) const {
    if (!readable() || !finite2(x, y)) return kClear;
    const int64_t i = clampIndex(roundIndex(x), world.width), j = clampIndex(roundIndex(y), world.height);
    return from(pixelAddress(static_cast<A_long>(i), static_cast<A_long>(j)));
}

// Reads through the host nearest-neighbour sampler chosen by format, not through from, so only the
// size is checked here. The wrapped index is a whole number and lands on a pixel centre.
Pixel::f32 EffectWorld::nn_sample_repeat(double x, double y) const {
    if (world.width <= 0 || world.height <= 0 || !finite2(x, y)) return kClear;
    const int64_t i = wrap(roundIndex(x), world.width), j = wrap(roundIndex(y), world.height);
    return nn_sample(static_cast<double>(i), static_cast<double>(j));
}

// Same as repeat, but with mirrored indices.
Pixel::f32 EffectWorld::nn_sample_flipflop(double x, double y) const {
    if (world.width <= 0 || world.height <= 0 || !finite2(x, y)) return kClear;
    const int64_t i = mirror(roundIndex(x), world.width), j = mirror(roundIndex(y), world.height);
    return nn_sample(static_cast<double>(i), static_cast<double>(j));
}

// Bilinear mix of the 2x2 neighbours at floor(x), floor(y) and the next column and row, weighted
// by the fractions fx and fy in [0, 1). With W = 4, x = 2.7 gives x0 = 2 and fx = 0.7, inside on
// that axis. x = 3.2 gives x0 = 3, which is outside, and the columns become {3, 3} for Clamp, {3,
// 0} for Repeat and {3, 3} for Mirror.
Pixel::f32 EffectWorld::subpixelEdge(double x, double y, Edge mode, const Pixel::f32* background) const {
    const Pixel::f32 outside = background ? *background : kClear;
    if (!readable() || !finite2(x, y)) return outside;
    const int64_t W = world.width, H = world.height;
    const int64_t x0 = floorIndex(x), y0 = floorIndex(y);
    const float fx = static_cast<float>(x - static_cast<double>(x0));
    const float fy = static_cast<float>(y - static_cast<double>(y0));
    int64_t xs[2] = {x0, x0 + 1}, ys[2] = {y0, y0 + 1};
    Pixel::f32 p[2][2];  // p[column][row]
    // Inside means all four neighbours exist: x0 < W - 1 keeps x0 + 1 <= W - 1.
    const bool inside = x0 >= 0 && y0 >= 0 && x0 < W - 1 && y0 < H - 1;
    if (!inside && mode == Edge::Background) {
        // only the neighbours that are missing count as background: otherwise
        // the last column and row (and all of a world one pixel wide) would
        // never be seen
        bool any = false;
        for (int c = 0; c < 2; ++c)
            for (int r = 0; r < 2; ++r) {
                const bool in = xs[c] >= 0 && xs[c] < W && ys[r] >= 0 && ys[r] < H;
                any = any || in;
                p[c][r] = in ? from(pixelAddress(static_cast<A_long>(xs[c]), static_cast<A_long>(ys[r]))) : outside;
            }
        // When none of the four neighbours exists, for example x = -1.5 with columns -2 and -1,
        // background is returned without mixing. At x = -0.5 pixel 0 is mixed half with
        // background.
        if (!any) return outside;
    } else {
        // In-range indices are left alone by all three remappings, so only positions near an edge
        // pay for them. The default branch covers Mirror and any other mode.
        if (!inside) {
            for (int k = 0; k < 2; ++k) {
                switch (mode) {
                case Edge::Clamp:
                    xs[k] = clampIndex(xs[k], W);
                    ys[k] = clampIndex(ys[k], H);
                    break;
                case Edge::Repeat:
                    xs[k] = wrap(xs[k], W);
                    ys[k] = wrap(ys[k], H);
                    break;
                default:
                    xs[k] = mirror(xs[k], W);
                    ys[k] = mirror(ys[k], H);
                    break;
                }
            }
        }
        for (int c = 0; c < 2; ++c)
            for (int r = 0; r < 2; ++r)
                p[c][r] = from(pixelAddress(static_cast<A_long>(xs[c]), static_cast<A_long>(ys[r])));
    }
    // Each column is mixed between its two rows by fy, then the two columns are mixed by fx.
    const Pixel::f32 left = Pixel::Blend::AlphaWeightMix(p[0][0], p[0][1], fy);
    const Pixel::f32 right = Pixel::Blend::AlphaWeightMix(p[1][0], p[1][1], fy);
    return Pixel::Blend::AlphaWeightMix(left, right, fx);
}

// Only Background supplies a colour; the other three give clear only for an unreadable world or a
// non-finite position.
Pixel::f32 EffectWorld::subpixel_sample_bg(double x, double y, const Pixel::f32& background) const {
    return subpixelEdge(x, y, Edge::Background, &background);
}
Pixel::f32 EffectWorld::subpixel_sample_edge(double x, double y) const {
    return subpixelEdge(x, y, Edge::Clamp, nullptr);
}
Pixel::f32 EffectWorld::subpixel_sample_repeat(double x, double y) const {
    return subpixelEdge(x, y, Edge::Repeat, nullptr);
}
Pixel::f32 EffectWorld::subpixel_sample_flipflop(double x, double y) const {
    return subpixelEdge(x, y, Edge::Mirror, nullptr);
}

// One host area sample over a piece given in edge coordinates.
Pixel::f32 EffectWorld::samplePiece(const FixedRect& P) const {
    // The centre is the midpoint of the fixed ends, summed in int64 so that it can't overflow. The
    // 0.5 is subtracted to go back to centre coordinates, and the radius is half the extent. For
    // example the piece [0, 2) has its midpoint at 1.0, so its centre is 0.5 with rx = 1.0,
    // covering pixels 0 and 1.
    const double cx = static_cast<double>((static_cast<int64_t>(P.left) + P.right) / 2) / 65536.0 - 0.5;
    const double cy = static_cast<double>((static_cast<int64_t>(P.top) + P.bottom) / 2) / 65536.0 - 0.5;
    const double rx = (static_cast<double>(P.right) - P.left) / 65536.0 * 0.5;
    const double ry = (static_cast<double>(P.bottom) - P.top) / 65536.0 * 0.5;
    // Goes through the format switch, so an unknown format records an error and gives clear.
    return area_sample(cx, cy, rx, ry);
}

Pixel::f32 EffectWorld::area_sample_bg(double x, double y, double rx, double ry,
                                       const Pixel::f32& background) const {
    if (world.width <= 0 || world.height <= 0 || !finite2(x, y) || !finite2(rx, ry)) return background;
    // The box in edge coordinates, and the world frame.
    const FixedRect B(x - rx + 0.5, y - ry + 0.5, x + rx + 0.5, y + ry + 0.5);
    const FixedRect F(0, 0, world.width, world.height);
    const int64_t half = 32768;
    FixedRect C;
    // The box is clipped to the frame grown by half a pixel on each side, which keeps the host's
    // box centred on real pixel centres. Right and bottom are never below left and top, so a box
    // fully outside collapses to zero size.
    C.left = static_cast<PF_Fixed>(std::max<int64_t>(B.left, F.left - half));
    C.top = static_cast<PF_Fixed>(std::max<int64_t>(B.top, F.top - half));
    C.right = static_cast<PF_Fixed>(std::max<int64_t>(std::min<int64_t>(B.right, F.right + half), C.left));
    C.bottom = static_cast<PF_Fixed>(std::max<int64_t>(std::min<int64_t>(B.bottom, F.bottom + half), C.top));
    // Written as !(area > 0) so that a NaN product also returns background.
    if (!(C.width() * C.height() > 0.0)) return background;
    const Pixel::f32 s = samplePiece(C);
    const double iw = std::max(0.0, (std::min<double>(B.right, F.right) - std::max<double>(B.left, F.left)) / 65536.0);
    const double ih = std::max(0.0, (std::min<double>(B.bottom, F.bottom) - std::max<double>(B.top, F.top)) / 65536.0);
    // o is the share of the box outside the frame, and B.area() is positive because C lies within
    // B. For example, in a world 10 wide with x = 0 and rx = 1, B spans [-0.5, 1.5) and iw = 1.5
    // of its width 2; with y fully inside, o = 0.25 of background.
    const double o = 1.0 - iw * ih / B.area();
    return Pixel::Blend::AlphaWeightMix(s, background, static_cast<float>(o));
}

Pixel::f32 EffectWorld::area_sample_edge(double x, double y, double rx, double ry) const {
    if (world.width <= 0 || world.height <= 0 || !finite2(x, y) || !finite2(rx, ry)) return kClear;
    // The box in edge coordinates. R spans the pixel centres, from 0.5 to size - 0.5, so every cut
    // falls on a centre line.
    const FixedRect B = FixedRect(x - rx, y - ry, x + rx, y + ry).slide(0.5, 0.5);
    const FixedRect R(0.5, 0.5, world.width - 0.5, world.height - 0.5);
    FixedRect pieces[4];
    const int n = R.rectToSplitExt(B, pieces);
    Pixel::f32 s[4];
    double a[4];
    for (int k = 0; k < n; ++k) {
        // Pieces come back relative to R's top-left corner and are moved back to absolute edge
        // coordinates.
        FixedRect P = pieces[k].slide(R.left / 65536.0, R.top / 65536.0);
        // The weight is the area before clamping, so the part of the box beyond the edge keeps its
        // full share.
        a[k] = P.area();
        // Each piece is pulled into R, but at least 3 fixed units wide and tall. A piece left of R
        // becomes [R.left, R.left + 3), a thin strip on the edge column, which makes the outside
        // part repeat the edge pixels; for a world one pixel wide the strip straddles its only
        // centre.
        P.left = std::min(std::max(P.left, R.left), R.right - 3);
        P.right = std::max(std::min(P.right, R.right), R.left + 3);
        P.top = std::min(std::max(P.top, R.top), R.bottom - 3);
        P.bottom = std::max(std::min(P.bottom, R.bottom), R.top + 3);
        s[k] = samplePiece(P);
    }
    // A zero denominator gives weight 0, keeping the first sample.
    auto ratio = [](double num, double den) { return den != 0.0 ? static_cast<float>(num / den) : 0.0f; };
    if (n == 4) {
        // Pieces 0 and 1 are mixed by their area shares, then 2 and 3, then the two pairs by the
        // share of pieces 2 and 3. For example, with areas 1 and 3 the second sample gets weight
        // 0.75.
        const Pixel::f32 left = Pixel::Blend::AlphaWeightMix(s[0], s[1], ratio(a[1], a[0] + a[1]));
        const Pixel::f32 right = Pixel::Blend::AlphaWeightMix(s[2], s[3], ratio(a[3], a[2] + a[3]));
        return Pixel::Blend::AlphaWeightMix(left, right, ratio(a[2] + a[3], a[0] + a[1] + a[2] + a[3]));
    }
    if (n == 2) return Pixel::Blend::AlphaWeightMix(s[0], s[1], ratio(a[1], a[0] + a[1]));
    // One piece: the box lay on one side of each cut.
    return s[0];
}

// Edge-coordinate box tiled over the plane of W x H tiles. Each box corner, pushed half a pixel
// outward, finds its tile, and each distinct tile gets one host sample of the box moved into tile
// (0, 0). These samples are joined with AlphaWeightMix.
Pixel::f32 EffectWorld::areaTiled(double x, double y, double rx, double ry, bool flip) const {
    if (world.width <= 0 || world.height <= 0 || !finite2(x, y) || !finite2(rx, ry)) return kClear;
    const int64_t W = world.width, H = world.height;
    const FixedRect B = FixedRect(x - rx, y - ry, x + rx, y + ry).slide(0.5, 0.5);
    const FixedRect T(0, 0, static_cast<double>(W), static_cast<double>(H));
    const double xl = B.left / 65536.0 - 0.5, xr = B.right / 65536.0 + 0.5;
    const double yt = B.top / 65536.0 - 0.5, yb = B.bottom / 65536.0 + 0.5;
    const double cx[4] = {xl, xr, xl, xr}, cy[4] = {yt, yt, yb, yb};
    int seenX[4], seenY[4], count = 0;
    Pixel::f32 result = kClear;
    for (int k = 0; k < 4; ++k) {
        int tx, ty;
        double lx, ly;
        T.toTileCoord(cx[k], cy[k], tx, ty, lx, ly);
        bool seen = false;
        for (int i = 0; i < count; ++i) seen = seen || (seenX[i] == tx && seenY[i] == ty);
        if (!seen) {
            seenX[count] = tx;
            seenY[count] = ty;
            ++count;
            // Slides by whole tiles, so P holds the same part of the image the box covers in tile
            // (tx, ty); slide saturates at the fixed range.
            FixedRect P = B.slide(-static_cast<double>(W) * tx, -static_cast<double>(H) * ty);
            if (flip) {
                // In a mirrored tile [lo, hi) becomes [size - hi, size - lo), computed in int64
                // and saturated back to fixed. With W = 10, pixel 11's span [11, 12) slides to [1,
                // 2) and reflects to [8, 9), the pixel mirror(11, 10) picks.
                auto reflect = [](PF_Fixed& lo, PF_Fixed& hi, int64_t size) {
                    const int64_t a = size * 65536 - lo, b = size * 65536 - hi;
                    auto sat = [](int64_t v) {
                        return static_cast<PF_Fixed>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, v)));
                    };
                    lo = sat(std::min(a, b));
                    hi = sat(std::max(a, b));
                };
                // tx & 1 is 1 for negative odd tiles too, so tile -1 is mirrored as well.
                if (tx & 1) reflect(P.left, P.right, W);
                if (ty & 1) reflect(P.top, P.bottom, H);
            }
            result = Pixel::Blend::AlphaWeightMix(result, samplePiece(P));
        }
        // With the top corners and the bottom-left one in at most two tiles, the bottom-right
        // corner shares its column and row with tiles already seen, so it adds no new tile.
        if (k == 2 && count <= 2) break;
    }
    return result;
}

// repeat and flipflop differ only in whether odd tiles are mirrored.
Pixel::f32 EffectWorld::area_sample_repeat(double x, double y, double rx, double ry) const {
    return areaTiled(x, y, rx, ry, false);
}
Pixel::f32 EffectWorld::area_sample_flipflop(double x, double y, double rx, double ry) const {
    return areaTiled(x, y, rx, ry, true);
}

}  // namespace AEO
