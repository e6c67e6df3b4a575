// Path objects over mask paths of the effect's layer in the headless host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "EffectOnSolid.h"
#include "core/HostCore.h"
#include "suites/PathState.h"
#include "PathObjects.h"
#include "model/Scene.h"
#include "model/Streams.h"

namespace {

constexpr A_Err kInjected = 777;
// A marker value put in the output variables beforehand, so a test can see that a call did not
// write its results.
constexpr double kUntouched = -12345.0;

// The outline is closed, its four vertices go clockwise in y-down coordinates and all tangents are
// zero. That gives four straight segments of length side, counting the closing one from the last
// vertex back to the first.
vhost::OutlineData square(double side, double x0 = 0, double y0 = 0) {
    vhost::OutlineData o;
    o.open = false;
    o.vertices = {{x0, y0, 0, 0, 0, 0},
                  {x0 + side, y0, 0, 0, 0, 0},
                  {x0 + side, y0 + side, 0, 0, 0, 0},
                  {x0, y0 + side, 0, 0, 0, 0}};
    return o;
}

class Paths : public EffectOnSolid {
protected:
    // Parameter index 1 holds a slider, not a path.
    int slider = 1;

    void SetUp() override {
        bindEffectToSolid();
        host.in.time_step = 1;
        host.in.current_time = 0;
        host.params.resize(2);
        host.params[0].param_type = PF_Param_LAYER;
        host.params[1].param_type = PF_Param_SLIDER;
        in = host.inData();
    }
    void TearDown() override { EXPECT_EQ("", host.leaks()); }

