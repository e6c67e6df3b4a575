/*
 * Wraps one host layer handle and sends each query through one of the suites the wrapper holds for
 * that layer. Every getter starts from a fallback value, calls the suite only when ready yields
 * it, and puts the fallback back when keep reports a failure, so a failed call never returns a
 * half-written result. The camera, light and text subclasses add one suite each and read their
 * animated values through oneD or GetStreamValue. A few methods acquire a suite only for the one
 * call. Names come either as 8-bit text in a fixed buffer or as UTF-16 memory handles that a
 * Memory wrapper owns and frees.
 */
#include "AEO_Layer.h"

#include <climits>
#include <cmath>

#include "AEO_Call.h"
#include "AEO_Memory.h"

namespace AEO {

using detail::keep;
using detail::ready;

namespace {
// Yields null when InData carries no in_data, so every suite slot built from it starts with a null
// pica.
SPBasicSuite* picaOf(InData& in) { return in.in_data ? in.in_data->pica_basicP : nullptr; }

// Fallback transform: value-initialised to all zeros, then ones on the diagonal.
A_Matrix4 identity() {
    A_Matrix4 m{};
    for (int i = 0; i < 4; ++i) m.mat[i][i] = 1.0;
    return m;
}

// Fallback for every stream read: the colour member is all zeros, so a failed oneD read gives 0.0.
AEGP_StreamVal2 zeros() {
    AEGP_StreamVal2 v;
    v.color = AEGP_ColorVal{0.0, 0.0, 0.0, 0.0};
    return v;
}
}  // namespace

// All four suite slots share one pica, and m_in is kept so that strings can be built in the same
// memory.
Layer::Layer(InData& in, AEGP_LayerH layer)
    : m_layerH(layer),
      m_layerS(picaOf(in)),
      m_effectS(picaOf(in)),
      m_streamS(picaOf(in)),
      m_maskS(picaOf(in)),
      m_in(&in) {}

// ---- Layer Suite 12 ----
A_long Layer::GetLayerID() const {
    // -1 marks a failure, which tells it apart from any ID the host returns.
    A_long id = -1;
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetLayerID(m_layerH, &id))) id = -1;
    return id;
}

// Unlike GetLayerID, this falls back to 0, and a null handle returns before any suite is acquired
// or called.
A_long Layer::GetID() const {
    A_long id = 0;
    if (!m_layerH) return id;
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetLayerID(m_layerH, &id))) id = 0;
    return id;
}

AEGP_ItemH Layer::GetSourceItem() const {
    AEGP_ItemH item = nullptr;
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetLayerSourceItem(m_layerH, &item))) item = nullptr;
    return item;
}

AEGP_ObjectType Layer::GetObjectType() const {
    AEGP_ObjectType t = -1;
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetLayerObjectType(m_layerH, &t))) t = -1;
    return t;
}

// The fallback time is zero with a scale of 1, so a caller that divides by the scale never divides
// by zero.
A_Time Layer::GetCurrentTime(short time_mode) const {
    A_Time t{0, 1};
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetLayerCurrentTime(m_layerH, time_mode, &t))) t = A_Time{0, 1};
    return t;
}

AEGP_CompH Layer::GetParentComp() const {
    AEGP_CompH c = nullptr;
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetLayerParentComp(m_layerH, &c))) c = nullptr;
    return c;
}

// The out handles are not reset on failure. Pass null for the name that is not wanted; name16
// hands the filled handle to a Memory that frees it.
void Layer::GetName(AEGP_MemHandle* layer_name, AEGP_MemHandle* source_name) const {
    if (auto s = ready(*this, m_layerS)) keep(*this, s->AEGP_GetLayerName(g_PluginID, m_layerH, layer_name, source_name));
}

AEGP_LayerFlags Layer::GetFlags() const {
    AEGP_LayerFlags f = 0;
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetLayerFlags(m_layerH, &f))) f = 0;
    return f;
}

void Layer::SetFlag(int flag, A_Boolean value) {
    if (auto s = ready(*this, m_layerS)) keep(*this, s->AEGP_SetLayerFlag(m_layerH, flag, value));
}

A_Boolean Layer::IsVideoReallyOn() const {
    A_Boolean on = 0;
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_IsLayerVideoReallyOn(m_layerH, &on))) on = 0;
    return on;
}

// comp_time is passed to the host as given; on failure the result is the identity, not a partly
// written matrix.
A_Matrix4 Layer::GetToWorldXform(const A_Time* comp_time) const {
    A_Matrix4 m = identity();
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetLayerToWorldXform(m_layerH, comp_time, &m))) m = identity();
    return m;
}

A_Time Layer::GetInPoint(short time_mode) const {
    A_Time t{0, 1};
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetLayerInPoint(m_layerH, time_mode, &t))) t = A_Time{0, 1};
    return t;
}

