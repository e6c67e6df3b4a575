#include "RenderInfo.h"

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

template class RenderInfoTemplate<Cylinder>;
