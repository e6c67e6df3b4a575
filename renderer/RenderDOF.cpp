// The two depth-of-field passes, and the test that lets the depth pass leave
// out blocks of pixels far from the surface.
#include "RenderDOF.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "AEO_EffectWorld.h"
#include "RenderRayTrace.h"
#include "RenderShading.h"
#include "RenderTexture.h"
#include "Renderer.h"

using Vectormath::Aos::Vector3;

namespace {

// The records of the description's worlds, read without a call per access.
inline const PF_LayerDef& worldOf(const AEO::NewEffectWorld* w) { return w->world; }

// Depths travel as floats in 8-bit worlds: copied, never type-punned.
void writeDepth(const PF_LayerDef& w, int x, int y, float d) {
    std::memcpy(worldPixel<PF_Pixel>(w, x, y), &d, sizeof d);
}

inline float depthAt(const PF_LayerDef& w, int x, int y) {
    float d;
    std::memcpy(&d, worldPixel<PF_Pixel>(w, x, y), sizeof d);
    return d;
}

// A face's depth as stored: only finite distances count as a layer.
float storedDepth(double t) {
    const float d = static_cast<float>(t);
    return std::isfinite(d) ? d : -1.0f;
}

// ---- pixels far from the surface ---------------------------------------------
//
// A pixel outside the surface's bound whose corners surely miss keeps its last
// corner ray; it writes a depth only where that ray passes near the quadric.
// Over a block of pixels, Range arithmetic follows that test's own float and
// double operations, each result widened by what its rounding can move it, so
// the ranges hold every pixel's computed values. The inputs are finite and
// no float result may leave the float range: no bound becomes NaN.

struct Range {
    double lo, hi;
};

constexpr double kFloatRound = 0x1p-21;   // a float operation: half an ulp is 2^-24 of its result
constexpr double kDoubleRound = 0x1p-48;  // a double operation, and the ranges' own arithmetic
constexpr double kNormRound = 1e-5;       // the normalisation's reciprocal square root, however taken

inline Range widened(double lo, double hi, double rel) {
    const double m = std::max(std::fabs(lo), std::fabs(hi)) * rel + 1e-37;
    return {lo - m, hi + m};
}
inline Range point(double v) { return {v, v}; }
inline Range add(Range a, Range b, double rel) { return widened(a.lo + b.lo, a.hi + b.hi, rel); }
inline Range sub(Range a, Range b, double rel) { return widened(a.lo - b.hi, a.hi - b.lo, rel); }
inline Range mul(Range a, Range b, double rel) {
    const double p0 = a.lo * b.lo, p1 = a.lo * b.hi, p2 = a.hi * b.lo, p3 = a.hi * b.hi;
    return widened(std::min(std::min(p0, p1), std::min(p2, p3)), std::max(std::max(p0, p1), std::max(p2, p3)), rel);
}
inline Range sqr(Range a, double rel) {
    if (a.lo >= 0) return widened(a.lo * a.lo, a.hi * a.hi, rel);
    if (a.hi <= 0) return widened(a.hi * a.hi, a.lo * a.lo, rel);
    const double m = std::max(-a.lo, a.hi);
    return widened(0, m * m, rel);
}
// b must not hold 0.
inline Range div(Range a, Range b, double rel) {
    const double q0 = a.lo / b.lo, q1 = a.lo / b.hi, q2 = a.hi / b.lo, q3 = a.hi / b.hi;
    return widened(std::min(std::min(q0, q1), std::min(q2, q3)), std::max(std::max(q0, q1), std::max(q2, q3)), rel);
}
inline bool holdsZero(Range a) { return !(a.lo > 0) && !(a.hi < 0); }
// a.lo >= 0
inline Range root(Range a, double rel) { return widened(std::sqrt(a.lo), std::sqrt(a.hi), rel); }
inline Range magnitude(Range a) {
    if (a.lo >= 0) return a;
    if (a.hi <= 0) return {-a.hi, -a.lo};
    return {0, std::max(-a.lo, a.hi)};
}
inline Range least(Range a, Range b) { return {std::min(a.lo, b.lo), std::min(a.hi, b.hi)}; }
// No float result of it overflowed.
inline bool fitsFloat(Range a) { return a.lo > -1e38 && a.hi < 1e38; }
inline Range hull(Range a, double v) { return {std::min(a.lo, v), std::max(a.hi, v)}; }

// True when every pixel of block (bx, by) whose corners surely miss writes no
// depth: its last corner ray, normalize((x56 + y56) + c2z) from the camera,
// has tc <= 0, or a distance that is not finite or whose screen size is at
// least dofScale.
bool blockSurelyFar(const RenderInfo& info, std::size_t bx, std::size_t by) noexcept {
    const CameraGrid& g = info.bound.grid;
    constexpr int kShift = SurfaceBound::kFarShift;
    const std::size_t x0 = bx << kShift, x1 = std::min(static_cast<std::size_t>(g.width), (bx + 1) << kShift);
    const std::size_t y0 = by << kShift, y1 = std::min(static_cast<std::size_t>(g.height), (by + 1) << kShift);
    const Vector3& o = g.rays.fixed;
    const Vector3& c2z = g.rays.c2z;
    const Vector3& is = info.shape.invAxesSq;
    const double izc = info.shape.invAxes.getZ(), cz = std::fabs(info.cameraCenter.getZ());
    const double inputs[] = {o[0], o[1], o[2], c2z[0], c2z[1], c2z[2], is[0], is[1], is[2], izc, cz, info.dofScale};
    for (double v : inputs)
        if (!std::isfinite(v)) return false;

    Range v[3];
    for (int k = 0; k < 3; ++k) {
        Range cx = point(g.colTerm[3 * x0 + 2][k]), cy = point(g.rowTerm[3 * y0 + 2][k]);
        for (std::size_t x = x0 + 1; x < x1; ++x) cx = hull(cx, g.colTerm[3 * x + 2][k]);
        for (std::size_t y = y0 + 1; y < y1; ++y) cy = hull(cy, g.rowTerm[3 * y + 2][k]);
        if (!fitsFloat(cx) || !fitsFloat(cy)) return false;
        v[k] = add(add(cx, cy, kFloatRound), point(c2z[k]), kFloatRound);
        if (!fitsFloat(v[k])) return false;
    }
    const Range len2 =
        add(add(sqr(v[0], kFloatRound), sqr(v[1], kFloatRound), kFloatRound), sqr(v[2], kFloatRound), kFloatRound);
    if (!(len2.lo > 0) || !fitsFloat(len2)) return false;
    const Range inv = widened(1.0 / std::sqrt(len2.hi), 1.0 / std::sqrt(len2.lo), kNormRound);
    Range d[3];
    for (int k = 0; k < 3; ++k) {
        d[k] = mul(v[k], inv, kFloatRound);
        if (!fitsFloat(d[k])) return false;
    }

    // the ray test's quadratic: A and H = -B
    const Range ix = point(is.getX()), iy = point(is.getY()), iz = point(is.getZ());
    const Range A = sub(add(mul(mul(ix, d[0], kDoubleRound), d[0], kDoubleRound),
                            mul(mul(iy, d[1], kDoubleRound), d[1], kDoubleRound), kDoubleRound),
                        mul(mul(iz, d[2], kDoubleRound), d[2], kDoubleRound), kDoubleRound);
    const Range H = sub(add(mul(mul(ix, d[0], kDoubleRound), point(o.getX()), kDoubleRound),
                            mul(mul(iy, d[1], kDoubleRound), point(o.getY()), kDoubleRound), kDoubleRound),
                        mul(mul(iz, d[2], kDoubleRound), point(o.getZ()), kDoubleRound), kDoubleRound);
    if (holdsZero(A)) return false;
    // tc = float(B / A), B = -H
    const Range q = div({-H.hi, -H.lo}, A, kDoubleRound);
    const Range tc = widened(q.lo, q.hi, kFloatRound);
    if (tc.hi <= 0) return true;  // no closest approach ahead
    if (!(tc.lo > 0) || !fitsFloat(tc)) return false;

    // pt = origin + direction * tc, in float; then the distance in double
    Range p[3];
    for (int k = 0; k < 3; ++k) {
        const Range dt = mul(d[k], tc, kFloatRound);
        p[k] = add(point(o[k]), dt, kFloatRound);
        if (!fitsFloat(dt) || !fitsFloat(p[k])) return false;
    }
    const Range px2 = sqr(p[0], kDoubleRound), py2 = sqr(p[1], kDoubleRound);
    const Range s = add(px2, py2, kDoubleRound);
    const Range w = add(mul(px2, ix, kDoubleRound), mul(py2, iy, kDoubleRound), kDoubleRound);
    if (!(w.lo >= 0)) return false;
    const Range r = root(w, kDoubleRound);
    const Range zc = mul(p[2], point(izc), kDoubleRound);
    const Range m = least(magnitude(sub(zc, r, kDoubleRound)), magnitude(add(zc, r, kDoubleRound)));
    const Range denom = add(mul(iz, s, kDoubleRound), w, kDoubleRound);
    if (!(s.lo > 0) || !(denom.lo > 0)) return false;
    const Range ratio = div(s, denom, kDoubleRound);
    if (!(ratio.lo >= 0)) return false;
    const Range k = root(ratio, kDoubleRound);
    const Range e = sub(mul(m, k, kDoubleRound), k, kDoubleRound);
    const Range screen = div(mul(point(cz), e, kDoubleRound), tc, kDoubleRound);
    return std::isfinite(screen.lo) && std::isfinite(screen.hi) && screen.lo >= info.dofScale;
}

// A pixel outside the bound that writes transparent black and no depths,
// known without its ray test: its corners surely miss and its block is far.
inline bool surelyFar(const RenderInfo& info, int x, int y) noexcept {
    const SurfaceBound& b = info.bound;
    if (!b.farKnown || !b.grid.covers(x, y)) return false;
    const CameraGrid& g = b.grid;
    const std::size_t cx = static_cast<std::size_t>(x), cy = static_cast<std::size_t>(y);
    if (!b.cornersMiss(y, g.colX[2 * cx], g.colX[2 * cx + 1])) return false;
    const std::size_t bx = cx >> SurfaceBound::kFarShift, by = cy >> SurfaceBound::kFarShift;
    unsigned char v = b.blockState(bx, by);
    if (v == FarBlocks::kBlockUnknown) {
        v = blockSurelyFar(info, bx, by) ? FarBlocks::kBlockFar : FarBlocks::kBlockUnsure;
        b.setBlockState(bx, by, v);
    }
    return v == FarBlocks::kBlockFar;
}

// What the depth pass writes for one pixel.
struct DepthPixel {
    PF_PixelFloat outer{0, 0, 0, 0}, inner{0, 0, 0, 0};
    float dOuter = -1.0f, dInner = -1.0f;
};

// Pixel (x, y) of a frame with a surface; returns the first refused sample's
// error.
template <class T>
__attribute__((noinline)) PF_Err depthPixel(const RenderInfo& info, int x, int y, bool drawn,
                                            DepthPixel& px) noexcept {
    KeptRay kept;
    double t1, t2;
    const double coverage = pixelCoverage(x, y, info, drawn, kept);
    if (kept.hits < 1) {
        // Closest approach of the ray to the surface: near enough, the
        // blurred edge may spread over this pixel.
        const float tc = kept.A != 0 ? static_cast<float>(kept.B / kept.A) : 0.0f;
        if (tc > 0) {
            const Vector3 pt = kept.ray.origin + kept.ray.direction * tc;
            const double e = info.shape.evaluateDistance(pt);
            const double screen = std::fabs(info.cameraCenter.getZ()) * e / tc;
            if (std::isfinite(e) && info.dofScale > screen) px.dOuter = px.dInner = tc;
        }
        return PF_Err_NONE;
    }
    if (!hitRoots(kept.A, kept.B, kept.D, t1, t2)) return PF_Err_NONE;
    const bool hyperboloid = info.shape.invAxes.getZ() != 0;
    AEO::FirstError err;
    if (t1 > 0 && info.renderSide != kSideInside) {
        err.take(shadeHit<T>(drawn, kept.ray, t1, info, px.outer));
        px.dOuter = storedDepth(t1);
    } else {
        px.dOuter = hyperboloid ? storedDepth(std::fabs(t1)) : -1.0f;
    }
    if (t2 > 0 && info.renderSide != kSideOutside) {
        err.take(shadeHit<T>(drawn, kept.ray, t2, info, px.inner));
        px.dInner = storedDepth(t2);
    } else {
        px.dInner = hyperboloid ? storedDepth(std::fabs(t2)) : -1.0f;
    }
    px.outer.alpha *= static_cast<float>(coverage);
    px.inner.alpha *= static_cast<float>(coverage);
    return err.err;
}

}  // namespace

