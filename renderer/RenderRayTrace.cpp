#include "RenderRayTrace.h"

#include <cmath>

#include "RenderShading.h"

using Vectormath::Aos::Matrix3;
using Vectormath::Aos::Vector3;
using Vectormath::Aos::Vector4;

const MsaaPoint msaa_sampling_point[9] = {
    {1.0 / 2, 1.0 / 2},                                                        // centre
    {1.0 / 6, 1.0 / 2}, {1.0 / 2, 5.0 / 6}, {5.0 / 6, 1.0 / 2}, {1.0 / 2, 1.0 / 6},  // edges
    {1.0 / 6, 1.0 / 6}, {1.0 / 6, 5.0 / 6}, {5.0 / 6, 1.0 / 6}, {5.0 / 6, 5.0 / 6},  // corners
};

namespace {

// Inlined into the ray test: four to thirteen rays per pixel.
inline Ray makeCameraRay(const RenderInfoTemplate<Cylinder>& info, int x, int y, double sx, double sy) {
    const float X = static_cast<float>(((sx + x) / info.downsample_x - info.cameraCenter.getX()) * info.pixel_aspect);
    const float Y = static_cast<float>((sy + y) / info.downsample_y - info.cameraCenter.getY());
    Ray ray;
    if (info.perspective) {
        const Matrix3 m = info.cameraToObject.getUpper3x3();
        ray.direction = Vectormath::Aos::normalize(m * Vector3(X, Y, -info.cameraCenter.getZ()));
        ray.origin = info.cameraToObject.getTranslation();
    } else {
        const Vector3& ax = info.shape.axes;
        const float R = std::fmax(std::fmax(std::fabs(ax.getX()), std::fabs(ax.getY())), std::fabs(ax.getZ()));
        ray.origin = (info.cameraToObject * Vector4(X, Y, -R, 1.0f)).getXYZ();
        ray.direction = Vectormath::Aos::normalize(info.cameraToObject.getCol2().getXYZ());
    }
    return ray;
}

inline void quadric(const RenderInfoTemplate<Cylinder>& info, const Ray& ray, double& A, double& B, double& D) {
    const Vector3& is = info.shape.invAxesSq;
    const double ix = is.getX(), iy = is.getY(), iz = is.getZ();
    const double dx = ray.direction.getX(), dy = ray.direction.getY(), dz = ray.direction.getZ();
    const double ox = ray.origin.getX(), oy = ray.origin.getY(), oz = ray.origin.getZ();
    A = ix * dx * dx + iy * dy * dy - iz * dz * dz;
    const double H = ix * dx * ox + iy * dy * oy - iz * dz * oz;
    B = -H;
    const double C = info.perspective ? info.cameraQuadric : ix * ox * ox + iy * oy * oy - iz * oz * oz - 1.0;
    D = H * H - A * C;
}

}  // namespace

Ray cameraRay(const RenderInfoTemplate<Cylinder>& info, int x, int y, double sx, double sy) {
    return makeCameraRay(info, x, y, sx, sy);
}

void quadricTest(const RenderInfoTemplate<Cylinder>& info, const Ray& ray, double& A, double& B, double& D) {
    quadric(info, ray, A, B, D);
}

double msaaRayTest(int x, int y, const RenderInfoTemplate<Cylinder>& info, int& hits, double& A, double& B,
                   double& D, Ray& ray) {
    // Corners first: the same arithmetic as below, so their results are reused.
    Ray cr[4];
    double cA[4], cB[4], cD[4];
    int corners = 0;
    for (int c = 0; c < 4; ++c) {
        const MsaaPoint& s = msaa_sampling_point[5 + c];
        cr[c] = makeCameraRay(info, x, y, s.x, s.y);
        quadric(info, cr[c], cA[c], cB[c], cD[c]);
        ray = cr[c];
        A = cA[c];
        B = cB[c];
        if (cD[c] >= 0) {
            ++corners;
            D = cD[c];
        } else {
            D = 0;
        }
    }
    if (corners == 0) return 0;
    if (corners == 4) {
        hits = 9;
        return 1;
    }
    for (int e = 0; e < 9; ++e) {
        Ray r;
        double a, b, d;
        if (e >= 5) {
            r = cr[e - 5];
            a = cA[e - 5];
            b = cB[e - 5];
            d = cD[e - 5];
        } else {
            r = makeCameraRay(info, x, y, msaa_sampling_point[e].x, msaa_sampling_point[e].y);
            quadric(info, r, a, b, d);
        }
        if (e == 0) {
            ray = r;
            A = a;
            B = b;
        }
        if (a != 0 && d >= 0) {
            if (++hits == 1) {
                ray = r;
                A = a;
                B = b;
                D = d;
            }
        }
    }
    return static_cast<float>(hits) / 9.0f;
}

template <class T>
PF_Err RayTrace_PixelCallback(void* refcon, A_long thread_index, A_long i, A_long /*iterations*/) {
    if (thread_index < 0) return PF_Err_NONE;
    const RenderInfo& info = *static_cast<const RenderInfo*>(refcon);
    const PF_LayerDef& out = *info.output;
    const int x = i % out.width, y = i / out.width;
    T* dst = worldPixel<T>(out, x, y);

    PF_PixelFloat result{0, 0, 0, 0};
    int hits = 0;
    double A = 0, B = 0, D = 0, t1, t2;
    Ray ray;
    if (!info.hasSurface()) {
        writePixel(result, dst);
        return PF_Err_NONE;
    }
    const double coverage = msaaRayTest(x, y, info, hits, A, B, D, ray);
    if (hits < 1 || !hitRoots(A, B, D, t1, t2)) {
        writePixel(result, dst);
        return PF_Err_NONE;
    }

    // outer face t1, inner face t2
    const bool outerNear = t1 < t2;
    const double tn = outerNear ? t1 : t2, tf = outerNear ? t2 : t1;
    const bool nearRemoved = (info.renderSide == 2 && outerNear) || (info.renderSide == 3 && !outerNear);
    const bool farRemoved = (info.renderSide == 2 && !outerNear) || (info.renderSide == 3 && outerNear);
    if (!(tf > 0)) {
        writePixel(result, dst);
        return PF_Err_NONE;
    }
    PF_PixelFloat front{0, 0, 0, 0};
    if (tn > 0 && !nearRemoved) Ray_GetColor<T>(ray, tn, info, front);
    result = front;
    if (!farRemoved && front.alpha < 1.0f) {
        PF_PixelFloat back;
        Ray_GetColor<T>(ray, tf, info, back);
        result = frontOverBack(front, back);
    }
    result.alpha *= static_cast<float>(coverage);
    writePixel(result, dst);
    return PF_Err_NONE;
}

template PF_Err RayTrace_PixelCallback<PF_Pixel>(void*, A_long, A_long, A_long);
template PF_Err RayTrace_PixelCallback<PF_Pixel16>(void*, A_long, A_long, A_long);
template PF_Err RayTrace_PixelCallback<PF_PixelFloat>(void*, A_long, A_long, A_long);
