// The headless host's model (model/): the composition the plug-in sees. Here
// one composition, its items, layers, cameras, lights and the effects applied
// to layers; beside it their streams, the effect's parameters and keyframes.
//
// Conventions:
// - Composition space is in pixels: x to the right, y down, z away from the
//   viewer. The default camera sits at (W/2, H/2, -d) looking along +z, with
//   d = W / (2 tan 19.8 degrees).
// - Matrices are the host's A_Matrix4: rows are the x axis, y axis, z axis and
//   translation; a point is a row vector multiplied from the left
//   (world = p * M).
// - A layer's own transform: world = position + R (S (p - anchor)), S the
//   scale in percent / 100, R = O Rx Ry Rz: the point is turned about z
//   first, then y, then x, then by the orientation (again z, y, x). Angles in
//   degrees; a positive z rotation turns the x axis toward the y axis
//   (clockwise on screen, since y points down).
// - Cameras and lights with a point of interest: z = unit(poi - position),
//   x = unit((0, 1, 0) x z), y = z x x, and R = (x y z) O Rx Ry Rz. They have
//   no anchor and no scale.
// - 2-D layers use only the z rotation; the z parts of anchor and position are
//   dropped and the z scale is 1.
// - A parented layer's to-world matrix is its own matrix times its parent's.
// - Times are seconds; the A_Time of the host calls uses the composition's
//   time scale. Layers have no start offset: layer time = composition time.
//   A layer's streams here hold their static values; their keyframes and
//   expressions are kept per stream in host/model/Streams.h.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "AE_SDK.h"
#include "core/Files.h"
#include "core/HostCore.h"
#include "formats/Raster.h"
#include "core/Text.h"

namespace vhost {

// Straight (not premultiplied) colour, rows top to bottom, held in the depth
// it was made in and shared by the layers that show it.
struct SourceImage {
    int width = 0;
    int height = 0;
    int depth = 8;  // bits per channel of the source it was made from
    std::shared_ptr<const Raster> raster;  // null: no pixels
    bool empty() const { return !raster || width <= 0 || height <= 0; }
    // declared by a scene load but not made: nothing may read it (kImageNotMade)
    bool notMade() const { return raster && !raster->made(); }
    PF_PixelFloat at(int x, int y) const { return raster->at(x, y); }  // channels 0..1
};

// Generated test images.
SourceImage checkerImage(int width, int height, int cells, PF_PixelFloat a = {1, 1, 1, 1}, PF_PixelFloat b = {1, 0, 0, 0});
SourceImage uvImage(int width, int height);  // red = x / (w - 1), green = y / (h - 1), blue 0, alpha 1
SourceImage solidImage(int width, int height, PF_PixelFloat colour);
// The same pixels drawn in a float raster at its own width and height.
void drawChecker(Raster& r, int cells, PF_PixelFloat a = {1, 1, 1, 1}, PF_PixelFloat b = {1, 0, 0, 0});
void drawUv(Raster& r);
// The same in parts: the raster's float pixels taken (not cleared: the
// threads that draw them touch them first), then its rows y0 to y1 - 1 drawn,
// from any thread, each row once.
void takeFloatPixels(Raster& r);
void drawCheckerRows(Raster& r, int cells, int y0, int y1, PF_PixelFloat a = {1, 1, 1, 1}, PF_PixelFloat b = {1, 0, 0, 0});
void drawUvRows(Raster& r, int y0, int y1);

// The host's times are 32-bit counts of ticks of the composition's time scale:
// its frame rate, or thousandths of frames where the rate is not whole.
A_u_long timeScaleOf(double frameRate);
// The longest time (seconds, either way from 0) the host's times hold at
// that frame rate.
double longestTime(double frameRate);
bool timeFits(double seconds, double frameRate);
// "71582788.2333 seconds at 30 frames per second": that time, for messages.
std::string timeLimit(double frameRate);
// Whether a time lands within a composition of that rate and duration: on a
// tick from 0 to before its end, both rounded to ticks as the host holds them
// (at 24 frames per second, 4.98 seconds is the end of a 5-second one).
bool timeInComposition(double seconds, double frameRate, double duration);
// "from 0 to before the composition's end (5 seconds at 24 frames per
// second; 4.98 rounds to 5)": the times that do, for messages, with the end
// as the host holds it ("(3.32 seconds at 25 frames per second; the duration
// 3.3333 rounds to 3.32)").
std::string compositionTimes(double seconds, double frameRate, double duration);

struct Item {
    enum class Kind { Composition, Footage, Solid };
    A_long id = 0;
    Kind kind = Kind::Footage;
    std::string name;  // UTF-8
    int width = 0;
    int height = 0;
    A_Ratio pixelAspect{1, 1};
    SourceImage image;  // footage and solids
    std::string file;   // footage read from a file: the path it was opened by
    FileId fileId;      // and the file that path named when it was opened
};

struct EffectInstance {
    AEGP_InstalledEffectKey key = 0;
    AEGP_EffectFlags flags = AEGP_EffectFlags_ACTIVE;
    // set for the plug-in under test: its parameters are Host::params
    PF_ProgPtr effectRef = nullptr;
    std::vector<PF_ParamDef> params;  // other effects' parameters
};

struct Layer {
    A_long id = 0;
    std::u16string name;  // the layer's own name; empty: shown by its source's name
    AEGP_ObjectType type = AEGP_ObjectType_AV;
    AEGP_LayerFlags flags = AEGP_LayerFlag_VIDEO_ACTIVE | AEGP_LayerFlag_EFFECTS_ACTIVE;
    double inPoint = 0;
    double duration = 0;
    A_long parentId = 0;
    A_long sourceId = 0;  // item id, 0 for cameras, lights, text and null layers
    AEGP_CameraType cameraType = AEGP_CameraType_NONE;
    AEGP_LightType lightType = AEGP_LightType_NONE;
    bool pointOfInterest = false;  // cameras and lights orient toward their point of interest
    std::map<AEGP_LayerStream, AEGP_StreamVal2> streams;
    std::vector<EffectInstance> effects;
    std::vector<A_long> masks;  // mask ids
};

// What a stream reference points at.
struct StreamRef {
    enum class Kind {
        LayerStream,
        LayerRoot,
        EffectParam,
        // property groups and the streams below them (host/model/Streams.h)
        Marker,
        Transform,
        Masks,
        Mask,          // index: the mask id
        MaskShape,     // index: the mask id
        Effects,
        Effect,        // effectIndex
        TextDocument,
        Follower,      // index: the stream id of its leader, effectIndex: the dimension
    };
    Kind kind = Kind::LayerStream;
    A_long layerId = 0;
    int effectIndex = -1;  // EffectParam: index of the effect on the layer
    A_long index = 0;      // LayerStream: the stream id; EffectParam: the parameter index
};

struct EffectRef {
    A_long layerId = 0;
    int index = 0;  // on the layer
};

struct InstalledEffect {
    AEGP_InstalledEffectKey key;
    std::string name;
    std::string matchName;
};

class Scene : public Extension {
public:
    Scene();
    ~Scene() override;

