// "PF Path Data Suite" 1 and the path check-out of "PF Path Query Suite" 1
// over the masks of the effect's layer (PathState.h).
#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/CallArgs.h"
#include "suites/PathState.h"
#include "model/Scene.h"

namespace vhost {

PathState::Outline* PathState::outline(PF_PathOutlinePtr p) {
    // Unknown handles give null, which every caller turns into a bad-parameter error.
    auto it = outlines.find(p);
    return it == outlines.end() ? nullptr : it->second.get();
}

std::string PathState::leaks() const {
    std::ostringstream os;
    // An empty string means every check-out was checked in and every preparation cleaned up.
    if (!outlines.empty()) os << outlines.size() << " path(s) still checked out\n";
    if (!preps.empty()) os << preps.size() << " path segment preparation(s) not cleaned up\n";
    return os.str();
}

namespace {
PathState& P() { return Host::current().ext<PathState>(); }
Scene& S() { return Host::current().ext<Scene>(); }
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;
}  // namespace

PF_Err pathCheckout(PF_ProgPtr effect_ref, PF_PathID id, A_long what_time, A_long time_step, A_u_long time_scale,
                    PF_PathOutlinePtr* path) {
    VHOST_ENTER("PF_CheckoutPath", effect_ref, id, what_time, time_step, time_scale);
    Layer* l = S().effectLayer(effect_ref);
    // A zero time_scale is refused here because it divides what_time below.
    if (!l || !path || time_scale == 0) return kBad;
    StreamRef r;
    r.kind = StreamRef::Kind::MaskShape;
    r.layerId = l->id;
    // The path id is used directly as the mask's stream index on this layer.
    r.index = static_cast<A_long>(id);
    AEGP_StreamVal2 v{};
    Payload p;
    // The time in seconds is what_time / time_scale, e.g. 30 / 15 = 2.0; time_step is only logged.
    // Id 0 and any id the stream lookup fails on both report an invalid index.
    if (id == 0 || !Host::current().ext<Streams>().valueAt(S(), r, static_cast<double>(what_time) / time_scale, &v, &p))
        return PF_Err_INVALID_INDEX;  // no such mask on the layer
    // The effect gets its own copy of the outline from the payload, so changes to it never reach
    // the mask.
    auto o = std::make_unique<PathState::Outline>(PathState::Outline{effect_ref, id, p.outline});
    // Tangents are stored relative to their vertex but handed out as layer points: a vertex at
    // (10, 20) with tan_out (5, 0) gives tan_out (15, 20).
    for (PF_PathVertex& v : o->data.vertices) {
        v.tan_in_x += v.x;
        v.tan_in_y += v.y;
        v.tan_out_x += v.x;
        v.tan_out_y += v.y;
    }
    *path = reinterpret_cast<PF_PathOutlinePtr>(o.get());
    P().outlines[o.get()] = std::move(o);
    ++P().checkouts;
    return 0;
}

PF_Err pathCheckin(PF_ProgPtr effect_ref, PF_PathID id, PF_Boolean changed, PF_PathOutlinePtr path) {
    VHOST_ENTER("PF_CheckinPath", effect_ref, id, changed, path);
    PathState::Outline* o = P().outline(path);
    // Check-in must name the effect and id of the check-out; `changed` is not read, and edits to
    // the copy are dropped with it.
    if (!o || o->effectRef != effect_ref || o->id != id) return kBad;
    // After erasing, the handle no longer resolves, so a second check-in of it is a bad parameter.
    // Preparations made on this path stay in preps until cleaned up.
    P().outlines.erase(path);
    ++P().checkins;
    return 0;
}

}  // namespace vhost

