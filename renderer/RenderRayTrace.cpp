#include "RenderRayTrace.h"

#include <cmath>

#include "Quadric.h"
#include "RenderShading.h"
#include "Renderer.h"

using Vectormath::Aos::Vector3;

namespace {

inline void quadric(const RenderInfoTemplate<Cylinder>& info, const Ray& ray, double& A, double& B, double& D) {
    const QuadricOrigin s = info.perspective ? QuadricOrigin(info.shape.invAxesSq, ray.origin, info.cameraQuadric)
                                             : QuadricOrigin(info.shape.invAxesSq, ray.origin);
    const QuadricRay q(s, ray.direction);
    A = q.A;
    B = -q.H;
    D = q.discriminant(s, ray.direction);
}

// Every corner of the pixel surely meets the quadric: all nine samples count
// and the last corner's ray (through x56, y56) is kept, with its roots. False
// when its discriminant is negative after all (ray, A and B are then written
// but not to be used).
inline bool sureHit(const RenderInfo& info, const CameraRays& rays, const Vector3& x56, const Vector3& y56,
                    KeptRay& kept) {
    kept.ray = rayOf(rays, x56, y56);
    double d;
    quadric(info, kept.ray, kept.A, kept.B, d);
    if (!(d >= 0)) return false;
    kept.D = d;
    kept.hits = 9;
    return true;
}

// The ray test's sure-hit case for a pixel of the grid, without the ray
// test's set-up: true, with the results the ray test gives, when it applies.
inline bool gridSureHit(int x, int y, const RenderInfo& info, KeptRay& kept) {
    const CameraGrid& grid = info.bound.grid;
    if (!grid.covers(x, y)) return false;
    const size_t cx = static_cast<size_t>(x), cy = static_cast<size_t>(y);
    if (!info.bound.cornersHit(y, grid.colX[2 * cx], grid.colX[2 * cx + 1])) return false;
    return sureHit(info, grid.rays, grid.colTerm[3 * cx + 2], grid.rowTerm[3 * cy + 2], kept);
}

// The ray test of pixel (x, y) into kept (its hits counted on from kept.hits).
// offSurface: the pixel lies outside the surface's bound, where the corners'
// sure miss is worth looking up.
double rayTest(int x, int y, const RenderInfo& info, bool offSurface, KeptRay& kept) {
    // Sample offsets 1/6, 1/2, 5/6 along x and y: their products, the middle
    // one only for the nine-sample pass.
    const double k16 = msaa_sampling_point[5].x, k12 = msaa_sampling_point[0].x, k56 = msaa_sampling_point[8].x;
    const CameraGrid& grid = info.bound.grid;
    CameraRays own;
    const bool gridded = grid.covers(x, y);
    if (!gridded) own = cameraRays(info);
    const CameraRays& rays = gridded ? grid.rays : own;
    float X16, X56;
    Vector3 x16, x56, y16, y56;
    const Vector3 *colTerms = nullptr, *rowTerms = nullptr;
    if (gridded) {
        X16 = grid.colX[2 * static_cast<size_t>(x)];
        X56 = grid.colX[2 * static_cast<size_t>(x) + 1];
        colTerms = &grid.colTerm[3 * static_cast<size_t>(x)];
        rowTerms = &grid.rowTerm[3 * static_cast<size_t>(y)];
        x16 = colTerms[0];
        x56 = colTerms[2];
        y16 = rowTerms[0];
        y56 = rowTerms[2];
    } else {
        X16 = screenX(info, x, k16);
        X56 = screenX(info, x, k56);
        x16 = rays.c0 * X16;
        x56 = rays.c0 * X56;
        y16 = rays.c1 * screenY(info, y, k16);
        y56 = rays.c1 * screenY(info, y, k56);
    }
    if (offSurface && info.bound.cornersMiss(y, X16, X56)) {
        // what the four missing corners leave: the last corner's ray and roots
        kept.ray = rayOf(rays, x56, y56);
        double d;
        quadric(info, kept.ray, kept.A, kept.B, d);
        kept.D = 0;
        return 0;
    }

    if (info.bound.cornersHit(y, X16, X56) && sureHit(info, rays, x56, y56, kept)) return 1;

    // Corners first (sampling points 5 to 8); their results are reused below.
    Ray cr[4];
    double cA[4], cB[4], cD[4];
    cr[0] = rayOf(rays, x16, y16);
    cr[1] = rayOf(rays, x16, y56);
    cr[2] = rayOf(rays, x56, y16);
    cr[3] = rayOf(rays, x56, y56);
    int corners = 0;
    for (int c = 0; c < 4; ++c) {
        quadric(info, cr[c], cA[c], cB[c], cD[c]);
        corners += cD[c] >= 0;
    }
    kept.ray = cr[3];
    kept.A = cA[3];
    kept.B = cB[3];
    kept.D = cD[3] >= 0 ? cD[3] : 0;
    if (corners == 0) return 0;
    if (corners == 4) {
        kept.hits = 9;
        return 1;
    }
    const Vector3 x12 = gridded ? colTerms[1] : rays.c0 * screenX(info, x, k12);
    const Vector3 y12 = gridded ? rowTerms[1] : rays.c1 * screenY(info, y, k12);
    const Vector3* const sx[5] = {&x12, &x16, &x12, &x56, &x12};
    const Vector3* const sy[5] = {&y12, &y12, &y56, &y12, &y16};
    for (int e = 0; e < 9; ++e) {
        Ray r;
        double a, b, d;
        if (e >= 5) {
            r = cr[e - 5];
            a = cA[e - 5];
            b = cB[e - 5];
            d = cD[e - 5];
        } else {
            r = rayOf(rays, *sx[e], *sy[e]);
            quadric(info, r, a, b, d);
        }
        if (e == 0) {
            kept.ray = r;
            kept.A = a;
            kept.B = b;
        }
        if (a != 0 && d >= 0) {
            if (++kept.hits == 1) {
                kept.ray = r;
                kept.A = a;
                kept.B = b;
                kept.D = d;
            }
        }
    }
    return static_cast<float>(kept.hits) / 9.0f;
}

// Coverage of pixel (x, y) as the pixel callbacks find it: a drawn pixel's
// sure hit straight from the grid, else the ray test.
inline double coverageOf(int x, int y, const RenderInfo& info, bool drawn, KeptRay& kept) {
    return drawn && gridSureHit(x, y, info, kept) ? 1.0 : rayTest(x, y, info, !drawn, kept);
}

}  // namespace

