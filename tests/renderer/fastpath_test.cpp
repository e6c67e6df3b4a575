// The per-frame shortcuts change no byte: random scenes rendered with them
// and without them (fastPaths off) give identical output, and identical
// temporary worlds in the depth-of-field passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "RenderFixture.h"
#include "RenderLights.h"

namespace {

using rtest::Image;
using rtest::pixelOf;
using rtest::RenderScene;
using Vectormath::Aos::Matrix4;
using Vectormath::Aos::Vector3;
using Vectormath::Aos::Vector4;

// Same size and same bytes, padding at row ends skipped.
bool sameBytes(const PF_LayerDef& a, const PF_LayerDef& b, size_t pixelBytes) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(static_cast<const char*>(a.data) + static_cast<ptrdiff_t>(y) * a.rowbytes,
                        static_cast<const char*>(b.data) + static_cast<ptrdiff_t>(y) * b.rowbytes,
                        static_cast<size_t>(a.width) * pixelBytes) != 0)
            return false;
    return true;
}

// A world's bytes kept after its render.
struct Copy {
    explicit Copy(const PF_LayerDef& w) : def(w), bytes(static_cast<size_t>(w.height) * w.rowbytes) {
        std::memcpy(bytes.data(), w.data, bytes.size());
        def.data = bytes.data();
    }
    PF_LayerDef def;
    std::vector<char> bytes;
};

// How far a random scene's shape and camera go: ordinary sizes, or the
// ends of the controls (and past them): ribbons of an ellipse ratio near
// ±1, radii from a twentieth of a pixel to thousands, cameras very near
// and very far.
enum class Reach { kOrdinary, kExtreme };

