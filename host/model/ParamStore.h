// The effect instance's parameter values in the headless host.
//
// Conventions of the store:
// - host.params[i] is the value record of parameter i: 0 is the input layer,
//   1.. the effect's parameters in declaration order. Parameters are keyed by
//   index only: ids may repeat (a repeated id is noted in `warnings`).
// - Points: a declared point default is a percentage of the input layer's
//   width and height ("Position XY" 50, 50 is the layer's centre). Stored
//   values are full-resolution layer pixels (16.16); a check-out reports them
//   in layer pixels at the current downsample (value x downsample factor).
// - Layer parameters: u.ld.layer_handle carries the chosen layer's handle,
//   null when none is chosen. A check-out of a chosen layer comes with a world
//   of that layer's pixels at the current downsample, in `layerFormat`: a
//   host world (Worlds.h, so the sampling suites know it), disposed of when
//   the record is checked in.
// - Time: a parameter may have hold keys. A check-out at time t sees the last
//   key at or before t (the first key before all keys); without keys it sees
//   host.params[i].
// - Every successful check-out hands out a ticket in the record's `unused`
//   field; check-in gives it back. A refused check-out writes a cleared record
//   (type PF_Param_RESERVED, no ticket) whose check-in is accepted and does
//   nothing. Check-in of a ticket not out (a copy, a second check-in) is
//   refused and counted.
// - Fault injection: "add_param", "checkout_param", "checkin_param" by name,
//   and "checkout_param[i]" for the check-out of parameter i only.
#pragma once

#include <deque>
#include <functional>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/HostCore.h"
#include "formats/Raster.h"

namespace vhost {

// A layer chosen in a layer parameter, as the host would render it.
struct LayerImage {
    void* handle = nullptr;  // what u.ld.layer_handle carries; null: a stand-in handle is made
    A_long width = 0;        // full resolution
    A_long height = 0;
    std::vector<PF_PixelFloat> pixels;  // row after row, straight colour, 0..1; empty: transparent
    std::shared_ptr<const Raster> raster;  // when set, the pixels in their own depth (`pixels` unused)
    bool blank() const { return !raster && pixels.empty(); }
    // declared by a scene load but not made: nothing may read it (kImageNotMade)
    bool notMade() const { return raster && !raster->made(); }
    // every pixel zero in any depth (blank, or a solid of +0 channels): a cleared world holds it
    bool clear() const {
        static const PF_PixelFloat zero{};
        return blank() ||
               (raster && raster->kind == Raster::Kind::Uniform && std::memcmp(&raster->colour, &zero, sizeof zero) == 0);
    }
};

struct ParamStore : Extension {
    // A chosen layer's pixels at one downsample, converted to one pixel format
    // by one converter, packed row after row. Check-outs copy rows from it
    // instead of converting every pixel again; dropped whenever a layer is
    // chosen or cleared.
    struct Converted {
        int index;
        int kind;  // which converter filled it (the two check-out paths round differently)
        A_Ratio dsx, dsy;
        PF_PixelFormat format;
        A_long width, height;
        size_t rowBytes;
        std::unique_ptr<unsigned char[]> pixels;
        bool blank;  // all zero: a cleared world already holds it
    };
    struct Key {
        A_long time;
        A_u_long scale;
        PF_ParamDef value;
    };
    struct Held {
        int index;
        A_long time;
        PF_EffectWorld world;  // a chosen layer's pixels, in the host's world table; zero otherwise
        PF_PixelFormat format;
    };

    std::string leaks() const override;

    mutable std::mutex mu;
    std::deque<std::string> texts;        // host copies of declared names of popup items and labels
    std::vector<std::string> warnings;    // e.g. repeated ids
    std::map<int, std::vector<Key>> keys;
    std::map<int, LayerImage> layers;     // chosen layers by parameter index
    PF_PixelFormat layerFormat = PF_PixelFormat_ARGB32;
    double prepareSeconds = 0;  // spent making layer check-outs since the render began
    std::vector<std::unique_ptr<Converted>> converted;  // caller holds mu

    // The cached conversion, or null (caller holds mu).
    const Converted* findConverted(int index, int kind, const A_Ratio& dsx, const A_Ratio& dsy,
                                   PF_PixelFormat format) const;
    // The cached conversion, made by `fill` on first use (rows from `top` on
    // into `rows`, band by band: counted as the PreparingLayers phase's work);
    // null when there is no memory for it (caller holds mu).
    const Converted* convertOnce(int index, int kind, const A_Ratio& dsx, const A_Ratio& dsy, PF_PixelFormat format,
                                 A_long width, A_long height,
                                 const std::function<void(PF_EffectWorld& rows, A_long top)>& fill);

    std::map<A_long, Held> out;  // by ticket
    A_long nextTicket = 1;
    int checkouts = 0;         // successful
    int failedCheckouts = 0;
    int checkins = 0;          // of a ticket that was out
    int emptyCheckins = 0;     // of a refused check-out's record
    int badCheckins = 0;       // of a ticket not out
};

// Whether a check-out of the layer in `format` converts its pixels to another
// depth (then it is converted once and copied; otherwise filled directly).
bool convertsOnce(const LayerImage& img, PF_PixelFormat format);

// A layer's side at a downsample, rounded up (a ratio of nothing: as it is).
A_long scaledSize(A_long size, const A_Ratio& r);

// Rows the check-outs of the chosen layers will convert to `format` at the
// host's downsample, each layer's once (the PreparingLayers phase's work).
int64_t rowsToConvert(Host& host, PF_PixelFormat format);

// Records of the input layer and of every declaration (values = defaults),
// after params setup. Keys are dropped; chosen layers stay chosen.
void initParamsFromDeclarations(Host& host);

// Index of the first parameter of that name; throws std::invalid_argument.
int paramIndex(const Host& host, const std::string& name);

// A number as the store keeps it in a fixed slider or an angle: 16.16, to the nearest.
PF_Fixed toFixed(double v);

// Sets a value by name: fixed slider (number), integer slider, checkbox
// (0/1), popup (from 1), angle (degrees). With a time, adds a hold key.
void setParam(Host& host, const std::string& name, double value);
void setParamAt(Host& host, const std::string& name, A_long time, A_u_long scale, double value);
// Point in full-resolution layer pixels.
void setPoint(Host& host, const std::string& name, double x, double y);
void setColor(Host& host, const std::string& name, PF_Pixel argb);
// Chooses a layer in a layer parameter (index 0: the input layer); clearLayer
// chooses none.
void setLayer(Host& host, int index, LayerImage image);
void setLayer(Host& host, const std::string& name, LayerImage image);
void clearLayer(Host& host, int index);

// The pixel format of a world handed out with a layer check-out, or
// PF_PixelFormat_INVALID when `data` is no such world.
PF_PixelFormat paramWorldFormat(Host& host, const void* data);

// What the effect set through "PF Effect UI Suite".
struct EffectUIState : Extension {
    std::mutex mu;
    std::string optionsButtonName;
};

}  // namespace vhost
