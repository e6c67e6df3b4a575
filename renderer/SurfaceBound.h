// The frame's shortcuts: what prepareFastPaths (RenderBound.h) finds once per
// frame, before the iteration, so that the pixel callbacks can skip work that
// cannot change a byte. Each part is its own type; SurfaceBound, the
// description's `bound`, gathers them. The iteration's threads only read
// them, except FarBlocks, whose block states the depth pass fills in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vectormath_aos.h"

// The camera's ray terms: a ray's direction (perspective) or origin
// (orthographic) is col0·X + col1·Y + c2z (+ c3); fixed is the other part,
// the origin (perspective) or the direction.
struct CameraRays {
    bool perspective = true;
    Vectormath::Aos::Vector3 c0, c1, c2z, c3, fixed;
};

// The products of the output's pixel columns' sample offsets with col0 and of
// its rows' with col1, found once per frame; the ray test adds them as it
// would have computed them.
struct CameraGrid {
    bool known = false;
    int width = 0, height = 0;
    CameraRays rays;
    // per column: X of the offsets 1/6 and 5/6; per column and row: the
    // products of the offsets 1/6, 1/2, 5/6, in that order
    std::vector<float> colX;
    std::vector<Vectormath::Aos::Vector3> colTerm, rowTerm;
    // i / width for a pixel index i >= 0: the high half of i · divMagic
    std::uint64_t divMagic = 0;

    bool covers(int x, int y) const noexcept { return known && x >= 0 && x < width && y >= 0 && y < height; }
};

// The output pixels that can show the drawn part of the surface: a pixel
// rectangle and a span per row, outside which every camera ray meets the
// quadric (if at all) beyond each texel a filter footprint could reach.
// There the shading is transparent, so the callbacks skip it, and in the
// one-pass render without fog the ray test too.
struct ScreenBound {
    bool active = false;                   // false: every pixel counts as inside
    // The description's hasSurface(), found once per frame when known.
    bool surfaceKnown = false, surface = false;
    bool offWritesZero = false;            // a one-pass pixel outside is all zeros
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive pixel range inside

    // Within the rectangle, the inclusive column span of output row
    // rowFirst + i (rows of the output only).
    int rowFirst = 0;
    std::vector<std::pair<int, int>> rows;

    bool contains(int x, int y) const noexcept {
        if (!active) return true;
        if (!(x >= x0 && x <= x1 && y >= y0 && y <= y1)) return false;
        const std::size_t r = static_cast<std::size_t>(y - rowFirst);
        if (y < rowFirst || r >= rows.size()) return true;
        return x >= rows[r].first && x <= rows[r].second;
    }
};

// Perspective camera: per output row and corner row (y + 1/6, y + 5/6) a
// quadratic in screen X, negative only where a corner ray surely misses the
// unbounded quadric (a margin over the rounding of the ray); and one negative
// only where it surely meets it.
struct CornerRows {
    struct Miss {
        double a, b, c;
        bool surely(double X) const noexcept { return (a * X + b) * X + c < 0; }
    };
    bool missKnown = false;
    std::vector<Miss> miss;  // two per output row
    std::vector<Miss> hit;   // two per output row
    bool cornersMiss(int y, float X16, float X56) const noexcept { return allFour(miss, y, X16, X56); }
    bool cornersHit(int y, float X16, float X56) const noexcept { return allFour(hit, y, X16, X56); }

private:
    bool allFour(const std::vector<Miss>& q, int y, float X16, float X56) const noexcept {
        if (!missKnown) return false;
        const std::size_t r = static_cast<std::size_t>(y) * 2;
        if (y < 0 || r + 1 >= q.size()) return false;
        const Miss& m0 = q[r];
        const Miss& m1 = q[r + 1];
        return m0.surely(X16) && m0.surely(X56) && m1.surely(X16) && m1.surely(X56);
    }
};

// The shading's shortcuts for the lights.
struct LightShortcuts {
    // Texture v of the hits whose colour can be other than transparent; a
    // shadow or reflection test meeting the surface outside passes all light.
    bool vKnown = false;
    double vlo = 0, vhi = 0;
    bool passesLight(double v) const noexcept { return vKnown && !(v >= vlo && v <= vhi); }
    // A shadow or reflection test whose ray leaves the quadric's inside
    // passes all light without solving for the roots.
    bool outwardPasses = false;
    // A hit's shading takes its lights in one batch, the shadow tests side by side.
    bool batchLights = false;
};

// Depth-of-field composite: pixels whose blur window reaches only colour
// pixels outside the screen bound (all transparent there) write zeros.
struct BlurWindow {
    bool blurKnown = false;
    int bx0 = 0, by0 = 0, bx1 = -1, by1 = -1;  // inclusive pixel range still composited
    bool blurReaches(int x, int y) const noexcept {
        return !blurKnown || (x >= bx0 && x <= bx1 && y >= by0 && y <= by1);
    }
};

// Depth-of-field depth pass, perspective camera with the corners' misses
// known: a state per block of 2^kFarShift x 2^kFarShift output pixels
// (farStride blocks a block row). The one part the iteration's threads write:
// each fills in a block's state as it first reaches it, with relaxed atomics,
// since every thread finds the same state.
struct FarBlocks {
    static constexpr int kFarShift = 3;
    enum : unsigned char {
        kBlockUnknown = 0,  // not yet looked at
        kBlockFar = 1,      // every pixel whose corners surely miss surely fails the near-miss test too
        kBlockUnsure = 2,   // that is not sure
    };
    bool farKnown = false;
    std::size_t farStride = 0;
    mutable std::vector<unsigned char> farBlocks;

    unsigned char blockState(std::size_t bx, std::size_t by) const noexcept {
        return __atomic_load_n(&farBlocks[by * farStride + bx], __ATOMIC_RELAXED);
    }
    void setBlockState(std::size_t bx, std::size_t by, unsigned char state) const noexcept {
        __atomic_store_n(&farBlocks[by * farStride + bx], state, __ATOMIC_RELAXED);
    }
};

// All of the frame's shortcuts, as the description holds them; inactive
// until prepareFastPaths sets them.
struct SurfaceBound : ScreenBound, CornerRows, LightShortcuts, BlurWindow, FarBlocks {
    CameraGrid grid;
};
