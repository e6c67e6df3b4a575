// The controls' side of the effect: following a control layer through the
// hidden slider's expression, and greying out the controls a setting leaves
// unused.
#include <string>
#include <string_view>

#include "AEO_Composition.h"
#include "AEO_Effect.h"
#include "AEO_FirstError.h"
#include "AEO_Interface.h"
#include "AEO_Layer.h"
#include "AEO_Stream.h"
#include "ExpressionText.h"
#include "ParamsTable.h"
#include "Vantorel.h"

namespace {

enum { FALLOFF_NONE = 1, FALLOFF_SMOOTH = 2, FALLOFF_INVERSE_SQUARE_CLAMPED = 3 };

// Whether the expression's lookup of `name` finds `control`: it takes the
// topmost layer of that name, a layer with no name of its own going by its
// source's. Only reads: 0 when it finds it, PF_Err_BAD_CALLBACK_PARAM when it
// would find another layer or none, or the error of a refused read.
PF_Err foundByName(AEO::InData& in, SPBasicSuite& pica, const AEO::Layer& control, const char16_t* name) {
    AEO::Composition comp(pica, control.GetParentComp());
    if (control._err) return control._err;
    const A_long count = comp.GetNumLayers();
    for (A_long i = 0; i < count && !comp._err; ++i) {
        const AEGP_LayerH h = comp.GetLayerByIndex(i);
        if (comp._err) break;
        if (h == control.m_layerH) return PF_Err_NONE;
        AEO::Layer above(in, h);
        AEO::String<char16_t> shown = above.getLayerName();
        if (!above._err && shown.c_str()[0] == 0) shown = above.getSourceName();
        if (above._err) return above._err;
        if (std::u16string_view(shown.c_str()) == std::u16string_view(name)) return PF_Err_BAD_CALLBACK_PARAM;
    }
    // not among its composition's layers: no name finds it
    return comp._err ? comp._err : PF_Err_BAD_CALLBACK_PARAM;
}

}  // namespace

PF_Err HandleChangedParam(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_LayerDef*,
                          PF_UserChangedParamExtra* extra) {
    AEO::InData in(in_data);
    if (!extra || extra->param_index != PARAM_CONTROL_LAYER) return PF_Err_NONE;
    if (!in_data->pica_basicP) return PF_Err_NONE;
    SPBasicSuite& pica = *in_data->pica_basicP;

    AEO::Interface effectInterface(pica, in_data->effect_ref);
    AEO::Effect effect(pica, [&] { return effectInterface.GetNewEffectForEffect(); });
    AEO::Stream dammy(in, [&] { return effect.GetNewStreamByIndex(PARAM_DAMMY); });
    // without the slider's stream there is nowhere to follow the layer from
    AEO::FirstError e;
    e.take(effectInterface);
    e.take(effect);
    e.take(dammy);
    if (e.err) return e.err;

    AEGP_LayerH control = static_cast<AEGP_LayerH>(params[PARAM_CONTROL_LAYER]->u.ld.layer_handle);
    if (!control) {
        dammy.SetExpression("");
        return dammy._err;
    }
    AEO::Layer layer(in, control);
    // Every name is read before anything changes: a name that could not be
    // read would pass for none, rename the user's layer after its source or
    // link the slider to no layer. The layer keeps the first failure.
    AEO::String<char16_t> name = layer.getLayerName();
    // a layer shown by its source's name gets it as its own, so the
    // expression's lookup by name finds it
    const bool unnamed = !layer._err && name.c_str()[0] == 0;
    if (unnamed) name = layer.getSourceName();
    AEO::String<char> localized = unnamed ? layer.getSourceNameLocalized() : layer.getLayerNameLocalized();
    if (layer._err) return layer._err;
    // An expression that would name another layer, or none, is refused before
    // anything changes: an 8-bit name cut or with a character it cannot hold,
    // or a layer above showing the same name.
    if (!ExactLayerName8(localized.c_str(), name.c_str(), AEGP_MAX_LAYER_NAME_SIZE)) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = foundByName(in, pica, layer, name.c_str())) return err;
    std::string expression = ControlLayerExpression(localized.c_str());
    if (unnamed) {
        layer.SetName(name.c_str());
        if (layer._err) return layer._err;
    }
    dammy.SetExpression(expression.c_str());
    // without its expression the layer gives the name back: with no name of
    // its own it shows its source's again
    if (dammy._err && unnamed) layer.SetName(u"");
    return dammy._err;
}

PF_Err UpdataParamsUI(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_LayerDef*) {
    AEO::InData in(in_data);
    AEGP_SuiteHandler suites(in_data->pica_basicP);

    int version = static_cast<A_short>(in_data->version_major) * 100 + static_cast<A_short>(in_data->version_minor);
    if (version < 1302) {
        // older hosts show the slider's stream unless told otherwise
        AEO::Interface effectInterface(*in_data->pica_basicP, in_data->effect_ref);
        AEO::Effect effect(*in_data->pica_basicP, [&] { return effectInterface.GetNewEffectForEffect(); });
        AEO::Stream dammy(in, [&] { return effect.GetNewStreamByIndex(PARAM_DAMMY); });
        dammy.SetDynamicsStreamFlag(AEGP_DynStreamFlag_HIDDEN, false, true);
    }

    auto update = [&](int index, bool disabled) -> PF_Err {
        PF_ParamDef* def = params[index];
        if (disabled) def->ui_flags |= PF_PUI_DISABLED;
        else def->ui_flags &= ~PF_PUI_DISABLED;
        return suites.get<PF_ParamUtilsSuite3>()->PF_UpdateParamUI(in_data->effect_ref, index, def);
    };

    // the transform comes from the control layer while one is chosen
    bool followsLayer = params[PARAM_CONTROL_LAYER]->u.ld.layer_handle != nullptr;
    static const int kTransform[] = {PARAM_ELLIPSE_XY,   PARAM_RADIUS_SCALE, PARAM_HEIGHT_SCALE, PARAM_POSITION_XY,
                                     PARAM_POSITION_Z,   PARAM_ROTATION_X,   PARAM_ROTATION_Y,   PARAM_ROTATION_Z};
    for (int index : kTransform)
        if (PF_Err err = update(index, followsLayer)) return err;

    bool radiusOff, distanceOff;
    switch (params[PARAM_FALLOFF]->u.pd.value) {
        case FALLOFF_NONE: radiusOff = true, distanceOff = true; break;
        case FALLOFF_SMOOTH: radiusOff = false, distanceOff = false; break;
        case FALLOFF_INVERSE_SQUARE_CLAMPED: radiusOff = false, distanceOff = true; break;
        default: return PF_Err_NONE;
    }
    if (PF_Err err = update(PARAM_FALLOFF_RADIUS, radiusOff)) return err;
    return update(PARAM_FALLOFF_DISTANCE, distanceOff);
}