const PF_LayerDef& dofWorld(const AEO::NewEffectWorld* w) { return worldOf(w); }

float readDepth(const PF_LayerDef& w, int x, int y) { return depthAt(w, x, y); }

template <class T>
PF_Err RayTrace_PixelDepthCallback(void* refcon, A_long thread_index, A_long i, A_long /*iterations*/) {
    if (thread_index < 0) return PF_Err_NONE;
    const RenderInfo& info = *static_cast<const RenderInfo*>(refcon);
    const PF_LayerDef& out = *info.output;
    int x, y;
    pixelOfIndex(info.bound.grid, out, i, x, y);

    T* const front = worldPixel<T>(worldOf(info.frontColour), x, y);
    T* const back = worldPixel<T>(worldOf(info.backColour), x, y);
    if (info.bound.surfaceKnown ? info.bound.surface : info.hasSurface()) {
        const bool drawn = info.bound.contains(x, y);
        if (drawn || !surelyFar(info, x, y)) {
            DepthPixel px;  // transparent black and no depths unless found otherwise
            const PF_Err err = depthPixel<T>(info, x, y, drawn, px);
            writePixel(px.outer, front);
            writePixel(px.inner, back);
            writeDepth(worldOf(info.frontDepth), x, y, px.dOuter);
            writeDepth(worldOf(info.backDepth), x, y, px.dInner);
            return err;  // a refused sample stops the pass
        }
    }
    // transparent black (all bytes 0 in every depth) and no depths
    std::memset(front, 0, sizeof(T));
    std::memset(back, 0, sizeof(T));
    writeDepth(worldOf(info.frontDepth), x, y, -1.0f);
    writeDepth(worldOf(info.backDepth), x, y, -1.0f);
    return PF_Err_NONE;
}

