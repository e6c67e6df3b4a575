#include "RenderBound.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "RenderCamera.h"
#include "RenderInfo.h"
#include "RenderShading.h"
#include "RenderTexture.h"
#include "Renderer.h"

using Vectormath::Aos::Matrix4;
using Vectormath::Aos::Vector3;

namespace {

// Farthest a texel read reaches past its tile, in texture pixels: the area
// radius is at most 128, the sampler's reach 2 more, a flipped tile 1 more.
constexpr double kTexelReach = 132.0;
// Slack around the surface in object space, relative to the scene's size.
// Rounding moves a computed hit off its ideal ray by some 1e-6 of that size.
constexpr double kBoxSlack = 1e-3;
// Worst conditioning of the camera-to-object transform still bounded.
constexpr double kMaxCondition = 1e4;

bool isFinite(double v) { return std::isfinite(v); }

// v of the hits whose shading can be other than transparent: the drawn
// tiles, widened by what a footprint reaches beyond them.
bool shadedVRange(const RenderInfo& info, double& vlo, double& vhi) {
    const auto& e = info.extension;
    const double P = e.interval + 1.0;
    if (!isFinite(P)) return false;
    const double head = std::max(e.headCount, 0), tail = std::max(e.tailCount, 0);
    double lo = std::min(-head * P, tail * P), hi = std::max(-head * P, tail * P) + 1.0;
    if (layerChosen(info.texture) && layerHasPixels(info.texture)) {
        const double reach = kTexelReach / info.texture.height;
        lo -= reach;
        hi += reach;
    }
    const double slack = 1e-6 * (std::fabs(lo) + std::fabs(hi) + 1.0);
    vlo = lo - slack;
    vhi = hi + slack;
    return isFinite(vlo) && isFinite(vhi);
}

constexpr int kSides = 16;
constexpr double kPi = 3.14159265358979323846;

struct Pt {
    double u, v;
};

// Convex hull of n points (n >= 1) counter-clockwise into out, without
// repeating the first; returns its vertex count (1 or 2 when degenerate).
int convexHull(const Pt* in, int n, Pt* out) {
    Pt p[2 * kSides];
    std::copy(in, in + n, p);
    std::sort(p, p + n, [](const Pt& a, const Pt& b) { return a.u < b.u || (a.u == b.u && a.v < b.v); });
    auto cross = [](const Pt& o, const Pt& a, const Pt& b) {
        return (a.u - o.u) * (b.v - o.v) - (a.v - o.v) * (b.u - o.u);
    };
    int k = 0;
    for (int i = 0; i < n; ++i) {
        while (k >= 2 && cross(out[k - 2], out[k - 1], p[i]) <= 0) --k;
        out[k++] = p[i];
    }
    for (int i = n - 2, lower = k + 1; i >= 0; --i) {
        while (k >= lower && cross(out[k - 2], out[k - 1], p[i]) <= 0) --k;
        out[k++] = p[i];
    }
    return std::max(k - 1, 1);
}

struct Mat3d {
    double m[3][3];  // m[row][col]
};

double frob(const Mat3d& a) {
    double s = 0;
    for (auto& r : a.m)
        for (double v : r) s += v * v;
    return std::sqrt(s);
}

bool invert(const Mat3d& a, Mat3d& inv) {
    const auto& m = a.m;
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (!(det != 0) || !isFinite(det)) return false;
    const double k = 1.0 / det;
    inv.m[0][0] = c00 * k;
    inv.m[1][0] = c01 * k;
    inv.m[2][0] = c02 * k;
    inv.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    inv.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    inv.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    inv.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    inv.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    inv.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    const double cond = frob(a) * frob(inv);
    return isFinite(cond) && cond <= kMaxCondition;
}

// Pixel range [lo, hi] whose samples (offsets 1/6 to 5/6) can reach the
// range [a, b] of pixel-grid units, with a pixel to spare for rounding.
void pixelRange(double a, double b, int& lo, int& hi) {
    constexpr double kFar = 1 << 30;
    const double l = std::floor(std::min(a, b)) - 2.0, h = std::ceil(std::max(a, b)) + 1.0;
    lo = static_cast<int>(std::max(-kFar, std::min(kFar, l)));
    hi = static_cast<int>(std::max(-kFar, std::min(kFar, h)));
}

// The composite's window has a radius of S / (F / |d - F| + 1) times the
// downsample, at most |S| times it for a focus F >= 0; the sampler reads a
// few pixels past the window.
void blurBound(const RenderInfo& info, SurfaceBound& b) {
    const double S = std::fabs(info.dofScale), F = info.focusDistance;
    if (!b.offWritesZero || !isFinite(S) || !(F >= 0) || !isFinite(F)) return;
    constexpr double kSamplerReach = 4.0;
    const double rx = std::ceil(S * info.downsample_x) + kSamplerReach;
    const double ry = std::ceil(S * info.downsample_y) + kSamplerReach;
    if (!(rx < 1 << 20) || !(ry < 1 << 20)) return;
    b.bx0 = b.x0 - static_cast<int>(rx);
    b.bx1 = b.x1 + static_cast<int>(rx);
    b.by0 = b.y0 - static_cast<int>(ry);
    b.by1 = b.y1 + static_cast<int>(ry);
    b.blurKnown = true;
}

// The corner ray through screen (X, Y) has the direction v = c0·X + c1·Y + c2·z
// normalised in float, and its discriminant is dᵀQd with
// Q = M o oᵀ M - C·M, M = diag(ix, iy, -iz). Over a row, vᵀQv + m·|Q|·|v|² is
// a quadratic in X; where it is negative, the rounding of d (bounded by the
// margin m) cannot make the computed discriminant reach 0.
void missBound(const RenderInfo& info, SurfaceBound& b) {
    if (!info.perspective || !info.output) return;
    const int rowsOut = info.output->height;
    if (rowsOut <= 0) return;
    const Matrix4& m = info.cameraToObject;
    const Vector3 c0 = m.getCol0().getXYZ(), c1 = m.getCol1().getXYZ();
    const Vector3 c2z = m.getCol2().getXYZ() * static_cast<float>(-info.cameraCenter.getZ());
    const Vector3 o = m.getTranslation();
    const Vector3& is = info.shape.invAxesSq;
    const double M[3] = {is.getX(), is.getY(), -static_cast<double>(is.getZ())};
    const double ov[3] = {o.getX(), o.getY(), o.getZ()};
    const double C = info.cameraQuadric;
    double Q[3][3], norm = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            Q[i][j] = M[i] * ov[i] * ov[j] * M[j] - (i == j ? C * M[i] : 0.0);
            norm += Q[i][j] * Q[i][j];
        }
    norm = std::sqrt(norm);
    if (!isFinite(norm) || !(norm > 0)) return;