    struct Composition {
        int width = 1920;
        int height = 1080;
        double pixelAspect = 1.0;
        double frameRate = 30.0;
        double duration = 10.0;
        int bitDepth = 8;
        double workStart = 0.0;
        double workDuration = 10.0;
        A_long itemId = 0;
    } comp;
    double time = 0.0;  // composition time of the frame being rendered, seconds
    int downsample = 1;  // of the frame being rendered, in x and y

    // Sets the composition and the matching fields of the host's input record
    // (time scale, total time, current time).
    void setComposition(int width, int height, double pixelAspect, double frameRate, double duration);
    void setTime(double seconds);
    A_u_long timeScale() const;
    A_Time toTime(double seconds) const;
    static double seconds(const A_Time& t) { return t.scale ? static_cast<double>(t.value) / t.scale : 0.0; }
    double defaultCameraDistance() const;

    // ---- building -------------------------------------------------------
    Item& addItem(Item::Kind kind, const std::string& name, SourceImage image);
    // Layers are appended below the existing ones (index 1 is the top).
    Layer& addLayer(AEGP_ObjectType type, const std::string& name, A_long sourceId = 0);
    Layer& addImageLayer(const std::string& name, SourceImage image);
    Layer& addSolidLayer(const std::string& name, int width, int height, PF_PixelFloat colour);
    Layer& addNullLayer(const std::string& name);
    Layer& addCamera(const std::string& name);  // perspective, at the default distance, looking at the centre
    Layer& addLight(const std::string& name, AEGP_LightType kind);
    Layer& addTextLayer(const std::string& name);
    void removeAll();
    void moveLayer(Layer& layer, int index0);  // to that stacking index, 0 = top

    void setStream(Layer& layer, AEGP_LayerStream which, double a, double b = 0, double c = 0, double d = 0);
    void setStream(Layer& layer, AEGP_LayerStream which, const AEGP_StreamVal2& v) { layer.streams[which] = v; }
    AEGP_StreamVal2 stream(const Layer& layer, AEGP_LayerStream which) const;  // zeros when missing
    static AEGP_StreamType streamType(AEGP_LayerStream which);

