// Wrapper of a host layer, and its camera, light and text kinds.
#pragma once

#include "AEO_Base.h"
#include "AEO_Vector.h"

namespace AEO {

class Layer : public ObjectBase {
public:
    Layer(InData& in, AEGP_LayerH layer);
    ~Layer() override = default;  // releases Mask, Stream, Effect, Layer

    // "AEGP Layer Suite" 12
    A_long GetLayerID() const;  // -1 in error
    A_long GetID() const;       // 0 in error; 0 without a call for a null layer
    AEGP_ItemH GetSourceItem() const;
    AEGP_ObjectType GetObjectType() const;  // -1 in error
    A_Time GetCurrentTime(short time_mode) const;
    AEGP_CompH GetParentComp() const;
    void GetName(AEGP_MemHandle* layer_name, AEGP_MemHandle* source_name) const;
    AEGP_LayerFlags GetFlags() const;
    void SetFlag(int flag, A_Boolean value);
    A_Boolean IsVideoReallyOn() const;
    // Identity when in error or when the host fails.
    A_Matrix4 GetToWorldXform(const A_Time* comp_time) const;
    A_Time GetInPoint(short time_mode) const;
    A_Time GetDuration(short time_mode) const;
    void SetName(const A_UTF16Char* name);
    AEGP_LayerH GetParent() const;
    void SetParent(const Layer& parent);
    void SetParent(AEGP_LayerH parent);
    void UnsetParent();
    const AEGP_LayerSuite6* layerS() const;

    // "AEGP Effect Suite" 3
    A_long GetNumEffects() const;  // 0 without a call for a null layer
    AEGP_EffectRefH GetEffectByIndex(int index) const;
    AEGP_EffectRefH ApplyEffect(int installed_key);

    // "AEGP Stream Suite" 9
    AEGP_StreamVal2 GetStreamValue(int stream, short time_mode, const A_Time* time, A_Boolean pre_expression,
                                   int* stream_type) const;
    AEGP_StreamRefH GetNewLayerStream(int stream) const;
    A_Boolean GetCastsShadows(const A_Time& time, short time_mode, A_Boolean pre_expression) const;

    // "AEGP Layer Mask Suite" 5
    A_long GetNumMasks() const;  // -1 in error
    AEGP_MaskRefH GetMaskByIndex(int index) const;
    AEGP_MaskRefH CreateNewMask(int* index);

    // Suites acquired for the one call
    static AEGP_LayerH GetActiveLayer(SPBasicSuite& pica);  // reports nothing
    AEGP_StreamRefH GetNewStreamRefForLayer() const;
    String<char> getLayerNameLocalized() const;   // UTF-8 on this platform
    String<char> getSourceNameLocalized() const;

    String<char16_t> getLayerName() const;
    String<char16_t> getSourceName() const;

    AEGP_LayerH m_layerH;
    mutable Suite<AEGP_LayerSuite6> m_layerS;
    mutable Suite<AEGP_EffectSuite3> m_effectS;
    mutable Suite<AEGP_StreamSuite4> m_streamS;
    mutable Suite<AEGP_MaskSuite4> m_maskS;
    InData* m_in;

protected:
    double oneD(int stream, const A_Time& time, short time_mode, A_Boolean pre_expression) const;

private:
    String<char16_t> name16(bool source) const;
    String<char> name8(bool source) const;
};

class CameraLayer : public Layer {
public:
    CameraLayer(InData& in, AEGP_LayerH layer);
    ~CameraLayer() override = default;

    AEGP_CameraType GetCameraType() const;  // -1 in error
    double GetZoom(const A_Time& time, short time_mode, A_Boolean pre_expression) const;
    // True for any stream value of magnitude 1 or more.
    A_Boolean GetDepthOfField(const A_Time& time, short time_mode, A_Boolean pre_expression) const;
    double GetFocusDistance(const A_Time& time, short time_mode, A_Boolean pre_expression) const;
    double GetAperture(const A_Time& time, short time_mode, A_Boolean pre_expression) const;
    double GetBlurLevel(const A_Time& time, short time_mode, A_Boolean pre_expression) const;

    mutable Suite<AEGP_CameraSuite2> m_cameraS;
};

class LightLayer : public Layer {
public:
    // Where preconditions are checked, a layer that is not a light leaves the
    // wrapper in error.
    LightLayer(InData& in, AEGP_LayerH layer);
    ~LightLayer() override = default;

    AEGP_LightType GetLightType() const;  // -1 in error
    double GetIntensity(const A_Time& time, short time_mode, A_Boolean pre_expression) const;
    AEGP_ColorVal GetColor(const A_Time& time, short time_mode, A_Boolean pre_expression) const;
    double GetConeAngle(const A_Time& time, short time_mode, A_Boolean pre_expression) const;
    double GetConeFeather(const A_Time& time, short time_mode, A_Boolean pre_expression) const;
    double GetShadowDarkenss(const A_Time& time, short time_mode, A_Boolean pre_expression) const;
    double GetShadowDiffusion(const A_Time& time, short time_mode, A_Boolean pre_expression) const;
    int getFalloffType(const A_Time& time, short time_mode, A_Boolean pre_expression) const;  // -1 in error
    double getFalloffStart(const A_Time& time, short time_mode, A_Boolean pre_expression) const;
    double getFalloffDistance(const A_Time& time, short time_mode, A_Boolean pre_expression) const;

    mutable Suite<AEGP_LightSuite2> m_lightS;
};

class TextLayer : public Layer {
public:
    // Where preconditions are checked, a layer that is not a text layer leaves
    // the wrapper in error.
    TextLayer(InData& in, AEGP_LayerH layer);
    ~TextLayer() override = default;

    AEGP_TextOutlinesH GetNewTextOutlines(const A_Time& layer_time) const;  // new

    mutable Suite<AEGP_TextLayerSuite1> m_textLayerS;
};

}  // namespace AEO
