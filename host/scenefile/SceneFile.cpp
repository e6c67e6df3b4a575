#include "scenefile/SceneFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <memory>
#include <new>

#include "scenefile/Json.h"
#include "model/ParamStore.h"
#include "formats/Png.h"
#include "formats/Raster.h"
#include "model/Scene.h"
#include "core/Files.h"
#include "core/Text.h"
#include "core/ThreadPool.h"
#include "core/WorkProgress.h"

namespace vhost {

namespace {

// The scene's folder as its path writes it, "" for the current one: an image
// path beside the scene is then opened and shown as the file writes it.
std::string sceneDir(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string imagePath(const std::string& file, const std::string& baseDir) {
    if (file[0] == '/' || baseDir.empty()) return file;
    return baseDir.back() == '/' ? baseDir + file : baseDir + "/" + file;
}
using json::Value;
using Type = json::Value::Type;


// Layer names, wherever a file gives one, are UTF-8 without U+0000: the
// host's UTF-16 names hold them unchanged, so a name always finds the layer it
// names, and the plug-in, which reads a name up to its first U+0000, sees it
// whole. Returns what is wrong, or "".
std::string badName(const std::string& name) {
    if (!validUtf8(name)) return "a layer name must be UTF-8, not " + quoted(name);
    if (name.find('\0') != std::string::npos) return "a layer name cannot hold U+0000, as " + quoted(name) + " does";
    return {};
}

// A refusal: the message already names the key.
struct Refused : std::runtime_error {
    Refused(int l, const std::string& m) : std::runtime_error(m), line(l) {}
    int line;
};

// What is wrong with a number the file gives in that form, or "": not a
// number, a whole number written with a fraction or an exponent, or one a
// double cannot hold.
std::string numberProblem(const Value& v, NumberForm form) {
    const bool whole = form == NumberForm::Whole;
    if (v.type != Type::Number || (whole && !v.whole)) return whole ? "expected a whole number" : "expected a number";
    if (v.unheld) return bare(v.string) + " " + v.unheld;
    return {};
}

// What a whole-number key takes: digits alone, within the range.
std::string wholeRange(int64_t lo, int64_t hi) {
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// What is wrong with a whole number the file gives, or "": one a double
// cannot hold is named so; anything else that is not one within the range
// is asked for as one.
std::string wholeProblem(const Value& v, int64_t lo, int64_t hi) {
    if (v.type == Type::Number && v.whole && v.unheld) return numberProblem(v, NumberForm::Whole);
    if (!numberProblem(v, NumberForm::Whole).empty() || v.number < lo || v.number > hi)
        return "expected " + wholeRange(lo, hi);
    return {};
}

// Reads one JSON object, refusing keys it was not asked about.
class Obj {
public:
    Obj(const Value& v, std::string path) : v_(v), path_(std::move(path)) {
        if (v.type != Type::Object) fail(v, "expected an object");
    }
    ~Obj() noexcept(false) {
        if (std::uncaught_exceptions()) return;
        for (const auto& kv : v_.object)
            if (!seen_.count(kv.first)) throw Refused(kv.second.line, key(kv.first) + ": unknown key");
    }

    const Value* get(const std::string& k) {
        seen_.insert(k);
        return v_.find(k);
    }
    std::string key(const std::string& k) const { return path_.empty() ? bare(k) : path_ + "." + bare(k); }
    [[noreturn]] void fail(const Value& v, const std::string& what) const {
        throw Refused(v.line, (path_.empty() ? "the document" : path_) + ": " + what);
    }
    [[noreturn]] void failKey(const std::string& k, const Value& v, const std::string& what) const {
        throw Refused(v.line, key(k) + ": " + what);
    }

    double number(const std::string& k, double dflt, double lo = -HUGE_VAL, double hi = HUGE_VAL) {
        const Value* v = get(k);
        if (!v) return dflt;
        if (const std::string why = numberProblem(*v, NumberForm::Real); !why.empty()) failKey(k, *v, why);
        if (v->number < lo || v->number > hi) failKey(k, *v, range(lo, hi));
        return v->number;
    }
    int integer(const std::string& k, int dflt, int lo, int hi) {
        const Value* v = get(k);
        if (!v) return dflt;
        if (const std::string why = wholeProblem(*v, lo, hi); !why.empty()) failKey(k, *v, why);
        return static_cast<int>(v->number);
    }
    bool boolean(const std::string& k, bool dflt) {
        const Value* v = get(k);
        if (!v) return dflt;
        if (v->type != Type::Bool) failKey(k, *v, "expected true or false");
        return v->boolean;
    }
    std::string text(const std::string& k, const std::string& dflt) {
        const Value* v = get(k);
        if (!v) return dflt;
        if (v->type != Type::String) failKey(k, *v, "expected a string");
        return v->string;
    }
    // A time in seconds, which the host holds in 32-bit ticks of the frame rate.
    double seconds(const std::string& k, double dflt, double lo, double frameRate) {
        const double s = number(k, dflt, lo);
        if (!timeFits(s, frameRate)) failKey(k, v_.find(k) ? *v_.find(k) : v_, "must be within " + timeLimit(frameRate));
        return s;
    }
    // One of `choices`, returned as its position.
    int choice(const std::string& k, int dflt, const std::vector<std::string>& choices) {
        const Value* v = get(k);
        if (!v) return dflt;
        if (v->type == Type::String)
            for (size_t i = 0; i < choices.size(); ++i)
                if (choices[i] == v->string) return static_cast<int>(i);
        std::string all;
        for (const auto& c : choices) all += (all.empty() ? "\"" : ", \"") + c + "\"";
        failKey(k, *v, "expected one of " + all);
    }
    // n numbers, each within [lo, hi]
    bool numbers(const std::string& k, size_t n, double* out, double lo = -HUGE_VAL, double hi = HUGE_VAL) {
        const Value* v = get(k);
        if (!v) return false;
        if (v->type != Type::Array || v->array.size() != n)
            failKey(k, *v, "expected an array of " + std::to_string(n) + " numbers");
        for (size_t i = 0; i < n; ++i) {
            if (v->array[i].type != Type::Number) failKey(k, *v, "expected an array of " + std::to_string(n) + " numbers");
            if (v->array[i].unheld) failKey(k, *v, numberProblem(v->array[i], NumberForm::Real));
            if (v->array[i].number < lo || v->array[i].number > hi) failKey(k, *v, "each number " + range(lo, hi));
            out[i] = v->array[i].number;
        }
        return true;
    }
    static std::string shown(double x) {
        std::ostringstream os;
        os.precision(12);
        os << x;
        return os.str();
    }
    static std::string range(double lo, double hi) {
        std::ostringstream os;
        if (lo == -HUGE_VAL) os << "must be at most " << hi;
        else if (hi == HUGE_VAL) os << "must be " << lo << " or more";
        else os << "must be from " << lo << " to " << hi;
        return os.str();
    }

private:
    const Value& v_;
    std::string path_;
    std::set<std::string> seen_;
};

struct Vec {
    double v[3];
    bool set = false;
};

struct LayerSpec {
    std::string name;
    AEGP_ObjectType type = AEGP_ObjectType_AV;
    bool isNull = false;
    bool isSolid = false;
    bool hasSource = false;
    std::string sourceName;
    std::string sourceFile;  // an image file's path as opened
    FileId sourceFileId;     // and the file it named then
    SourceImage image;
    bool threeD = false, enabled = true;
    double in = 0, duration = -1;
    std::string parent;
    int parentLine = 0;
    Vec anchor, position, scale, orientation, rotation, poi;
    double opacity = 100;
    // camera
    AEGP_CameraType projection = AEGP_CameraType_PERSPECTIVE;
    double zoom = -1, focus = -1, aperture = 25, blur = 100;
    bool dof = false;
    // light
    AEGP_LightType kind = AEGP_LightType_POINT;
    double colour[3] = {1, 1, 1};
    double intensity = 100, coneAngle = 90, coneFeather = 50, shadowDarkness = 100, shadowDiffusion = 0;
    bool castsShadows = false;
    int falloff = 1;
    double falloffRadius = 500, falloffDistance = 500;
    const Value* effect = nullptr;
};

// An image whose pixels are made once the whole scene is read: a file
// decoded (counted from its header) or a pattern drawn, into the raster its
// layers already share.
struct ImageToMake {
    std::shared_ptr<Raster> raster;
    int line = 0;
    std::string key;   // where the file names it
    std::string path;  // a file's; empty: a pattern
    std::shared_ptr<const InputFile> file;  // open since it was counted: the file decoded
    PngSize size;
    int pattern = 0, cells = 0;
};

// Whether the layers may read the images: all made, or after a refusal none,
// each as declared with its memory given back.
void markImages(std::vector<ImageToMake>& images, Raster::State state) {
    for (ImageToMake& im : images) {
        Raster& r = *im.raster;
        if (state == Raster::State::NotMade) {
            Raster declared;
            declared.kind = r.kind;
            declared.width = r.width;
            declared.height = r.height;
            r = std::move(declared);
        }
        r.state = state;
    }
}

// An image file decoded into its raster, its rows counted as they come;
// false with the reader's reason, the raster then as it was.
bool readFile(ImageToMake& im, WorkProgress& progress, std::string* why) {
    const int64_t width = im.raster->width;
    Raster raster;
    if (!readPngRaster(*im.file, im.size, raster, why, [&] { progress.add(Phase::MakingImages, width); }))
        return false;
    *im.raster = std::move(raster);
    return true;
}

// Rows of a pattern drawn between two progress reports.
constexpr int kPatternRows = 64;
// Pixels of a pattern drawn by one thread at a time, at least.
constexpr int64_t kPatternBandPixels = int64_t{1} << 18;

// Makes the pixels of every image on the host's pool, with its threads: a
// file read whole by one thread (at most one file per thread at a time), a
// pattern drawn in bands of rows. Throws Refused naming the first image in
// scene order that cannot be read or has no memory; the images before it are
// all made, and none after it is started once it has failed. A file whose
// thread ran out of memory while others were read is read again alone on
// this thread, to the outcome it has alone.
void makeEachImage(std::vector<ImageToMake>& images, WorkProgress& progress) {
    enum class Outcome : char { Made, Unreadable, NoMemory, Again };
    struct Made {
        Outcome outcome = Outcome::Made;
        std::string why;
    };
    // a file whole (no rows) or rows y0 to y1 - 1 of a pattern
    struct Part {
        size_t image;
        int y0 = 0, y1 = 0;
    };
    struct Job {
        std::vector<ImageToMake>& images;
        WorkProgress& progress;
        std::vector<Made> made;
        std::vector<Part> parts;
        std::atomic<size_t> failed;  // the first image in scene order known to fail
        void fail(size_t i) {
            size_t f = failed.load();
            while (i < f && !failed.compare_exchange_weak(f, i)) {
            }
        }
        static void run(void* self, A_long k) {
            Job& job = *static_cast<Job*>(self);
            const Part& part = job.parts[static_cast<size_t>(k)];
            if (part.image >= job.failed.load()) return;  // not needed: an earlier image fails
            ImageToMake& im = job.images[part.image];
            if (!im.path.empty()) {
                Made& m = job.made[part.image];
                try {
                    if (!readFile(im, job.progress, &m.why)) {
                        m.outcome = Outcome::Unreadable;
                        job.fail(part.image);
                    }
                } catch (...) {
                    m.outcome = Outcome::Again;  // no memory beside the other files being read
                }
                return;
            }
            for (int y = part.y0; y < part.y1; y += kPatternRows) {
                const int end = std::min(part.y1, y + kPatternRows);
                if (im.pattern == 0) drawCheckerRows(*im.raster, im.cells, y, end);
                else drawUvRows(*im.raster, y, end);
                job.progress.add(Phase::MakingImages, int64_t{im.raster->width} * (end - y));
            }
        }
    } job{images, progress, std::vector<Made>(images.size()), {}, {images.size()}};

    int64_t pixels = 0;
    for (const ImageToMake& im : images) pixels += static_cast<int64_t>(im.raster->width) * im.raster->height;
    const PhaseScope making(progress, Phase::MakingImages, pixels);

    // the patterns' pixels taken first, in scene order: their rows are then drawn anywhere
    for (size_t i = 0; i < images.size() && i < job.failed.load(); ++i) {
        if (!images[i].path.empty()) continue;
        try {
            takeFloatPixels(*images[i].raster);
        } catch (const std::bad_alloc&) {
            job.made[i].outcome = Outcome::NoMemory;
            job.fail(i);
        }
    }
    // the files first, each a part: the patterns' bands fill the threads they leave
    const size_t needed = job.failed.load();
    for (size_t i = 0; i < needed; ++i)
        if (!images[i].path.empty()) job.parts.push_back({i});
    const int64_t threads = iterateThreads();
    for (size_t i = 0; i < needed; ++i) {
        const Raster& r = *images[i].raster;
        if (!images[i].path.empty() || r.height <= 0) continue;
        const int64_t bands = std::clamp<int64_t>(static_cast<int64_t>(r.width) * r.height / kPatternBandPixels, 1,
                                                  std::min<int64_t>(4 * threads, r.height));
        const int rows = static_cast<int>((r.height + bands - 1) / bands);
        for (int y = 0; y < r.height; y += rows) job.parts.push_back({i, y, std::min(r.height, y + rows)});
    }
    parallelFor(static_cast<A_long>(job.parts.size()), Job::run, &job);

    auto noMemory = [](const ImageToMake& im) {
        return Refused(im.line, im.key + ": not enough memory for its " + std::to_string(im.raster->width) + "x" +
                                    std::to_string(im.raster->height) + " image");
    };
    auto unreadable = [](const ImageToMake& im, const std::string& why) {
        return Refused(im.line, im.key + ": cannot read " + quoted(im.path) + ": " + why);
    };
    const size_t first = job.failed.load();
    for (size_t i = 0; i < first; ++i) {
        if (job.made[i].outcome != Outcome::Again) continue;
        ImageToMake& im = images[i];
        std::string why;
        try {
            if (!readFile(im, progress, &why)) throw unreadable(im, why);
        } catch (const std::bad_alloc&) {
            throw noMemory(im);
        }
    }
    if (first < images.size()) {
        const Made& m = job.made[first];
        throw m.outcome == Outcome::NoMemory ? noMemory(images[first]) : unreadable(images[first], m.why);
    }
}

// The same, then every image marked made; after any failure none is, as
// markImages says.
void makeImages(std::vector<ImageToMake>& images, WorkProgress& progress) {
    try {
        makeEachImage(images, progress);
    } catch (...) {
        markImages(images, Raster::State::NotMade);
        throw;
    }
    markImages(images, Raster::State::Made);
}

// The loaded scene's images: what they take, and those still to be made.
struct SceneImages : Extension {
    std::string name;  // the scene's, for messages
    FileId file;       // the scene file read, if any
    uint64_t held = 0;
    std::vector<uint64_t> reading;  // each file's, in scene order
    std::vector<ImageToMake> toMake;
};

// A parameter value checked against its declaration, applied later.
struct ParamSet {
    int index;
    std::function<void(Host&, Scene&)> apply;
};

PF_PixelFloat colour255(const double* c) {
    return PF_PixelFloat{static_cast<float>(c[3] / 255.0), static_cast<float>(c[0] / 255.0),
                         static_cast<float>(c[1] / 255.0), static_cast<float>(c[2] / 255.0)};
}

class Loader {
public:
    // `stage`: the units of the reading phase its layers are counted as, read and again made
    Loader(Host& host, std::string baseDir, int64_t maxImagePixels, int64_t stage)
        : host_(host),
          baseDir_(std::move(baseDir)),
          progress_(host.ext<WorkProgress>()),
          stage_(stage),
          maxPixels_(maxImagePixels) {}

    void read(const Value& root) {
        Obj top(root, "");
        if (const Value* c = top.get("composition")) composition(*c);
        time_ = top.seconds("time", 0.0, 0.0, fps_);
        // the composition's layers end at its end: a frame there would show none
        if (!timeInComposition(time_, fps_, duration_))
            top.failKey("time", *root.find("time"), "must be " + compositionTimes(time_, fps_, duration_));
        downsample_ = top.integer("downsample", 1, 1, 64);
        if (const Value* ls = top.get("layers")) {
            if (ls->type != Type::Array) top.failKey("layers", *ls, "expected an array");
            layers_.reserve(ls->array.size());  // a long list is not moved again and again
            for (size_t i = 0; i < ls->array.size(); ++i) {
                layer(ls->array[i], "layers[" + std::to_string(i) + "]");
                layerDone(i, ls->array.size());
            }
        }
        if (layers_.empty()) layerDone(0, 1);
        std::set<std::string> names;
        for (const auto& l : layers_) names.insert(l.name);
        for (const auto& l : layers_) {
            if (!l.parent.empty() && !names.count(l.parent))
                throw Refused(l.parentLine, l.path + ".parent: no layer named " + quoted(l.parent));
            if (l.parent == l.name) throw Refused(l.parentLine, l.path + ".parent: a layer cannot be its own parent");
        }
        for (const auto& l : layers_)
            if (l.effect) effectParams(*l.effect, l.path + ".effect", names);
        parentLoops();
    }

    // The costly part, once the whole file is read: every image is counted
    // before any pixel is made.
    void makePixels() {
        makeImages(images_, progress_);
        images_.clear();
    }
    std::vector<ImageToMake> takeImages() { return std::move(images_); }
    uint64_t heldBytes() const { return held_; }
    std::vector<uint64_t> readingBytes() const { return reading_; }

    void apply() {
        Scene& sc = host_.ext<Scene>();
        sc.removeAll();
        sc.comp.bitDepth = bitDepth_;
        sc.setComposition(width_, height_, par_, fps_, duration_);
        sc.setTime(time_);
        sc.downsample = downsample_;
        host_.in.downsample_x = A_Ratio{1, static_cast<A_u_long>(downsample_)};
        host_.in.downsample_y = A_Ratio{1, static_cast<A_u_long>(downsample_)};
        made_.clear();
        Layer* effectLayer = nullptr;
        for (auto& s : layers_) {
            Layer& l = make(sc, s);
            made_.push_back(&l);
            if (s.effect) effectLayer = &l;
            layerDone(made_.size() - 1, layers_.size());
        }
        if (layers_.empty()) layerDone(0, 1);
        for (size_t i = 0; i < layers_.size(); ++i)
            if (!layers_[i].parent.empty()) made_[i]->parentId = made_[byName_.at(layers_[i].parent)]->id;
        if (effectLayer) {
            sc.bindEffect(*effectLayer, host_.in.effect_ref);
            Item* src = sc.itemById(effectLayer->sourceId);
            host_.in.width = src ? src->width : sc.comp.width;
            host_.in.height = src ? src->height : sc.comp.height;
            host_.in.extent_hint = PF_Rect{0, 0, host_.in.width, host_.in.height};
            host_.in.pixel_aspect_ratio = src ? src->pixelAspect : A_Ratio{1, 1};
        }
        if (host_.declared.empty()) return;
        initParamsFromDeclarations(host_);
        if (effectLayer) {
            setLayer(host_, 0, layerImage(sc, effectLayer));
            initParamsFromDeclarations(host_);  // point defaults follow the input layer's size
        } else {
            clearLayer(host_, 0);
        }
        std::set<int> set;
        for (auto& p : params_) {
            p.apply(host_, sc);
            set.insert(p.index);
        }
        for (size_t i = 1; i < host_.params.size(); ++i) {
            if (host_.params[i].param_type != PF_Param_LAYER || set.count(static_cast<int>(i))) continue;
            bool myself = host_.params[i].u.ld.dephault == PF_LayerDefault_MYSELF;
            if (myself && effectLayer) {
                setLayer(host_, static_cast<int>(i), layerImage(sc, effectLayer));
                sc.layerParams[static_cast<int>(i)] = effectLayer->id;
            } else {
                clearLayer(host_, static_cast<int>(i));
                sc.layerParams[static_cast<int>(i)] = 0;
            }
        }
    }

private:
    struct Spec : LayerSpec {
        std::string path;
        int line = 0;
    };

    Host& host_;
    std::string baseDir_;
    WorkProgress& progress_;
    int64_t stage_;

    // Layer i of n read or made: its share of a stage.
    void layerDone(size_t i, size_t n) {
        const int64_t k = static_cast<int64_t>(i), m = static_cast<int64_t>(n);
        progress_.add(Phase::ReadingScene, stage_ * (k + 1) / m - stage_ * k / m);
    }

    int width_ = 1920, height_ = 1080, bitDepth_ = 8, downsample_ = 1;
    double par_ = 1.0, fps_ = 30.0, duration_ = 10.0, time_ = 0.0;
    std::vector<Spec> layers_;
    std::map<std::string, size_t> byName_;  // layers_ by name: files may list many
    std::vector<Layer*> made_;              // the scene's layers of layers_, once applied
    std::vector<ParamSet> params_;
    int64_t maxPixels_;
    int64_t pixels_ = 0;
    std::vector<ImageToMake> images_;  // counted, pixels not yet made
    uint64_t held_ = 0;             // by the images' rasters
    std::vector<uint64_t> reading_;  // beside them while each file is read
    // Image files open from the load to their decode, each once however
    // many layers (or spellings of its path) name it: decoded once, into the
    // one raster all those layers show.
    struct OpenImage {
        std::shared_ptr<const InputFile> file;
        PngSize size;
        std::shared_ptr<Raster> raster;
    };
    std::map<std::string, OpenImage> imagesByPath_;
    std::map<std::pair<uint64_t, uint64_t>, OpenImage> imagesById_;

    // The image file at `p`, opened without waiting on it, checked to be a
    // regular file and counted from its header, its raster declared; refused
    // naming `file`. `first` tells whether no layer named that file before.
    const OpenImage& openImage(Obj& o, const Value& file, const std::string& p, bool* first) {
        *first = false;
        if (auto it = imagesByPath_.find(p); it != imagesByPath_.end()) return it->second;
        auto opened = std::make_shared<InputFile>();
        std::string why;
        if (!opened->open(p, &why)) {
            // the load ends here: its files go first, as the refusal may be for want of a descriptor
            images_.clear();
            imagesByPath_.clear();
            imagesById_.clear();
            o.failKey("file", file, "cannot read " + quoted(p) + ": " + why);
        }
        const FileId id = opened->id();
        const std::pair<uint64_t, uint64_t> key{id.device, id.inode};
        if (auto it = imagesById_.find(key); id.known && it != imagesById_.end())
            return imagesByPath_.emplace(p, it->second).first->second;
        OpenImage image;
        if (!readPngSize(*opened, &image.size, &why)) o.failKey("file", file, "cannot read " + quoted(p) + ": " + why);
        image.file = std::move(opened);
        image.raster = declared(image.size.bitDepth == 16 ? Raster::Kind::Bits16 : Raster::Kind::Bits8,
                                image.size.width, image.size.height);
        *first = true;
        if (id.known) imagesById_.emplace(key, image);
        return imagesByPath_.emplace(p, std::move(image)).first->second;
    }

    // An image of that kind and size whose pixels are made later.
    static std::shared_ptr<Raster> declared(Raster::Kind kind, int w, int h) {
        auto r = std::make_shared<Raster>();
        r->kind = kind;
        r->state = Raster::State::NotMade;
        r->width = w;
        r->height = h;
        return r;
    }
    // The layer shows that image.
    static void show(Spec& s, const std::shared_ptr<Raster>& r, int depth) {
        s.image.width = r->width;
        s.image.height = r->height;
        s.image.depth = depth;
        s.image.raster = r;
    }

    // Counts an image's pixels against the file's budget before it is made;
    // the refusal names the size given in `v`, if any.
    void take(Obj& o, const Value& v, int w, int h) {
        pixels_ += static_cast<int64_t>(w) * h;
        if (pixels_ <= maxPixels_) return;
        std::string what = "the images would exceed " + std::to_string(maxPixels_) + " pixels in all";
        if (const Value* k = v.find("height")) o.failKey("height", *k, what);
        if (const Value* k = v.find("width")) o.failKey("width", *k, what);
        o.fail(v, what);
    }

    void composition(const Value& v) {
        Obj o(v, "composition");
        width_ = o.integer("width", 1920, 1, 30000);
        height_ = o.integer("height", 1080, 1, 30000);
        par_ = o.number("pixel_aspect", 1.0, 0.01, 100.0);
        fps_ = o.number("frame_rate", 30.0, 0.01, 1000.0);
        duration_ = o.seconds("duration", 10.0, 0.0, fps_);
        if (!timeInComposition(0, fps_, duration_))
            o.failKey("duration", *v.find("duration"),
                      "holds no frame: it rounds to 0 at " + Obj::shown(fps_) + " frames per second");
        // as --bit-depth: one of three whole numbers, whatever else is given
        if (const Value* b = o.get("bit_depth")) {
            if (!wholeProblem(*b, 8, 32).empty() || (b->number != 8 && b->number != 16 && b->number != 32))
                o.failKey("bit_depth", *b, "expected 8, 16 or 32");
            bitDepth_ = static_cast<int>(b->number);
        }
    }

    void layer(const Value& v, const std::string& path) {
        Obj o(v, path);
        Spec s;
        s.path = path;
        s.line = v.line;
        const Value* nameV = o.get("name");
        if (!nameV) o.fail(v, "a layer needs a \"name\"");
        if (nameV->type != Type::String || nameV->string.empty()) o.failKey("name", *nameV, "expected a non-empty string");
        s.name = nameV->string;
        if (const std::string bad = badName(s.name); !bad.empty()) o.failKey("name", *nameV, bad);
        if (byName_.count(s.name)) o.failKey("name", *nameV, "a layer named " + quoted(s.name) + " is already listed");
        int type = o.choice("type", 0, {"image", "solid", "camera", "light", "text", "null"});
        static const AEGP_ObjectType types[] = {AEGP_ObjectType_AV,    AEGP_ObjectType_AV,   AEGP_ObjectType_CAMERA,
                                                AEGP_ObjectType_LIGHT, AEGP_ObjectType_TEXT, AEGP_ObjectType_AV};
        s.type = types[type];
        s.isNull = type == 5;
        s.isSolid = type == 1;
        s.threeD = o.boolean("three_d", false);
        s.enabled = o.boolean("enabled", true);
        s.in = o.seconds("in", 0.0, -HUGE_VAL, fps_);
        s.duration = o.seconds("duration", duration_, 0.0, fps_);
        s.parent = o.text("parent", "");
        if (const Value* p = v.find("parent")) {
            s.parentLine = p->line;
            if (const std::string bad = badName(s.parent); !bad.empty()) o.failKey("parent", *p, bad);
        }
        if (type == 0) {
            const Value* src = o.get("source");
            if (!src) o.fail(v, "an image layer needs a \"source\"");
            source(*src, path + ".source", s);
        } else if (type == 1) {
            double c[4] = {0, 0, 0, 255};
            o.numbers("color", 4, c, 0, 255);
            int w = o.integer("width", width_, 1, 30000), h = o.integer("height", height_, 1, 30000);
            s.image = solidImage(w, h, colour255(c));  // one colour: no pixels held
            s.hasSource = true;
        }
        if (const Value* t = o.get("transform")) transform(*t, path + ".transform", s);
        if (const Value* c = o.get("camera")) {
            if (type != 2) o.failKey("camera", *c, "only a camera layer has camera settings");
            camera(*c, path + ".camera", s);
        }
        if (const Value* l = o.get("light")) {
            if (type != 3) o.failKey("light", *l, "only a light layer has light settings");
            light(*l, path + ".light", s);
        }
        if (const Value* e = o.get("effect")) {
            if (e->type != Type::Object) o.failKey("effect", *e, "expected an object");
            for (const auto& other : layers_)
                if (other.effect) o.failKey("effect", *e, "the effect is already on layer " + quoted(other.name));
            s.effect = e;
        }
        byName_.emplace(s.name, layers_.size());
        layers_.push_back(std::move(s));
    }

    void source(const Value& v, const std::string& path, Spec& s) {
        Obj o(v, path);
        const Value* file = o.get("file");
        const Value* pattern = o.get("pattern");
        const Value* colour = v.find("color");
        if ((file != nullptr) + (pattern != nullptr) + (colour != nullptr) != 1)
            o.fail(v, "give exactly one of \"file\", \"pattern\" or \"color\"");
        s.hasSource = true;
        if (file) {
            if (file->type != Type::String || file->string.empty()) o.failKey("file", *file, "expected a file name");
            const std::string p = imagePath(file->string, baseDir_);
            // counted from its header now, decoded once every image is counted;
            // a file already named is counted and decoded once, for all its layers
            bool first = false;
            const OpenImage& opened = openImage(o, *file, p, &first);
            if (first) {
                ImageToMake image;
                image.line = file->line;
                image.key = o.key("file");
                image.path = p;
                image.file = opened.file;
                image.size = opened.size;
                take(o, v, image.size.width, image.size.height);
                const PngRasterBytes b = pngRasterBytes(image.size);
                held_ += b.kept;
                reading_.push_back(b.reading);
                image.raster = opened.raster;
                images_.push_back(std::move(image));
            }
            show(s, opened.raster, opened.size.bitDepth);
            s.sourceName = file->string;
            s.sourceFile = p;
            s.sourceFileId = opened.file->id();
            return;
        }
        int w = o.integer("width", 0, 1, 30000), h = o.integer("height", 0, 1, 30000);
        if (!v.find("width") || !v.find("height")) o.fail(v, "needs \"width\" and \"height\"");
        take(o, v, w, h);
        if (pattern) {
            ImageToMake image;
            image.line = v.line;
            image.key = path;
            image.pattern = o.choice("pattern", 0, {"checker", "uv"});
            image.cells = o.integer("cells", 8, 1, 100000);
            held_ += rasterBytes(Raster::Kind::Float, w, h);
            image.raster = declared(Raster::Kind::Float, w, h);
            show(s, image.raster, 32);
            images_.push_back(std::move(image));
        } else {
            double c[4];
            o.numbers("color", 4, c, 0, 255);
            s.image = solidImage(w, h, colour255(c));
        }
    }

    void transform(const Value& v, const std::string& path, Spec& s) {
        Obj o(v, path);
        s.anchor.set = o.numbers("anchor", 3, s.anchor.v);
        s.position.set = o.numbers("position", 3, s.position.v);
        s.scale.set = o.numbers("scale", 3, s.scale.v);
        s.orientation.set = o.numbers("orientation", 3, s.orientation.v);
        s.rotation.set = o.numbers("rotation", 3, s.rotation.v);
        s.opacity = o.number("opacity", 100.0, 0.0, 100.0);
        if (const Value* p = v.find("point_of_interest"))
            if (s.type != AEGP_ObjectType_CAMERA && s.type != AEGP_ObjectType_LIGHT)
                o.failKey("point_of_interest", *p, "only cameras and lights have a point of interest");
        s.poi.set = o.numbers("point_of_interest", 3, s.poi.v);
    }

    void camera(const Value& v, const std::string& path, Spec& s) {
        Obj o(v, path);
        s.projection = o.choice("projection", 0, {"perspective", "orthographic"}) == 0 ? AEGP_CameraType_PERSPECTIVE
                                                                                       : AEGP_CameraType_ORTHOGRAPHIC;
        s.zoom = o.number("zoom", -1, 0.0);
        s.dof = o.boolean("depth_of_field", false);
        s.focus = o.number("focus_distance", -1, 0.0);
        s.aperture = o.number("aperture", 25, 0.0);
        s.blur = o.number("blur_level", 100, 0.0);
    }

    void light(const Value& v, const std::string& path, Spec& s) {
        Obj o(v, path);
        s.kind = o.choice("kind", AEGP_LightType_POINT, {"parallel", "spot", "point", "ambient"});
        o.numbers("color", 3, s.colour, 0, 1);
        s.intensity = o.number("intensity", 100);
        s.coneAngle = o.number("cone_angle", 90, 0, 180);
        s.coneFeather = o.number("cone_feather", 50, 0, 100);
        s.castsShadows = o.boolean("casts_shadows", false);
        s.shadowDarkness = o.number("shadow_darkness", 100, 0, 100);
        s.shadowDiffusion = o.number("shadow_diffusion", 0, 0);
        s.falloff = o.choice("falloff", 0, {"none", "smooth", "inverse_square_clamped"}) + 1;
        s.falloffRadius = o.number("falloff_radius", 500, 0);
        s.falloffDistance = o.number("falloff_distance", 500, 0);
    }

    // Each layer's chain of parents is followed once: the first layer (in file
    // order) whose chain comes back on itself is refused.
    void parentLoops() {
        enum : char { Unseen, OnChain, LoopFree };
        std::vector<char> state(layers_.size(), Unseen);
        std::vector<size_t> chain;
        for (size_t i = 0; i < layers_.size(); ++i) {
            chain.clear();
            size_t j = i;
            while (state[j] == Unseen) {
                state[j] = OnChain;
                chain.push_back(j);
                if (layers_[j].parent.empty()) break;
                j = byName_.at(layers_[j].parent);
            }
            if (state[j] == OnChain && !layers_[j].parent.empty())
                throw Refused(layers_[i].parentLine, layers_[i].path + ".parent: parents form a loop");
            for (size_t k : chain) state[k] = LoopFree;
        }
    }

    static std::vector<std::string> popupItems(const PF_ParamDef& d) {
        std::vector<std::string> items;
        std::string all = d.u.pd.names ? d.u.pd.names : "";
        size_t start = 0;
        while (true) {
            size_t bar = all.find('|', start);
            items.push_back(all.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        return items;
    }

    void effectParams(const Value& v, const std::string& path, const std::set<std::string>& names) {
        if (!v.object.empty() && host_.declared.empty())
            throw Refused(v.line, path + ": the effect's parameters are not declared (run parameter setup first)");
        for (const auto& kv : v.object) {
            const std::string& name = kv.first;
            const Value& val = kv.second;
            std::string key = path + "." + bare(name);
            auto bad = [&](const std::string& what) -> Refused { return Refused(val.line, key + ": " + what); };
            int index = -1;
            for (size_t i = 0; i < host_.declared.size(); ++i)
                if (name == host_.declared[i].name) {
                    index = static_cast<int>(i) + 1;
                    break;
                }
            if (index < 0) throw bad("no parameter of that name");
            const PF_ParamDef& d = host_.declared[static_cast<size_t>(index) - 1];
            auto number = [&](NumberForm form) {
                if (const std::string why = numberProblem(val, form); !why.empty()) throw bad(why);
                return val.number;
            };
            ParamSet p{index, nullptr};
            switch (d.param_type) {
                case PF_Param_SLIDER: {
                    if (const std::string why = wholeProblem(val, d.u.sd.valid_min, d.u.sd.valid_max); !why.empty())
                        throw bad(why);
                    const double x = val.number;
                    p.apply = [name, x](Host& h, Scene&) { setParam(h, name, x); };
                    break;
                }
                case PF_Param_FIX_SLIDER: {
                    double x = number(NumberForm::Real);
                    const FixedRange r = fixedSliderRange(d);
                    if (x < r.lo || x > r.hi) throw bad("must be from " + r.low + " to " + r.high);
                    p.apply = [name, x](Host& h, Scene&) { setParam(h, name, x); };
                    break;
                }
                case PF_Param_ANGLE: {
                    double x = number(NumberForm::Real);
                    if (std::fabs(x) > 32767) throw bad("an angle must be within +-32767 degrees");
                    p.apply = [name, x](Host& h, Scene&) { setParam(h, name, x); };
                    break;
                }
                case PF_Param_CHECKBOX: {
                    if (val.type != Type::Bool) throw bad("expected true or false");
                    double x = val.boolean ? 1 : 0;
                    p.apply = [name, x](Host& h, Scene&) { setParam(h, name, x); };
                    break;
                }
                case PF_Param_POPUP: {
                    std::vector<std::string> items = popupItems(d);
                    double x = 0;
                    if (val.type == Type::String) {
                        for (size_t i = 0; i < items.size(); ++i)
                            if (items[i] == val.string) x = static_cast<double>(i) + 1;
                        if (x == 0) throw bad("no item " + quoted(val.string));
                    } else if (wholeProblem(val, 1, d.u.pd.num_choices).empty()) {
                        x = val.number;
                    } else {
                        throw bad("expected an item's text or " + wholeRange(1, d.u.pd.num_choices));
                    }
                    p.apply = [name, x](Host& h, Scene&) { setParam(h, name, x); };
                    break;
                }
                case PF_Param_COLOR: {
                    const std::string rgb = "expected [r, g, b], each " + wholeRange(0, 255);
                    if (val.type != Type::Array || val.array.size() != 3) throw bad(rgb);
                    PF_Pixel px{255, 0, 0, 0};
                    A_u_char* ch[3] = {&px.red, &px.green, &px.blue};
                    for (int i = 0; i < 3; ++i) {
                        const Value& c = val.array[static_cast<size_t>(i)];
                        if (!numberProblem(c, NumberForm::Whole).empty() || c.number < 0 || c.number > 255)
                            throw bad(rgb);
                        *ch[i] = static_cast<A_u_char>(c.number);
                    }
                    p.apply = [name, px](Host& h, Scene&) { setColor(h, name, px); };
                    break;
                }
                case PF_Param_POINT: {
                    if (val.type != Type::Array || val.array.size() != 2 || val.array[0].type != Type::Number ||
                        val.array[1].type != Type::Number)
                        throw bad("expected [x, y]");
                    for (const Value& c : val.array)
                        if (c.unheld) throw bad(numberProblem(c, NumberForm::Real));
                    double x = val.array[0].number, y = val.array[1].number;
                    if (std::fabs(x) > 32000 || std::fabs(y) > 32000) throw bad("a point must be within +-32000 pixels");
                    p.apply = [name, x, y](Host& h, Scene&) { setPoint(h, name, x, y); };
                    break;
                }
                case PF_Param_LAYER: {
                    if (val.type == Type::Null) {
                        p.apply = [index](Host& h, Scene& sc) {
                            clearLayer(h, index);
                            sc.layerParams[index] = 0;
                        };
                    } else if (val.type == Type::String) {
                        if (const std::string b = badName(val.string); !b.empty()) throw bad(b);
                        if (!names.count(val.string)) throw bad("no layer named " + quoted(val.string));
                        const size_t at = byName_.at(val.string);
                        p.apply = [this, index, at](Host& h, Scene& sc) {
                            Layer* l = made_[at];
                            setLayer(h, index, layerImage(sc, l));
                            sc.layerParams[index] = l->id;
                        };
                    } else {
                        throw bad("expected a layer's name or null");
                    }
                    break;
                }
                default:
                    throw bad("this parameter takes no value");
            }
            params_.push_back(std::move(p));
        }
    }

    static LayerImage layerImage(Scene& sc, Layer* l) {
        LayerImage img;
        img.handle = sc.handle(*l);
        if (Item* it = sc.itemById(l->sourceId)) {
            img.width = it->image.width;
            img.height = it->image.height;
            img.raster = it->image.raster;
        }
        return img;
    }

    static Layer& make(Scene& sc, Spec& s) {
        Layer* lp;
        if (s.type == AEGP_ObjectType_CAMERA) {
            lp = &sc.addCamera(s.name);
        } else if (s.type == AEGP_ObjectType_LIGHT) {
            lp = &sc.addLight(s.name, s.kind);
        } else if (s.type == AEGP_ObjectType_TEXT) {
            lp = &sc.addTextLayer(s.name);
        } else if (s.isNull) {
            lp = &sc.addNullLayer(s.name);
        } else {
            Item& it = sc.addItem(s.isSolid ? Item::Kind::Solid : Item::Kind::Footage, s.sourceName.empty() ? s.name : s.sourceName,
                                  std::move(s.image));
            it.file = s.sourceFile;
            it.fileId = s.sourceFileId;
            lp = &sc.addLayer(AEGP_ObjectType_AV, s.name, it.id);
        }
        Layer& l = *lp;
        l.inPoint = s.in;
        l.duration = s.duration;
        if (s.threeD) l.flags |= AEGP_LayerFlag_LAYER_IS_3D;
        if (!s.enabled) l.flags &= ~AEGP_LayerFlag_VIDEO_ACTIVE;
        auto put3 = [&](AEGP_LayerStream id, const Vec& v) {
            if (v.set) sc.setStream(l, id, v.v[0], v.v[1], v.v[2]);
        };
        put3(AEGP_LayerStream_ANCHORPOINT, s.anchor);
        put3(AEGP_LayerStream_POSITION, s.position);
        put3(AEGP_LayerStream_SCALE, s.scale);
        put3(AEGP_LayerStream_ORIENTATION, s.orientation);
        put3(AEGP_LayerStream_POINT_OF_INTEREST, s.poi);
        if (s.rotation.set) {
            sc.setStream(l, AEGP_LayerStream_ROTATE_X, s.rotation.v[0]);
            sc.setStream(l, AEGP_LayerStream_ROTATE_Y, s.rotation.v[1]);
            sc.setStream(l, AEGP_LayerStream_ROTATION, s.rotation.v[2]);
        }
        if (s.type == AEGP_ObjectType_CAMERA) {
            l.cameraType = s.projection;
            double zoom = s.zoom >= 0 ? s.zoom : sc.defaultCameraDistance();
            sc.setStream(l, AEGP_LayerStream_ZOOM, zoom);
            sc.setStream(l, AEGP_LayerStream_FOCUS_DISTANCE, s.focus >= 0 ? s.focus : zoom);
            sc.setStream(l, AEGP_LayerStream_DEPTH_OF_FIELD, s.dof ? 1 : 0);
            sc.setStream(l, AEGP_LayerStream_APERTURE, s.aperture);
            sc.setStream(l, AEGP_LayerStream_BLUR_LEVEL, s.blur);
        } else if (s.type == AEGP_ObjectType_LIGHT) {
            sc.setStream(l, AEGP_LayerStream_COLOR, 1, s.colour[0], s.colour[1], s.colour[2]);
            sc.setStream(l, AEGP_LayerStream_INTENSITY, s.intensity);
            sc.setStream(l, AEGP_LayerStream_CONE_ANGLE, s.coneAngle);
            sc.setStream(l, AEGP_LayerStream_CONE_FEATHER, s.coneFeather);
            sc.setStream(l, AEGP_LayerStream_CASTS_SHADOWS, s.castsShadows ? 1 : 0);
            sc.setStream(l, AEGP_LayerStream_SHADOW_DARKNESS, s.shadowDarkness);
            sc.setStream(l, AEGP_LayerStream_SHADOW_DIFFUSION, s.shadowDiffusion);
            sc.setStream(l, AEGP_LayerStream_LIGHT_FALLOFF_TYPE, s.falloff);
            sc.setStream(l, AEGP_LayerStream_LIGHT_FALLOFF_START, s.falloffRadius);
            sc.setStream(l, AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE, s.falloffDistance);
        } else {
            sc.setStream(l, AEGP_LayerStream_OPACITY, s.opacity);
        }
        return l;
    }
};

}  // namespace

std::string fixedFigure(PF_Fixed v, int precision, FigureRounding rounding, double* value) {
    for (int decimals = std::clamp(precision, 0, 6);; ++decimals) {
        const double scale = std::pow(10.0, decimals);
        double x = v / 65536.0 * scale;  // exact: the slider's fractions are binary
        x = rounding == FigureRounding::Up     ? std::ceil(x)
            : rounding == FigureRounding::Down ? std::floor(x)
                                               : std::round(x);
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, x / scale);
        std::string s = text;
        if (s.find('.') != std::string::npos) {
            s.erase(s.find_last_not_of('0') + 1);
            if (s.back() == '.') s.pop_back();
        }
        if (s == "-0") s = "0";
        // read as a scene's number is, so that the figure given is the figure checked
        double read = 0;
        decimalNumber(s, NumberForm::Real, &read);
        // six decimals always come within half a step of 1/65536
        if (toFixed(read) == v || decimals >= 6) {
            if (value) *value = read;
            return s;
        }
    }
}

FixedRange fixedSliderRange(const PF_ParamDef& d) {
    FixedRange r;
    r.low = fixedFigure(d.u.fd.valid_min, d.u.fd.precision, FigureRounding::Up, &r.lo);
    r.high = fixedFigure(d.u.fd.valid_max, d.u.fd.precision, FigureRounding::Down, &r.hi);
    return r;
}

bool loadSceneText(Host& host, const std::string& text, const std::string& name, const std::string& baseDir,
                   std::string* error, int64_t maxImagePixels, ImagePixels pixels) {
    // the bytes parsed, then the layers read and (with images made later) made, each a share
    WorkProgress& progress = host.ext<WorkProgress>();
    const int64_t stage = static_cast<int64_t>(text.size());
    const PhaseScope reading(progress, Phase::ReadingScene, stage * (pixels == ImagePixels::Later ? 3 : 2));
    Value root;
    std::string why;
    if (!json::parse(text, &root, &why,
                     [&](size_t bytes) { progress.add(Phase::ReadingScene, static_cast<int64_t>(bytes)); })) {
        if (error) *error = oneLine(name + ": not readable as JSON: " + why);
        return false;
    }
    try {
        Loader loader(host, baseDir, maxImagePixels, stage);
        loader.read(root);
        if (pixels == ImagePixels::AtLoad) loader.makePixels();
        loader.apply();
        SceneImages& images = host.ext<SceneImages>();
        images.name = name;
        images.file = FileId{};
        images.held = loader.heldBytes();
        images.reading = loader.readingBytes();
        images.toMake = loader.takeImages();
    } catch (const Refused& r) {
        if (error) *error = oneLine(name + ":" + std::to_string(r.line) + ": " + r.what());
        return false;
    } catch (const std::bad_alloc&) {
        if (error) *error = oneLine(name + ": not enough memory to read it");
        return false;
    } catch (const std::exception& e) {
        if (error) *error = oneLine(name + ": " + e.what());
        return false;
    }
    return true;
}

ImageBytes sceneImageBytes(Host& host) {
    const SceneImages& images = host.ext<SceneImages>();
    ImageBytes b;
    b.held = images.held;
    // each thread reads one file at a time: as many files at once as there are threads, the largest at worst
    std::vector<uint64_t> reading = images.reading;
    const size_t atOnce = std::min(reading.size(), static_cast<size_t>(std::max(1, iterateThreads())));
    std::partial_sort(reading.begin(), reading.begin() + static_cast<std::ptrdiff_t>(atOnce), reading.end(),
                      std::greater<uint64_t>());
    for (size_t i = 0; i < atOnce; ++i) b.reading += reading[i];
    return b;
}

FileId sceneFileId(Host& host) { return host.ext<SceneImages>().file; }

bool makeSceneImages(Host& host, std::string* error) {
    SceneImages& images = host.ext<SceneImages>();
    std::vector<ImageToMake> toMake = std::move(images.toMake);
    images.toMake.clear();
    try {
        makeImages(toMake, host.ext<WorkProgress>());
    } catch (const Refused& r) {
        // none is read: not those made before the refusal, nor pixels never written
        if (error) *error = oneLine(images.name + ":" + std::to_string(r.line) + ": " + r.what());
        return false;
    }
    return true;
}

bool loadSceneFile(Host& host, const std::string& path, std::string* error, ImagePixels pixels, uint64_t memory) {
    std::string text, why;
    FileId id;
    // an empty name is shown as one, not as nothing before the colon
    const std::string shown = path.empty() ? quoted(path) : path;
    try {
        if (!readRegularFile(path, &text, &why, &id, memory)) {
            if (error) *error = oneLine(shown + ": " + why);
            return false;
        }
    } catch (const std::bad_alloc&) {
        if (error) *error = oneLine(shown + ": not enough memory to read it");
        return false;
    }
    if (!loadSceneText(host, text, path, sceneDir(path), error, kSceneImagePixels, pixels)) return false;
    host.ext<SceneImages>().file = id;
    return true;
}

}  // namespace vhost