// One random scene: placement, rotation, semi-axes, hyperboloid, height,
// opening, repeats, camera kind and position (sometimes inside the surface),
// lights, shading, depth effect, render side, texture, reflection map,
// downsample and pixel aspect, depth of field.
template <class T>
struct RandomScene {
    RandomScene(std::mt19937& rng, bool dof, Reach reach = Reach::kOrdinary)
        : w(pick(rng, 20, 56)),
          h(pick(rng, 16, 44)),
          s(w, h, reach == Reach::kExtreme ? extremeZoom(rng) : uni(rng, 60.0f, 500.0f)),
          tex(pick(rng, 2, 40), std::bernoulli_distribution(0.5)(rng) ? pick(rng, 1, 30) : pick(rng, 150, 400)),
          map(pick(rng, 4, 24), pick(rng, 2, 12)) {
        auto u = [&](float a, float b) { return uni(rng, a, b); };
        auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
        for (int y = 0; y < tex.height(); ++y)
            for (int x = 0; x < tex.width(); ++x) {
                const float a = chance(0.15) ? 0.0f : chance(0.2) ? 0.5f : 1.0f;
                tex.at(x, y) = pixelOf<T>(a, u(0, 1), u(0, 1), u(0, 1));
            }
        for (int y = 0; y < map.height(); ++y)
            for (int x = 0; x < map.width(); ++x) map.at(x, y) = pixelOf<T>(1, u(0, 1), u(0, 1), u(0, 1));

        RenderInfo& in = *s.info;
        in.openFactor = chance(0.5) ? 1.0 : u(0.3f, 1.8f);
        in.slide = u(-0.5f, 0.5f);
        in.fixedPointU = u(0, 1);
        in.showPivot = chance(0.3);
        auto& e = in.extension;
        e.headCount = chance(0.5) ? 0 : pick(rng, 0, 3);
        e.tailCount = chance(0.5) ? 0 : pick(rng, 0, 3);
        e.flip = chance(0.5);
        e.screw = u(-0.5f, 0.5f);
        e.interval = chance(0.2) ? u(-0.4f, 0.0f) : u(0, 1);

        float a, b, c;
        if (reach == Reach::kExtreme) {
            extremeAxes(rng, a, b);
            c = chance(0.4) ? u(0.05f, 2) * std::sqrt(a * b) : 0.0f;
        } else {
            a = u(2, 30);
            b = chance(0.5) ? a : u(2, 30);
            c = chance(0.4) ? u(1, 40) : 0.0f;
        }
        const double height = (chance(0.2) ? -1 : 1) * u(1, 60);
        Matrix4 rot = Matrix4::rotationZYX(Vector3(u(-3.2f, 3.2f), u(-3.2f, 3.2f), u(-3.2f, 3.2f)));
        if (chance(0.3)) rot = Matrix4::rotationX(u(-0.3f, 0.3f));  // the axis nearly up the screen
        Matrix4 m = rot * RenderScene::defaultOrientation(0, 0, 0);
        const float zoom = -s.info->cameraCenter.getZ();
        m.setTranslation(Vector3(w * u(0, 1), h * u(0, 1), u(-0.9f * zoom, 200)));
        s.place(m, a, b, c, height);

        if (chance(0.35)) {  // another camera: turned, moved, sometimes orthographic, sometimes inside
            Matrix4 cam = Matrix4::rotationZYX(Vector3(u(-0.4f, 0.4f), u(-0.5f, 0.5f), u(-0.4f, 0.4f)));
            Vector3 pos(w * u(0, 1), h * u(0, 1), -u(20, 400));
            if (chance(0.4)) pos = m.getTranslation() + Vector3(u(-1, 1), u(-1, 1), u(-1, 1));
            cam.setTranslation(pos);
            s.camera(cam, u(40, 400), !chance(0.4));
        }
        in.renderSide = pick(rng, 1, 3);

        if (chance(0.7)) in.texture = tex.asLayer();
        in.oneMinusSharpness = chance(0.3) ? 1.0 : u(0, 1);
        if (chance(0.3)) {
            in.reflection = map.asLayer();
            in.reflIntensity = u(0, 1);
            in.reflRolloff = u(0, 0.5f);
        }
        in.emit = u(0, 1);
        in.ambient = u(0, 1);
        in.diffuse = u(0, 1);
        in.specular = u(0, 1);
        in.shininess = u(1, 30);
        in.metal = u(0, 1);
        in.selfShadow = chance(0.6);
        in.transmission = u(0, 1);
        in.falloff = pick(rng, 1, 3);
        in.falloffRadius = u(10, 300);
        in.falloffDistance = u(10, 300);
        const int lights = pick(rng, 0, 3);
        for (int i = 0; i < lights; ++i) {
            Matrix4 lm = Matrix4::rotationZYX(Vector3(u(-3, 3), u(-3, 3), u(-3, 3)));
            lm.setTranslation(Vector3(w * u(-1, 2), h * u(-1, 2), u(-300, 200)));
            vLight* l = s.light(pick(rng, 0, 3), lm, u(0, 1), u(0, 1), u(0, 1));
            l->castsShadows = chance(0.7);
            l->shadowDarkness = u(0, 1);
            l->intensity = u(0.2f, 2);
        }
        in.depth.mode = pick(rng, 1, 3);
        in.depth.start = u(0, 400);
        in.depth.range = u(1, 300);
        for (float& f : in.depth.fogColour) f = u(0, 1);

        if (chance(0.35)) {  // reduced resolution
            const double ds[] = {0.5, 0.25, 1.0 / 3};
            in.downsample_x = ds[pick(rng, 0, 2)];
            in.downsample_y = chance(0.5) ? in.downsample_x : ds[pick(rng, 0, 2)];
        }
        if (chance(0.2)) in.pixel_aspect = chance(0.5) ? 0.9 : 2.0;
        outW = std::max(1, static_cast<int>(std::ceil(w * in.downsample_x)));
        outH = std::max(1, static_cast<int>(std::ceil(h * in.downsample_y)));

        in.dofActive = dof;
        in.focusDistance = u(50, 500);
        in.dofScale = u(0.5f, 8);
    }

