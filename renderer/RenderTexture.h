// Texture reads of the surface: the filter radii of a hit's footprint, the
// tile of the extended surface a hit lies in, the u seam, and the host's area
// sampling converted to float channels.
//
// Everything here runs on the iteration threads: no allocation, no suite
// loading (the tables were loaded before the iteration), nothing thrown.
#pragma once

#include <cmath>
#include <cstdint>

#include "AEO_FirstError.h"
#include "AE_SDK.h"
#include "PixelMath.h"
#include "RenderInfo.h"
#include "vectormath_aos.h"

// ---- fixed point ------------------------------------------------------------

// r in 16.16, rounded half away from zero. Saturates at the PF_Fixed range
// (a plain cast would be undefined there); NaN gives 0.
inline PF_Fixed Fix(double r) noexcept {
    double s = r * 65536.0;
    if (!(s == s)) return 0;
    // the half's sign is the sign bit's: for -0 that gives -0.5, which
    // truncates to 0 as +0.5 does
    s += std::copysign(0.5, r);
    // clamped to the ends, which convert to themselves
    s = s < 2147483647.0 ? s : 2147483647.0;
    s = s > -2147483648.0 ? s : -2147483648.0;
    return static_cast<PF_Fixed>(s);
}

// A sampling radius in 16.16, held to [1, 0x800000] (1/65536 to 128 pixels).
// NaN gives 1, anything too large 0x800000.
inline PF_Fixed FixRadius(double r) noexcept {
    if (!(r == r)) return 1;
    PF_Fixed f = Fix(r);
    if (f < 1) return 1;
    if (f > 0x800000) return 0x800000;
    return f;
}

// ---- layers -----------------------------------------------------------------

// The layer record holds a chosen layer (its first pointer field is set).
inline bool layerChosen(const PF_LayerDef& l) noexcept { return l.layer_handle != nullptr; }

// The layer has pixels one can read.
inline bool layerHasPixels(const PF_LayerDef& l) noexcept {
    return l.data != nullptr && l.width > 0 && l.height > 0;
}

// Coordinate colouring of a surface without a texture layer: the repeats are
// mapped onto the base tile, then (1, u, v, 0) inside the unit square and
// transparent outside. u and v are left as mapped. Returns K.alpha > 0.
inline bool coordinateColour(const RenderInfo& info, const Vectormath::Aos::Vector3& q, double& u, double& v,
                             PF_PixelFloat& K) noexcept {
    if (!info.singleTile) info.extension.modifyUVByExtendedCylinder(q, info, u, v);
    if (v < 1 && u >= 0 && u < 1 && v >= 0) {
        K = PF_PixelFloat{1.f, static_cast<float>(u), static_cast<float>(v), 0.f};
        return true;
    }
    K = transparentPixel();
    return false;
}

// ---- the host's area sampling -----------------------------------------------

// c / 255.0f for every 8-bit c, folded at compile time: the same floats as
// the division, without four divisions per sample.
struct Unit8Table {
    float v[256];
    constexpr Unit8Table() : v{} {
        for (int i = 0; i < 256; ++i) v[i] = static_cast<float>(i) / 255.0f;
    }
};
inline constexpr Unit8Table kUnit8{};

template <class T>
struct SamplingSuiteFor;
template <>
struct SamplingSuiteFor<PF_Pixel> {
    using type = PF_Sampling8Suite1;
    static const type* cached(const RenderInfo& info) noexcept { return info.sampling8Suite(); }
    static void toFloat(const PF_Pixel& p, PF_PixelFloat& out) noexcept {
        out.alpha = kUnit8.v[p.alpha];
        out.red = kUnit8.v[p.red];
        out.green = kUnit8.v[p.green];
        out.blue = kUnit8.v[p.blue];
    }
};
template <>
struct SamplingSuiteFor<PF_Pixel16> {
    using type = PF_Sampling16Suite1;
    static const type* cached(const RenderInfo& info) noexcept { return info.sampling16Suite(); }
    static void toFloat(const PF_Pixel16& p, PF_PixelFloat& out) noexcept {
        const float k = 1.0f / 32768.0f;
        out.alpha = p.alpha * k;
        out.red = p.red * k;
        out.green = p.green * k;
        out.blue = p.blue * k;
    }
};
template <>
struct SamplingSuiteFor<PF_PixelFloat> {
    using type = PF_SamplingFloatSuite1;
    static const type* cached(const RenderInfo& info) noexcept { return info.samplingFloatSuite(); }
    static void toFloat(const PF_PixelFloat& p, PF_PixelFloat& out) noexcept { out = p; }
};

