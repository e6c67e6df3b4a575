#include "RenderInfo.h"

#include <cmath>

using Vectormath::Aos::Matrix4;
using Vectormath::Aos::Vector3;
using Vectormath::Aos::Vector4;

namespace {

Matrix4 zeroMatrix() {
    const Vector4 z(0.0f, 0.0f, 0.0f, 0.0f);
    return Matrix4(z, z, z, z);
}

}  // namespace

template <class Shape>
RenderInfoTemplate<Shape>::RenderInfoTemplate(PF_InData* in)
    : in_data(in), suites(in ? in->pica_basicP : nullptr), indata(in), lights(indata) {
    // Every field starts defined, also those a given frame never writes
    // (focus distance without a camera layer, the worlds without depth of field).
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    shape.objectToWorld = zeroMatrix();
    shape.worldToObject = zeroMatrix();
    shape.axes = zero;
    shape.axesSq = zero;
    shape.invAxes = zero;
    shape.invAxesSq = zero;
    cameraCenter = zero;
    cameraToWorld = zeroMatrix();
    cameraToObject = zeroMatrix();
}

template <class Shape>
RenderInfoTemplate<Shape>::~RenderInfoTemplate() {
    for (size_t i = 0; i < lights.size(); ++i) indata.aligned_free(lights[i]);
    // then lights, indata and suites go, in that order (reverse declaration)
}

template <class Shape>
void RenderInfoTemplate<Shape>::loadSamplingSuites() {
    samp8_ = suites.template get<PF_Sampling8Suite1>();
    samp16_ = suites.template get<PF_Sampling16Suite1>();
    sampF_ = suites.template get<PF_SamplingFloatSuite1>();
}

template <class Shape>
void RenderInfoTemplate<Shape>::prepareShading() noexcept {
    singleTile = fastPaths && extension.headCount <= 0 && extension.tailCount <= 0;
    lightBatchCount = -1;
    if (!bound.batchLights || lights.size() > kLightBatch) return;
    int m = 0;
    for (size_t i = 0; i < lights.size(); ++i) {
        const vLight* l = lights[i];
        if (!l || l->type < AEGP_LightType_PARALLEL || l->type > AEGP_LightType_AMBIENT) continue;  // adds nothing
        BatchLight& b = lightBatch[m];
        b.light = l;
        b.type = l->type;
        b.position = l->lightToObject.getCol3().getXYZ();
        b.axis = l->lightToObject.getCol2().getXYZ();
        b.direction = Vector3(0.0f, 0.0f, 0.0f);
        if (b.type == AEGP_LightType_PARALLEL) {
            const float len = length(b.axis);
            const float inv = 1.0f / len;
            if (!(len > 0.0f) || !std::isfinite(inv)) continue;  // no direction to shine in
            b.direction = b.axis * inv;
        }
        b.intensity = l->intensity;
        b.cosHalfCone = l->cosHalfCone;
        b.coneSpan = (1.0 - l->cosHalfCone) * l->feather;
        b.shadow = selfShadow && b.type != AEGP_LightType_AMBIENT && l->castsShadows;
        ++m;
    }
    lightBatchCount = m;
}

template class RenderInfoTemplate<Cylinder>;