    // The camera's zoom, the distance to the plane at depth 0: near or far.
    static float extremeZoom(std::mt19937& rng) {
        return std::bernoulli_distribution(0.5)(rng) ? uni(rng, 3, 40) : uni(rng, 1000, 30000);
    }
    // Semi-axes as the placement makes them from "Ellipse X/Y" e and a
    // radius r: k = tan((e + 1) pi / 4), a = k r / 2pi, b = r / (k 2pi); r
    // drawn through the longer semi-axis, from a twentieth of a pixel to
    // thousands of pixels.
    static void extremeAxes(std::mt19937& rng, float& a, float& b) {
        auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
        const double mag = chance(0.7)   ? uni(rng, 0.9985f, 0.99899f)
                           : chance(0.5) ? uni(rng, 0.99899f, 0.99995f)
                                         : uni(rng, 0, 0.9985f);
        const double e = chance(0.5) ? -mag : mag;
        const double longer = chance(0.6) ? uni(rng, 1, 60) : chance(0.5) ? uni(rng, 0.05f, 1) : uni(rng, 60, 20000);
        constexpr double kPi = 3.14159265358979323846;
        const double k = std::tan((e + 1.0) * kPi * 0.25);
        const double r = 2 * kPi * longer / std::max(k, 1 / k);
        a = static_cast<float>(k * r / (2 * kPi));
        b = static_cast<float>(r / k / (2 * kPi));
    }
    static int pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    static float uni(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

    int w, h, outW = 0, outH = 0;
    RenderScene s;
    Image<T> tex, map;
};

struct Tally {
    int scenes = 0, bounded = 0, gridded = 0, outsidePixels = 0, covered = 0, unblurred = 0, cornersMissed = 0, cornersHit = 0;
    int farBlocks = 0, unsureBlocks = 0;
    int singleTile = 0, lightBatches = 0;
};

// Blocks of the depth pass found far from the quadric (1) and not sure (2).
void countFarBlocks(const SurfaceBound& b, int& far, int& unsure) {
    for (unsigned char v : b.farBlocks) {
        far += v == 1;
        unsure += v == 2;
    }
}

// Renders the scene with and without the shortcuts; false on any differing byte.
template <class T>
bool fastEqualsFull(RandomScene<T>& r, Tally& tally) {
    RenderScene& s = r.s;
    const bool dof = s.info->dofActive;
    std::vector<Copy> fast;
    s.info->fastPaths = true;
    PF_Err errFast = 0, errFull = 0;
    if (dof) {
        // the fixture's depth-of-field worlds are of the composition's size
        s.compW = r.outW;
        s.compH = r.outH;
        auto img = s.template renderDof<T>(&errFast);
        fast.emplace_back(img->def());
        fast.emplace_back(dofWorld(s.frontColour.get()));
        fast.emplace_back(dofWorld(s.backColour.get()));
        fast.emplace_back(dofWorld(s.frontDepth.get()));
        fast.emplace_back(dofWorld(s.backDepth.get()));
    } else {
        auto img = s.template render<T>(&errFast, r.outW, r.outH);
        fast.emplace_back(img->def());
    }
    const SurfaceBound bound = s.info->bound;
    countFarBlocks(bound, tally.farBlocks, tally.unsureBlocks);
    ++tally.scenes;
    tally.singleTile += s.info->singleTile;
    tally.lightBatches += s.info->lightBatchCount > 0;
    tally.bounded += bound.active;
    tally.gridded += bound.grid.known;
    const RenderInfo& in = *s.info;
    for (int y = 0; y < r.outH; ++y)
        for (int x = 0; x < r.outW; ++x) {
            tally.outsidePixels += bound.active && !bound.contains(x, y);
            tally.unblurred += dof && !bound.blurReaches(x, y);
            // the ray test's corner columns, as it computes them
            auto X = [&](double sx) {
                return static_cast<float>(((sx + x) / in.downsample_x - in.cameraCenter.getX()) * in.pixel_aspect);
            };
            tally.cornersMissed += bound.cornersMiss(y, X(1.0 / 6), X(5.0 / 6));
            tally.cornersHit += bound.cornersHit(y, X(1.0 / 6), X(5.0 / 6));
        }

    s.info->fastPaths = false;
    prepareFastPaths(*s.info);
    // where the bound promised four corner hits, the full ray test finds all nine samples
    for (int y = 0; y < r.outH; ++y)
        for (int x = 0; x < r.outW; ++x) {
            auto X = [&](double sx) {
                return static_cast<float>(((sx + x) / in.downsample_x - in.cameraCenter.getX()) * in.pixel_aspect);
            };
            if (!bound.cornersHit(y, X(1.0 / 6), X(5.0 / 6))) continue;
            int hits = 0;
            double A = 0, B = 0, D = 0;
            Ray ray;
            EXPECT_EQ(msaaRayTest(x, y, in, hits, A, B, D, ray), 1.0) << x << "," << y;
            EXPECT_EQ(hits, 9) << x << "," << y;
        }
    bool same = true;
    // the full path took none of the shortcuts
    auto expectNoShortcuts = [&] {
        EXPECT_FALSE(s.info->bound.active);
        EXPECT_FALSE(s.info->bound.blurKnown);
        EXPECT_FALSE(s.info->bound.missKnown);
        EXPECT_FALSE(s.info->bound.outwardPasses);
        EXPECT_FALSE(s.info->bound.surfaceKnown);
        EXPECT_FALSE(s.info->bound.grid.known);
        EXPECT_FALSE(s.info->bound.batchLights);
        EXPECT_EQ(s.info->lightBatchCount, -1);
        EXPECT_FALSE(s.info->singleTile);
    };
    if (dof) {
        auto img = s.template renderDof<T>(&errFull);
        expectNoShortcuts();
        same = sameBytes(fast[0].def, img->def(), sizeof(T)) &&
               sameBytes(fast[1].def, dofWorld(s.frontColour.get()), sizeof(T)) &&
               sameBytes(fast[2].def, dofWorld(s.backColour.get()), sizeof(T)) &&
               sameBytes(fast[3].def, dofWorld(s.frontDepth.get()), sizeof(PF_Pixel)) &&
               sameBytes(fast[4].def, dofWorld(s.backDepth.get()), sizeof(PF_Pixel));
        s.disposeDofWorlds();
    } else {
        auto img = s.template render<T>(&errFull, r.outW, r.outH);
        expectNoShortcuts();
        same = sameBytes(fast[0].def, img->def(), sizeof(T));
        for (int y = 0; y < r.outH; ++y)
            for (int x = 0; x < r.outW; ++x) tally.covered += rtest::toFloat(img->at(x, y)).alpha > 0;
    }
    EXPECT_EQ(errFast, errFull);
    return same;
}

template <class T>
class FastPaths : public ::testing::Test {};
using Depths = ::testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;
TYPED_TEST_SUITE(FastPaths, Depths);

TYPED_TEST(FastPaths, RandomScenesRenderTheSameBytes) {
    using T = TypeParam;
    std::mt19937 rng(20261214u + sizeof(T));
    Tally tally;
    for (int i = 0; i < 240; ++i) {
        const bool dof = i % 3 == 2;
        RandomScene<T> r(rng, dof);
        ASSERT_TRUE(fastEqualsFull(r, tally)) << "scene " << i << (dof ? " (depth of field)" : "");
    }
    // the comparison means something: bounds were found and left pixels out
    EXPECT_GT(tally.bounded, tally.scenes / 3);
    EXPECT_EQ(tally.gridded, tally.scenes);
    EXPECT_GT(tally.outsidePixels, 20000);
    EXPECT_GT(tally.covered, 20000);
    EXPECT_GT(tally.unblurred, 1000);
    EXPECT_GT(tally.cornersMissed, 20000);
    EXPECT_GT(tally.cornersHit, 20000);
    // the shading's per-frame values were in use
    EXPECT_GT(tally.singleTile, tally.scenes / 5);
    EXPECT_GT(tally.lightBatches, tally.scenes / 2);
    // some depth-of-field frames left far blocks out of the ray test
    EXPECT_GT(tally.farBlocks, 5);
    EXPECT_GT(tally.unsureBlocks, 50);
}

// The same at the controls' ends and past them: thin ribbons, whose
// discriminant's terms lie many orders of magnitude above its value, tiny
// and huge radii, cameras very near and very far.
TYPED_TEST(FastPaths, ExtremeScenesRenderTheSameBytes) {
    using T = TypeParam;
    std::mt19937 rng(20261215u + sizeof(T));
    Tally tally;
    int thinBounded = 0;
    for (int i = 0; i < 200; ++i) {
        const bool dof = i % 4 == 3;
        RandomScene<T> r(rng, dof, Reach::kExtreme);
        const int bounded = tally.bounded;
        ASSERT_TRUE(fastEqualsFull(r, tally)) << "scene " << i << (dof ? " (depth of field)" : "");
        const Vector3& ax = r.s.info->shape.axes;
        thinBounded += tally.bounded > bounded &&
                       std::max(ax.getX(), ax.getY()) > 1e5f * std::min(ax.getX(), ax.getY());
    }
    EXPECT_GT(tally.bounded, tally.scenes / 3);
    EXPECT_GT(thinBounded, tally.scenes / 5);
    EXPECT_GT(tally.outsidePixels, 20000);
    EXPECT_GT(tally.covered, 10000);
}

// The depth pass leaves out pixels whose kept corner ray surely passes far
// from the quadric: the same five worlds as with every ray tested, around a
// tilted cylinder and hyperboloid whose near-miss bands are narrow and wide.
TEST(FastPaths, DepthPassLeavesOutOnlyFarPixels) {
    struct Case {
        const char* what;
        float c;
        double dofScale;
    };
    const Case cases[] = {
        {"cylinder", 0, 3}, {"cylinder, wide blur", 0, 30}, {"hyperboloid", 4, 3}, {"hyperboloid, wider blur", 4, 8}};
    using T = PF_PixelFloat;
    for (const Case& k : cases) {
        std::vector<Copy> worlds[2];
        int far = 0, unsure = 0, nearMisses = 0;
        for (int fast = 0; fast < 2; ++fast) {
            RenderScene s(320, 240, 1600.0f);  // a long lens and a thin surface: most blocks far from it
            Matrix4 m = Matrix4::rotationZYX(Vector3(0.5f, 0.8f, 0.3f)) * RenderScene::defaultOrientation(0, 0, 0);
            m.setTranslation(Vector3(160, 120, 40));
            s.place(m, 6, 4, k.c, 50);
            RenderInfo& in = *s.info;
            in.dofActive = true;
            in.focusDistance = 1640;
            in.dofScale = k.dofScale;
            in.fastPaths = fast == 1;
            PF_Err err = 0;
            auto img = s.renderDof<T>(&err);
            ASSERT_EQ(err, PF_Err_NONE) << k.what;
            worlds[fast].emplace_back(img->def());
            worlds[fast].emplace_back(dofWorld(s.frontColour.get()));
            worlds[fast].emplace_back(dofWorld(s.backColour.get()));
            worlds[fast].emplace_back(dofWorld(s.frontDepth.get()));
            worlds[fast].emplace_back(dofWorld(s.backDepth.get()));
            if (fast) {
                EXPECT_TRUE(in.bound.farKnown) << k.what;
                countFarBlocks(in.bound, far, unsure);
                continue;
            }
            // depths written by a passing ray: both layers at its closest approach
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) {
                    const float d0 = readDepth(worlds[0][3].def, x, y), d1 = readDepth(worlds[0][4].def, x, y);
                    nearMisses += d0 >= 0 && d0 == d1 && worldPixel<T>(worlds[0][1].def, x, y)->alpha == 0;
                }
        }
        const size_t bytes[] = {sizeof(T), sizeof(T), sizeof(T), sizeof(PF_Pixel), sizeof(PF_Pixel)};
        for (int w = 0; w < 5; ++w)
            EXPECT_TRUE(sameBytes(worlds[0][w].def, worlds[1][w].def, bytes[w])) << k.what << ", world " << w;
        EXPECT_GT(far, 20) << k.what;
        EXPECT_GT(unsure, 5) << k.what;
        EXPECT_GT(nearMisses, 50) << k.what;
    }
}

