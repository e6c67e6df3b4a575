/*
 * Wraps host path, keyframe and stream calls in objects that hold what they check out and give it
 * back when destroyed. PathBufferObject checks out a path parameter and its outline, caches each
 * segment's length in a host handle together with the outline's bounds, and evaluates points by
 * distance along the path. setPathAtTime swaps the outline and measures again, and host errors are
 * ORed into err, which then blocks evaluation. KeyframeBufferObject keeps at most one keyframe
 * checked out. KeyframeEditObject brackets keyframe additions on a borrowed stream, and
 * StreamBufferObject makes and disposes one stream.
 */
#include "PathObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Truncated toward zero, then wrapped to 16 bits (through 64 bits, so that no
// value is out of range for the conversion).
int wrap16(double u) {
    // NaN has no integer value, and the clamp keeps the int64_t conversion defined. Worked: 70000
    // keeps its low 16 bits, 4464; 40000 reads back as -25536; -1.7 truncates to -1.
    if (std::isnan(u)) return 0;
    const double t = std::clamp(std::trunc(u), -9.0e18, 9.0e18);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(t) & 0xFFFF));
}
// The values are ordered before they are wrapped: of 40000, 0 and 5 the minimum is 0, and the
// maximum wraps to -25536.
int lo(double a, double b, double c) { return wrap16(std::min({a, b, c})); }
int hi(double a, double b, double c) { return wrap16(std::max({a, b, c})); }

template <class T>
const T* acquire(SPBasicSuite* pica, PF_Err* err) {
    // On success *err is left untouched, so callers start it at PF_Err_NONE and read it
    // afterwards.
    const void* p = nullptr;
    if (A_Err e = pica->AcquireSuite(SuiteTraits<T>::name, SuiteTraits<T>::version, &p)) {
        *err = e;
        return nullptr;
    }
    if (!p) {  // a table-less answer is of no use
        // Given back at once, because the caller gets null and will not release it.
        pica->ReleaseSuite(SuiteTraits<T>::name, SuiteTraits<T>::version);
        *err = PF_Err_BAD_CALLBACK_PARAM;
        return nullptr;
    }
    return static_cast<const T*>(p);
}

}  // namespace

// ---- PathBufferObject -------------------------------------------------------

PathBufferObject::PathBufferObject(PF_InData* in_data, int param_index) : in_data(in_data) {
    std::memset(&def, 0, sizeof def);
    // Checked out at time 0; the destructor checks it back in whatever happens below, the early
    // returns included.
    err = in_data->inter.checkout_param(in_data->effect_ref, param_index, 0, in_data->time_step, in_data->time_scale,
                                        &def);
    // A non-path or empty parameter returns before the suites are asked for, so usable() stays
    // false and every path call is skipped.
    if (def.param_type != PF_Param_PATH || def.u.path_d.path_id == 0) {
        err = PF_Err_UNRECOGNIZED_PARAM_TYPE;
        return;
    }
    // both are asked for; one that fails leaves the other held, and no path call
    PF_Err queryErr = PF_Err_NONE, dataErr = PF_Err_NONE;
    query_suite = acquire<PF_PathQuerySuite1>(in_data->pica_basicP, &queryErr);
    data_suite = acquire<PF_PathDataSuite1>(in_data->pica_basicP, &dataErr);
    if (queryErr || dataErr) {
        err = queryErr ? queryErr : dataErr;
        return;
    }

    const PF_PathID id = def.u.path_d.path_id;
    // The first outline is also taken at time 0; setPathAtTime below replaces it when the current
    // time differs.
    err |= query_suite->PF_CheckoutPath(in_data->effect_ref, id, 0, in_data->time_step, in_data->time_scale, &outline);
    if (!outline) return;
    A_long n = 0;
    err |= data_suite->PF_PathNumSegments(in_data->effect_ref, outline, &n);
    // A negative count is taken as no segments.
    num_segments = std::max<A_long>(n, 0);
    seg_lengths = in_data->utils->host_new_handle(static_cast<A_u_longlong>(num_segments) * sizeof(double));
    // Without the handle no lengths can be stored, so the segment count drops to 0 and measure and
    // eval read no lengths.
    if (!seg_lengths) {
        err |= PF_Err_OUT_OF_MEMORY;
        num_segments = 0;
    }
    // time starts at 0, and setPathAtTime returns at once for the time already held, so at time 0
    // the outline is measured directly.
    if (in_data->current_time != 0) setPathAtTime(in_data->current_time);
    else measure();
}

