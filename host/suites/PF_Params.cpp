// The parameter callbacks of the input record: add_param (params setup),
// checkout_param and checkin_param; and the ANSI strcpy the declarations use.
// Conventions of the values: ParamStore.h.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/HostCore.h"
#include "model/ParamStore.h"
#include "worlds/FillWorld.h"
#include "worlds/Worlds.h"

namespace {
using vhost::Host;
using vhost::ParamStore;
using vhost::scaledSize;

bool knownType(PF_ParamType t) {
    return (t >= PF_Param_LAYER && t <= PF_Param_POPUP) || t == PF_Param_GROUP_START || t == PF_Param_GROUP_END;
}

// The host keeps its own copy of every text a declaration points to: the
// plug-in's may live on its stack or go away when it is unloaded.
const char* keep(ParamStore& s, const char* text) {
    if (!text) return nullptr;
    s.texts.emplace_back(text);
    return s.texts.back().c_str();
}

PF_Err addParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef* def) {
    Host& h = Host::current();
    std::string name;
    if (def) name.assign(def->name, strnlen(def->name, sizeof def->name));
    if (A_Err e = h.enter("add_param", std::to_string(index) + ", \"" + name + "\"")) return e;
    if (!def || ref != h.in.effect_ref) return PF_Err_BAD_CALLBACK_PARAM;
    ParamStore& s = h.ext<ParamStore>();
    std::lock_guard<std::mutex> g(s.mu);
    if (index != -1 && index != static_cast<PF_ParamIndex>(h.declared.size() + 1)) return PF_Err_INVALID_INDEX;
    if (!knownType(def->param_type)) return PF_Err_UNRECOGNIZED_PARAM_TYPE;
    PF_ParamDef rec = *def;
    rec.name[PF_MAX_EFFECT_PARAM_NAME_LEN] = '\0';
    if (rec.param_type == PF_Param_CHECKBOX) rec.u.bd.name = keep(s, def->u.bd.name);
    if (rec.param_type == PF_Param_POPUP) rec.u.pd.names = keep(s, def->u.pd.names);
    // ids may repeat in stored projects: keep both, values go by index
    for (size_t i = 0; i < h.declared.size(); ++i)
        if (h.declared[i].uu.id == rec.uu.id)
            s.warnings.push_back("id " + std::to_string(rec.uu.id) + " of parameter " +
                                 std::to_string(h.declared.size() + 1) + " repeats parameter " +
                                 std::to_string(i + 1));
    h.declared.push_back(rec);
    return PF_Err_NONE;
}

// A refused check-out leaves a record that holds nothing.
void refused(PF_ParamDef* param) {
    std::memset(param, 0, sizeof *param);
    param->param_type = PF_Param_RESERVED;
}

double factor(const A_Ratio& r) {
    if (r.num == 0 || r.den == 0) return 1.0;
    return static_cast<double>(r.num) / static_cast<double>(r.den);
}

// Nearest samples of the image for every pixel of a view of rows `top` on of
// the image scaled to w x h.
void convertInto(const PF_EffectWorld& view, const vhost::LayerImage& img, A_long w, A_long h, PF_PixelFormat format,
                 A_long top = 0) {
    const double fx = static_cast<double>(img.width) / std::max<A_long>(w, 1);
    const double fy = static_cast<double>(img.height) / std::max<A_long>(h, 1);
    vhost::fillFromLayer(view, format, img.raster.get(), &img.pixels, img.width, img.height, 0, top, fx, fy,
                         vhost::Rounding::DoubleProduct);
}

constexpr int kCheckoutConversion = 0;

// The image converted once per (layer, downsample, format); null when there
// is no memory for it (the caller converts directly then).
const ParamStore::Converted* converted(ParamStore& s, int index, const vhost::LayerImage& img, const A_Ratio& dsx,
                                       const A_Ratio& dsy, PF_PixelFormat format) {
    const A_long w = scaledSize(img.width, dsx), h = scaledSize(img.height, dsy);
    return s.convertOnce(index, kCheckoutConversion, dsx, dsy, format, w, h,
                         [&](PF_EffectWorld& rows, A_long top) { convertInto(rows, img, w, h, format, top); });
}

// The chosen layer's pixels at the current downsample (nearest sample), in a
// new host world (caller holds s.mu).
A_Err makeWorld(ParamStore& s, int index, const vhost::LayerImage& img, const A_Ratio& dsx, const A_Ratio& dsy,
                PF_PixelFormat format, PF_EffectWorld* world) {
    if (img.notMade()) return vhost::kImageNotMade;
    const A_long w = scaledSize(img.width, dsx), h = scaledSize(img.height, dsy);
    const auto start = std::chrono::steady_clock::now();
    // every pixel is written below unless the layer is clear: only the padding is patterned
    if (A_Err e = vhost::worlds().create(w, h, format,
                                         img.clear() ? vhost::Worlds::Init::ClearRead : vhost::Worlds::Init::PaddingOnly,
                                         world))
        return e;
    if (!img.clear()) {
        if (const ParamStore::Converted* c =
                vhost::convertsOnce(img, format) ? converted(s, index, img, dsx, dsy, format) : nullptr) {
            vhost::copyIntoWorld(*world, c->blank ? nullptr : c->pixels.get(), c->rowBytes, c->rowBytes);
        } else {
            convertInto(*world, img, w, h, format);
        }
    }
    s.prepareSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    world->layer_handle = img.handle;
    return PF_Err_NONE;
}

