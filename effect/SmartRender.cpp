// Smart pre-render (what the effect needs and what it draws) and smart render
// (one pass, or two depth-of-field passes over four temporary worlds).
#include <cstdint>

#include "AEO_EffectWorld.h"
#include "AEO_FirstError.h"
#include "ATParameter.h"
#include "ParamsTable.h"
#include "RenderSetup.h"
#include "Renderer.h"
#include "Vantorel.h"

namespace {

// A zero or negative width or height counts as empty; for example, left 10 with right 10 is empty.
bool emptyRect(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// dst becomes the bounding box of both; an empty dst takes src as it is.
void UnionLRect(const PF_LRect* src, PF_LRect* dst) {
    // Example with fields as left, top, right, bottom: dst {0,0,100,50} with src {-10,20,80,90}
    // becomes {-10,0,100,90}. An empty src leaves dst as it was.
    if (emptyRect(*dst)) {
        *dst = *src;
    } else if (!emptyRect(*src)) {
        if (src->left < dst->left) dst->left = src->left;
        if (src->top < dst->top) dst->top = src->top;
        if (src->right > dst->right) dst->right = src->right;
        if (src->bottom > dst->bottom) dst->bottom = src->bottom;
    }
}

// Pixel count of the output as an iteration count; 0 when it does not fit.
A_long iterations(const PF_LayerDef& out) {
    // The product is taken in 64 bits so it cannot overflow: a 50000 by 50000 output gives
    // 2500000000, which is above INT32_MAX, so the result is 0.
    const int64_t n = static_cast<int64_t>(out.width) * static_cast<int64_t>(out.height);
    return (n < 0 || n > INT32_MAX) ? 0 : static_cast<A_long>(n);
}

template <class T>
PF_Err renderOnePass(const PF_InData* in_data, RenderInfo& info) {
    const A_long n = iterations(*info.output);
    // A zero count with a positive size means the frame is too large to iterate, and this is
    // reported as out of memory. An empty output iterates zero times and succeeds.
    if (!n && info.output->width > 0 && info.output->height > 0) return PF_Err_OUT_OF_MEMORY;
    info.loadSamplingSuites();
    prepareFastPaths(info);
    // iterate_generic calls the pixel callback once for each index from 0 to n-1, passing info as
    // its data.
    return in_data->utils->iterate_generic(n, &info, RayTrace_PixelCallback<T>);
}

template <class T>
PF_Err renderDepthOfField(const PF_InData* in_data, AEO::InData& in, RenderInfo& info, PF_PixelFormat format) {
    const PF_LayerDef& out = *info.output;
    const A_long n = iterations(out);
    if (!n && out.width > 0 && out.height > 0) return PF_Err_OUT_OF_MEMORY;
    // The colour worlds keep the output's 16-bit or float depth and fall back to 8-bit otherwise;
    // the depth worlds are always 8-bit ARGB32.
    const AEO::PixelFormat::e colour =
        (format == PF_PixelFormat_ARGB64 || format == PF_PixelFormat_ARGB128) ? static_cast<AEO::PixelFormat::e>(format)
                                                                             : AEO::PixelFormat::ARGB32;
    // destroyed in reverse order: back depth, front depth, back colour, front colour
    AEO::NewEffectWorld frontColour(in, out.width, out.height, colour);
    AEO::NewEffectWorld backColour(in, out.width, out.height, colour);
    AEO::NewEffectWorld frontDepth(in, out.width, out.height, AEO::PixelFormat::ARGB32);
    AEO::NewEffectWorld backDepth(in, out.width, out.height, AEO::PixelFormat::ARGB32);
    info.frontColour = &frontColour;
    info.backColour = &backColour;
    info.frontDepth = &frontDepth;
    info.backDepth = &backDepth;

    PF_Err e = PF_Err_NONE;
    // Takes the first failed allocation in declaration order; any failure skips both passes.
    for (const AEO::NewEffectWorld* w : {&frontColour, &backColour, &frontDepth, &backDepth})
        if (!e && w->_err) e = w->_err;
    if (!e) {
        info.loadSamplingSuites();
        prepareFastPaths(info);
        e = in_data->utils->iterate_generic(n, &info, RayTrace_PixelDepthCallback<T>);
        // The composite pass starts only after the first pass has succeeded over all n pixels.
        if (!e) e = in_data->utils->iterate_generic(n, &info, DofCompositeCallback<T>);
    }
    // The worlds are freed on return, so info drops its pointers to them first.
    info.frontColour = info.backColour = info.frontDepth = info.backDepth = nullptr;
    return e;
}

template <class T>
PF_Err renderFrame(const PF_InData* in_data, AEO::InData& in, RenderInfo& info, PF_PixelFormat format) {
    return info.dofActive ? renderDepthOfField<T>(in_data, in, info, format) : renderOnePass<T>(in_data, info);
}

}  // namespace

PF_Err PreRender(PF_InData* in_data, PF_OutData*, PF_PreRenderExtra* extra) {
    PF_RenderRequest req = extra->input->output_request;
    // The input is requested for the same area as the output and keeps its colour where alpha is
    // zero.
    req.preserve_rgb_of_zero_alpha = true;
    PF_CheckoutResult result{};
    const PF_Err err = extra->cb->checkout_layer(in_data->effect_ref, PARAM_INPUT, 0, &req, in_data->current_time,
                                                 in_data->time_step, in_data->time_scale, &result);
    // a refused check-out says nothing about the input's area
    if (err) return err;
    // The output's areas grow to cover the input's result rectangle and maximum rectangle.
    UnionLRect(&result.result_rect, &extra->output->result_rect);
    UnionLRect(&result.max_result_rect, &extra->output->max_result_rect);
    return err;
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData*, PF_SmartRenderExtra* extra) {
    AEO::InData in(in_data);
    // The three sampling suites are checked before any pixels are checked out.
    if (in.sampling8.err) return in.sampling8.err;
    if (in.sampling16.err) return in.sampling16.err;
    if (in.samplingFloat.err) return in.samplingFloat.err;

    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
    if (!err) err = extra->cb->checkout_output(in_data->effect_ref, &output);
    // A null output is treated as a failed check-out.
    if (!err && !output) err = PF_Err_BAD_CALLBACK_PARAM;

    PF_PixelFormat format = PF_PixelFormat_INVALID;
    if (!err) {
        const void* table = nullptr;
        // The suite is acquired only to read the output's pixel format and is released straight
        // after. A query error takes precedence over a release error.
        err = in_data->pica_basicP->AcquireSuite(SuiteTraits<PF_WorldSuite2>::name, SuiteTraits<PF_WorldSuite2>::version,
                                                 &table);
        if (!err) {
            const PF_WorldSuite2* ws = static_cast<const PF_WorldSuite2*>(table);
            const PF_Err query = ws ? ws->PF_GetPixelFormat(output, &format) : PF_Err_BAD_CALLBACK_PARAM;
            const PF_Err release = in_data->pica_basicP->ReleaseSuite(SuiteTraits<PF_WorldSuite2>::name,
                                                                      SuiteTraits<PF_WorldSuite2>::version);
            err = query ? query : release;
        }
    }

    RenderInfo info(in_data);
    info.downsample_x = RatioFactor(in_data->downsample_x);
    info.downsample_y = RatioFactor(in_data->downsample_y);
    info.pixel_aspect = RatioFactor(in_data->pixel_aspect_ratio);
    info.format = format;
    // This step is skipped after an earlier error, and FirstError below still reports that earlier
    // error first.
    if (!err) err = ConstructRenderInfo(in_data, info);

    AEO::FirstError first;
    first.take(err);
    // The texture is read even after a failure; its check-out error only counts if nothing failed
    // before it.
    ATParameter texture(in_data);
    info.texture = texture.param(PARAM_TEXTURE).u.ld;
    first.take(texture.err());

    // A refused check-out says nothing about whether a map is chosen: it
    // counts with or without one.
    ATParameter reflection(in_data);
    const PF_ParamDef refl = reflection.param(PARAM_REFLECTION_MAP);
    first.take(reflection.err());
    // A reflection map is copied into info only when a layer is chosen; otherwise info.reflection
    // keeps the value RenderInfo was built with.
    if (refl.u.ld.layer_handle) info.reflection = refl.u.ld;
    info.output = output;

    PF_Err e = first.err;

    if (!e) {
        // ARGB128 renders with float pixels and ARGB64 with 16-bit pixels; any other format
        // renders with 8-bit pixels.
        if (format == PF_PixelFormat_ARGB128)
            e = renderFrame<PF_PixelFloat>(in_data, in, info, format);
        else if (format == PF_PixelFormat_ARGB64)
            e = renderFrame<PF_Pixel16>(in_data, in, info, format);
        else
            e = renderFrame<PF_Pixel>(in_data, in, info, format);
    }
    // The checked-out output belongs to the host, so info stops pointing at it before returning.
    info.output = nullptr;
    return e;
}
