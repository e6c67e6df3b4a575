// Where the surface appears: the silhouette of a cylinder seen by the default
// camera, by a camera layer (perspective and orthographic) and placed through
// a control layer, worked out from the camera's geometry. Coverage sums of a
// row or column measure the silhouette to a fraction of a pixel.
#include "SmartFixture.h"

namespace smart {
namespace {

// Half-width on the image plane of the silhouette of an upright elliptic
// cylinder (semi-axis a along the view, b across) seen from distance d with
// zoom z: the tangents from the eye have slope b / sqrt(d^2 - a^2).
double halfWidth(double a, double b, double d, double zoom) { return zoom * b / std::sqrt(d * d - a * a); }

std::string camera(const SceneText& s, const char* projection, double distance, double zoom, bool dof = false,
                   double focus = -1, double aperture = 25) {
    const std::string cx = std::to_string(s.W / 2.0), cy = std::to_string(s.H / 2.0);
    return "{ \"name\": \"Cam\", \"type\": \"camera\", \"camera\": { \"projection\": \"" + std::string(projection) +
           "\", \"zoom\": " + std::to_string(zoom) + ", \"depth_of_field\": " + (dof ? "true" : "false") +
           ", \"focus_distance\": " + std::to_string(focus > 0 ? focus : distance) +
           ", \"aperture\": " + std::to_string(aperture) + ", \"blur_level\": 100 }, \"transform\": { \"position\": [" +
           cx + ", " + cy + ", " + std::to_string(-distance) + "], \"point_of_interest\": [" + cx + ", " + cy +
           ", 0] } }";
}

TEST(SmartGeometry, DefaultCameraSeesTheCylinderSilhouette) {
    SceneText s;
    auto r = render(s.str());
    ASSERT_TRUE(r->report.ok()) << r->report.describe();
    ASSERT_EQ(r->frame().width, s.W);
    ASSERT_EQ(r->frame().height, s.H);
    const double d = s.defaultDistance(), R = s.radius();
    // the row through the middle of the axis covers the silhouette's width
    EXPECT_NEAR(r->rowCoverage(s.H / 2), 2 * halfWidth(R, R, d, d), 1.0);
    // the column through the axis: the near rims are seen furthest out
    EXPECT_NEAR(r->columnCoverage(s.W / 2), s.TH * d / (d - R), 1.0);
    // the front centre faces the camera: texture coordinates (0.5, 0.5)
    const PF_PixelFloat c = r->frame().at(s.W / 2, s.H / 2);
    EXPECT_FLOAT_EQ(c.alpha, 1.0f);
    EXPECT_NEAR(c.red, 0.5, 0.02);
    EXPECT_NEAR(c.green, 0.5, 0.02);
    // far from the surface nothing is drawn
    EXPECT_EQ(r->alpha(5, 5), 0.0f);
}

struct CameraCase {
    const char* name;
    const char* projection;
    double distance, zoom;
    double row, column;  // expected coverages, from the geometry below
};

TEST(SmartGeometry, CameraLayerPerspectiveAndOrthographic) {
    SceneText base;
    const double R = base.radius(), h = base.TH;
    const CameraCase cases[] = {
        {"perspective near", "perspective", 1200, 1200, 2 * halfWidth(R, R, 1200, 1200), h * 1200 / (1200 - R)},
        {"perspective zoomed", "perspective", 1500, 1600, 2 * halfWidth(R, R, 1500, 1600), h * 1600 / (1500 - R)},
        {"orthographic", "orthographic", 1500, 2400, 2 * R, h},
    };
    for (const CameraCase& c : cases) {
        SCOPED_TRACE(c.name);
        SceneText s = base;
        s.layers.push_back(camera(s, c.projection, c.distance, c.zoom));
        auto r = render(s.str());
        ASSERT_TRUE(r->report.ok()) << r->report.describe();
        EXPECT_NEAR(r->rowCoverage(s.H / 2), c.row, 1.0);
        EXPECT_NEAR(r->columnCoverage(s.W / 2), c.column, 1.0);
    }
}

TEST(SmartGeometry, UseCompositionCameraOffIgnoresTheCameraLayer) {
    SceneText s;
    auto plain = render(s.str());
    s.layers.push_back(camera(s, "perspective", 1200, 1200));
    s.effect = "\"Use Composition Camera\": false";
    auto off = render(s.str());
    ASSERT_TRUE(plain->report.ok() && off->report.ok()) << off->report.describe();
    EXPECT_EQ(maxDiff(plain->frame(), off->frame()), 0.0);
}

// Columns (or rows) between the first and the last drawn pixel of a line.
int drawnSpan(const Rendered& r, bool alongRow, int line) {
    const int n = alongRow ? r.frame().width : r.frame().height;
    int first = -1, last = -1;
    for (int i = 0; i < n; ++i)
        if ((alongRow ? r.alpha(i, line) : r.alpha(line, i)) > 0) {
            if (first < 0) first = i;
            last = i;
        }
    return first < 0 ? 0 : last - first + 1;
}

// The surface faces the viewer end on, a ring, lit by a point light off the
// axis. Without a camera layer the frame is the one of a camera layer where
// the host puts a new one (the default distance, in front of the centre,
// looking down +z), whatever the composition's pixel aspect; the ring is as
// many pixels wide as high over the pixel aspect, round on screen.
TEST(SmartGeometry, NoCameraLayerIsACameraLayerAtTheDefaultPlaceForAnyPixelAspect) {
    for (double par : {1.0, 2.0, 1.5, 0.9}) {
        SCOPED_TRACE(par);
        SceneText s;
        s.W = 480;
        s.H = 60;
        s.TW = 126;
        s.TH = 40;
        s.pixelAspect = par;
        s.flat = false;
        s.effect = "\"Rotation X\": 0, \"Rotation Z\": 0, \"Specular\": 80";
        s.layers.push_back("{ \"name\": \"L\", \"type\": \"light\", \"light\": { \"kind\": \"point\", "
                           "\"intensity\": 150 }, \"transform\": { \"position\": [150, 10, -120] } }");
        auto none = render(s.str());
        s.layers.push_back("{ \"name\": \"Cam\", \"type\": \"camera\" }");
        auto layer = render(s.str());
        ASSERT_TRUE(none->report.ok() && layer->report.ok()) << none->report.describe() << layer->report.describe();
        EXPECT_EQ(maxDiff(none->frame(), layer->frame()), 0.0);
        const int high = drawnSpan(*none, false, s.W / 2), wide = drawnSpan(*none, true, s.H / 2);
        EXPECT_GT(high, 30);
        EXPECT_NEAR(wide, high / par, 2.0);
    }
}

std::string controlLayer(const SceneText& s, const std::string& scale) {
    return "{ \"name\": \"Ctl\", \"type\": \"null\", \"three_d\": true, \"transform\": { \"position\": [" +
           std::to_string(s.W / 2.0) + ", " + std::to_string(s.H / 2.0) +
           ", 0], \"anchor\": [0, 0, 0], \"rotation\": [-90, 0, -90], \"scale\": " + scale + " } }";
}

TEST(SmartGeometry, ControlLayerPlacesTheSurfaceLikeTheParameters) {
    SceneText s;
    auto byParams = render(s.str());
    s.layers.push_back(controlLayer(s, "[100, 100, 100]"));
    s.effect = "\"Control Layer\": \"Ctl\"";
    auto byLayer = render(s.str());
    ASSERT_TRUE(byParams->report.ok() && byLayer->report.ok()) << byLayer->report.describe();
    EXPECT_LE(maxDiff(byParams->frame(), byLayer->frame()), 2.0 / 255);
}

TEST(SmartGeometry, ControlLayerScaleSetsSemiAxesAndHeight) {
    // local y (across the view) at 200 %, local z (the axis) at 50 %
    SceneText s;
    s.layers.push_back(controlLayer(s, "[100, 200, 50]"));
    s.effect = "\"Control Layer\": \"Ctl\"";
    auto r = render(s.str());
    ASSERT_TRUE(r->report.ok()) << r->report.describe();
    const double d = s.defaultDistance(), R = s.radius();
    EXPECT_NEAR(r->rowCoverage(s.H / 2), 2 * halfWidth(R, 2 * R, d, d), 1.0);
    EXPECT_NEAR(r->columnCoverage(s.W / 2), 0.5 * s.TH * d / (d - R), 1.0);
}

TEST(SmartGeometry, DegeneratePlacementsDrawATransparentFrame) {
    SceneText base;
    const char* cases[] = {"\"Radius Scale\": 0", "\"Height Scale\": 0, \"Interval\": 10", "\"Control Layer\": \"Ctl\""};
    for (const char* effect : cases) {
        SCOPED_TRACE(effect);
        SceneText s = base;
        s.layers.push_back(controlLayer(s, "[0, 0, 100]"));
        s.effect = effect;
        for (int depth : {8, 32}) {
            s.bitDepth = depth;
            auto r = render(s.str());
            ASSERT_TRUE(r->report.ok()) << r->report.describe();
            for (const PF_PixelFloat& p : r->frame().pixels) {
                ASSERT_EQ(p.alpha, 0.0f);
                ASSERT_FALSE(std::isnan(p.red) || std::isnan(p.green) || std::isnan(p.blue));
            }
        }
    }
}

}  // namespace
}  // namespace smart