    // The plug-in under test applied to `layer`: GetEffectLayer(effect_ref)
    // gives this layer, and its parameters are the host's params.
    EffectInstance& bindEffect(Layer& layer, PF_ProgPtr effect_ref);
    Layer* effectLayer(PF_ProgPtr effect_ref);

    // ---- queries --------------------------------------------------------
    Layer* layerById(A_long id);
    Layer* layerByName(const std::string& utf8);  // the topmost of that name
    Layer* layerAt(int index0);                     // 0 = top
    int indexOf(const Layer& layer) const;          // 0 = top, -1 when not here
    int numLayers() const { return static_cast<int>(layers_.size()); }
    Item* itemById(A_long id);
    std::u16string sourceName(const Layer& layer);
    bool present(const Layer& layer, double t) const;  // in <= t < in + duration
    bool is3D(const Layer& layer) const;
    A_Matrix4 localXform(const Layer& layer) const;
    A_Matrix4 toWorld(const Layer& layer, double t);
    Layer* effectCamera(double t);  // topmost video-active camera present at t

    // ---- handles --------------------------------------------------------
    AEGP_CompH compH() { return reinterpret_cast<AEGP_CompH>(&comp); }
    bool isComp(AEGP_CompH h) const { return h == reinterpret_cast<const void*>(&comp); }
    AEGP_LayerH handle(Layer& layer) { return reinterpret_cast<AEGP_LayerH>(&layer); }
    Layer* layer(AEGP_LayerH h);
    AEGP_ItemH handle(Item& item) { return reinterpret_cast<AEGP_ItemH>(&item); }
    Item* item(AEGP_ItemH h);

    // New references handed to the plug-in; each one is the caller's to dispose.
    AEGP_EffectRefH newEffectRef(const EffectRef& r);
    EffectRef* effectRef(AEGP_EffectRefH h);
    bool disposeEffectRef(AEGP_EffectRefH h);
    AEGP_StreamRefH newStreamRef(const StreamRef& r);
    StreamRef* streamRef(AEGP_StreamRefH h);
    bool disposeStreamRef(AEGP_StreamRefH h);
    AEGP_MaskRefH newMaskRef(A_long layerId, A_long maskId);
    bool validMaskRef(AEGP_MaskRefH h) const;
    bool maskRefIds(AEGP_MaskRefH h, A_long* layerId, A_long* maskId) const;  // false: not a live reference
    bool disposeMaskRef(AEGP_MaskRefH h);
    AEGP_TextOutlinesH newTextOutlines(A_long layerId);
    bool validTextOutlines(AEGP_TextOutlinesH h) const;
    bool disposeTextOutlines(AEGP_TextOutlinesH h);
    size_t liveEffectRefs() const { return effectRefs_.size(); }
    size_t liveStreamRefs() const { return streamRefs_.size(); }
    size_t liveMaskRefs() const { return maskRefs_.size(); }
    size_t liveTextOutlines() const { return outlines_.size(); }

    std::vector<InstalledEffect> installed;  // keys 1, 2, ...; the plug-in under test is key 1
    A_long activeLayerId = 0;                // the layer AEGP_GetActiveLayer reports, 0 none
    std::vector<AEGP_Collection2H> selections;  // what AEGP_SetSelection received
    std::map<int, A_long> layerParams;       // effect parameter index -> chosen layer id (0 none)
    std::string leaks() const override;

private:
    // Layers or items by id and by handle, kept with them: a scene may hold
    // hundreds of thousands, each looked up as it is made and as it is used.
    template <class T>
    struct Index {
        std::unordered_map<A_long, T*> byId;
        std::unordered_map<const void*, T*> byHandle;
        void add(T& t) {
            byId.emplace(t.id, &t);
            byHandle.emplace(&t, &t);
        }
        void clear() {
            byId.clear();
            byHandle.clear();
        }
        template <class Key>
        static T* find(const std::unordered_map<Key, T*>& m, Key k) {
            auto it = m.find(k);
            return it == m.end() ? nullptr : it->second;
        }
        T* find(A_long id) const { return find(byId, id); }
        T* find(const void* h) const { return find(byHandle, h); }
    };

    std::vector<std::unique_ptr<Layer>> layers_;  // stacking order, top first
    std::vector<std::unique_ptr<Item>> items_;
    Index<Layer> layerIndex_;
    Index<Item> itemIndex_;
    std::map<void*, std::unique_ptr<EffectRef>> effectRefs_;
    std::map<void*, std::unique_ptr<StreamRef>> streamRefs_;
    std::map<void*, std::pair<A_long, A_long>> maskRefs_;
    std::map<void*, A_long> outlines_;
    std::map<PF_ProgPtr, A_long> effectLayers_;
    A_long nextLayerId_ = 1;
    A_long nextItemId_ = 1;
};

}  // namespace vhost
