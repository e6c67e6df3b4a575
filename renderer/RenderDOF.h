// Depth of field in two passes (their callbacks: Renderer.h): pass 1 shades
// the outer and the inner face separately into colour and depth worlds; pass
// 2 blurs each layer by its distance from the focus and composites near over
// far into the output. Here what the passes and their tests share.
#pragma once

#include <algorithm>

#include "RenderInfo.h"

// Axis-aligned rectangle (left, top, right, bottom). Nothing calls it: the
// composite clips its window in line, in intersect's argument order.
template <class C>
class Region {
public:
    struct Point {
        C x, y;
    };

    Region() = default;
    Region(C left, C top, C right, C bottom) : l_(left), t_(top), r_(right), b_(bottom) {}

    bool isEmpty() const { return !(r_ > l_ && b_ > t_); }
    C left() const { return l_; }
    C top() const { return t_; }
    C right() const { return r_; }
    C bottom() const { return b_; }
    C width() const { return r_ - l_; }
    C height() const { return b_ - t_; }
    Point center() const { return Point{(l_ + r_) / 2, (t_ + b_) / 2}; }
    Region unite(const Region& o) const {
        return Region(std::min(l_, o.l_), std::min(t_, o.t_), std::max(r_, o.r_), std::max(b_, o.b_));
    }
    // An empty result is left as computed.
    Region intersect(const Region& o) const {
        return Region(std::max(l_, o.l_), std::max(t_, o.t_), std::min(r_, o.r_), std::min(b_, o.b_));
    }

private:
    C l_ = 0, t_ = 0, r_ = 0, b_ = 0;
};

// The four temporary worlds' records (the description holds them as
// AEO::NewEffectWorld*).
const PF_LayerDef& dofWorld(const AEO::NewEffectWorld* w);

// Depth stored at (x, y) of a depth world.
float readDepth(const PF_LayerDef& w, int x, int y);
