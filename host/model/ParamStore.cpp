/*
 * Keeps the effect's parameter records and chosen layers in the ParamStore extension, and caches
 * layer pixels converted to another depth. initParamsFromDeclarations builds host.params from the
 * declarations. The setters then find a record by name, change it under the store's mutex, and
 * throw std::invalid_argument on a bad name or type. convertOnce converts layer pixels band by
 * band and reports them as PreparingLayers progress, which rowsToConvert counts ahead. Choosing or
 * clearing a layer, and re-initialising, drops the whole conversion cache.
 */
#include "model/ParamStore.h"

#include "worlds/Worlds.h"
#include "core/ThreadPool.h"
#include "core/Text.h"
#include "core/WorkProgress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace vhost {

// Lists each outstanding check-out as #index@time, then the count of stray check-ins. It locks mu
// because `out` is changed by check-outs.
std::string ParamStore::leaks() const {
    std::lock_guard<std::mutex> g(mu);
    std::ostringstream os;
    if (!out.empty()) {
        os << out.size() << " parameter check-out(s) not checked in:";
        for (const auto& kv : out) os << " #" << kv.second.index << "@" << kv.second.time;
        os << "\n";
    }
    if (badCheckins) os << badCheckins << " check-in(s) of parameters not checked out\n";
    return os.str();
}

// A linear search that must match all five keys. Ratios are compared by numerator and denominator
// as stored, so 1/2 and 2/4 are separate entries.
const ParamStore::Converted* ParamStore::findConverted(int index, int kind, const A_Ratio& dsx, const A_Ratio& dsy,
                                                      PF_PixelFormat format) const {
    for (const auto& c : converted)
        if (c->index == index && c->kind == kind && c->format == format && c->dsx.num == dsx.num &&
            c->dsx.den == dsx.den && c->dsy.num == dsy.num && c->dsy.den == dsy.den)
            return c.get();
    return nullptr;
}

namespace {

// Pixels of a conversion filled between two progress reports.
constexpr int64_t kConvertedBandPixels = int64_t{1} << 20;
// Shared by every row task. The flag is only ever set to true, so relaxed stores from several rows
// cannot disagree.
struct ZeroScan {
    const unsigned char* pixels;
    size_t rowBytes;
    std::atomic<bool> nonZero{false};
};

void scanRow(void* refcon, A_long y) {
    ZeroScan& z = *static_cast<ZeroScan*>(refcon);
    // Once any row has found a non-zero byte, the answer is settled and later rows skip their
    // scan.
    if (z.nonZero.load(std::memory_order_relaxed)) return;
    const unsigned char* row = z.pixels + static_cast<size_t>(y) * z.rowBytes;
    if (std::any_of(row, row + z.rowBytes, [](unsigned char b) { return b != 0; }))
        z.nonZero.store(true, std::memory_order_relaxed);
}

// whether every byte of the rows is zero; large images are scanned on the pool
bool allZero(const unsigned char* pixels, size_t rowBytes, A_long height) {
    ZeroScan z{pixels, rowBytes};
    // Images of 1 MiB or more go to the pool; for example, 4096-byte rows reach it at 256 rows. A
    // negative height counts as 0 and scans nothing.
    if (rowBytes * static_cast<size_t>(std::max<A_long>(height, 0)) >= (size_t{1} << 20)) parallelFor(height, scanRow, &z);
    else
        for (A_long y = 0; y < height; ++y) scanRow(&z, y);
    return !z.nonZero.load();
}
}  // namespace