// Order matters: the outline is checked in while the query suite is still held, and the parameter
// goes back last.
PathBufferObject::~PathBufferObject() {
    if (seg_lengths) in_data->utils->host_dispose_handle(seg_lengths);
    seg_lengths = nullptr;
    if (outline && query_suite) query_suite->PF_CheckinPath(in_data->effect_ref, def.u.path_d.path_id, false, outline);
    outline = nullptr;
    if (data_suite) in_data->pica_basicP->ReleaseSuite("PF Path Data Suite", 1);
    data_suite = nullptr;
    if (query_suite) in_data->pica_basicP->ReleaseSuite("PF Path Query Suite", 1);
    query_suite = nullptr;
    in_data->inter.checkin_param(in_data->effect_ref, &def);
}

PF_Err PathBufferObject::setPathAtTime(int t) {
    if (t == time || !usable()) return err;
    time = t;
    const PF_PathID id = def.u.path_d.path_id;
    err |= query_suite->PF_CheckinPath(in_data->effect_ref, id, false, outline);
    outline = nullptr;
    // Cleared before the new check-out, so a refused check-out leaves zero segments, length and
    // bounds.
    num_segments = 0;
    length = 0;
    std::fill(bounds, bounds + 4, 0);
    err |= query_suite->PF_CheckoutPath(in_data->effect_ref, id, t, in_data->time_step, in_data->time_scale, &outline);
    if (!outline) return err;
    A_long n = 0;
    err |= data_suite->PF_PathNumSegments(in_data->effect_ref, outline, &n);
    n = std::max<A_long>(n, 0);
    const A_u_longlong bytes = static_cast<A_u_longlong>(n) * sizeof(double);
    PF_Err sized = PF_Err_NONE;
    if (seg_lengths) {
        // Resized through a copy, so a failed resize keeps the old handle in seg_lengths for the
        // destructor to free.
        PF_Handle h = seg_lengths;
        sized = in_data->utils->host_resize_handle(bytes, &h);
        if (!sized) seg_lengths = h;
    } else {
        seg_lengths = in_data->utils->host_new_handle(bytes);
        if (!seg_lengths) sized = PF_Err_OUT_OF_MEMORY;
    }
    err |= sized;
    num_segments = sized ? 0 : n;  // never more lengths than the handle holds
    measure();
    return err;
}

PF_PathVertex PathBufferObject::vertexAt(A_long i) {
    PF_PathVertex v{};
    PF_PathVertex got{};
    // A failed read gives the zero vertex and adds its error to err.
    if (PF_Err e = data_suite->PF_PathVertexInfo(in_data->effect_ref, outline, i, &got)) err |= e;
    else v = got;
    return v;
}