double pixelCoverage(int x, int y, const RenderInfo& info, bool drawn, KeptRay& kept) {
    return coverageOf(x, y, info, drawn, kept);
}

double msaaRayTest(int x, int y, const RenderInfoTemplate<Cylinder>& info, int& hits, double& A, double& B,
                   double& D, Ray& ray) {
    KeptRay kept{hits, A, B, D, ray};
    const double coverage = rayTest(x, y, info, true, kept);
    hits = kept.hits;
    A = kept.A;
    B = kept.B;
    D = kept.D;
    ray = kept.ray;
    return coverage;
}

// The pixel (x, y) of a frame with a surface, past the bound's zero write;
// returns the first refused sample's error.
template <class T>
__attribute__((noinline)) PF_Err tracePixel(const RenderInfo& info, int x, int y, bool drawn, T* dst) noexcept {
    PF_PixelFloat result{0, 0, 0, 0};
    KeptRay kept;
    double t1, t2;
    const double coverage = coverageOf(x, y, info, drawn, kept);
    if (kept.hits < 1 || !hitRoots(kept.A, kept.B, kept.D, t1, t2)) {
        writeZero(dst);
        return PF_Err_NONE;
    }

    // outer face t1, inner face t2
    const bool outerNear = t1 < t2;
    const double tn = outerNear ? t1 : t2, tf = outerNear ? t2 : t1;
    const bool outerRemoved = info.renderSide == kSideInside, innerRemoved = info.renderSide == kSideOutside;
    const bool nearRemoved = outerNear ? outerRemoved : innerRemoved;
    const bool farRemoved = outerNear ? innerRemoved : outerRemoved;
    if (!(tf > 0)) {
        writeZero(dst);
        return PF_Err_NONE;
    }
    PF_PixelFloat front{0, 0, 0, 0};
    AEO::FirstError err;
    if (tn > 0 && !nearRemoved) err.take(shadeHit<T>(drawn, kept.ray, tn, info, front));
    result = front;
    if (!farRemoved && front.alpha < 1.0f) {
        PF_PixelFloat back;
        err.take(shadeHit<T>(drawn, kept.ray, tf, info, back));
        result = frontOverBack(front, back);
    }
    result.alpha *= static_cast<float>(coverage);
    writePixel(result, dst);
    return err.err;
}

template <class T>
PF_Err RayTrace_PixelCallback(void* refcon, A_long thread_index, A_long i, A_long /*iterations*/) {
    if (thread_index < 0) return PF_Err_NONE;
    const RenderInfo& info = *static_cast<const RenderInfo*>(refcon);
    const PF_LayerDef& out = *info.output;
    int x, y;
    pixelOfIndex(info.bound.grid, out, i, x, y);
    T* dst = worldPixel<T>(out, x, y);

    // the pixels without a surface take no more than the zero write (and no
    // saved registers of the tracing)
    if (!(info.bound.surfaceKnown ? info.bound.surface : info.hasSurface())) {
        writeZero(dst);
        return PF_Err_NONE;
    }
    const bool drawn = info.bound.contains(x, y);
    if (!drawn && info.bound.offWritesZero) {
        writeZero(dst);
        return PF_Err_NONE;
    }
    // a refused sample stops the iteration with its error
    return tracePixel<T>(info, x, y, drawn, dst);
}

template PF_Err RayTrace_PixelCallback<PF_Pixel>(void*, A_long, A_long, A_long);
template PF_Err RayTrace_PixelCallback<PF_Pixel16>(void*, A_long, A_long, A_long);
template PF_Err RayTrace_PixelCallback<PF_PixelFloat>(void*, A_long, A_long, A_long);