const ParamStore::Converted* ParamStore::convertOnce(int index, int kind, const A_Ratio& dsx, const A_Ratio& dsy,
                                                     PF_PixelFormat format, A_long width, A_long height,
                                                     const std::function<void(PF_EffectWorld&, A_long)>& fill) {
    // On a hit, fill is not called and the width and height passed in are ignored.
    if (const Converted* c = findConverted(index, kind, dsx, dsy, format)) return c;
    // Only bad_alloc is turned into null. Any other exception thrown by fill reaches the caller,
    // and nothing is cached.
    try {
        auto c = std::make_unique<Converted>();
        c->index = index;
        c->kind = kind;
        c->dsx = dsx;
        c->dsy = dsy;
        c->format = format;
        c->width = width;
        c->height = height;
        // Rows are packed with no padding, so row y starts at y × rowBytes.
        c->rowBytes = static_cast<size_t>(width) * bytesPerPixel(format);
        const size_t bytes = c->rowBytes * static_cast<size_t>(height);
        c->pixels.reset(new unsigned char[bytes]);
        // in bands of rows, each counted as the layers' preparation goes
        WorkProgress* progress = Host::exists() ? &Host::current().ext<WorkProgress>() : nullptr;
        // Rows per band are 2^20 / width, at least 1. For example, width 1920 gives 546 rows, so a
        // 1080-row image fills bands of 546 and 534 rows.
        const A_long band = static_cast<A_long>(std::max<int64_t>(1, kConvertedBandPixels / std::max<A_long>(1, width)));
        for (A_long top = 0; top < height; top += band) {
            // The view covers only this band, with row 0 at image row `top`, so fill uses `top` to
            // pick its source rows.
            PF_EffectWorld view{};
            view.data = c->pixels.get() + static_cast<size_t>(top) * c->rowBytes;
            view.rowbytes = static_cast<A_long>(c->rowBytes);
            view.width = width;
            view.height = std::min(band, height - top);
            fill(view, top);
            // Progress is counted in rows, the same unit rowsToConvert totals.
            if (progress) progress->add(Phase::PreparingLayers, view.height);
        }
        c->blank = allZero(c->pixels.get(), c->rowBytes, height);
        // A blank entry has null pixels, so readers must test `blank` before copying.
        if (c->blank) c->pixels.reset();  // nothing to copy
        // Each entry is held by unique_ptr, so the returned pointer survives later push_backs
        // until `converted` is cleared.
        converted.push_back(std::move(c));
        return converted.back().get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool convertsOnce(const LayerImage& img, PF_PixelFormat format) {
    // The target depth is 32 for ARGB128, 16 for ARGB64, and 8 for any other format.
    const int bits = format == PF_PixelFormat_ARGB128 ? 32 : format == PF_PixelFormat_ARGB64 ? 16 : 8;
    // Without a raster the source is the float `pixels`, so only a non-float target converts. A
    // uniform raster never does.
    if (!img.raster) return bits != 32;
    switch (img.raster->kind) {
    case Raster::Kind::Uniform: return false;
    case Raster::Kind::Bits8: return bits != 8;
    case Raster::Kind::Bits16: return bits != 16;
    case Raster::Kind::Float: return bits != 32;
    }
    return true;
}

A_long scaledSize(A_long size, const A_Ratio& r) {
    if (r.num <= 0 || r.den == 0) return size;
    // Rounds up: 1081 rows at 1/2 gives (1081 + 1) / 2 = 541.
    return static_cast<A_long>((static_cast<int64_t>(size) * r.num + r.den - 1) / r.den);
}

int64_t rowsToConvert(Host& host, PF_PixelFormat format) {
    ParamStore& s = host.ext<ParamStore>();
    const A_Ratio dsy = host.in.downsample_y;
    std::lock_guard<std::mutex> g(s.mu);
    int64_t rows = 0;
    for (const auto& kv : s.layers) {
        const int index = kv.first;
        const LayerImage& img = kv.second;
        // Skips layers no check-out would convert: index beyond the records, no handle, not made,
        // all zero, or already in the target depth.
        if (index >= static_cast<int>(host.params.size()) || !host.params[index].u.ld.layer_handle ||
            img.notMade() || img.clear() || !convertsOnce(img, format))
            continue;
        // Rows depend only on height and the vertical downsample, so an entry of any kind or
        // horizontal ratio in this format counts as done.
        const bool done = std::any_of(s.converted.begin(), s.converted.end(), [&](const auto& c) {
            return c->index == index && c->format == format && c->dsy.num == dsy.num && c->dsy.den == dsy.den;
        });
        if (!done) rows += scaledSize(img.height, dsy);
    }
    return rows;
}

// For example, 1.5 becomes 98304.
PF_Fixed toFixed(double v) { return static_cast<PF_Fixed>(std::lround(v * 65536.0)); }

namespace {

// Only these types copy their default into the value; other types keep the declaration's value as
// it was.
void startAtDefault(PF_ParamDef& v) {
    switch (v.param_type) {
    case PF_Param_SLIDER: v.u.sd.value = v.u.sd.dephault; break;
    case PF_Param_FIX_SLIDER: v.u.fd.value = v.u.fd.dephault; break;
    case PF_Param_ANGLE: v.u.ad.value = v.u.ad.dephault; break;
    case PF_Param_CHECKBOX: v.u.bd.value = v.u.bd.dephault; break;
    case PF_Param_COLOR: v.u.cd.value = v.u.cd.dephault; break;
    case PF_Param_POPUP: v.u.pd.value = v.u.pd.dephault; break;
    default: break;
    }
}

// Sliders and popups round to the nearest integer, halves away from zero (2.5 gives 3). A checkbox
// takes any non-zero value as on. Points, colours and other types throw.
void setNumber(PF_ParamDef& v, double value, const std::string& name) {
    switch (v.param_type) {
    case PF_Param_FIX_SLIDER: v.u.fd.value = toFixed(value); break;
    case PF_Param_SLIDER: v.u.sd.value = static_cast<A_long>(std::lround(value)); break;
    case PF_Param_ANGLE: v.u.ad.value = toFixed(value); break;
    case PF_Param_CHECKBOX: v.u.bd.value = value != 0.0; break;
    case PF_Param_POPUP: v.u.pd.value = static_cast<A_long>(std::lround(value)); break;
    default: throw std::invalid_argument("parameter " + quoted(name) + " does not take a number");
    }
}

const PF_ParamDef& byName(const Host& host, const std::string& name, int* index) {
    *index = paramIndex(host, name);
    return host.params[*index];
}

}  // namespace

// Point defaults are scaled by the chosen input layer's size when one is set, otherwise by
// host.in. For example, an x default of 50 at width 1920 stores 960 in 16.16.
void initParamsFromDeclarations(Host& host) {
    ParamStore& s = host.ext<ParamStore>();
    std::lock_guard<std::mutex> g(s.mu);
    s.keys.clear();
    s.converted.clear();
    double w = host.in.width, h = host.in.height;
    auto input = s.layers.find(0);
    if (input != s.layers.end()) {
        w = input->second.width;
        h = input->second.height;
    }
    // Record 0 is the input layer. Declaration i becomes record i + 1.
    host.params.assign(host.declared.size() + 1, PF_ParamDef{});
    host.params[0].param_type = PF_Param_LAYER;
    for (size_t i = 0; i < host.declared.size(); ++i) {
        PF_ParamDef v = host.declared[i];
        startAtDefault(v);
        if (v.param_type == PF_Param_POINT) {
            v.u.td.x_value = toFixed(v.u.td.x_dephault / 65536.0 / 100.0 * w);
            v.u.td.y_value = toFixed(v.u.td.y_dephault / 65536.0 / 100.0 * h);
        } else if (v.param_type == PF_Param_LAYER) {
            A_long dephault = v.u.ld.dephault;
            // Clears every field of a layer record except its default, so no handle remains from
            // the declaration.
            v.u.ld = PF_LayerDef{};
            v.u.ld.dephault = dephault;
        }
        host.params[i + 1] = v;
    }
    // A chosen layer keeps its handle only while its index is still a layer record; any other is
    // erased.
    for (auto it = s.layers.begin(); it != s.layers.end();) {
        if (it->first < static_cast<int>(host.params.size()) &&
            host.params[it->first].param_type == PF_Param_LAYER) {
            host.params[it->first].u.ld.layer_handle = it->second.handle;
            ++it;
        } else {
            it = s.layers.erase(it);
        }
    }
}

int paramIndex(const Host& host, const std::string& name) {
    // The search starts at 1, so the input layer cannot be named, and the first of repeated names
    // wins.
    for (size_t i = 1; i < host.params.size(); ++i)
        if (name == host.params[i].name) return static_cast<int>(i);
    throw std::invalid_argument("no parameter " + quoted(name));
}

void setParam(Host& host, const std::string& name, double value) {
    ParamStore& s = host.ext<ParamStore>();
    std::lock_guard<std::mutex> g(s.mu);
    int i;
    byName(host, name, &i);
    setNumber(host.params[i], value, name);
}

void setParamAt(Host& host, const std::string& name, A_long time, A_u_long scale, double value) {
    if (scale == 0) throw std::invalid_argument("time scale 0");
    ParamStore& s = host.ext<ParamStore>();
    std::lock_guard<std::mutex> g(s.mu);
    int i;
    // The key starts as a copy of the parameter's current record, and setNumber then changes only
    // its value.
    ParamStore::Key key{time, scale, byName(host, name, &i)};
    setNumber(key.value, value, name);
    auto& list = s.keys[i];
    auto before = [](const ParamStore::Key& a, const ParamStore::Key& b) {
        // Times in different scales are compared by cross-multiplying in 64 bits. 1/2 against 3/4
        // gives 4 < 6.
        return static_cast<int64_t>(a.time) * b.scale < static_cast<int64_t>(b.time) * a.scale;
    };
    auto at = std::lower_bound(list.begin(), list.end(), key, before);
    // A key at an equal time replaces the existing one (1/2 and 2/4 both give 4); otherwise the
    // list stays sorted by insertion.
    if (at != list.end() && !before(key, *at))
        *at = key;
    else
        list.insert(at, key);
}

void setPoint(Host& host, const std::string& name, double x, double y) {
    ParamStore& s = host.ext<ParamStore>();
    std::lock_guard<std::mutex> g(s.mu);
    int i;
    if (byName(host, name, &i).param_type != PF_Param_POINT)
        throw std::invalid_argument("parameter " + quoted(name) + " is not a point");
    // Taken as full-resolution pixels as given, with no percentage scaling as there is for
    // defaults.
    host.params[i].u.td.x_value = toFixed(x);
    host.params[i].u.td.y_value = toFixed(y);
}

void setColor(Host& host, const std::string& name, PF_Pixel argb) {
    ParamStore& s = host.ext<ParamStore>();
    std::lock_guard<std::mutex> g(s.mu);
    int i;
    if (byName(host, name, &i).param_type != PF_Param_COLOR)
        throw std::invalid_argument("parameter " + quoted(name) + " is not a colour");
    host.params[i].u.cd.value = argb;
}

void setLayer(Host& host, int index, LayerImage image) {
    ParamStore& s = host.ext<ParamStore>();
    std::lock_guard<std::mutex> g(s.mu);
    if (index < 0 || index >= static_cast<int>(host.params.size()) ||
        host.params[index].param_type != PF_Param_LAYER)
        throw std::invalid_argument("parameter " + std::to_string(index) + " is not a layer");
    // All checks run before anything changes. Empty pixels are allowed, and a raster must have the
    // layer's size.
    if (image.width < 0 || image.height < 0 ||
        (!image.pixels.empty() && image.pixels.size() != static_cast<size_t>(image.width) * image.height) ||
        (image.raster && (image.raster->width != image.width || image.raster->height != image.height)))
        throw std::invalid_argument("layer pixels do not match its size");
    s.converted.clear();
    LayerImage& stored = s.layers[index] = std::move(image);
    // The map node's address, which stays put while other layers are added or removed.
    if (!stored.handle) stored.handle = &stored;  // a stand-in no layer suite knows
    host.params[index].u.ld.layer_handle = stored.handle;
}

void setLayer(Host& host, const std::string& name, LayerImage image) {
    setLayer(host, paramIndex(host, name), std::move(image));
}

void clearLayer(Host& host, int index) {
    ParamStore& s = host.ext<ParamStore>();
    std::lock_guard<std::mutex> g(s.mu);
    // An index that is not a layer erases nothing and changes no record, but the cache is still
    // dropped.
    s.layers.erase(index);
    s.converted.clear();
    if (index >= 0 && index < static_cast<int>(host.params.size()) &&
        host.params[index].param_type == PF_Param_LAYER)
        host.params[index].u.ld.layer_handle = nullptr;
}

PF_PixelFormat paramWorldFormat(Host& host, const void* data) {
    ParamStore& s = host.ext<ParamStore>();
    std::lock_guard<std::mutex> g(s.mu);
    for (const auto& kv : s.out)
        if (data && kv.second.world.data == data) return kv.second.format;
    return PF_PixelFormat_INVALID;
}

}  // namespace vhost