void PathBufferObject::measure() {
    length = 0;
    // Bounds start from vertex 0, or all zero when there are no segments.
    const PF_PathVertex v = num_segments >= 1 ? vertexAt(0) : PF_PathVertex{};
    bounds[0] = lo(v.x, v.tan_in_x, v.tan_out_x);
    bounds[1] = lo(v.y, v.tan_in_y, v.tan_out_y);
    bounds[2] = hi(v.x, v.tan_in_x, v.tan_out_x);
    bounds[3] = hi(v.y, v.tan_in_y, v.tan_out_y);
    if (num_segments < 1) return;

    PF_Boolean open = false;
    // Whether the path is open decides which vertex ends the last segment below.
    err |= data_suite->PF_PathIsOpen(in_data->effect_ref, outline, &open);
    double* lengths = static_cast<double*>(*seg_lengths);
    for (A_long i = 0; i < num_segments; ++i) {
        lengths[i] = 0;
        PF_PathSegPrepPtr prep = nullptr;
        // A segment whose preparation fails keeps length 0 but still adds its end vertex to the
        // bounds.
        PF_Err e = data_suite->PF_PathPrepareSegLength(in_data->effect_ref, outline, i, frequency, &prep);
        err |= e;
        if (!e) {
            err |= data_suite->PF_PathGetSegLength(in_data->effect_ref, outline, i, &prep, &lengths[i]);
            err |= data_suite->PF_PathCleanupSegLength(in_data->effect_ref, outline, i, &prep);
        }
        length += lengths[i];
        // the segment's end: the next vertex, or vertex 0 closing a closed path
        const PF_PathVertex w = vertexAt(open || i + 1 < num_segments ? i + 1 : 0);
        bounds[0] = std::min(bounds[0], lo(w.x, w.tan_in_x, w.tan_out_x));
        bounds[1] = std::min(bounds[1], lo(w.y, w.tan_in_y, w.tan_out_y));
        bounds[2] = std::max(bounds[2], hi(w.x, w.tan_in_x, w.tan_out_x));
        bounds[3] = std::max(bounds[3], hi(w.y, w.tan_in_y, w.tan_out_y));
    }
}

PF_PathID PathBufferObject::getPathID() const {
    // Any recorded error, even one from a later time change, makes this 0.
    return def.param_type == PF_Param_PATH && err == 0 ? def.u.path_d.path_id : 0;
}

PF_PathVertex PathBufferObject::getVertex(int i) {
    if (i < 0 || i >= num_segments || !usable()) return PF_PathVertex{};
    return vertexAt(i);
}

PF_Err PathBufferObject::eval(double d, double* x, double* y, double* dx, double* dy) {
    // An error recorded earlier blocks evaluation and is returned as it stands.
    if (err) return err;
    // The negated test also rejects a NaN d; with nothing written, the caller's outputs keep their
    // values.
    if (!usable() || num_segments == 0 || !(d >= 0 && d <= length)) return PF_Err_NONE;
    const double* lengths = static_cast<const double*>(*seg_lengths);
    double s = 0;
    A_long i = 0;
    // Finds the first segment whose running sum passes d. Worked: lengths 10, 20 and 5 with d 12
    // stop at segment 1 with s 30, so local is 12 - (30 - 20) = 2.
    for (; i < num_segments; ++i) {
        s += lengths[i];
        if (s > d) break;
    }
    const A_long seg = std::min(i, num_segments - 1);
    // d equal to length runs through the loop: with the lengths above, d 35 falls on segment 2 at
    // local 5, its end.
    if (i == num_segments) s = length;  // ran through: s is the sum of all
    const double local = d - (s - lengths[seg]);
    PF_PathSegPrepPtr prep = nullptr;
    // A refused preparation returns err, which is zero here, and writes nothing.
    if (data_suite->PF_PathPrepareSegLength(in_data->effect_ref, outline, seg, frequency, &prep)) return err;
    // The derivative is asked for only when both pointers are given; with just one, only the
    // position is written.
    if (dx && dy)
        data_suite->PF_PathEvalSegLengthDeriv1(in_data->effect_ref, outline, &prep, seg, local, x, y, dx, dy);
    else
        data_suite->PF_PathEvalSegLength(in_data->effect_ref, outline, &prep, seg, local, x, y);
    data_suite->PF_PathCleanupSegLength(in_data->effect_ref, outline, seg, &prep);
    return err;
}