namespace {

// What the composite's samples of one pixel share.
struct BlurSite {
    double x, y;           // the pixel
    double right, bottom;  // the image's last column and row
    double F, S, dsx, dsy;
};

// A layer at depth d (ray distance; no layer unless finite and >= 0).
inline bool isLayer(float d) { return d >= 0 && std::isfinite(d); }

// The area sample of a layer at depth d: a window of S / (F / |d - F| + 1)
// pixels, times the downsample, each way around the pixel, within the image.
template <class T>
inline PF_Err blurSample(const typename SamplingSuiteFor<T>::type* suite, PF_ProgPtr ref, const BlurSite& s, float d,
                         const PF_LayerDef& world, PF_PixelFloat& c) noexcept {
    const double gap = std::fabs(d - s.F);
    const double r = s.S / (s.F / (gap > 0.00001 ? gap : 0.00001) + 1.0);  // fmax(0.00001, gap), NaN too
    const double rx = r * s.dsx, ry = r * s.dsy;
    // Region's intersect with the image, in its argument order (NaN stays)
    const double left = std::max(s.x - rx, 0.0), top = std::max(s.y - ry, 0.0);
    const double right = std::min(s.x + rx, s.right), bottom = std::min(s.y + ry, s.bottom);
    PF_SampPB pb{};
    pb.x_radius = FixRadius((right - left) / 2);
    pb.y_radius = FixRadius((bottom - top) / 2);
    pb.src = const_cast<PF_LayerDef*>(&world);
    return areaSampleWith<T>(suite, ref, Fix((left + right) / 2), Fix((top + bottom) / 2), pb, c);
}

}  // namespace