    // The rounding of v relative to |v|: a few float ulps of the summands'
    // sizes over the smallest |v| the columns allow, bounded by the
    // conditioning of the columns scaled to unit length.
    Mat3d A;
    for (int c = 0; c < 3; ++c) {
        const Vector3 col = c == 0 ? c0 : c == 1 ? c1 : c2z;
        const double len = std::sqrt(static_cast<double>(col.getX()) * col.getX() +
                                     static_cast<double>(col.getY()) * col.getY() +
                                     static_cast<double>(col.getZ()) * col.getZ());
        if (!(len > 0) || !isFinite(len)) return;
        A.m[0][c] = col.getX() / len;
        A.m[1][c] = col.getY() / len;
        A.m[2][c] = col.getZ() / len;
    }
    Mat3d Ai;
    if (!invert(A, Ai)) return;
    const double cond = frob(A) * frob(Ai);
    const double margin = std::max(1e-4, 64.0 * 6e-8 * cond);
    if (!(margin < 1e-2)) return;
    // the ray test's own double sums stay far below the margin
    double mo = 0, mmax = 0;
    for (int i = 0; i < 3; ++i) {
        mo += M[i] * M[i] * ov[i] * ov[i];
        mmax = std::max(mmax, std::fabs(M[i]));
    }
    if (!(margin * norm > 1e-9 * (mo + std::fabs(C) * mmax))) return;

    const double C0[3] = {c0.getX(), c0.getY(), c0.getZ()};
    // sign +1: vᵀQv + m·|Q|·|v|² (negative: a sure miss); sign -1: its
    // mirror -vᵀQv + m·|Q|·|v|² (negative: a sure hit)
    auto quad = [&](double sign, const double* u, const double* w) {
        double s = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) s += u[i] * (sign * Q[i][j] + (i == j ? margin * norm : 0.0)) * w[j];
        return s;
    };
    try {
        b.miss.resize(static_cast<std::size_t>(rowsOut) * 2);
        b.hit.resize(static_cast<std::size_t>(rowsOut) * 2);
    } catch (const std::bad_alloc&) {
        b.miss.clear();
        b.hit.clear();
        return;
    }
    for (int y = 0; y < rowsOut; ++y)
        for (int k = 0; k < 2; ++k) {
            const double sy = k == 0 ? 1.0 / 6 : 5.0 / 6;
            const float Y = static_cast<float>((sy + y) / info.downsample_y - info.cameraCenter.getY());
            const double w[3] = {static_cast<double>(c1.getX()) * Y + c2z.getX(),
                                 static_cast<double>(c1.getY()) * Y + c2z.getY(),
                                 static_cast<double>(c1.getZ()) * Y + c2z.getZ()};
            const std::size_t r = static_cast<std::size_t>(y) * 2 + k;
            for (int h = 0; h < 2; ++h) {
                const double sign = h == 0 ? 1.0 : -1.0;
                SurfaceBound::Miss& q = h == 0 ? b.miss[r] : b.hit[r];
                q.a = quad(sign, C0, C0);
                q.b = 2.0 * quad(sign, C0, w);
                q.c = quad(sign, w, w);
                if (!isFinite(q.a) || !isFinite(q.b) || !isFinite(q.c)) {
                    b.miss.clear();
                    b.hit.clear();
                    return;
                }
            }
        }
    b.missKnown = true;
}

}  // namespace

