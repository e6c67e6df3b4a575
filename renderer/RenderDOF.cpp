#include "RenderDOF.h"

#include <cmath>
#include <cstring>

#include "AEO_EffectWorld.h"
#include "RenderRayTrace.h"
#include "RenderShading.h"
#include "RenderTexture.h"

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

// What the depth pass writes for one pixel.
struct DepthPixel {
    PF_PixelFloat outer{0, 0, 0, 0}, inner{0, 0, 0, 0};
    float dOuter = -1.0f, dInner = -1.0f;
};

// Pixel (x, y) of a frame with a surface; false when both colours stay
// transparent black.
template <class T>
__attribute__((noinline)) bool depthPixel(const RenderInfo& info, int x, int y, DepthPixel& px) noexcept {
    int hits = 0;
    double A = 0, B = 0, D = 0, t1, t2;
    Ray ray;
    const bool drawn = info.bound.contains(x, y);
    const double coverage = pixelCoverage(x, y, info, drawn, hits, A, B, D, ray);
    if (hits < 1) {
        // Closest approach of the ray to the surface: near enough, the
        // blurred edge may spread over this pixel.
        const float tc = A != 0 ? static_cast<float>(B / A) : 0.0f;
        if (tc > 0) {
            const Vector3 pt = ray.origin + ray.direction * tc;
            const double e = info.shape.evaluateDistance(pt);
            const double screen = std::fabs(info.cameraCenter.getZ()) * e / tc;
            if (std::isfinite(e) && info.dofScale > screen) px.dOuter = px.dInner = tc;
        }
        return false;
    }
    if (!hitRoots(A, B, D, t1, t2)) return false;
    const bool hyperboloid = info.shape.invAxes.getZ() != 0;
    if (t1 > 0 && info.renderSide != 2) {
        shadeHit<T>(drawn, ray, t1, info, px.outer);
        px.dOuter = storedDepth(t1);
    } else {
        px.dOuter = hyperboloid ? storedDepth(std::fabs(t1)) : -1.0f;
    }
    if (t2 > 0 && info.renderSide != 3) {
        shadeHit<T>(drawn, ray, t2, info, px.inner);
        px.dInner = storedDepth(t2);
    } else {
        px.dInner = hyperboloid ? storedDepth(std::fabs(t2)) : -1.0f;
    }
    px.outer.alpha *= static_cast<float>(coverage);
    px.inner.alpha *= static_cast<float>(coverage);
    return true;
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

    DepthPixel px;
    const bool coloured =
        (info.bound.surfaceKnown ? info.bound.surface : info.hasSurface()) && depthPixel<T>(info, x, y, px);
    T* const front = worldPixel<T>(worldOf(info.frontColour), x, y);
    T* const back = worldPixel<T>(worldOf(info.backColour), x, y);
    if (coloured) {
        writePixel(px.outer, front);
        writePixel(px.inner, back);
    } else {
        // what writePixel makes of transparent black
        const PF_PixelFloat none{0, 0, 0, 0};
        writePixel(none, front);
        writePixel(none, back);
    }
    writeDepth(worldOf(info.frontDepth), x, y, px.dOuter);
    writeDepth(worldOf(info.backDepth), x, y, px.dInner);
    return PF_Err_NONE;
}

template <class T>
PF_Err DofCompositeCallback(void* refcon, A_long thread_index, A_long i, A_long /*iterations*/) {
    if (thread_index < 0) return PF_Err_NONE;
    const RenderInfo& info = *static_cast<const RenderInfo*>(refcon);
    const PF_LayerDef& out = *info.output;
    int x, y;
    pixelOfIndex(info.bound.grid, out, i, x, y);

    if (!info.bound.blurReaches(x, y)) {
        writePixel(PF_PixelFloat{0, 0, 0, 0}, worldPixel<T>(out, x, y));
        return PF_Err_NONE;
    }

    const PF_LayerDef& front = worldOf(info.frontColour);
    const PF_LayerDef& back = worldOf(info.backColour);
    const double F = info.focusDistance, S = info.dofScale;
    const Region<double> image(0, 0, front.width - 1, front.height - 1);

    const float d0 = depthAt(worldOf(info.frontDepth), x, y);
    const float d1 = depthAt(worldOf(info.backDepth), x, y);
    const float dNear = std::fmin(d0, d1), dFar = std::fmax(d0, d1);
    const PF_LayerDef& nearWorld = d1 > d0 ? front : back;
    const PF_LayerDef& farWorld = d1 > d0 ? back : front;

    PF_Err err = PF_Err_NONE;
    auto layer = [&](float d, const PF_LayerDef& world, PF_PixelFloat& c) {
        c = PF_PixelFloat{0, 0, 0, 0};
        if (!(d >= 0) || !std::isfinite(d)) return;  // no layer here
        const double r = S / (F / std::fmax(0.00001, std::fabs(d - F)) + 1.0);
        const double rx = r * info.downsample_x, ry = r * info.downsample_y;
        const Region<double> win = Region<double>(x - rx, y - ry, x + rx, y + ry).intersect(image);
        PF_SampPB pb{};
        pb.x_radius = FixRadius(win.width() / 2);
        pb.y_radius = FixRadius(win.height() / 2);
        pb.src = const_cast<PF_LayerDef*>(&world);
        const auto centre = win.center();
        err = AreaSample<T>(info, Fix(centre.x), Fix(centre.y), pb, c);
    };

    PF_PixelFloat nearC, farC{0, 0, 0, 0};
    layer(dNear, nearWorld, nearC);
    if (nearC.alpha < 1.0f) layer(dFar, farWorld, farC);

    writePixel(frontOverBack(nearC, farC), worldPixel<T>(out, x, y));
    return err;
}

template PF_Err RayTrace_PixelDepthCallback<PF_Pixel>(void*, A_long, A_long, A_long);
template PF_Err RayTrace_PixelDepthCallback<PF_Pixel16>(void*, A_long, A_long, A_long);
template PF_Err RayTrace_PixelDepthCallback<PF_PixelFloat>(void*, A_long, A_long, A_long);
template PF_Err DofCompositeCallback<PF_Pixel>(void*, A_long, A_long, A_long);
template PF_Err DofCompositeCallback<PF_Pixel16>(void*, A_long, A_long, A_long);
template PF_Err DofCompositeCallback<PF_PixelFloat>(void*, A_long, A_long, A_long);