// Shadow and reflection tests give the same bits with the shortcut for rays
// leaving the quadric as with the roots solved: random rays from points on,
// near and off cylinders and hyperboloids, bounded by a light or not.
TEST(FastPaths, ShadowTestsPassTheSameLight) {
    std::mt19937 rng(4242u);
    auto u = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    int outward = 0, compared = 0, shaded = 0;
    for (int sc = 0; sc < 40; ++sc) {
        RenderScene s(64, 48);
        const float a = u(2, 30), b = u(2, 30), c = sc % 2 ? u(1, 40) : 0.0f;
        s.place(RenderScene::defaultOrientation(32, 24, 0), a, b, c, u(5, 60));
        s.info->transmission = u(0, 1);
        vLight* light = s.light(sc % 3, rtest::translation(u(-100, 100), u(-100, 100), u(-300, 100)));
        RenderInfo& in = *s.info;
        for (int i = 0; i < 400; ++i) {
            // a point on the quadric's waist ring, moved along the axis and a little off it
            const float ang = u(0, 6.3f), z = u(-40, 40);
            const float k = std::sqrt(1.0f + (c > 0 ? z * z / (c * c) : 0.0f)) * (i % 4 == 0 ? u(0.9f, 1.1f) : 1.0f);
            const Vector3 o(a * k * std::cos(ang), b * k * std::sin(ang), z);
            Vector3 d(u(-1, 1), u(-1, 1), u(-1, 1));
            if (Vectormath::Aos::length(d) < 1e-3f) continue;
            d = Vectormath::Aos::normalize(d);
            const vLight* l = i % 3 == 0 ? nullptr : light;
            in.bound.outwardPasses = false;
            const Vector4 full = GetObstColor<PF_PixelFloat>(in, Ray{d, o}, l);
            in.bound.outwardPasses = true;
            const Vector4 fast = GetObstColor<PF_PixelFloat>(in, Ray{d, o}, l);
            for (int e = 0; e < 4; ++e) {
                const float fa = full[e], fb = fast[e];
                EXPECT_EQ(std::memcmp(&fa, &fb, sizeof fa), 0) << sc << " " << i;
            }
            const Vector3& is = in.shape.invAxesSq;
            const double A = is.getY() * d.getY() * d.getY() + is.getX() * d.getX() * d.getX() -
                             is.getZ() * d.getZ() * d.getZ();
            const double B = (is.getY() * o.getY() * d.getY() + is.getX() * o.getX() * d.getX()) -
                             is.getZ() * o.getZ() * d.getZ();
            outward += A > 0 && B > 0;
            shaded += full[1] != 1.0f;
            ++compared;
        }
    }
    EXPECT_GT(outward, compared / 5);
    EXPECT_LT(outward, compared * 4 / 5);
    EXPECT_GT(shaded, compared / 20);  // rays that meet the surface again
}