A_Time Layer::GetDuration(short time_mode) const {
    A_Time t{0, 1};
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetLayerDuration(m_layerH, time_mode, &t))) t = A_Time{0, 1};
    return t;
}

void Layer::SetName(const A_UTF16Char* name) {
    if (auto s = ready(*this, m_layerS)) keep(*this, s->AEGP_SetLayerName(m_layerH, name));
}

AEGP_LayerH Layer::GetParent() const {
    AEGP_LayerH p = nullptr;
    if (auto s = ready(*this, m_layerS))
        if (!keep(*this, s->AEGP_GetLayerParent(m_layerH, &p))) p = nullptr;
    return p;
}

// Forwards the other wrapper's raw handle.
void Layer::SetParent(const Layer& parent) { SetParent(parent.m_layerH); }

void Layer::SetParent(AEGP_LayerH parent) {
    if (auto s = ready(*this, m_layerS)) keep(*this, s->AEGP_SetLayerParent(m_layerH, parent));
}

// The cast selects the handle overload and passes a null parent.
void Layer::UnsetParent() { SetParent(static_cast<AEGP_LayerH>(nullptr)); }

// Acquires the suite on first use and returns whatever the slot holds after that.
const AEGP_LayerSuite6* Layer::layerS() const { return m_layerS.acquire(); }

// ---- Effect Suite 3 ----
A_long Layer::GetNumEffects() const {
    A_long n = 0;
    // A null layer reports 0 effects without acquiring or calling the Effect suite, like GetID.
    if (!m_layerH) return n;
    if (auto s = ready(*this, m_effectS))
        if (!keep(*this, s->AEGP_GetLayerNumEffects(m_layerH, &n))) n = 0;
    return n;
}

AEGP_EffectRefH Layer::GetEffectByIndex(int index) const {
    AEGP_EffectRefH e = nullptr;
    if (auto s = ready(*this, m_effectS))
        if (!keep(*this, s->AEGP_GetLayerEffectByIndex(g_PluginID, m_layerH, index, &e))) e = nullptr;
    return e;
}

AEGP_EffectRefH Layer::ApplyEffect(int installed_key) {
    AEGP_EffectRefH e = nullptr;
    if (auto s = ready(*this, m_effectS))
        if (!keep(*this, s->AEGP_ApplyEffect(g_PluginID, m_layerH, installed_key, &e))) e = nullptr;
    return e;
}

// ---- Stream Suite 9 ----
AEGP_StreamVal2 Layer::GetStreamValue(int stream, short time_mode, const A_Time* time, A_Boolean pre_expression,
                                      int* stream_type) const {
    // On a failed read the value goes back to zeros, and *stream_type is written only on success.
    // The host is asked for the type only when the caller gives somewhere to put it.
    AEGP_StreamVal2 v = zeros();
    if (auto s = ready(*this, m_streamS)) {
        AEGP_StreamType type = 0;
        if (!keep(*this, s->AEGP_GetLayerStreamValue(m_layerH, stream, time_mode, time, pre_expression, &v,
                                                     stream_type ? &type : nullptr)))
            v = zeros();
        else if (stream_type)
            *stream_type = type;
    }
    return v;
}

AEGP_StreamRefH Layer::GetNewLayerStream(int stream) const {
    AEGP_StreamRefH st = nullptr;
    if (auto s = ready(*this, m_streamS))
        if (!keep(*this, s->AEGP_GetNewLayerStream(g_PluginID, m_layerH, stream, &st))) st = nullptr;
    return st;
}

// Reads the one_d member of the stream value; on failure this is the 0.0 from zeros.
double Layer::oneD(int stream, const A_Time& time, short time_mode, A_Boolean pre_expression) const {
    return GetStreamValue(stream, time_mode, &time, pre_expression, nullptr).one_d;
}

// Any nonzero value counts as on, and NaN compares unequal to 0.0, so it counts as on too.
A_Boolean Layer::GetCastsShadows(const A_Time& time, short time_mode, A_Boolean pre_expression) const {
    return oneD(AEGP_LayerStream_CASTS_SHADOWS, time, time_mode, pre_expression) != 0.0;
}

// ---- Layer Mask Suite 5 ----
A_long Layer::GetNumMasks() const {
    // -1 on failure, so an error is never mistaken for a layer with no masks.
    A_long n = -1;
    if (auto s = ready(*this, m_maskS))
        if (!keep(*this, s->AEGP_GetLayerNumMasks(m_layerH, &n))) n = -1;
    return n;
}

AEGP_MaskRefH Layer::GetMaskByIndex(int index) const {
    AEGP_MaskRefH m = nullptr;
    if (auto s = ready(*this, m_maskS))
        if (!keep(*this, s->AEGP_GetLayerMaskByIndex(m_layerH, index, &m))) m = nullptr;
    return m;
}