const PF_ParamDef& valueAt(const Host& h, const ParamStore& s, int index, A_long t, A_u_long scale) {
    auto it = s.keys.find(index);
    if (it == s.keys.end() || it->second.empty()) return h.params[index];
    const ParamStore::Key* pick = &it->second.front();
    for (const auto& k : it->second)
        if (static_cast<int64_t>(k.time) * scale <= static_cast<int64_t>(t) * k.scale) pick = &k;
    return pick->value;
}

PF_Err checkoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long what_time, A_long, A_u_long time_scale,
                     PF_ParamDef* param) {
    Host& h = Host::current();
    const std::string idx = std::to_string(index);
    // the log's text only when someone reads it
    A_Err e = h.enter("checkout_param", h.log.enabled() ? idx + ", " + std::to_string(what_time) : std::string());
    if (!e) e = h.faults.check("checkout_param[" + idx + "]");
    if (!param) return e ? e : PF_Err_BAD_CALLBACK_PARAM;
    ParamStore& s = h.ext<ParamStore>();
    std::lock_guard<std::mutex> g(s.mu);
    if (!e && ref != h.in.effect_ref) e = PF_Err_BAD_CALLBACK_PARAM;
    if (!e && (index < 0 || index >= static_cast<PF_ParamIndex>(h.params.size()))) e = PF_Err_INVALID_INDEX;
    if (!e && time_scale == 0) e = PF_Err_BAD_CALLBACK_PARAM;
    if (e) {
        refused(param);
        ++s.failedCheckouts;
        return e;
    }
    PF_ParamDef v = valueAt(h, s, index, what_time, time_scale);
    ParamStore::Held held{index, what_time, PF_EffectWorld{}, PF_PixelFormat_INVALID};
    if (v.param_type == PF_Param_POINT) {
        v.u.td.x_value = static_cast<PF_Fixed>(std::lround(v.u.td.x_value * factor(h.in.downsample_x)));
        v.u.td.y_value = static_cast<PF_Fixed>(std::lround(v.u.td.y_value * factor(h.in.downsample_y)));
    } else if (v.param_type == PF_Param_LAYER) {
        auto layer = s.layers.find(index);
        if (layer != s.layers.end() && v.u.ld.layer_handle) {
            if (A_Err we = makeWorld(s, index, layer->second, h.in.downsample_x, h.in.downsample_y, s.layerFormat, &held.world)) {
                refused(param);
                ++s.failedCheckouts;
                return we;
            }
            held.format = s.layerFormat;
            const A_long dephault = v.u.ld.dephault;
            v.u.ld = held.world;
            v.u.ld.dephault = dephault;
        }
    }
    const A_long ticket = s.nextTicket++;
    s.out[ticket] = held;
    v.unused = ticket;
    *param = v;
    ++s.checkouts;
    return PF_Err_NONE;
}

PF_Err checkinParam(PF_ProgPtr ref, PF_ParamDef* param) {
    Host& h = Host::current();
    ParamStore& s = h.ext<ParamStore>();
    const A_long ticket = param ? param->unused : 0;
    std::string what = "none";
    if (h.log.enabled()) {
        std::lock_guard<std::mutex> g(s.mu);
        if (!param) what = "null";
        else if (ticket != 0) {
            auto it = s.out.find(ticket);
            what = it == s.out.end() ? "unknown" : std::to_string(it->second.index);
        }
    }
    if (A_Err e = h.enter("checkin_param", what)) return e;
    if (!param || ref != h.in.effect_ref) return PF_Err_BAD_CALLBACK_PARAM;
    std::lock_guard<std::mutex> g(s.mu);
    if (ticket == 0) {  // the record of a refused check-out: nothing to give back
        ++s.emptyCheckins;
        return PF_Err_NONE;
    }
    auto it = s.out.find(ticket);
    if (it == s.out.end()) {
        ++s.badCheckins;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (it->second.world.data) vhost::worlds().dispose(&it->second.world);
    s.out.erase(it);
    ++s.checkins;
    return PF_Err_NONE;
}

A_char* ansiStrcpy(A_char* dst, const A_char* src) { return std::strcpy(dst, src); }
}  // namespace

void vhostRegister_PF_Params(vhost::Host& h) {
    h.inter.add_param = addParam;
    h.inter.checkout_param = checkoutParam;
    h.inter.checkin_param = checkinParam;
    h.utils.ansi.strcpy = ansiStrcpy;
}