// The wrap of u and the tile index skip the floor only where it changes
// nothing: the same bits as the plain formulas, signed zeros, periods of
// either sign, infinities and NaN included.
TEST(FastPaths, WrapAndTileIndexKeepTheirFormulas) {
    const double inf = HUGE_VAL, nan = std::nan("");
    const double us[] = {0.0, -0.0, 1e-300, -1e-300, 0.25, 0.999999999, 1.0, 1.5, -0.25, -1.0, -2.5, 3.0, 1e9, inf, -inf, nan};
    const double periods[] = {1.0, 0.5, 1.7, -1.0, -0.6, 1e-300, inf, nan};
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (double p : periods)
        for (double u : us) {
            const double q = divideBy(u, p);
            double ref = u - std::floor(q) * p;
            if (ref >= p) ref -= p;
            EXPECT_TRUE(same(wrapU(u, p), ref)) << u << " " << p;
            const double lim = 5.0;
            const int tile = !(std::fabs(q) < lim) ? static_cast<int>(kNoTile) : static_cast<int>(std::floor(q));
            EXPECT_EQ(tileIndex(u, p, 3, 2), tile) << u << " " << p;
        }
}

// The pixel index splits into column and row as i % width and i / width do,
// over the whole index range of frames up to the largest int.
TEST(FastPaths, PixelIndexSplitsLikeDivision) {
    const int widths[] = {1, 2, 3, 7, 255, 1920, 4096, 4097, 30000, 65535};
    for (int w : widths) {
        CameraGrid grid;
        grid.known = true;
        grid.width = w;
        grid.divMagic = w > 1 ? UINT64_MAX / static_cast<std::uint64_t>(w) + 1 : 0;
        PF_LayerDef out{};
        out.width = w;
        const A_long rows = 0x7fffffff / w;
        const A_long probes[] = {0, 1, w - 1, w, w + 1, 2 * w - 1, (rows / 2) * w - 1, (rows / 2) * w,
                                 (rows - 1) * w, rows * w - 1, 0x7fffffff};
        for (A_long i : probes) {
            if (i < 0) continue;
            int x = -1, y = -1;
            pixelOfIndex(grid, out, i, x, y);
            EXPECT_EQ(x, i % w) << w << " " << i;
            EXPECT_EQ(y, i / w) << w << " " << i;
        }
    }
}

