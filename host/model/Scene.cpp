/*
 * Builds and queries the headless host's composition model: generated source images, items and
 * layers in stacking order, their static stream values, their transforms to composition space, and
 * the opaque handles given to the plug-in. Items and layers are owned through unique_ptr in
 * vectors, so their addresses stay fixed and serve both as AEGP handles and as keys in the id and
 * handle indexes, which every add and removeAll keep in step. Times are converted through a time
 * scale derived from the frame rate, and setComposition and setTime also push the new times into
 * the current host's input record when one exists. Reference handles are heap addresses kept in
 * maps until disposed, and leaks reports those still live.
 */
#include "model/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

namespace vhost {

namespace {
constexpr double kPi = 3.141592653589793;

struct V3 {
    double x, y, z;
};
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// Returns the zero vector for a zero-length input, which localXform tests with len to detect a
// degenerate direction.
V3 unit(V3 a) {
    double l = len(a);
    return l > 0 ? V3{a.x / l, a.y / l, a.z / l} : V3{0, 0, 0};
}

// 3x3 in the column-vector convention: m[row][col].
struct M3 {
    double m[3][3];
};
M3 identity3() { return M3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }
// Ordinary product a times b; applied to a column vector, mul(A, B) applies B first.
M3 mul(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}
M3 rotX(double deg) {
    double a = deg * kPi / 180, c = std::cos(a), s = std::sin(a);
    return M3{{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}
M3 rotY(double deg) {
    double a = deg * kPi / 180, c = std::cos(a), s = std::sin(a);
    return M3{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
// Rotations for column vectors: rotZ(90) maps the x axis (1, 0, 0) to (0, 1, 0), so with y
// pointing down a positive angle turns clockwise on screen.
M3 rotZ(double deg) {
    double a = deg * kPi / 180, c = std::cos(a), s = std::sin(a);
    return M3{{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

// Row-vector product: a point times mul4(a, b) is transformed by a first, then by b, which is how
// toWorld appends a parent's matrix after the child's.
A_Matrix4 mul4(const A_Matrix4& a, const A_Matrix4& b) {
    A_Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.mat[i][j] += a.mat[i][k] * b.mat[k][j];
    return r;
}

// Writes all four values through the colour member of the stream-value union; read back through
// the union's shared layout as three_d they give x = a, y = b, z = c, and as one_d they give a, so
// setStream serves one-, three- and four-value streams alike.
AEGP_StreamVal2 val(double a, double b = 0, double c = 0, double d = 0) {
    AEGP_StreamVal2 v;
    v.color = AEGP_ColorVal{a, b, c, d};
    return v;
}
}  // namespace

// ---- images -------------------------------------------------------------------
namespace {
// an image of a float raster of its size, whose pixels are drawn by the caller
SourceImage floatImage(int w, int h, std::shared_ptr<Raster>& r) {
    // Negative sizes become 0 and depth 32 marks float pixels; the raster is also handed back
    // through r so the caller can draw into it while img holds it only as const.
    SourceImage img;
    img.width = std::max(w, 0);
    img.height = std::max(h, 0);
    img.depth = 32;
    r = std::make_shared<Raster>();
    r->width = img.width;
    r->height = img.height;
    img.raster = r;
    return img;
}

}  // namespace

void takeFloatPixels(Raster& r) {
    r.kind = Raster::Kind::Float;
    // Sizes the float buffer to width times height, with a negative dimension counted as 0, so an
    // empty raster gets an empty buffer.
    r.pf.resize(static_cast<size_t>(std::max(r.width, 0)) * std::max(r.height, 0));
}

void drawCheckerRows(Raster& r, int cells, int y0, int y1, PF_PixelFloat a, PF_PixelFloat b) {
    PF_PixelFloat* p = r.pf.data();
    // Square cells of side width / cells, used for rows too, so the number of cell rows follows
    // the height. Example: width 100 and 4 cells give side 25, and pixel (30, 10) has cx 1, cy 0,
    // an odd sum, so it takes b. With no cells or no width each pixel is its own cell.
    double cell = cells > 0 && r.width > 0 ? static_cast<double>(r.width) / cells : 1.0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < r.width; ++x) {
            int cx = static_cast<int>(x / cell), cy = static_cast<int>(y / cell);
            // Rows are written at y * width + x, so distinct row ranges touch disjoint parts of
            // the buffer.
            p[static_cast<size_t>(y) * r.width + x] = ((cx + cy) & 1) ? b : a;
        }
}

void drawUvRows(Raster& r, int y0, int y1) {
    PF_PixelFloat* p = r.pf.data();
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < r.width; ++x) {
            // The last column reaches exactly 1; a raster one pixel wide gets 0 instead of
            // dividing by zero.
            float u = r.width > 1 ? static_cast<float>(x) / (r.width - 1) : 0.f;
            float v = r.height > 1 ? static_cast<float>(y) / (r.height - 1) : 0.f;
            // PF_PixelFloat's order is alpha, red, green, blue: alpha 1, red u, green v, blue 0.
            p[static_cast<size_t>(y) * r.width + x] = PF_PixelFloat{1.f, u, v, 0.f};
        }
}

void drawChecker(Raster& r, int cells, PF_PixelFloat a, PF_PixelFloat b) {
    // Must run first: it sizes pf, which the row functions write through a raw pointer.
    takeFloatPixels(r);
    drawCheckerRows(r, cells, 0, r.height, a, b);
}

void drawUv(Raster& r) {
    takeFloatPixels(r);
    drawUvRows(r, 0, r.height);
}

SourceImage checkerImage(int w, int h, int cells, PF_PixelFloat a, PF_PixelFloat b) {
    std::shared_ptr<Raster> r;
    // r receives the raster the image shares, so the drawing below lands in the returned image.
    SourceImage img = floatImage(w, h, r);
    drawChecker(*r, cells, a, b);
    return img;
}

SourceImage uvImage(int w, int h) {
    std::shared_ptr<Raster> r;
    SourceImage img = floatImage(w, h, r);
    drawUv(*r);
    return img;
}

SourceImage solidImage(int w, int h, PF_PixelFloat colour) {
    SourceImage img;
    img.width = std::max(w, 0);
    img.height = std::max(h, 0);
    img.depth = 32;
    auto r = std::make_shared<Raster>();
    // A uniform raster keeps one colour and no pixel buffer, unlike the float images above.
    r->kind = Raster::Kind::Uniform;
    r->width = img.width;
    r->height = img.height;
    r->colour = colour;
    img.raster = std::move(r);
    return img;
}

// ---- scene ----------------------------------------------------------------------
Scene::Scene() {
    // Installed effects get keys 1, 2, 3 in order; key 1 stands for the plug-in under test, as
    // bindEffect assumes.
    installed.push_back({1, "Vantorel", "DRAVENHOLT_Vantorel"});
    installed.push_back({2, "Fill", "VHOST_Fill"});
    installed.push_back({3, "Blur", "VHOST_Blur"});
    // The composition is item 1, made first with no image; its id in comp.itemId lets removeAll
    // keep it and setComposition resize it.
    Item& c = addItem(Item::Kind::Composition, "Comp 1", SourceImage{});
    comp.itemId = c.id;
    c.width = comp.width;
    c.height = comp.height;
}

Scene::~Scene() {
    // Mask and outline handles are bare bytes from new char and must be freed here; the effect and
    // stream reference maps free their records through unique_ptr.
    for (auto& kv : maskRefs_) delete static_cast<char*>(kv.first);
    for (auto& kv : outlines_) delete static_cast<char*>(kv.first);
}

void Scene::setComposition(int width, int height, double pixelAspect, double frameRate, double duration) {
    comp.width = width;
    comp.height = height;
    comp.pixelAspect = pixelAspect;
    comp.frameRate = frameRate;
    comp.duration = duration;
    comp.workStart = 0;
    // The work area is reset to the whole duration on every call.
    comp.workDuration = duration;
    if (Item* c = itemById(comp.itemId)) {
        c->width = width;
        c->height = height;
        // the nearest ratio with a denominator of 1000 or less
        long den = 1000, num = std::lround(pixelAspect * den);
        // Euclid's algorithm leaves in a the greatest common divisor of num and den. Example:
        // aspect 0.9 gives 900/1000, divisor 100, so 9/10; aspect 1 gives 1000/1000, reduced to
        // 1/1.
        long a = num, b = den;
        while (b) {
            long t = a % b;
            a = b;
            b = t;
        }
        if (a > 1) {
            num /= a;
            den /= a;
        }
        c->pixelAspect = A_Ratio{static_cast<A_long>(num), static_cast<A_u_long>(den)};
    }
    // Only when a host exists: its input record then follows the new time scale, with current_time
    // re-expressed from the scene's time in seconds.
    if (Host::exists()) {
        PF_InData& in = Host::current().in;
        in.time_scale = timeScale();
        // Ticks per frame: 30 fps gives scale 30 and a step of 1; 29.97 fps gives scale 29970 and
        // a step of 1000.
        in.time_step = static_cast<A_long>(std::lround(timeScale() / frameRate));
        in.local_time_step = in.time_step;
        in.total_time = toTime(duration).value;
        in.current_time = toTime(time).value;
    }
}

void Scene::setTime(double seconds) {
    time = seconds;
    // Scene time stays in seconds; the host's current_time gets the same instant in ticks of the
    // present time scale.
    if (Host::exists()) Host::current().in.current_time = toTime(seconds).value;
}

A_u_long timeScaleOf(double r) {
    // Whole rates within 1e-9 are their own scale (30 gives 30); others count thousandths of a
    // frame (29.97 gives 29970). A rate of 0 gives scale 0, which callers replace by 1.
    if (r > 0 && std::fabs(r - std::round(r)) < 1e-9) return static_cast<A_u_long>(std::lround(r));
    return static_cast<A_u_long>(std::lround(r * 1000));
}

double longestTime(double frameRate) {
    const A_u_long scale = timeScaleOf(frameRate);
    // INT32_MAX ticks over the scale: at 30 fps, 2147483647 / 30 = 71582788.2333 seconds.
    return static_cast<double>(INT32_MAX) / (scale ? scale : 1);
}

bool timeFits(double seconds, double frameRate) {
    // toTime rounds to the nearest tick
    const A_u_long scale = timeScaleOf(frameRate);
    const double ticks = seconds * (scale ? scale : 1);
    // Half a tick of slack each side, since a value that rounds to INT32_MAX still fits: at scale
    // 30, 71582788.24 seconds is 2147483647.2 ticks and passes.
    return ticks < INT32_MAX + 0.5 && ticks > INT32_MIN - 0.5;
}

std::string timeLimit(double frameRate) {
    std::ostringstream os;
    // Twelve significant digits so a limit such as 71582788.2333 prints with its fraction rather
    // than in exponent form.
    os.precision(12);
    os << longestTime(frameRate) << " seconds at " << frameRate << " frames per second";
    return os.str();
}

namespace {
// The tick a time rounds to, as a double: times beyond the host's ticks too.
double tickOf(double seconds, double frameRate) {
    const A_u_long scale = timeScaleOf(frameRate);
    // Rounds half away from zero and stays a double, so times past the 32-bit range still compare
    // instead of overflowing.
    return std::round(seconds * (scale ? scale : 1));
}
}  // namespace

bool timeInComposition(double seconds, double frameRate, double duration) {
    const double tick = tickOf(seconds, frameRate);
    // Example at 24 fps with duration 5: the end is tick 120, and 4.98 seconds is 119.52 ticks,
    // rounding to 120, so it is not inside.
    return tick >= 0 && tick < tickOf(duration, frameRate);  // false for NaN
}

std::string compositionTimes(double seconds, double frameRate, double duration) {
    std::ostringstream os;
    os.precision(12);
    const A_u_long scale = timeScaleOf(frameRate);
    // the end where the host holds it, a whole tick
    const double end = tickOf(duration, frameRate) / (scale ? scale : 1);
    os << "from 0 to before the composition's end (" << end << " seconds at " << frameRate << " frames per second";
    if (end != duration) os << "; the duration " << duration << " rounds to " << end;
    const double rounded = tickOf(seconds, frameRate) / (scale ? scale : 1);
    // The rounding note is skipped when the rounded time is not finite, as for NaN.
    if (rounded != seconds && std::isfinite(rounded)) os << "; " << seconds << " rounds to " << rounded;
    os << ")";
    return os.str();
}

A_u_long Scene::timeScale() const { return timeScaleOf(comp.frameRate); }

A_Time Scene::toTime(double s) const {
    A_u_long scale = timeScale();
    // llround gives the nearest tick; a scale of 0 is stored as 1 in the result.
    return A_Time{static_cast<A_long>(std::llround(s * scale)), scale ? scale : 1};
}

// Half the width over tan 19.8 degrees: a composition 1920 pixels wide gives about 2666.5.
double Scene::defaultCameraDistance() const { return comp.width / (2.0 * std::tan(19.8 * kPi / 180.0)); }

Item& Scene::addItem(Item::Kind kind, const std::string& name, SourceImage image) {
    auto it = std::make_unique<Item>();
    // Ids start at 1 and are never reused, removeAll included; owning through unique_ptr keeps the
    // item's address fixed as items_ grows, which the handle index relies on.
    it->id = nextItemId_++;
    it->kind = kind;
    it->name = name;
    it->width = image.width;
    it->height = image.height;
    it->image = std::move(image);
    items_.push_back(std::move(it));
    itemIndex_.add(*items_.back());
    return *items_.back();
}

Layer& Scene::addLayer(AEGP_ObjectType type, const std::string& name, A_long sourceId) {
    auto l = std::make_unique<Layer>();
    l->id = nextLayerId_++;
    l->name = utf16(name);
    l->type = type;
    l->sourceId = sourceId;
    // A new layer spans the composition's whole duration from time 0.
    l->duration = comp.duration;
    // L stays valid after the move because the Layer lives on the heap; only the unique_ptr moves.
    Layer& L = *l;
    layers_.push_back(std::move(l));
    layerIndex_.add(L);
    double cx = comp.width / 2.0, cy = comp.height / 2.0;
    // Cameras and lights replace the default flags with video-active and 3-D only, look at the
    // composition's centre and have neutral anchor and scale; other layers anchor at their
    // source's centre, or at 0 when sourceId names no item.
    if (type == AEGP_ObjectType_CAMERA || type == AEGP_ObjectType_LIGHT) {
        L.flags = AEGP_LayerFlag_VIDEO_ACTIVE | AEGP_LayerFlag_LAYER_IS_3D;
        L.pointOfInterest = true;
        setStream(L, AEGP_LayerStream_POINT_OF_INTEREST, cx, cy, 0);
        setStream(L, AEGP_LayerStream_ANCHORPOINT, 0, 0, 0);
        setStream(L, AEGP_LayerStream_SCALE, 100, 100, 100);
    } else {
        Item* src = itemById(sourceId);
        double ax = src ? src->width / 2.0 : 0, ay = src ? src->height / 2.0 : 0;
        setStream(L, AEGP_LayerStream_ANCHORPOINT, ax, ay, 0);
        setStream(L, AEGP_LayerStream_SCALE, 100, 100, 100);
        setStream(L, AEGP_LayerStream_OPACITY, 100);
        setStream(L, AEGP_LayerStream_CASTS_SHADOWS, 0);
    }
    // Every layer starts at the composition's centre; cameras and lights are moved from there
    // below.
    setStream(L, AEGP_LayerStream_POSITION, cx, cy, 0);
    setStream(L, AEGP_LayerStream_ORIENTATION, 0, 0, 0);
    setStream(L, AEGP_LayerStream_ROTATE_X, 0);
    setStream(L, AEGP_LayerStream_ROTATE_Y, 0);
    setStream(L, AEGP_LayerStream_ROTATION, 0);
    if (type == AEGP_ObjectType_CAMERA) {
        // Camera defaults: perspective, back along -z by the default distance, with zoom and focus
        // distance equal to it, so its point of interest at (cx, cy, 0) lies that distance ahead.
        double d = defaultCameraDistance();
        L.cameraType = AEGP_CameraType_PERSPECTIVE;
        setStream(L, AEGP_LayerStream_POSITION, cx, cy, -d);
        setStream(L, AEGP_LayerStream_ZOOM, d);
        setStream(L, AEGP_LayerStream_DEPTH_OF_FIELD, 0);
        setStream(L, AEGP_LayerStream_FOCUS_DISTANCE, d);
        setStream(L, AEGP_LayerStream_APERTURE, 25);
        setStream(L, AEGP_LayerStream_BLUR_LEVEL, 100);
    } else if (type == AEGP_ObjectType_LIGHT) {
        // Lights start as point lights; addLight then sets the type it was asked for.
        L.lightType = AEGP_LightType_POINT;
        setStream(L, AEGP_LayerStream_POSITION, cx - 200, cy - 200, -500);
        setStream(L, AEGP_LayerStream_INTENSITY, 100);
        setStream(L, AEGP_LayerStream_COLOR, 1, 1, 1, 1);
        setStream(L, AEGP_LayerStream_CONE_ANGLE, 90);
        setStream(L, AEGP_LayerStream_CONE_FEATHER, 50);
        setStream(L, AEGP_LayerStream_SHADOW_DARKNESS, 100);
        setStream(L, AEGP_LayerStream_SHADOW_DIFFUSION, 0);
        setStream(L, AEGP_LayerStream_CASTS_SHADOWS, 0);
        setStream(L, AEGP_LayerStream_LIGHT_FALLOFF_TYPE, 1);
        setStream(L, AEGP_LayerStream_LIGHT_FALLOFF_START, 500);
        setStream(L, AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE, 500);
    }
    return L;
}

Layer& Scene::addImageLayer(const std::string& name, SourceImage image) {
    Item& it = addItem(Item::Kind::Footage, name, std::move(image));
    // The layer's own name is left empty, so it is shown and found by the footage item's name.
    Layer& l = addLayer(AEGP_ObjectType_AV, "", it.id);
    return l;
}

Layer& Scene::addSolidLayer(const std::string& name, int width, int height, PF_PixelFloat colour) {
    Item& it = addItem(Item::Kind::Solid, name, solidImage(width, height, colour));
    return addLayer(AEGP_ObjectType_AV, "", it.id);
}

Layer& Scene::addNullLayer(const std::string& name) {
    // Each null layer gets its own 100 by 100 solid item named Null; the layer keeps the given
    // name and carries the null-layer flag.
    Item& it = addItem(Item::Kind::Solid, "Null", solidImage(100, 100, PF_PixelFloat{0, 1, 1, 1}));
    Layer& l = addLayer(AEGP_ObjectType_AV, name, it.id);
    l.flags |= AEGP_LayerFlag_NULL_LAYER;
    return l;
}

Layer& Scene::addCamera(const std::string& name) { return addLayer(AEGP_ObjectType_CAMERA, name); }

Layer& Scene::addLight(const std::string& name, AEGP_LightType kind) {
    Layer& l = addLayer(AEGP_ObjectType_LIGHT, name);
    l.lightType = kind;
    return l;
}

Layer& Scene::addTextLayer(const std::string& name) { return addLayer(AEGP_ObjectType_TEXT, name); }

void Scene::removeAll() {
    // Clears layers and every table keyed by layer or effect; items go too except the composition,
    // and the item index is rebuilt for it. Ids keep counting from where they were.
    layers_.clear();
    layerIndex_.clear();
    effectLayers_.clear();
    layerParams.clear();
    activeLayerId = 0;
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const std::unique_ptr<Item>& i) { return i->id != comp.itemId; }),
                 items_.end());
    itemIndex_.clear();
    for (auto& i : items_) itemIndex_.add(*i);
}

void Scene::moveLayer(Layer& layer, int index0) {
    int from = indexOf(layer);
    if (from < 0) return;
    auto p = std::move(layers_[static_cast<size_t>(from)]);
    layers_.erase(layers_.begin() + from);
    // The clamp runs after the erase, so numLayers() is already one less: with 3 layers, moving
    // the top one to index 5 puts it last, at 2. The indexes are untouched since no address
    // changes.
    index0 = std::max(0, std::min(index0, numLayers()));
    layers_.insert(layers_.begin() + index0, std::move(p));
}

void Scene::setStream(Layer& layer, AEGP_LayerStream which, double a, double b, double c, double d) {
    layer.streams[which] = val(a, b, c, d);
}

AEGP_StreamVal2 Scene::stream(const Layer& layer, AEGP_LayerStream which) const {
    auto it = layer.streams.find(which);
    // A stream never set reads as all zeros.
    return it == layer.streams.end() ? val(0) : it->second;
}

AEGP_StreamType Scene::streamType(AEGP_LayerStream which) {
    switch (which) {
        case AEGP_LayerStream_ANCHORPOINT:
        case AEGP_LayerStream_POSITION:
        case AEGP_LayerStream_POINT_OF_INTEREST:
            // Anchor, position and point of interest are spatial 3-D values, scale and orientation
            // plain 3-D, colour four values, and every other stream one value.
            return AEGP_StreamType_ThreeD_SPATIAL;
        case AEGP_LayerStream_SCALE:
        case AEGP_LayerStream_ORIENTATION:
            return AEGP_StreamType_ThreeD;
        case AEGP_LayerStream_COLOR:
            return AEGP_StreamType_COLOR;
        default:
            return AEGP_StreamType_OneD;
    }
}

EffectInstance& Scene::bindEffect(Layer& layer, PF_ProgPtr effect_ref) {
    EffectInstance e;
    // Key 1 is the installed entry for the plug-in under test.
    e.key = 1;
    e.effectRef = effect_ref;
    layer.effects.push_back(e);
    // Binding the same effect_ref again points it at the newer layer. The returned reference is
    // into layer.effects and is invalidated when that vector grows.
    effectLayers_[effect_ref] = layer.id;
    return layer.effects.back();
}

Layer* Scene::effectLayer(PF_ProgPtr effect_ref) {
    auto it = effectLayers_.find(effect_ref);
    // Goes through the layer id, so the answer follows moves and is null once the layer is
    // removed.
    return it == effectLayers_.end() ? nullptr : layerById(it->second);
}

Layer* Scene::layerById(A_long id) { return layerIndex_.find(id); }

Layer* Scene::layerByName(const std::string& name) {
    for (auto& l : layers_) {
        // Layers with no name of their own match by their source item's name; the scan runs top
        // first, so the topmost match wins.
        std::u16string shown = l->name.empty() ? sourceName(*l) : l->name;
        if (utf8(shown) == name) return l.get();
    }
    return nullptr;
}

Layer* Scene::layerAt(int index0) {
    return index0 >= 0 && index0 < numLayers() ? layers_[static_cast<size_t>(index0)].get() : nullptr;
}

int Scene::indexOf(const Layer& layer) const {
    for (size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].get() == &layer) return static_cast<int>(i);
    return -1;
}

Item* Scene::itemById(A_long id) { return itemIndex_.find(id); }

std::u16string Scene::sourceName(const Layer& layer) {
    Item* it = itemById(layer.sourceId);
    return it ? utf16(it->name) : std::u16string();
}

// Half-open: a layer with in point 0 and duration 10 is present at 0 and at 9.999 but not at 10.
bool Scene::present(const Layer& layer, double t) const { return t >= layer.inPoint && layer.inPoint + layer.duration > t; }

bool Scene::is3D(const Layer& layer) const {
    return layer.type == AEGP_ObjectType_CAMERA || layer.type == AEGP_ObjectType_LIGHT ||
           (layer.flags & AEGP_LayerFlag_LAYER_IS_3D);
}

A_Matrix4 Scene::localXform(const Layer& layer) const {
    auto v3 = [&](AEGP_LayerStream s) {
        AEGP_StreamVal2 v = stream(layer, s);
        return V3{v.three_d.x, v.three_d.y, v.three_d.z};
    };
    // Stream values are adjusted by layer kind before the rotation is built: cameras and lights
    // lose anchor and scale, 2-D layers lose every z part, the orientation and the x and y
    // rotations.
    bool d3 = is3D(layer);
    V3 pos = v3(AEGP_LayerStream_POSITION);
    V3 anchor = v3(AEGP_LayerStream_ANCHORPOINT);
    V3 scale = v3(AEGP_LayerStream_SCALE);
    V3 ori = v3(AEGP_LayerStream_ORIENTATION);
    double rx = stream(layer, AEGP_LayerStream_ROTATE_X).one_d;
    double ry = stream(layer, AEGP_LayerStream_ROTATE_Y).one_d;
    double rz = stream(layer, AEGP_LayerStream_ROTATION).one_d;
    bool camOrLight = layer.type == AEGP_ObjectType_CAMERA || layer.type == AEGP_ObjectType_LIGHT;
    if (camOrLight) {
        anchor = V3{0, 0, 0};
        scale = V3{100, 100, 100};
    }
    if (!d3) {
        pos.z = 0;
        anchor.z = 0;
        scale.z = 100;
        ori = V3{0, 0, 0};
        rx = ry = 0;
    }
    // R = O Rx Ry Rz for column vectors, so a point is turned about z, y, x, then by the
    // orientation in the same order.
    M3 R = mul(mul(mul(rotX(ori.x), rotY(ori.y)), rotZ(ori.z)), mul(mul(rotX(rx), rotY(ry)), rotZ(rz)));
    if (camOrLight && layer.pointOfInterest) {
        // Look-at basis with columns x, y, z. Example: the default camera at (cx, cy, -d) with
        // point of interest (cx, cy, 0) has z = (0, 0, 1), x = (1, 0, 0) and y = (0, 1, 0), so L
        // is the identity; it also stays the identity when the point of interest equals the
        // position.
        V3 z = unit(sub(v3(AEGP_LayerStream_POINT_OF_INTEREST), pos));
        M3 L = identity3();
        if (len(z) > 0) {
            V3 x = unit(cross(V3{0, 1, 0}, z));
            if (len(x) == 0) x = V3{1, 0, 0};  // looking straight up or down
            V3 y = cross(z, x);
            L = M3{{{x.x, y.x, z.x}, {x.y, y.y, z.y}, {x.z, y.z, z.z}}};
        }
        R = mul(L, R);
    }
    double s[3] = {scale.x / 100, scale.y / 100, scale.z / 100};
    A_Matrix4 m{};
    // row i = the image of axis i = column i of R S
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.mat[i][j] = R.m[j][i] * s[i];
    // Translation row = position minus anchor times R S, so the anchor lands on the position.
    // Example: a 2-D layer with anchor (50, 50), position (960, 540), scale 100 and no rotation
    // gets (910, 490), and point (50, 50) maps to (960, 540).
    double a[3] = {anchor.x, anchor.y, anchor.z};
    double t[3] = {pos.x, pos.y, pos.z};
    for (int j = 0; j < 3; ++j) {
        double rsA = 0;
        for (int i = 0; i < 3; ++i) rsA += a[i] * m.mat[i][j];
        m.mat[3][j] = t[j] - rsA;
    }
    m.mat[3][3] = 1;
    return m;
}

A_Matrix4 Scene::toWorld(const Layer& layer, double t) {
    (void)t;  // streams are constant
    A_Matrix4 m = localXform(layer);
    const Layer* cur = &layer;
    // Appends each parent's matrix on the right, child first, as row vectors require; the walk
    // stops at a missing parent and after 64 steps, which also ends a parent cycle.
    for (int depth = 0; cur->parentId && depth < 64; ++depth) {
        Layer* p = layerById(cur->parentId);
        if (!p) break;
        m = mul4(m, localXform(*p));
        cur = p;
    }
    return m;
}

Layer* Scene::effectCamera(double t) {
    // The first match in stacking order, so the topmost qualifying camera; null when there is
    // none.
    for (auto& l : layers_)
        if (l->type == AEGP_ObjectType_CAMERA && (l->flags & AEGP_LayerFlag_VIDEO_ACTIVE) && present(*l, t))
            return l.get();
    return nullptr;
}

// A handle is the layer's address; an address not in the index, such as one from before removeAll,
// gives null.
Layer* Scene::layer(AEGP_LayerH h) { return layerIndex_.find(static_cast<const void*>(h)); }

Item* Scene::item(AEGP_ItemH h) { return itemIndex_.find(static_cast<const void*>(h)); }

namespace {
// a reference handle is the address of the host's own copy of the record
template <class T>
void* keepRef(std::map<void*, std::unique_ptr<T>>& refs, const T& r) {
    // The handle is the address of the heap copy, unique while the map owns it; disposing erases
    // the entry and frees the record, so a disposed handle then finds nothing.
    auto p = std::make_unique<T>(r);
    void* key = p.get();
    refs[key] = std::move(p);
    return key;
}
template <class T>
T* findRef(const std::map<void*, std::unique_ptr<T>>& refs, void* h) {
    auto it = refs.find(h);
    return it == refs.end() ? nullptr : it->second.get();
}
}  // namespace

AEGP_EffectRefH Scene::newEffectRef(const EffectRef& r) {
    return static_cast<AEGP_EffectRefH>(keepRef(effectRefs_, r));
}
EffectRef* Scene::effectRef(AEGP_EffectRefH h) { return findRef(effectRefs_, h); }
bool Scene::disposeEffectRef(AEGP_EffectRefH h) { return effectRefs_.erase(h) != 0; }

AEGP_StreamRefH Scene::newStreamRef(const StreamRef& r) {
    return static_cast<AEGP_StreamRefH>(keepRef(streamRefs_, r));
}
StreamRef* Scene::streamRef(AEGP_StreamRefH h) { return findRef(streamRefs_, h); }
bool Scene::disposeStreamRef(AEGP_StreamRefH h) { return streamRefs_.erase(h) != 0; }

AEGP_MaskRefH Scene::newMaskRef(A_long layerId, A_long maskId) {
    // the handle is a unique address of ours that is never dereferenced
    void* key = new char;
    // Maps the handle to its layer and mask ids; the byte is freed on dispose or in the
    // destructor.
    maskRefs_[key] = {layerId, maskId};
    return static_cast<AEGP_MaskRefH>(key);
}
bool Scene::validMaskRef(AEGP_MaskRefH h) const { return maskRefs_.count(h) != 0; }
bool Scene::maskRefIds(AEGP_MaskRefH h, A_long* layerId, A_long* maskId) const {
    auto it = maskRefs_.find(h);
    // On false, layerId and maskId are left as they were.
    if (it == maskRefs_.end()) return false;
    *layerId = it->second.first;
    *maskId = it->second.second;
    return true;
}
bool Scene::disposeMaskRef(AEGP_MaskRefH h) {
    auto it = maskRefs_.find(h);
    if (it == maskRefs_.end()) return false;
    delete static_cast<char*>(it->first);
    maskRefs_.erase(it);
    return true;
}

AEGP_TextOutlinesH Scene::newTextOutlines(A_long layerId) {
    // Same scheme as mask references: a fresh byte's address, mapped to its layer id.
    void* key = new char;
    outlines_[key] = layerId;
    return static_cast<AEGP_TextOutlinesH>(key);
}
bool Scene::validTextOutlines(AEGP_TextOutlinesH h) const { return outlines_.count(h) != 0; }
bool Scene::disposeTextOutlines(AEGP_TextOutlinesH h) {
    auto it = outlines_.find(h);
    if (it == outlines_.end()) return false;
    delete static_cast<char*>(it->first);
    outlines_.erase(it);
    return true;
}

std::string Scene::leaks() const {
    std::ostringstream os;
    // One line per kind of reference still live, with its count; an empty string when all were
    // disposed.
    if (!effectRefs_.empty()) os << effectRefs_.size() << " effect reference(s) not disposed\n";
    if (!streamRefs_.empty()) os << streamRefs_.size() << " stream reference(s) not disposed\n";
    if (!maskRefs_.empty()) os << maskRefs_.size() << " mask reference(s) not disposed\n";
    if (!outlines_.empty()) os << outlines_.size() << " text outline(s) not disposed\n";
    return os.str();
}

}  // namespace vhost