// *index is written only when the host creates the mask; pass null to skip it.
AEGP_MaskRefH Layer::CreateNewMask(int* index) {
    AEGP_MaskRefH m = nullptr;
    if (auto s = ready(*this, m_maskS)) {
        A_long i = 0;
        if (!keep(*this, s->AEGP_CreateNewMask(m_layerH, &m, index ? &i : nullptr))) m = nullptr;
        else if (index)
            *index = i;
    }
    return m;
}

// ---- one-call suites ----
AEGP_LayerH Layer::GetActiveLayer(SPBasicSuite& pica) {
    // A temporary slot on the older suite version, so the result never touches any wrapper's
    // error. A failed acquisition or any nonzero host error gives null.
    Suite<AEGP_LayerSuite5> s(&pica);
    AEGP_LayerH l = nullptr;
    if (s.acquire() && s.suite->AEGP_GetActiveLayer(&l)) l = nullptr;
    return l;
}

AEGP_StreamRefH Layer::GetNewStreamRefForLayer() const {
    Suite<AEGP_DynamicStreamSuite4> d(m_layerS.pica);
    d.acquire();  // also while in error
    AEGP_StreamRefH st = nullptr;
    // Once the wrapper is in error, nothing is called and the result is null.
    if (_err) return st;
    if (!d.suite) {
        // Records the acquisition's own code, or BAD_CALLBACK_PARAM when the slot gave none, so a
        // refused suite never reads as success.
        detail::err(*this) = d.err ? d.err : PF_Err_BAD_CALLBACK_PARAM;
        return st;
    }
    if (!keep(*this, d.suite->AEGP_GetNewStreamRefForLayer(g_PluginID, m_layerH, &st))) st = nullptr;
    return st;
}

// The buffer is cleared first, so a failed or skipped call yields an empty string; only the
// pointer for the requested name is non-null.
String<char> Layer::name8(bool source) const {
    char buf[AEGP_MAX_LAYER_NAME_SIZE];
    buf[0] = 0;
    Suite<AEGP_LayerSuite5> s(m_layerS.pica);
    if (auto t = ready(*this, s)) {
        keep(*this, t->AEGP_GetLayerName(m_layerH, source ? nullptr : buf, source ? buf : nullptr));
        buf[AEGP_MAX_LAYER_NAME_SIZE - 1] = 0;  // never read past the buffer
    }
    // The text is copied into a string built in the InData's memory before the local buffer goes
    // away.
    String<char> name(*m_in, buf);
    detail::keepFirst(*this, name._err.err);  // a name cut short is no name
    return name;
}

String<char> Layer::getLayerNameLocalized() const { return name8(false); }
String<char> Layer::getSourceNameLocalized() const { return name8(true); }

String<char16_t> Layer::name16(bool source) const {
    // An existing error short-circuits to an empty string without touching the host.
    if (_err) return String<char16_t>(*m_in);
    // Without a pica neither the Memory nor the Layer suite could be had, so the failure is
    // reported here instead.
    if (!m_layerS.pica) {
        keep(*this, PF_Err_BAD_CALLBACK_PARAM);  // as the name call's own acquisition would
        return String<char16_t>(*m_in);
    }
    // The lambda is run only once the Memory suite is held, so the handle it gets always has a
    // suite to free it. Only the requested name's pointer is passed.
    Memory mem(*m_layerS.pica, [&] {
        AEGP_MemHandle h = nullptr;
        GetName(source ? nullptr : &h, source ? &h : nullptr);
        return h;
    });
    // a name read as empty would pass for a layer without a name of its own
    return mem.textFor<char16_t>(*this, *m_in);
}

String<char16_t> Layer::getLayerName() const { return name16(false); }
String<char16_t> Layer::getSourceName() const { return name16(true); }

// ---- CameraLayer ----
CameraLayer::CameraLayer(InData& in, AEGP_LayerH layer) : Layer(in, layer), m_cameraS(picaOf(in)) {}

AEGP_CameraType CameraLayer::GetCameraType() const {
    // -1 on failure.
    AEGP_CameraType t = -1;
    if (auto s = ready(*this, m_cameraS))
        if (!keep(*this, s->AEGP_GetCameraType(m_layerH, &t))) t = -1;
    return t;
}

double CameraLayer::GetZoom(const A_Time& t, short mode, A_Boolean pre) const {
    return oneD(AEGP_LayerStream_ZOOM, t, mode, pre);
}