PF_Err PathBufferObject::pathEval(double d, double* x, double* y) { return eval(d, x, y, nullptr, nullptr); }
PF_Err PathBufferObject::pathEval(double d, double* x, double* y, double* dx, double* dy) {
    return eval(d, x, y, dx, dy);
}

PF_Err PathBufferObject::pathEvalAtTime(int t, double d, double* x, double* y) {
    // setPathAtTime already ORs its results into err, so these ORs add nothing new from that call.
    err |= setPathAtTime(t);
    err |= pathEval(d, x, y);
    return err;
}
PF_Err PathBufferObject::pathEvalAtTime(int t, double d, double* x, double* y, double* dx, double* dy) {
    err |= setPathAtTime(t);
    err |= pathEval(d, x, y, dx, dy);
    return err;
}

// ---- KeyframeBufferObject ---------------------------------------------------

KeyframeBufferObject::KeyframeBufferObject(PF_InData* in_data)
    : in_data(in_data), suites(std::make_unique<AEGP_SuiteHandler>(in_data->pica_basicP)) {
    std::memset(&def, 0, sizeof def);
}

KeyframeBufferObject::~KeyframeBufferObject() {
    // the suite was loaded by the check-out being given back
    if (key_index != -1)
        if (auto const* pu = suites->peek<PF_ParamUtilsSuite3>()) pu->PF_CheckinKeyframe(in_data->effect_ref, &def);
}

void KeyframeBufferObject::SetParamIndex(int index) {
    // Asking for the same index again keeps the count and any keyframe still checked out.
    if (index == param_index) return;
    param_index = index;
    auto const* pu = suites->get<PF_ParamUtilsSuite3>();
    A_long n = 0;
    // A failed count reads as no keyframes.
    key_count = pu->PF_GetKeyframeCount(in_data->effect_ref, index, &n) ? 0 : n;
    // A keyframe of the previous parameter is given back before key_index is reset.
    if (key_index != -1) {
        pu->PF_CheckinKeyframe(in_data->effect_ref, &def);
        key_index = -1;
    }
}

void KeyframeBufferObject::SetKeyIndex(int key) {
    if (key == key_index) return;
    auto const* pu = suites->get<PF_ParamUtilsSuite3>();
    // At most one keyframe is checked out: the old one goes back before the new check-out.
    if (key_index != -1) pu->PF_CheckinKeyframe(in_data->effect_ref, &def);
    key_index = key;
    // a refused check-out holds nothing to give back
    if (pu->PF_CheckoutKeyframe(in_data->effect_ref, param_index, key, nullptr, nullptr, &def)) key_index = -1;
    // Runs whether or not the check-out succeeded.
    pu->PF_KeyIndexToTime(in_data->effect_ref, param_index, key, &key_time, &key_timescale);
}

// Each accessor checks out key first, so reading value, time and timescale of one key checks it
// out only once; value returns a copy of def.
PF_ParamDef KeyframeBufferObject::value(int key) {
    SetKeyIndex(key);
    return def;
}
A_long KeyframeBufferObject::time(int key) {
    SetKeyIndex(key);
    return key_time;
}
A_u_long KeyframeBufferObject::timescale(int key) {
    SetKeyIndex(key);
    return key_timescale;
}

// ---- KeyframeEditObject -----------------------------------------------------

KeyframeEditObject::KeyframeEditObject(SPBasicSuite* basic, AEGP_StreamRefH stream)
    : suites(std::make_unique<AEGP_SuiteHandler>(basic)), stream(stream) {
    suites->get<AEGP_KeyframeSuite4>();
}

KeyframeEditObject::~KeyframeEditObject() {
    if (add_info)
        if (auto const* ks = suites->peek<AEGP_KeyframeSuite4>()) ks->AEGP_EndAddKeyframes(false, add_info);
    add_info = nullptr;
}

