/*
 * Keeps exactly one parameter record checked out, checking out again only when the index or time
 * changes. It reads the raw value union as 16.16 numbers, radians, or point coordinates scaled
 * back from the downsampled resolution. Free helpers turn host ratios into factors, correct
 * transforms for pixel aspect and label the options button.
 */
#include "ATParameter.h"

#include <cstddef>
#include <cstring>

#include "AEO_Base.h"

// The readers take numbers from fixed places of the value union.
static_assert(offsetof(PF_ParamDefUnion, fd.value) == 0 && offsetof(PF_ParamDefUnion, ad.value) == 0 &&
                  offsetof(PF_ParamDefUnion, td.x_value) == 0 && offsetof(PF_ParamDefUnion, td.y_value) == 4 &&
                  offsetof(PF_ParamDefUnion, cd.value) == 0 && sizeof(PF_Pixel) == 4,
              "value union layout");

namespace {
constexpr double kDegreeToRadian = 0.017453292519943295;

A_long first(const PF_ParamDef& def) {
    A_long v;
    // The bytes are copied from the union's start, so one reader serves the fixed, angle and
    // point-x members that the static_assert pins at offset 0.
    std::memcpy(&v, reinterpret_cast<const char*>(&def.u), sizeof v);
    return v;
}
A_long second(const PF_ParamDef& def) {
    A_long v;
    std::memcpy(&v, reinterpret_cast<const char*>(&def.u) + sizeof(A_long), sizeof v);
    return v;
}

}  // namespace

// A ratio with a zero side is not a scale the host can mean: read it as 1 so
// that positions and transforms stay finite.
double RatioFactor(A_Ratio const& r) {
    // Example: a downsample of 1/2 gives 0.5, and 0/1 or 1/0 gives 1.
    if (r.num == 0 || r.den == 0) return 1.0;
    return static_cast<double>(r.num) / static_cast<double>(r.den);
}

ATParameter::ATParameter(PF_InData const* in_data)
    : err_(PF_Err_NONE), firstErr_(PF_Err_NONE), in_data_(in_data), def_(), time_(in_data->current_time), index_(0) {
    // index_ 0 and time_ at the current time describe the record this check-out holds, so param(0)
    // at that time reuses it without a host call.
    err_ = in_data_->inter.checkout_param(in_data_->effect_ref, 0, in_data_->current_time, in_data_->time_step,
                                          in_data_->time_scale, &def_);
}

ATParameter::~ATParameter() { in_data_->inter.checkin_param(in_data_->effect_ref, &def_); }

PF_ParamDef ATParameter::checkOut(int index, A_long time) {
    // With the same index and time, the held record is returned again with its earlier err_.
    if (index != index_ || time != time_) {
        index_ = index;
        time_ = time;
        // Checking in before the next check-out keeps one record held at any time.
        in_data_->inter.checkin_param(in_data_->effect_ref, &def_);
        err_ = in_data_->inter.checkout_param(in_data_->effect_ref, index_, time_, in_data_->time_step,
                                              in_data_->time_scale, &def_);
    }
    // Only a nonzero err_ replaces NONE, so later failures never overwrite the first.
    if (!firstErr_) firstErr_ = err_;
    return def_;
}

PF_ParamDef ATParameter::param(int index) { return checkOut(index, in_data_->current_time); }
PF_ParamDef ATParameter::param(int index, int time) { return checkOut(index, time); }

double ATParameter::pointX(const PF_ParamDef& def) const {
    // Example: a raw x of 6553600 is 100.0. At downsample 1/2 the factor is 0.5, giving 200 at
    // full resolution.
    return (first(def) / 65536.0) / RatioFactor(in_data_->downsample_x);
}
double ATParameter::pointY(const PF_ParamDef& def) const {
    return (second(def) / 65536.0) / RatioFactor(in_data_->downsample_y);
}

double ATParameter::valueFromFixed(int index) { return first(param(index)) / 65536.0; }
double ATParameter::valueFromFixed(int index, int time) { return first(param(index, time)) / 65536.0; }
double ATParameter::valueFromPointX(int index) { return pointX(param(index)); }
double ATParameter::valueFromPointX(int index, int time) { return pointX(param(index, time)); }
double ATParameter::valueFromPointY(int index) { return pointY(param(index)); }
double ATParameter::valueFromPointY(int index, int time) { return pointY(param(index, time)); }
// Example: 90 degrees stored as 5898240 reads 90.0 and gives about 1.5708 radians.
double ATParameter::angleInRadian(int index) { return first(param(index)) / 65536.0 * kDegreeToRadian; }
double ATParameter::angleInRadian(int index, int time) {
    return first(param(index, time)) / 65536.0 * kDegreeToRadian;
}
PF_Pixel ATParameter::valueColor(int index) { return param(index).u.cd.value; }
PF_Pixel ATParameter::valueColor(int index, int time) { return param(index, time).u.cd.value; }

void ModifyAspectedCoordinate(A_Ratio const& par, int width, A_Matrix4* m) {
    if (!m) return;
    const double f = RatioFactor(par);
    // Scaling the x column of the three basis rows scales the output x by f.
    m->mat[0][0] *= f;
    m->mat[1][0] *= f;
    m->mat[2][0] *= f;
    const double half = static_cast<double>(width) * 0.5;
    // The translation x is shifted so the scaling pivots on width / 2. Example: width 100, factor
    // 2 and translation 60 give (60 - 50) * 2 + 50 = 70.
    m->mat[3][0] = (m->mat[3][0] - half) * f + half;
}

PF_Err MakePopup(PF_InData* in_data, char const* name) {
    AEO::Suite<PF_EffectUISuite1> ui(in_data->pica_basicP);
    // When the suite cannot be acquired, the acquisition's error is returned and the button is
    // left untouched.
    if (!ui.acquire()) return ui.err;
    // a refused label is reported, not swallowed
    return ui.suite->PF_SetOptionsButtonName(in_data->effect_ref, name);
}