A_Boolean CameraLayer::GetDepthOfField(const A_Time& t, short mode, A_Boolean pre) const {
    // the switch counts as on from magnitude 1 up; NaN reads as off
    double v = oneD(AEGP_LayerStream_DEPTH_OF_FIELD, t, mode, pre);
    // For example, 1.0 and -1.0 give on, 0.5 gives off, and NaN gives off because fabs(NaN) >= 1.0
    // is false.
    return std::fabs(v) >= 1.0 ? 1 : 0;
}

double CameraLayer::GetFocusDistance(const A_Time& t, short mode, A_Boolean pre) const {
    return oneD(AEGP_LayerStream_FOCUS_DISTANCE, t, mode, pre);
}

double CameraLayer::GetAperture(const A_Time& t, short mode, A_Boolean pre) const {
    return oneD(AEGP_LayerStream_APERTURE, t, mode, pre);
}

double CameraLayer::GetBlurLevel(const A_Time& t, short mode, A_Boolean pre) const {
    return oneD(AEGP_LayerStream_BLUR_LEVEL, t, mode, pre);
}

// ---- LightLayer ----
LightLayer::LightLayer(InData& in, AEGP_LayerH layer) : Layer(in, layer), m_lightS(picaOf(in)) {
#if AEO_CHECK_PRECONDITIONS
    // Sets the precondition error only while no error is recorded, so an earlier failure is kept
    // as the first.
    if (GetObjectType() != AEGP_ObjectType_LIGHT && _err == PF_Err_NONE) _err = detail::kPreconditionFailed;
#endif
}

AEGP_LightType LightLayer::GetLightType() const {
    // -1 on failure.
    AEGP_LightType t = -1;
    if (auto s = ready(*this, m_lightS))
        if (!keep(*this, s->AEGP_GetLightType(m_layerH, &t))) t = -1;
    return t;
}

double LightLayer::GetIntensity(const A_Time& t, short mode, A_Boolean pre) const {
    return oneD(AEGP_LayerStream_INTENSITY, t, mode, pre);
}

AEGP_ColorVal LightLayer::GetColor(const A_Time& t, short mode, A_Boolean pre) const {
    // Reads the colour member of the same stream value; a failed read gives all-zero channels.
    return GetStreamValue(AEGP_LayerStream_COLOR, mode, &t, pre, nullptr).color;
}

double LightLayer::GetConeAngle(const A_Time& t, short mode, A_Boolean pre) const {
    return oneD(AEGP_LayerStream_CONE_ANGLE, t, mode, pre);
}

double LightLayer::GetConeFeather(const A_Time& t, short mode, A_Boolean pre) const {
    return oneD(AEGP_LayerStream_CONE_FEATHER, t, mode, pre);
}

double LightLayer::GetShadowDarkenss(const A_Time& t, short mode, A_Boolean pre) const {
    return oneD(AEGP_LayerStream_SHADOW_DARKNESS, t, mode, pre);
}

double LightLayer::GetShadowDiffusion(const A_Time& t, short mode, A_Boolean pre) const {
    return oneD(AEGP_LayerStream_SHADOW_DIFFUSION, t, mode, pre);
}

int LightLayer::getFalloffType(const A_Time& t, short mode, A_Boolean pre) const {
    // Subtracts 1 from the stream value. A failed read gives 0.0 - 1 = -1, the documented error
    // value, and a stream value of 2.0 gives 1.
    double v = oneD(AEGP_LayerStream_LIGHT_FALLOFF_TYPE, t, mode, pre) - 1.0;
    // a value no int can hold would make the conversion undefined
    if (std::isnan(v)) return -1;
    // Clamps out-of-range values, so 3e9 returns INT_MAX instead of overflowing the cast.
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

double LightLayer::getFalloffStart(const A_Time& t, short mode, A_Boolean pre) const {
    return oneD(AEGP_LayerStream_LIGHT_FALLOFF_START, t, mode, pre);
}

double LightLayer::getFalloffDistance(const A_Time& t, short mode, A_Boolean pre) const {
    return oneD(AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE, t, mode, pre);
}

// ---- TextLayer ----
TextLayer::TextLayer(InData& in, AEGP_LayerH layer) : Layer(in, layer), m_textLayerS(picaOf(in)) {
#if AEO_CHECK_PRECONDITIONS
    // Same check as for lights: the first recorded error is kept.
    if (GetObjectType() != AEGP_ObjectType_TEXT && _err == PF_Err_NONE) _err = detail::kPreconditionFailed;
#endif
}

// Returns a new outlines handle, or null on failure; the time is passed by address as the host
// call takes it.
AEGP_TextOutlinesH TextLayer::GetNewTextOutlines(const A_Time& layer_time) const {
    AEGP_TextOutlinesH o = nullptr;
    if (auto s = ready(*this, m_textLayerS))
        if (!keep(*this, s->AEGP_GetNewTextOutlines(m_layerH, &layer_time, &o))) o = nullptr;
    return o;
}

}  // namespace AEO