namespace {

SurfaceBound screenBound(const RenderInfo& info) {
    SurfaceBound none;

    const double dsx = info.downsample_x, dsy = info.downsample_y, pa = info.pixel_aspect;
    if (!(dsx > 0) || !(dsy > 0) || !(pa != 0) || !isFinite(dsx) || !isFinite(dsy) || !isFinite(pa)) return none;
    const double h = info.height;
    if (!(h != 0) || !isFinite(h)) return none;

    double vlo, vhi;
    if (!shadedVRange(info, vlo, vhi)) return none;
    const double zA = (vlo - 0.5) * h, zB = (vhi - 0.5) * h;
    const double zlo = std::min(zA, zB), zhi = std::max(zA, zB);

    // Over that z range the quadric x²·ix + y²·iy - z²·iz = 1 lies in the
    // elliptic cylinder of its widest section (the section's scale is convex in z).
    const Vector3& is = info.shape.invAxesSq;
    const double ix = is.getX(), iy = is.getY(), iz = is.getZ();
    if (!(ix > 0) || !(iy > 0) || !(iz >= 0) || !isFinite(ix) || !isFinite(iy) || !isFinite(iz)) return none;
    const double zmax = std::max(std::fabs(zlo), std::fabs(zhi));
    const double S = std::sqrt(1.0 + zmax * zmax * iz);
    const double ra = S / std::sqrt(ix), rb = S / std::sqrt(iy);

    const Matrix4& M = info.cameraToObject;
    const Vector3 T = M.getTranslation();
    const double tx = T.getX(), ty = T.getY(), tz = T.getZ();
    Mat3d A;
    for (int c = 0; c < 3; ++c) {
        const Vector3 col = c == 0 ? M.getCol0().getXYZ() : c == 1 ? M.getCol1().getXYZ() : M.getCol2().getXYZ();
        A.m[0][c] = col.getX();
        A.m[1][c] = col.getY();
        A.m[2][c] = col.getZ();
    }
    Mat3d Ai;
    if (!invert(A, Ai)) return none;

    const double scale = ra + rb + std::fabs(zlo) + std::fabs(zhi) + std::fabs(tx) + std::fabs(ty) + std::fabs(tz) + 1.0;
    const double pad = kBoxSlack * scale;
    if (!isFinite(pad)) return none;

    const double Z0 = -static_cast<double>(info.cameraCenter.getZ());
    if (info.perspective && (!(Z0 > 0) || !isFinite(Z0))) return none;

    // A prism around everything within pad of that cylinder piece: a polygon
    // of kSides tangent lines to the section grown by pad (its support
    // function plus pad), from z lo - pad to z hi + pad.
    double px[kSides], py[kSides];
    {
        const double step = 2.0 * kPi / kSides, det = std::sin(step);
        double c[kSides], s[kSides], hs[kSides];
        for (int k = 0; k < kSides; ++k) {
            c[k] = std::cos(k * step);
            s[k] = std::sin(k * step);
            hs[k] = std::sqrt(ra * ra * c[k] * c[k] + rb * rb * s[k] * s[k]) + pad;
        }
        for (int k = 0; k < kSides; ++k) {
            const int n = (k + 1) % kSides;
            px[k] = (hs[k] * s[n] - hs[n] * s[k]) / det;
            py[k] = (c[k] * hs[n] - c[n] * hs[k]) / det;
        }
    }

    const double ccx = info.cameraCenter.getX(), ccy = info.cameraCenter.getY();
    Pt P[2 * kSides];  // the prism's corners in pixel-grid units
    double Umin = HUGE_VAL, Umax = -HUGE_VAL, Vmin = HUGE_VAL, Vmax = -HUGE_VAL;
    for (int k = 0; k < 2 * kSides; ++k) {
        const double ox = px[k % kSides] - tx, oy = py[k % kSides] - ty, oz = (k < kSides ? zlo - pad : zhi + pad) - tz;
        const double cx = Ai.m[0][0] * ox + Ai.m[0][1] * oy + Ai.m[0][2] * oz;
        const double cy = Ai.m[1][0] * ox + Ai.m[1][1] * oy + Ai.m[1][2] * oz;
        const double cz = Ai.m[2][0] * ox + Ai.m[2][1] * oy + Ai.m[2][2] * oz;
        double X = cx, Y = cy;
        if (info.perspective) {
            // a prism reaching to the camera's plane projects without bound
            if (!(cz > 1e-6 * (std::fabs(cx) + std::fabs(cy) + std::fabs(cz)))) return none;
            X = Z0 * cx / cz;
            Y = Z0 * cy / cz;
        }
        // screen X = ((s + x) / downsample_x - centre.x) · pixel_aspect, Y = (s + y) / downsample_y - centre.y
        P[k].u = (X / pa + ccx) * dsx;
        P[k].v = (Y + ccy) * dsy;
        if (!isFinite(P[k].u) || !isFinite(P[k].v)) return none;
        Umin = std::min(Umin, P[k].u);
        Umax = std::max(Umax, P[k].u);
        Vmin = std::min(Vmin, P[k].v);
        Vmax = std::max(Vmax, P[k].v);
    }
    Pt H[2 * kSides + 1];
    const int nh = convexHull(P, 2 * kSides, H);

    SurfaceBound b;
    pixelRange(Umin, Umax, b.x0, b.x1);
    pixelRange(Vmin, Vmax, b.y0, b.y1);
    // Per row of the output, the span of the hull over the row's samples (a
    // row's sixths, a pixel to spare), found on the hull's edges.
    const int rows = info.output ? info.output->height : 0;
    const int r0 = std::max(b.y0, 0), r1 = std::min(b.y1, rows - 1);
    if (r0 <= r1) {
        b.rowFirst = r0;
        b.rows.resize(static_cast<size_t>(r1 - r0 + 1));
        for (int y = r0; y <= r1; ++y) {
            const double lo = y + 1.0 / 6 - 1.0, hi = y + 5.0 / 6 + 1.0;
            double umin = HUGE_VAL, umax = -HUGE_VAL;
            for (int e = 0; e < nh; ++e) {
                const Pt& p = H[e];
                const Pt& q = H[(e + 1) % nh];
                double ta = 0, tb = 1;  // the part of the edge inside the band
                const double dv = q.v - p.v;
                if (dv == 0) {
                    if (!(p.v >= lo && p.v <= hi)) continue;
                } else {
                    double t0 = (lo - p.v) / dv, t1 = (hi - p.v) / dv;
                    if (t0 > t1) std::swap(t0, t1);
                    ta = std::max(ta, t0);
                    tb = std::min(tb, t1);
                    if (!(ta <= tb)) continue;
                }
                const double ua = p.u + (q.u - p.u) * ta, ub = p.u + (q.u - p.u) * tb;
                umin = std::min(umin, std::min(ua, ub));
                umax = std::max(umax, std::max(ua, ub));
            }
            auto& span = b.rows[static_cast<size_t>(y - r0)];
            if (umin <= umax) {
                // a pixel more for the rounding of the clipping
                pixelRange(umin - 1.0, umax + 1.0, span.first, span.second);
            } else {
                span = {0, -1};
            }
        }
    }
    b.active = true;
    b.offWritesZero = info.depth.mode != kDepthFog;  // fog colours even a transparent hit
    blurBound(info, b);
    return b;
}

}  // namespace