// The bound of a small cylinder (radius 10, height 16) at the centre of a
// 96 x 72 frame: the shortcut takes the frame's corners and leaves the
// surface's pixels, and it stays off where no safe bound exists.
TEST(SurfaceBound, LeavesOutOnlyPixelsFarFromTheSurface) {
    struct Case {
        const char* what;
        bool perspective, inside, fastPaths;
        bool active;
    };
    const Case cases[] = {
        {"perspective", true, false, true, true},
        {"orthographic", false, false, true, true},
        {"camera inside the surface", true, true, true, false},
        {"orthographic camera inside", false, true, true, true},
        {"shortcuts off", true, false, false, false},
    };
    for (const Case& c : cases) {
        RenderScene s(96, 72);
        s.cylinder(10, 16);
        Matrix4 cam = rtest::translation(48, 36, c.inside ? 0.0f : -200.0f);
        s.camera(cam, 200, c.perspective);
        s.info->fastPaths = c.fastPaths;
        auto img = s.render<PF_PixelFloat>();
        const SurfaceBound& b = s.info->bound;
        EXPECT_EQ(b.active, c.active) << c.what;
        int covered = 0;
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 96; ++x)
                if (img->at(x, y).alpha > 0) {
                    ++covered;
                    EXPECT_TRUE(b.contains(x, y)) << c.what << " " << x << "," << y;
                }
        EXPECT_GT(covered, 100) << c.what;
        if (c.active && !c.inside) {
            EXPECT_FALSE(b.contains(0, 0)) << c.what;
            EXPECT_FALSE(b.contains(95, 71)) << c.what;
            EXPECT_FALSE(b.contains(10, 36)) << c.what;  // beside the surface on its own rows
        }
    }
}

}  // namespace
