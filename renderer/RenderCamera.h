// The camera's rays through the output's pixels, in the surface's object
// space: the sample positions inside a pixel, a sample's screen coordinates,
// the camera's per-frame ray terms and their grid of column and row products
// (the types in SurfaceBound.h), and a pixel index split into column and row.
#pragma once

#include <cmath>
#include <cstdint>

#include "RenderInfo.h"

// Sample positions inside a pixel: centre, four edges, four corners.
struct MsaaPoint {
    double x, y;
};
extern const MsaaPoint msaa_sampling_point[9];

// Screen coordinates of sample offset s in pixel column x / row y.
inline float screenX(const RenderInfo& info, int x, double sx) {
    return static_cast<float>((divideBy(sx + x, info.downsample_x) - info.cameraCenter.getX()) * info.pixel_aspect);
}
inline float screenY(const RenderInfo& info, int y, double sy) {
    return static_cast<float>(divideBy(sy + y, info.downsample_y) - info.cameraCenter.getY());
}

// The camera's ray terms. A ray's direction (perspective) or origin
// (orthographic) is col0·X + col1·Y + col2·Z (+ col3) with the matrix-vector
// product's own operation order, so the products of a sample column or row
// and the per-frame col2 term are shared between rays without changing a bit.
inline CameraRays cameraRays(const RenderInfo& info) {
    using Vectormath::Aos::Vector3;
    CameraRays r;
    r.perspective = info.perspective;
    const Vectormath::Aos::Matrix4& m = info.cameraToObject;
    r.c0 = m.getCol0().getXYZ();
    r.c1 = m.getCol1().getXYZ();
    const Vector3 c2 = m.getCol2().getXYZ();
    if (r.perspective) {
        r.c2z = c2 * static_cast<float>(-info.cameraCenter.getZ());
        r.fixed = m.getTranslation();  // the origin
        r.c3 = Vector3(0.0f, 0.0f, 0.0f);
    } else {
        const Vector3& ax = info.shape.axes;
        const float R = std::fmax(std::fmax(std::fabs(ax.getX()), std::fabs(ax.getY())), std::fabs(ax.getZ()));
        r.c2z = c2 * -R;
        r.c3 = m.getCol3().getXYZ() * 1.0f;
        r.fixed = Vectormath::Aos::normalize(c2);  // the direction
    }
    return r;
}

// Ray through screen point (X, Y) given as the products col0·X and col1·Y.
inline Ray rayOf(const CameraRays& c, const Vectormath::Aos::Vector3& c0X, const Vectormath::Aos::Vector3& c1Y) {
    Ray r;
    if (c.perspective) {
        r.direction = Vectormath::Aos::normalize((c0X + c1Y) + c.c2z);
        r.origin = c.fixed;
    } else {
        r.origin = ((c0X + c1Y) + c.c2z) + c.c3;
        r.direction = c.fixed;
    }
    return r;
}

// The per-frame table of the camera rays' column and row products (empty when
// the description's fast paths are off).
void prepareCameraGrid(const RenderInfo& info, CameraGrid& grid);

// Column and row of pixel index i of the output.
inline void pixelOfIndex(const CameraGrid& grid, const PF_LayerDef& out, A_long i, int& x, int& y) noexcept {
    if (grid.divMagic != 0 && i >= 0 && out.width == grid.width) {
        const std::uint64_t u = static_cast<std::uint32_t>(i);  // i >= 0: zero-extended
        y = static_cast<int>((static_cast<unsigned __int128>(u) * grid.divMagic) >> 64);
        x = i - y * out.width;
        return;
    }
    x = i % out.width;
    y = i / out.width;
}
