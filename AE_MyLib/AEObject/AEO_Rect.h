// A rectangle in 16.16 fixed point, used by the area samplers to cut boxes at
// a world's borders and to find the tiles a box touches.
#pragma once

#include "AE_SDK.h"

namespace AEO {

struct FixedRect {
    PF_Fixed left = 0;
    PF_Fixed top = 0;
    PF_Fixed right = 0;   // just past the rectangle
    PF_Fixed bottom = 0;  // just past the rectangle

    FixedRect() = default;
    FixedRect(double l, double t, double r, double b);

    // Pixels to fixed, rounding half away from zero. Out of range saturates,
    // not-a-number gives 0.
    static PF_Fixed Float2Fix(double f);

    bool empty() const { return left >= right || top >= bottom; }
    double width() const { return (static_cast<double>(right) - left) / 65536.0; }
    double height() const { return (static_cast<double>(bottom) - top) / 65536.0; }
    double area() const { return width() * height(); }

    // Moved by (dx, dy) pixels; saturates at the ends of the fixed range.
    FixedRect slide(double dx, double dy) const;

    // Cut at the line x = cut (alongX) or y = cut when it lies strictly inside.
    // out (room for two) gets both halves, or the rectangle itself when not cut.
    // Returns whether it was cut; an empty rectangle writes nothing.
    bool split(const int& cut, FixedRect* out, bool alongX) const;

    // box cut at the edges of this region into 1, 2 or 4 pieces (at most one
    // cut per axis, the left/top edge first), each relative to this region's
    // top-left corner. out needs room for four. Returns the number of pieces.
    int rectToSplitExt(const FixedRect& box, FixedRect* out) const;

    // Which tile of the plane tiled by this rectangle holds (x, y), and where
    // in it. A rectangle without width or height puts everything in tile 0.
    void toTileCoord(double x, double y, int& tx, int& ty, double& lx, double& ly) const;
};

}  // namespace AEO