namespace {
using vhost::OutlineData;
using vhost::PathState;
constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;
PathState& P() { return vhost::Host::current().ext<PathState>(); }

A_long segments(const OutlineData& o) {
    const A_long n = static_cast<A_long>(o.vertices.size());
    // An open outline of n vertices has n - 1 segments and a closed one n, e.g. 4 vertices give 3
    // or 4; an empty open outline gives 0 rather than -1.
    return o.open ? std::max<A_long>(n - 1, 0) : n;
}

// A cubic Bezier given by its four control points in layer coordinates.
struct Cubic {
    double x[4], y[4];
    void at(double u, double* px, double* py) const {
        const double a = 1 - u;
        // Bernstein weights; at u = 0.5 they are 1/8, 3/8, 3/8, 1/8.
        const double b0 = a * a * a, b1 = 3 * a * a * u, b2 = 3 * a * u * u, b3 = u * u * u;
        *px = b0 * x[0] + b1 * x[1] + b2 * x[2] + b3 * x[3];
        *py = b0 * y[0] + b1 * y[1] + b2 * y[2] + b3 * y[3];
    }
    // The derivative is with respect to the curve parameter u, not arc length, so its length
    // varies along the segment.
    void deriv(double u, double* dx, double* dy) const {
        const double a = 1 - u;
        *dx = 3 * a * a * (x[1] - x[0]) + 6 * a * u * (x[2] - x[1]) + 3 * u * u * (x[3] - x[2]);
        *dy = 3 * a * a * (y[1] - y[0]) + 6 * a * u * (y[2] - y[1]) + 3 * u * u * (y[3] - y[2]);
    }
};

Cubic cubic(const OutlineData& o, A_long seg) {
    const PF_PathVertex& v = o.vertices[static_cast<size_t>(seg)];
    // The modulo closes the loop: with 4 vertices, segment 3 runs from vertex 3 back to vertex 0.
    const PF_PathVertex& w = o.vertices[static_cast<size_t>(seg + 1) % o.vertices.size()];
    return Cubic{{v.x, v.tan_out_x, w.tan_in_x, w.x}, {v.y, v.tan_out_y, w.tan_in_y, w.y}};
}

// The outline of a live check-out by this effect, or null.
const OutlineData* outline(PF_ProgPtr effect_ref, PF_PathOutlinePtr path) {
    PathState::Outline* o = P().outline(path);
    // Only the owning effect is checked here; a handle checked out by another effect counts as
    // unknown.
    return o && o->effectRef == effect_ref ? &o->data : nullptr;
}

PathState::Prep* prep(PF_PathOutlinePtr path, A_long seg, PF_PathSegPrepPtr* p) {
    if (!p) return nullptr;
    auto it = P().preps.find(*p);
    // A preparation is only valid for the outline and segment it was made for; a mismatch on
    // either is treated like an unknown handle.
    if (it == P().preps.end() || it->second->outline != path || it->second->segment != seg) return nullptr;
    return it->second.get();
}

PF_Err isOpen(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, PF_Boolean* open) {
    VHOST_ENTER("PF_PathIsOpen", effect_ref, path);
    const OutlineData* o = outline(effect_ref, path);
    if (!o || !open) return kBad;
    *open = o->open;
    return 0;
}

PF_Err numSegments(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long* n) {
    VHOST_ENTER("PF_PathNumSegments", effect_ref, path);
    const OutlineData* o = outline(effect_ref, path);
    if (!o || !n) return kBad;
    *n = segments(*o);
    return 0;
}

PF_Err vertexInfo(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long which, PF_PathVertex* vertex) {
    VHOST_ENTER("PF_PathVertexInfo", effect_ref, path, which);
    const OutlineData* o = outline(effect_ref, path);
    if (!o || !vertex) return kBad;
    if (which < 0 || static_cast<size_t>(which) >= o->vertices.size()) return PF_Err_INVALID_INDEX;
    *vertex = o->vertices[static_cast<size_t>(which)];
    return 0;
}

PF_Err prepareSegLength(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long seg, A_long frequency,
                        PF_PathSegPrepPtr* p) {
    VHOST_ENTER("PF_PathPrepareSegLength", effect_ref, path, seg, frequency);
    const OutlineData* o = outline(effect_ref, path);
    // The table needs at least one step; frequency 0 or below is refused.
    if (!o || !p || frequency < 1) return kBad;
    if (seg < 0 || seg >= segments(*o)) return PF_Err_INVALID_INDEX;
    const Cubic c = cubic(*o, seg);
    auto pr = std::make_unique<PathState::Prep>();
    pr->outline = path;
    pr->segment = seg;
    double px, py, s = 0;
    c.at(0, &px, &py);
    pr->u.push_back(0);
    pr->length.push_back(0);
    // With frequency 4 the table holds u = 0, 0.25, 0.5, 0.75, 1 and the running sum of chord
    // lengths between those points, which falls short of the true arc length on curved segments
    // and approaches it as frequency grows.
    for (A_long j = 1; j <= frequency; ++j) {
        const double u = static_cast<double>(j) / frequency;
        double qx, qy;
        c.at(u, &qx, &qy);
        s += std::hypot(qx - px, qy - py);
        pr->u.push_back(u);
        pr->length.push_back(s);
        px = qx;
        py = qy;
    }
    *p = reinterpret_cast<PF_PathSegPrepPtr>(pr.get());
    P().preps[pr.get()] = std::move(pr);
    return 0;
}

PF_Err getSegLength(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long seg, PF_PathSegPrepPtr* p, A_FpLong* len) {
    VHOST_ENTER("PF_PathGetSegLength", effect_ref, path, seg);
    PathState::Prep* pr = prep(path, seg, p);
    if (!outline(effect_ref, path) || !pr || !len) return kBad;
    *len = pr->length.back();
    return 0;
}

// The curve's parameter at arc length d (clamped to the segment).
double paramAt(const PathState::Prep& pr, double d) {
    const std::vector<double>& L = pr.length;
    // The negated test also sends NaN, not just zero and negative distances, to the segment's
    // start.
    if (!(d > 0)) return 0;
    if (d >= L.back()) return 1;
    // Since 0 < d < L.back() here, j lies between 1 and size - 1. Example: L = {0, 2, 5}, u = {0,
    // 0.5, 1}, d = 3.5 gives j = 2, f = 0.5, u = 0.75.
    const size_t j = static_cast<size_t>(std::upper_bound(L.begin(), L.end(), d) - L.begin());  // L[j-1] <= d < L[j]
    const double span = L[j] - L[j - 1];
    // Guards the division when two table lengths are equal.
    const double f = span > 0 ? (d - L[j - 1]) / span : 0;
    return pr.u[j - 1] + f * (pr.u[j] - pr.u[j - 1]);
}

PF_Err evalSeg(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, PF_PathSegPrepPtr* p, A_long seg, A_FpLong d, A_FpLong* x,
               A_FpLong* y, A_FpLong* dx, A_FpLong* dy) {
    // No call is logged here; the two public entry points log under their own names before calling
    // this.
    const OutlineData* o = outline(effect_ref, path);
    PathState::Prep* pr = prep(path, seg, p);
    if (!o || !pr || !x || !y) return kBad;
    const Cubic c = cubic(*o, seg);
    const double u = paramAt(*pr, d);
    c.at(u, x, y);
    // The derivative is only computed when both outputs are given.
    if (dx && dy) c.deriv(u, dx, dy);
    return 0;
}

PF_Err evalSegLength(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, PF_PathSegPrepPtr* p, A_long seg, A_FpLong d,
                     A_FpLong* x, A_FpLong* y) {
    VHOST_ENTER("PF_PathEvalSegLength", effect_ref, path, seg, d);
    return evalSeg(effect_ref, path, p, seg, d, x, y, nullptr, nullptr);
}

PF_Err evalSegLengthDeriv1(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, PF_PathSegPrepPtr* p, A_long seg,
                           A_FpLong d, A_FpLong* x, A_FpLong* y, A_FpLong* dx, A_FpLong* dy) {
    VHOST_ENTER("PF_PathEvalSegLengthDeriv1", effect_ref, path, seg, d);
    // Unlike evalSeg, this entry point insists on both derivative outputs.
    if (!dx || !dy) return kBad;
    return evalSeg(effect_ref, path, p, seg, d, x, y, dx, dy);
}

PF_Err cleanupSegLength(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long seg, PF_PathSegPrepPtr* p) {
    VHOST_ENTER("PF_PathCleanupSegLength", effect_ref, path, seg);
    if (!outline(effect_ref, path) || !prep(path, seg, p)) return kBad;
    // Erasing destroys the table; nulling the caller's pointer keeps the handle from being passed
    // again.
    P().preps.erase(*p);
    *p = nullptr;
    return 0;
}
}  // namespace

void vhostRegister_PF_PathSuites(vhost::Host& h) {
    // The order of the initialisers follows the members of PF_PathDataSuite1.
    static PF_PathDataSuite1 s{isOpen,       numSegments,   vertexInfo,          prepareSegLength,
                               getSegLength, evalSegLength, evalSegLengthDeriv1, cleanupSegLength};
    h.suites.add("PF Path Data Suite", 1, &s);
}