    // The first mask gets id 5, the next 6, and so on. Its outline is stored under the layer and
    // that id.
    A_long addMask(const vhost::OutlineData& o) {
        const A_long id = static_cast<A_long>(fx->masks.size()) + 5;
        fx->masks.push_back(id);
        st.outlines[{fx->id, id}] = o;
        return id;
    }
    // The keyframe's time is converted from seconds, and its payload is the whole outline.
    void keyOutline(A_long id, double seconds, const vhost::OutlineData& o) {
        vhost::StreamRef r;
        r.kind = vhost::StreamRef::Kind::MaskShape;
        r.layerId = fx->id;
        r.index = id;
        vhost::Keyframe k;
        k.time = sc.toTime(seconds);
        k.payload.kind = vhost::Payload::Kind::Outline;
        k.payload.outline = o;
        vhost::Streams::insertKey(st.at(r).keys, k);
    }
    // a path parameter on mask id; its index
    int pathParam(A_long id) {
        // The new parameter is appended and in is taken again, so objects built from in afterwards
        // can see it.
        PF_ParamDef d{};
        d.param_type = PF_Param_PATH;
        d.u.path_d.path_id = static_cast<PF_PathID>(id);
        host.params.push_back(d);
        in = host.inData();
        return static_cast<int>(host.params.size()) - 1;
    }
    size_t pathCalls() const {
        size_t n = 0;
        // rfind(prefix, 0) == 0 tests whether the entry starts with the prefix, so any call whose
        // name begins with PF_Path, PF_CheckoutPath or PF_CheckinPath is counted.
        for (const auto& e : host.log.entries())
            if (e.rfind("PF_Path", 0) == 0 || e.rfind("PF_CheckoutPath", 0) == 0 || e.rfind("PF_CheckinPath", 0) == 0)
                ++n;
        return n;
    }
    // Reads the lengths handle as an array of doubles; i must be below getNumSegments().
    double segLength(const PathBufferObject& p, int i) const { return static_cast<const double*>(*p.seg_lengths)[i]; }
};

// A slider parameter is checked out and in once and yields the error UNRECOGNIZED_PARAM_TYPE.
// After that no path call is made, the query suite is never acquired, and the outputs stay
// untouched.
TEST_F(Paths, ASliderIsNoPath) {
    {
        PathBufferObject p(&in, slider);
        EXPECT_EQ(PF_Err_UNRECOGNIZED_PARAM_TYPE, p.err);
        EXPECT_EQ(0u, p.getPathID());
        EXPECT_EQ(0, p.getNumSegments());
        double x = kUntouched, y = kUntouched;
        EXPECT_EQ(PF_Err_UNRECOGNIZED_PARAM_TYPE, p.pathEval(0, &x, &y));
        EXPECT_NE(PF_Err_NONE, p.pathEvalAtTime(5, 0, &x, &y));
        // Masking out the unrecognized-type bit shows that setPathAtTime returns nothing but that
        // error.
        EXPECT_EQ(PF_Err_NONE, p.setPathAtTime(9) & ~PF_Err_UNRECOGNIZED_PARAM_TYPE);
        EXPECT_EQ(kUntouched, x);
        EXPECT_EQ(kUntouched, y);
        const PF_PathVertex v = p.getVertex(0);
        EXPECT_EQ(0.0, v.x);
    }
    EXPECT_EQ(0u, pathCalls());
    EXPECT_EQ(1u, host.log.count("checkout_param"));
    EXPECT_EQ(1u, host.log.count("checkin_param"));
    EXPECT_EQ(0, host.suites.acquired("PF Path Query Suite", 1));
}

// A path parameter whose path id is 0 counts as no path at all.
TEST_F(Paths, AMissingPathIdIsNoPath) {
    PathBufferObject p(&in, pathParam(0));
    EXPECT_EQ(PF_Err_UNRECOGNIZED_PARAM_TYPE, p.err);
    EXPECT_EQ(0u, p.getPathID());
}

// Distances are measured along the outline from vertex 0. At 150 the point is 50 into the second
// side, (100,0) to (100,100), which is (100,50). At 250 it is 50 into the third side, (50,100). At
// 399 it is 99 into the closing side, (0,1). At 400, the end, it is back at (0,0).
TEST_F(Paths, ClosedSquareIsMeasuredAndEvaluated) {
    const A_long id = addMask(square(100));
    PathBufferObject p(&in, pathParam(id));
    ASSERT_EQ(PF_Err_NONE, p.err);
    EXPECT_EQ(static_cast<PF_PathID>(id), p.getPathID());
    ASSERT_EQ(4, p.getNumSegments());
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(100.0, segLength(p, i), 1e-9) << i;
    EXPECT_NEAR(400.0, p.getPathLength(), 1e-9);
    const PF_Rect b = p.getBound();
    EXPECT_EQ(0, b.left);
    EXPECT_EQ(0, b.top);
    EXPECT_EQ(100, b.right);
    EXPECT_EQ(100, b.bottom);

    struct Case {
        double d, x, y;
    };
    for (const Case& c : {Case{150, 100, 50}, Case{0, 0, 0}, Case{100, 100, 0}, Case{250, 50, 100},
                          Case{400, 0, 0}, Case{399, 0, 1}}) {
        double x = kUntouched, y = kUntouched;
        EXPECT_EQ(PF_Err_NONE, p.pathEval(c.d, &x, &y)) << c.d;
        EXPECT_NEAR(c.x, x, 0.01) << c.d;
        EXPECT_NEAR(c.y, y, 0.01) << c.d;
    }
    double x = kUntouched, y = kUntouched, dx = 0, dy = 0;
    // Halfway down the right side the derivative points straight down in y-down coordinates: dx is
    // 0 and dy is positive.
    EXPECT_EQ(PF_Err_NONE, p.pathEval(150, &x, &y, &dx, &dy));
    EXPECT_NEAR(0.0, dx, 1e-9);
    EXPECT_GT(dy, 0.0);  // down the right side
    // Distances past the end, negative distances and NaN still return NONE but leave the outputs
    // as they were.
    for (double d : {400.5, -1.0, std::nan("")}) {
        x = y = kUntouched;
        EXPECT_EQ(PF_Err_NONE, p.pathEval(d, &x, &y)) << d;
        EXPECT_EQ(kUntouched, x);
        EXPECT_EQ(kUntouched, y);
    }
}

TEST_F(Paths, CurvedSegmentIsEvaluatedOnTheCurve) {
    vhost::OutlineData arch;
    arch.open = true;
    // Tangents are added to their vertex, so the control points are (0,-50) and (100,-50). The
    // cubic's midpoint is then x = (0 + 0 + 300 + 100) / 8 = 50 and y = (0 - 150 - 150 + 0) / 8 =
    // -37.5. Because the curve is symmetric, half its length falls at that midpoint.
    arch.vertices = {{0, 0, 0, 0, 0, -50}, {100, 0, 0, -50, 0, 0}};  // tangents relative in the outline
    PathBufferObject p(&in, pathParam(addMask(arch)));
    ASSERT_EQ(1, p.getNumSegments());
    EXPECT_GT(p.getPathLength(), 100.0);
    EXPECT_LT(p.getPathLength(), 150.0);
    double x, y, dx, dy;
    ASSERT_EQ(PF_Err_NONE, p.pathEval(p.getPathLength() / 2, &x, &y, &dx, &dy));
    EXPECT_NEAR(50.0, x, 0.05);
    EXPECT_NEAR(-37.5, y, 0.05);  // the cubic's midpoint
    EXPECT_NEAR(0.0, dy, 0.5);
    EXPECT_GT(dx, 0.0);
}

// An open outline of three vertices has two segments, 100 + 50 = 150 long. The bounds come from
// the actual vertices, with the last one included, and the full length evaluates to that last
// vertex.
TEST_F(Paths, BoundsTakeTheRealEndVertex) {
    vhost::OutlineData open;
    open.open = true;
    open.vertices = {{10, 20, 0, 0, 0, 0}, {110, 20, 0, 0, 0, 0}, {110, 70, 0, 0, 0, 0}};
    PathBufferObject p(&in, pathParam(addMask(open)));
    ASSERT_EQ(2, p.getNumSegments());
    EXPECT_NEAR(150.0, p.getPathLength(), 1e-9);
    const PF_Rect b = p.getBound();
    EXPECT_EQ(10, b.left);  // not pulled to (0, 0)
    EXPECT_EQ(20, b.top);
    EXPECT_EQ(110, b.right);
    EXPECT_EQ(70, b.bottom);  // the last vertex is in
    double x, y;
    ASSERT_EQ(PF_Err_NONE, p.pathEval(150, &x, &y));
    EXPECT_NEAR(110.0, x, 1e-9);
    EXPECT_NEAR(70.0, y, 1e-9);
}

// Coordinates are truncated toward zero and wrapped to 16 bits before the minimum and maximum are
// taken. x 40000 becomes 40000 - 65536 = -25536, and y -70000.7 becomes -70000 + 65536 = -4464.
// Tangent points count as well, so the right edge is the tangent point at x 140, not a vertex.
TEST_F(Paths, BoundsWrapTo16Bits) {
    vhost::OutlineData o = square(100, 10, 10);
    o.vertices[2].x = 40000;  // beyond the 16-bit range
    o.vertices[3].tan_in_y = -70000.7 - 110;  // at y -70000.7
    o.vertices[0].tan_out_x = 130;            // the tangent's point lies at x 140
    PathBufferObject p(&in, pathParam(addMask(o)));
    const PF_Rect b = p.getBound();
    EXPECT_EQ(40000 - 65536, b.left);
    EXPECT_EQ(-70000 + 65536, b.top);  // truncated toward zero, then wrapped
    EXPECT_EQ(140, b.right);
    EXPECT_EQ(110, b.bottom);
}

// The test builds one object at time 0 and another at time 45 while the first is still alive. The
// second checks its path out at 0, checks it in, then checks it out at 45, which is three
// checkouts and one check-in. With no keys both give identical lengths and bounds.
TEST_F(Paths, BuiltAtAnyTimeMeasuresTheSame) {
    const A_long id = addMask(square(100, 20, 30));
    const int index = pathParam(id);
    PathBufferObject at0(&in, index);
    in.current_time = 45;
    PathBufferObject at45(&in, index);
    EXPECT_EQ(PF_Err_NONE, at45.err);
    EXPECT_EQ(45, at45.time);
    ASSERT_EQ(at0.getNumSegments(), at45.getNumSegments());
    for (int i = 0; i < at0.getNumSegments(); ++i) EXPECT_EQ(segLength(at0, i), segLength(at45, i));
    EXPECT_EQ(at0.getPathLength(), at45.getPathLength());
    // The bounds arrays must match byte for byte.
    EXPECT_EQ(0, std::memcmp(at0.bounds, at45.bounds, sizeof at0.bounds));
    EXPECT_EQ(20, at45.getBound().left);
    EXPECT_EQ(3u, host.log.count("PF_CheckoutPath"));  // 0; then 0 and 45
    EXPECT_EQ(1u, host.log.count("PF_CheckinPath"));
}

// The outline is keyed as a 100 square at 0 s and a 200 square at 2 s. Asking for the time already
// held makes no host call. Time 60 at 30 per second is 2 s: the length becomes 800, and 300 is 100
// into the second side, (200,0) to (200,200), which is (200,100). The lengths handle is resized
// once on the switch.
TEST_F(Paths, FollowsThePathOverTime) {
    const A_long id = addMask(square(100));
    keyOutline(id, 0, square(100));
    keyOutline(id, 2, square(200));
    PathBufferObject p(&in, pathParam(id));
    EXPECT_NEAR(400.0, p.getPathLength(), 1e-9);

    host.log.clear();
    EXPECT_EQ(PF_Err_NONE, p.setPathAtTime(0));  // the time held: no call
    EXPECT_TRUE(host.log.entries().empty());

    double x, y;
    EXPECT_EQ(PF_Err_NONE, p.pathEvalAtTime(60, 300, &x, &y));  // 2 s at 30 per second
    EXPECT_NEAR(800.0, p.getPathLength(), 1e-9);
    EXPECT_EQ(200, p.getBound().right);
    EXPECT_NEAR(200.0, x, 0.01);
    EXPECT_NEAR(100.0, y, 0.01);
    EXPECT_EQ(1u, host.log.count("host_resize_handle"));
}

TEST_F(Paths, GetVertexOutsideTheSegmentsCallsNothing) {
    PathBufferObject p(&in, pathParam(addMask(square(100, 5, 6))));
    host.log.clear();
    // Indexes -1 and 4 lie outside the four segments; each returns a zeroed vertex without a path
    // call.
    for (int i : {-1, 4}) {
        const PF_PathVertex v = p.getVertex(i);
        EXPECT_EQ(0.0, v.x);
        EXPECT_EQ(0.0, v.y);
    }
    EXPECT_EQ(0u, pathCalls());
    // Vertex 1 of the square at (5,6) has x 5 + 100 = 105, read with exactly one vertex-info call.
    EXPECT_EQ(105.0, p.getVertex(1).x);
    EXPECT_EQ(1u, host.log.count("PF_PathVertexInfo"));
}

// An outline without vertices is a valid path with no segments. Evaluating it writes nothing, no
// segment is prepared, and the bounds stay at 0.
TEST_F(Paths, APathWithoutSegmentsEvaluatesNothing) {
    vhost::OutlineData empty;
    PathBufferObject p(&in, pathParam(addMask(empty)));
    EXPECT_EQ(PF_Err_NONE, p.err);
    EXPECT_EQ(0, p.getNumSegments());
    EXPECT_EQ(0.0, p.getPathLength());
    double x = kUntouched, y = kUntouched;
    EXPECT_EQ(PF_Err_NONE, p.pathEval(0, &x, &y));
    EXPECT_EQ(kUntouched, x);
    EXPECT_EQ(0u, host.log.count("PF_PathPrepareSegLength"));
    EXPECT_EQ(0, p.getBound().left);
}

// Each failure is kept in err, and whatever was acquired is still given back. A missing suite
// means no path call at all, while the other suite is still acquired and released once. A refused
// checkout leaves id 0 and no outline, and later evaluations return the same error. A failed
// segment measure still cleans up the prepared segments, four for the square, and a refused handle
// or resize leaves zero segments.
TEST_F(Paths, FailuresAreKeptAndNothingIsLeft) {
    const A_long id = addMask(square(100));
    const int index = pathParam(id);
    {  // no data suite: the query suite is given back, no path call
        host.suites.setMode("PF Path Data Suite", 1, vhost::SuiteRegistry::Mode::Missing);
        {
            PathBufferObject p(&in, index);
            EXPECT_EQ(vhost::SuiteRegistry::kNotFound, p.err);
            EXPECT_NE(nullptr, p.query_suite);
            double x = kUntouched, y;
            EXPECT_NE(PF_Err_NONE, p.pathEvalAtTime(30, 10, &x, &y));
            EXPECT_EQ(kUntouched, x);
        }
        EXPECT_EQ(0u, pathCalls());
        EXPECT_EQ(1, host.suites.released("PF Path Query Suite", 1));
        host.suites.setMode("PF Path Data Suite", 1, vhost::SuiteRegistry::Mode::Normal);
    }
    {  // no query suite: the data suite is still asked for, held and given back
        host.suites.setMode("PF Path Query Suite", 1, vhost::SuiteRegistry::Mode::Missing);
        {
            PathBufferObject p(&in, index);
            EXPECT_EQ(vhost::SuiteRegistry::kNotFound, p.err);
            EXPECT_EQ(nullptr, p.query_suite);
            EXPECT_NE(nullptr, p.data_suite);
            double x = kUntouched, y;
            EXPECT_NE(PF_Err_NONE, p.pathEvalAtTime(30, 10, &x, &y));
            EXPECT_EQ(kUntouched, x);
        }
        EXPECT_EQ(0u, pathCalls());
        EXPECT_EQ(1, host.suites.released("PF Path Data Suite", 1));
        host.suites.setMode("PF Path Query Suite", 1, vhost::SuiteRegistry::Mode::Normal);
    }
    {  // a refused path: nothing to check in
        host.log.clear();
        host.faults.set("PF_CheckoutPath", kInjected);
        {
            PathBufferObject p(&in, index);
            EXPECT_EQ(kInjected, p.err);
            EXPECT_EQ(0u, p.getPathID());
            EXPECT_EQ(nullptr, p.outline);
            double x, y;
            EXPECT_EQ(kInjected, p.pathEvalAtTime(30, 10, &x, &y));
        }
        // The only path call logged is the refused PF_CheckoutPath; there is no check-in to match
        // it.
        EXPECT_EQ(1u, pathCalls());
        host.faults.clearAll();
    }
    {  // no handle for the lengths
        host.handles.refuse(1);
        PathBufferObject p(&in, index);
        EXPECT_EQ(PF_Err_OUT_OF_MEMORY, p.err & PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(0, p.getNumSegments());
        double x = kUntouched, y;
        EXPECT_NE(PF_Err_NONE, p.pathEval(0, &x, &y));
        EXPECT_EQ(kUntouched, x);
    }
    {  // a failed segment measure still cleans up what it prepared
        host.faults.set("PF_PathGetSegLength", kInjected, 1, 1);
        PathBufferObject p(&in, index);
        EXPECT_NE(PF_Err_NONE, p.err);
        EXPECT_EQ(4u, host.log.count("PF_PathCleanupSegLength"));
        host.faults.clearAll();
    }
    {  // a refused resize keeps no more lengths than the handle holds
        host.log.clear();
        host.faults.set("host_resize_handle", kInjected);
        PathBufferObject p(&in, index);
        // Only the injected error's bits are checked, since other error bits may be combined with
        // them.
        EXPECT_EQ(kInjected, p.setPathAtTime(15) & kInjected);
        EXPECT_EQ(0, p.getNumSegments());
        host.faults.clearAll();
    }
}

}  // namespace