SurfaceBound computeSurfaceBound(const RenderInfo& info) {
    if (!info.fastPaths) return SurfaceBound();
    SurfaceBound b = screenBound(info);
    missBound(info, b);
    prepareCameraGrid(info, b.grid);
    if (info.dofActive && b.missKnown && b.grid.known && b.grid.rays.perspective) {
        b.farStride = (static_cast<std::size_t>(b.grid.width) + (1u << SurfaceBound::kFarShift) - 1) >>
                      SurfaceBound::kFarShift;
        const std::size_t rows = (static_cast<std::size_t>(b.grid.height) + (1u << SurfaceBound::kFarShift) - 1) >>
                                 SurfaceBound::kFarShift;
        b.farBlocks.assign(b.farStride * rows, FarBlocks::kBlockUnknown);
        b.farKnown = true;
    }
    b.outwardPasses = true;
    b.batchLights = true;
    b.surfaceKnown = true;
    b.surface = info.hasSurface();
    // a transparent obstacle passes (1 - 0) + (transmission · 0) · 0, which is 1 for a finite transmission
    double vlo, vhi;
    if (std::isfinite(info.transmission) && info.height != 0 && isFinite(info.height) && shadedVRange(info, vlo, vhi)) {
        b.vKnown = true;
        b.vlo = vlo;
        b.vhi = vhi;
    }
    return b;
}

void prepareFastPaths(RenderInfo& info) noexcept {
    try {
        info.bound = computeSurfaceBound(info);
    } catch (const std::bad_alloc&) {
        info.bound = SurfaceBound();  // no row spans: every pixel takes the full path
    }
    prepareShading(info);
}