template <class T>
PF_Err DofCompositeCallback(void* refcon, A_long thread_index, A_long i, A_long /*iterations*/) {
    if (thread_index < 0) return PF_Err_NONE;
    const RenderInfo& info = *static_cast<const RenderInfo*>(refcon);
    const PF_LayerDef& out = *info.output;
    int x, y;
    pixelOfIndex(info.bound.grid, out, i, x, y);
    T* const dst = worldPixel<T>(out, x, y);

    if (!info.bound.blurReaches(x, y)) {
        std::memset(dst, 0, sizeof(T));  // transparent black
        return PF_Err_NONE;
    }

    const PF_LayerDef& front = worldOf(info.frontColour);
    const PF_LayerDef& back = worldOf(info.backColour);
    const float d0 = depthAt(worldOf(info.frontDepth), x, y);
    const float d1 = depthAt(worldOf(info.backDepth), x, y);
    // fmin and fmax (NaN gives the other), without the calls; a zero's sign
    // changes nothing below
    const float dNear = d0 != d0 ? d1 : (d1 < d0 ? d1 : d0);
    const float dFar = d0 != d0 ? d1 : (d1 > d0 ? d1 : d0);
    const PF_LayerDef& nearWorld = d1 > d0 ? front : back;
    const PF_LayerDef& farWorld = d1 > d0 ? back : front;

    PF_PixelFloat nearC{0, 0, 0, 0}, farC{0, 0, 0, 0};
    AEO::FirstError err;
    if (isLayer(dNear) || isLayer(dFar)) {
        const BlurSite site{static_cast<double>(x),
                            static_cast<double>(y),
                            static_cast<double>(front.width - 1),
                            static_cast<double>(front.height - 1),
                            info.focusDistance,
                            info.dofScale,
                            info.downsample_x,
                            info.downsample_y};
        const auto* suite = samplingSuite<T>(info);
        const PF_ProgPtr ref = info.in_data ? info.in_data->effect_ref : nullptr;
        if (isLayer(dNear)) err.take(blurSample<T>(suite, ref, site, dNear, nearWorld, nearC));
        if (nearC.alpha < 1.0f && isLayer(dFar)) err.take(blurSample<T>(suite, ref, site, dFar, farWorld, farC));
    }

    writePixel(frontOverBack(nearC, farC), dst);
    return err.err;
}

template PF_Err RayTrace_PixelDepthCallback<PF_Pixel>(void*, A_long, A_long, A_long);
template PF_Err RayTrace_PixelDepthCallback<PF_Pixel16>(void*, A_long, A_long, A_long);
template PF_Err RayTrace_PixelDepthCallback<PF_PixelFloat>(void*, A_long, A_long, A_long);
template PF_Err DofCompositeCallback<PF_Pixel>(void*, A_long, A_long, A_long);
template PF_Err DofCompositeCallback<PF_Pixel16>(void*, A_long, A_long, A_long);
template PF_Err DofCompositeCallback<PF_PixelFloat>(void*, A_long, A_long, A_long);