// One area sample through a loaded suite table; a missing table reads
// transparent and reports the holder's error (never thrown here).
template <class T>
inline PF_Err areaSampleWith(const typename SamplingSuiteFor<T>::type* suite, PF_ProgPtr effect_ref, PF_Fixed x,
                             PF_Fixed y, const PF_SampPB& pb, PF_PixelFloat& out) noexcept {
    if (!suite || !suite->area_sample) {
        out = transparentPixel();
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    T px{};
    PF_Err err = suite->area_sample(effect_ref, x, y, &pb, &px);
    SamplingSuiteFor<T>::toFloat(px, out);
    return err;
}

// Area sample of an 8- or 16-bit world (float too) with the suite from the
// holder, which is only peeked, never loads. Nothing calls this form: the
// renderer samples through the tables the description cached (below).
template <class T>
inline PF_Err AreaSample(const PF_InData* in_data, const AEGP_SuiteHandler& suites, int x, int y,
                         const PF_SampPB& pb, PF_PixelFloat& out) noexcept {
    return areaSampleWith<T>(suites.peek<typename SamplingSuiteFor<T>::type>(), in_data ? in_data->effect_ref : nullptr,
                             x, y, pb, out);
}

// The table the description cached before the iteration, else the holder's
// (peeked, never loaded); null when neither has it.
template <class T>
inline const typename SamplingSuiteFor<T>::type* samplingSuite(const RenderInfo& info) noexcept {
    const typename SamplingSuiteFor<T>::type* suite = SamplingSuiteFor<T>::cached(info);
    return suite ? suite : info.suites.peek<typename SamplingSuiteFor<T>::type>();
}

// The same with the tables the description cached before the iteration.
template <class T>
inline PF_Err AreaSample(const RenderInfo& info, int x, int y, const PF_SampPB& pb, PF_PixelFloat& out) noexcept {
    return areaSampleWith<T>(samplingSuite<T>(info), info.in_data ? info.in_data->effect_ref : nullptr, x, y, pb, out);
}

// ---- filter radii -----------------------------------------------------------

// Filter radii (texture pixels, along u and v) of the hit at ray parameter t,
// q = hit ⊙ invAxes, n the unit normal there.
void getSampRadius(const RenderInfo& info, const Ray& ray, const double& t, const Vectormath::Aos::Vector3& q,
                   const Vectormath::Aos::Vector3& n, double& ru, double& rv) noexcept;

// ---- seam and tiles ---------------------------------------------------------

// A sample position (pixels) whose box cannot reach the world reads
// transparent; such positions are not sampled, which also keeps far positions
// (opened surfaces, grazing hits) away from the PF_Fixed range.
inline bool sampleReachesWorld(double x, double y, const PF_SampPB& pb, const PF_LayerDef& w) noexcept {
    const double mx = pb.x_radius / 65536.0 + 2.0;
    const double my = pb.y_radius / 65536.0 + 2.0;
    return x > -mx && x < w.width + mx && y > -my && y < w.height + my;
}

template <class T>
inline PF_Err sampleTextureAt(const RenderInfo& info, double x, double y, const PF_SampPB& pb,
                              PF_PixelFloat& out) noexcept {
    if (!pb.src || !sampleReachesWorld(x, y, pb, *pb.src)) {
        out = transparentPixel();
        return PF_Err_NONE;
    }
    return AreaSample<T>(info, Fix(x), Fix(y), pb, out);
}

// Sample at (u, v) of the texture in pb and, where the footprint reaches over
// the end of the period W in u, the other side of the seam too. rv is unused.
// Returns the first refused sample's error.
template <class T>
PF_Err ULoopSampling(const RenderInfo& info, const double& period, double u, double v, double ru, double rv,
                     const PF_SampPB& pb, PF_PixelFloat& out) noexcept {
    (void)rv;
    const double Tw = pb.src ? pb.src->width : 0;
    const double H = pb.src ? pb.src->height : 0;
    const double W = period;
    AEO::FirstError err;
    err.take(sampleTextureAt<T>(info, u * Tw, v * H, pb, out));
    double u2;
    if ((W - u) * Tw < ru + 1)
        u2 = u - W;
    else if ((u + W - 1) * Tw < ru)
        u2 = u + W;
    else
        return err.err;
    PF_PixelFloat s;
    err.take(sampleTextureAt<T>(info, u2 * Tw, v * H, pb, s));
    addAlphaWeighted(out, s);
    return err.err;
}

// Some tile that a footprint at v can reach is drawn. Otherwise
// TopologycalSampling reads nothing, whatever the radii, and gives transparent.
inline bool textureReachable(const RenderInfo& info, const PF_LayerDef* texture, double v) noexcept {
    if (!texture || !layerHasPixels(*texture)) return false;
    const auto& ext = info.extension;
    const int k = tileIndex(v, ext.interval + 1.0, ext.headCount, ext.tailCount);
    return k != kNoTile && (ext.isDrawn(k) || ext.isDrawn(k + 1) || ext.isDrawn(k - 1));
}

// Filtered texture colour at (u, v) on the extended surface: the own tile and
// at most one neighbouring tile the footprint reaches into. q is unused.
// Returns the first refused sample's error: the colour then means nothing.
template <class T>
int TopologycalSampling(const RenderInfo& info, const Vectormath::Aos::Vector3& q, double u, double v, double ru,
                        double rv, const PF_LayerDef* texture, PF_PixelFloat& out) noexcept {
    (void)q;
    out = transparentPixel();
    if (!texture || !layerHasPixels(*texture)) return PF_Err_NONE;  // nothing to read: transparent

    const auto& ext = info.extension;
    const double P = ext.interval + 1.0;
    const double W = std::fabs(info.openFactor);
    const double H = texture->height;
    const bool F = ext.flip;

    PF_SampPB pb{};
    pb.x_radius = FixRadius(ru);
    pb.y_radius = FixRadius(rv);
    pb.area = 0;
    pb.src = const_cast<PF_LayerDef*>(texture);

    const int k = tileIndex(v, P, ext.headCount, ext.tailCount);
    if (k == kNoTile) return PF_Err_NONE;  // beyond every drawable tile
    const double w = v - P * k;

    auto tileU = [&](int kk) {
        double uu = u + ext.screw * kk;
        return uu - std::floor(divideBy(uu, W)) * W;
    };
    auto tileV = [&](int kk, double local) { return (F && (kk & 1)) ? (1.0 - 1.0 / H) - local : local; };

    AEO::FirstError err;
    if (ext.isDrawn(k)) err.take(ULoopSampling<T>(info, W, tileU(k), tileV(k, w), ru, rv, pb, out));

    int kn;
    double local;
    if (ext.isDrawn(k + 1) && (P - w) * H < rv + 1) {
        kn = k + 1;
        local = w - P;
    } else if (ext.isDrawn(k - 1) && (w + ext.interval) * H < rv) {
        kn = k - 1;
        local = w + P;
    } else {
        return err.err;
    }
    PF_PixelFloat s;
    err.take(ULoopSampling<T>(info, W, tileU(kn), tileV(kn, local), ru, rv, pb, s));
    addAlphaWeighted(out, s);
    return err.err;
}