A_long KeyframeEditObject::GetStreamNumKFs() {
    // n starts at 0, the value returned if the host leaves it unset.
    A_long n = 0;
    suites->get<AEGP_KeyframeSuite4>()->AEGP_GetStreamNumKFs(stream, &n);
    return n;
}

A_Time KeyframeEditObject::GetKeyframeTime(int key, short time_mode) {
    // Starts as 0 over 1, so the scale is never zero when the host leaves t unset.
    A_Time t{0, 1};
    suites->get<AEGP_KeyframeSuite4>()->AEGP_GetKeyframeTime(stream, key, time_mode, &t);
    return t;
}

A_Err KeyframeEditObject::DeleteKeyframe(int key) {
    return suites->get<AEGP_KeyframeSuite4>()->AEGP_DeleteKeyframe(stream, key);
}

A_Err KeyframeEditObject::StartAddKeyframes() {
    if (add_info) return PF_Err_BAD_CALLBACK_PARAM;  // one batch at a time
    return suites->get<AEGP_KeyframeSuite4>()->AEGP_StartAddKeyframes(stream, &add_info);
}

A_long KeyframeEditObject::AddKeyframes(A_Time const* time, short time_mode) {
    A_long k = -1;
    if (add_info) suites->get<AEGP_KeyframeSuite4>()->AEGP_AddKeyframes(add_info, time_mode, time, &k);
    return k;
}

A_Err KeyframeEditObject::SetAddKeyframe(int key, AEGP_StreamValue2 const* value) {
    if (!add_info) return PF_Err_BAD_CALLBACK_PARAM;
    return suites->get<AEGP_KeyframeSuite4>()->AEGP_SetAddKeyframe(add_info, key, value);
}

void KeyframeEditObject::EndAddKeyframes(unsigned char add) {
    if (add_info) suites->get<AEGP_KeyframeSuite4>()->AEGP_EndAddKeyframes(add, add_info);
    // Cleared even with no batch open, so StartAddKeyframes can open a new one afterwards.
    add_info = nullptr;
}

// ---- StreamBufferObject -----------------------------------------------------

StreamBufferObject::StreamBufferObject(SPBasicSuite* basic, int plugin_id)
    : suites(std::make_unique<AEGP_SuiteHandler>(basic)), plugin_id(plugin_id) {}

StreamBufferObject::~StreamBufferObject() {
    if (stream_)
        if (auto const* ss = suites->peek<AEGP_StreamSuite3>()) ss->AEGP_DisposeStream(stream_);
    stream_ = nullptr;
}

void StreamBufferObject::GetNewLayerStream(AEGP_LayerH layer, int which) {
    if (stream_) return;
    AEGP_StreamRefH s = nullptr;
    // The stream is kept only when the host reports success, so after a refusal a later call can
    // try again.
    if (!suites->get<AEGP_StreamSuite3>()->AEGP_GetNewLayerStream(plugin_id, layer, which, &s)) stream_ = s;
}

void StreamBufferObject::GetNewEffectStreamByIndex(AEGP_EffectRefH effect, int index) {
    if (stream_) return;
    AEGP_StreamRefH s = nullptr;
    if (!suites->get<AEGP_StreamSuite3>()->AEGP_GetNewEffectStreamByIndex(plugin_id, effect, index, &s)) stream_ = s;
}

void StreamBufferObject::GetNewMaskStream(AEGP_MaskRefH mask, int which) {
    if (stream_) return;
    AEGP_StreamRefH s = nullptr;
    if (!suites->get<AEGP_StreamSuite3>()->AEGP_GetNewMaskStream(plugin_id, mask, which, &s)) stream_ = s;
}

AEGP_StreamType StreamBufferObject::GetStreamType() {
    if (!stream_) return AEGP_StreamType_NO_DATA;
    AEGP_StreamType type = AEGP_StreamType_NO_DATA;
    suites->get<AEGP_StreamSuite3>()->AEGP_GetStreamType(stream_, &type);
    return type;
}
