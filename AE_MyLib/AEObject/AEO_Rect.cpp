/*
 * Helpers for rectangles in PF_Fixed 16.16 fixed point. Doubles are converted with rounding half
 * away from zero and saturation at the 32-bit limits, and the shift and local-coordinate steps
 * saturate their sums in the same way. split cuts a rectangle in two along a line strictly inside
 * it. rectToSplitExt splits a box at this rectangle's edges into at most four pieces, expressed
 * relative to this rectangle's top-left corner. toTileCoord maps a point to a tile index and an
 * offset within a grid of tiles the size of this rectangle.
 */
#include "AEO_Rect.h"

#include <cmath>
#include <cstdint>

namespace AEO {

namespace {
// Clamps 64-bit sums back into the 32-bit PF_Fixed range.
PF_Fixed saturate(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<PF_Fixed>(v);
}

// floor(v) as int, saturated; not-a-number gives 0
int floorToInt(double v) {
    // v == v is false only for NaN.
    if (!(v == v)) return 0;
    double f = std::floor(v);
    if (f >= 2147483647.0) return INT32_MAX;
    if (f <= -2147483648.0) return INT32_MIN;
    return static_cast<int>(f);
}

void tileAxis(double v, PF_Fixed lo, PF_Fixed hi, int& t, double& local) {
    const double w = (static_cast<double>(hi) - lo) / 65536.0;
    const double off = v - lo / 65536.0;
    // A zero, negative or NaN width gives tile 0 and leaves the offset from lo unchanged. Example:
    // with lo 0 and a width of 10, v = -3 gives t = floor(-0.3) = -1 and local = -3 + 10 = 7.
    if (!(w > 0.0)) {
        t = 0;
        local = off;
        return;
    }
    t = floorToInt(off / w);
    local = off - w * t;
}
}  // namespace

FixedRect::FixedRect(double l, double t, double r, double b)
    : left(Float2Fix(l)), top(Float2Fix(t)), right(Float2Fix(r)), bottom(Float2Fix(b)) {}

PF_Fixed FixedRect::Float2Fix(double f) {
    if (!(f == f)) return 0;
    // Rounds half away from zero before truncating; for example, half a unit (1/131072) becomes
    // 0.5 + 0.5 = 1.0 and converts to 1.
    double v = f * 65536.0 + (f < 0 ? -0.5 : 0.5);
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<PF_Fixed>(v);  // truncates toward zero
}

FixedRect FixedRect::slide(double dx, double dy) const {
    // The deltas are widened to 64 bits so that the additions cannot overflow before saturate.
    const int64_t fx = Float2Fix(dx), fy = Float2Fix(dy);
    FixedRect r;
    r.left = saturate(left + fx);
    r.right = saturate(right + fx);
    r.top = saturate(top + fy);
    r.bottom = saturate(bottom + fy);
    return r;
}

bool FixedRect::split(const int& cut, FixedRect* out, bool alongX) const {
    // An empty rectangle writes nothing and returns false.
    if (empty()) return false;
    // The cut must lie strictly inside, so a cut equal to an edge does not split; with null out,
    // the call only tests.
    if (alongX && left < cut && cut < right) {
        if (!out) return true;
        out[0] = *this;
        out[1] = *this;
        out[0].right = cut;
        out[1].left = cut;
        return true;
    }
    if (!alongX && top < cut && cut < bottom) {
        if (!out) return true;
        out[0] = *this;
        out[1] = *this;
        out[0].bottom = cut;
        out[1].top = cut;
        return true;
    }
    // No cut: out[0] gets a copy and out[1] is left untouched.
    if (out) out[0] = *this;
    return false;
}

int FixedRect::rectToSplitExt(const FixedRect& box, FixedRect* out) const {
    FixedRect xs[2];
    // The left edge is tried first and the right edge only when that fails, so at most one
    // vertical cut is made.
    bool xCut = box.split(left, xs, true);
    if (!xCut) xCut = box.split(right, xs, true);

    int n = 0;
    if (xs[0].empty()) {
        out[n++] = box;
    } else {
        FixedRect ys[2];
        int cutY = top;
        // Only the first piece is tested, against the top edge and then the bottom edge.
        bool yCut = xs[0].split(cutY, ys, false);
        if (!yCut) {
            cutY = bottom;
            yCut = xs[0].split(cutY, ys, false);
        }
        if (yCut && xCut) {
            FixedRect ys2[2];
            // Both x pieces span the same rows, so the same y cut also splits the second piece.
            // out must have room for four pieces.
            xs[1].split(cutY, ys2, false);
            out[n++] = ys[0];
            out[n++] = ys[1];
            out[n++] = ys2[0];
            out[n++] = ys2[1];
        } else if (yCut) {
            out[n++] = ys[0];
            out[n++] = ys[1];
        } else if (xCut) {
            out[n++] = xs[0];
            out[n++] = xs[1];
        } else {
            out[n++] = box;
        }
    }
    for (int i = 0; i < n; ++i) {
        // Shifts each piece into coordinates relative to this rectangle's top-left corner,
        // saturating.
        out[i].left = saturate(static_cast<int64_t>(out[i].left) - left);
        out[i].right = saturate(static_cast<int64_t>(out[i].right) - left);
        out[i].top = saturate(static_cast<int64_t>(out[i].top) - top);
        out[i].bottom = saturate(static_cast<int64_t>(out[i].bottom) - top);
    }
    return n;
}

void FixedRect::toTileCoord(double x, double y, int& tx, int& ty, double& lx, double& ly) const {
    // Each axis is tiled on its own, with this rectangle's extent as the period.
    tileAxis(x, left, right, tx, lx);
    tileAxis(y, top, bottom, ty, ly);
}

}  // namespace AEO
