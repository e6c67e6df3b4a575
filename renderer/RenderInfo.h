// Everything the per-pixel ray tracer reads to draw one frame. Built on the
// smart-render call's stack, filled on the command's thread, then shared
// read-only by the iteration threads; only the far blocks of its bound
// (SurfaceBound.h) are filled in by the depth pass's threads as they go.
#pragma once

#include <cmath>
#include <cstddef>

#include "AE_SDK.h"
#include "AEGP_SuiteHandler.h"
#include "AEO_Base.h"
#include "AEO_Vector.h"
#include "Cylinder.h"
#include "SurfaceBound.h"
#include "vectormath_aos.h"

namespace AEO {
class NewEffectWorld;
}

// A composition light in the surface's object space. Lives in a 16-byte
// aligned host block copied from a zero-filled record.
struct alignas(16) vLight {
    Vectormath::Aos::Matrix4 lightToObject;  // column 2 the light's axis, column 3 its position
    Vectormath::Aos::Vector4 colour;         // alpha, red, green, blue in 0..1 (x = alpha, y = red, ...)
    int type;                                // AEGP_LightType (AEGP_LightType_PARALLEL ... _AMBIENT)
    double intensity;
    double cosHalfCone;
    double feather;
    float shadowDarkness;
    double shadowDiffusion;  // kept as read; unused
    bool castsShadows;
};

// The lights a hit's shading takes in one batch (more go one by one).
constexpr size_t kLightBatch = 8;

// A light as the light model reads it (lightRecordOf): derived once per
// frame for the batch, or per call for a light taken alone.
struct LightRecord {
    Vectormath::Aos::Vector3 position, axis;
    Vectormath::Aos::Vector3 direction;  // a parallel light's travel direction
    const vLight* light;
    int type;
    double intensity;
    double cosHalfCone;
    double coneSpan;  // (1 - cosHalfCone) * feather
    bool shadow;      // can cast a self shadow
};

// The popups' values as the description stores them (the first item is 1).
enum RenderSide : int { kSideFull = 1, kSideInside = 2, kSideOutside = 3 };  // "Render Side"
enum FalloffMode : int { kFalloffNone = 1, kFalloffSmooth = 2, kFalloffInverseSquare = 3 };  // "Falloff"
enum DofMode : int { kDofOff = 1, kDofCameraSettings = 2, kDofOn = 3 };  // "Depth Of Field"
enum DepthMode : int { kDepthOff = 1, kDepthFog = 2, kDepthFadeOut = 3 };  // "Mode" of the depth composite

// Unit direction then origin, in object space.
struct Ray {
    Vectormath::Aos::Vector3 direction;
    Vectormath::Aos::Vector3 origin;
};

template <class Shape>
class RenderInfoTemplate {
public:
    // Depth fog / fade-out.
    struct DepthCompositeInfo {
        int mode = kDepthOff;  // DepthMode
        double range = 1.0;    // end depth - start depth
        double start = 0;
        float fogColour[4] = {0, 0, 0, 0};  // alpha, red, green, blue
    };

    struct Position {
        double x = 0, y = 0, z = 0;
    };

    explicit RenderInfoTemplate(PF_InData* in);
    ~RenderInfoTemplate();
    RenderInfoTemplate(const RenderInfoTemplate&) = delete;
    RenderInfoTemplate& operator=(const RenderInfoTemplate&) = delete;

    // Loads the three sampling suites into `suites` and keeps their tables for
    // the per-pixel code. Call on the command's thread before iterating; throws
    // the suite holder's int 516 when one cannot be loaded.
    void loadSamplingSuites();

    // The frame has a drawable surface: a non-zero height and finite semi-axis
    // reciprocals. Without one every pixel is transparent.
    bool hasSurface() const noexcept {
        return height != 0 && std::isfinite(height) && std::isfinite(static_cast<float>(shape.invAxes.getX())) &&
               std::isfinite(static_cast<float>(shape.invAxes.getY()));
    }

    // Tables cached by loadSamplingSuites (null before).
    const PF_Sampling8Suite1* sampling8Suite() const noexcept { return samp8_; }
    const PF_Sampling16Suite1* sampling16Suite() const noexcept { return samp16_; }
    const PF_SamplingFloatSuite1* samplingFloatSuite() const noexcept { return sampF_; }

    PF_InData* in_data = nullptr;
    AEGP_SuiteHandler suites;
    AEO::InData indata;

    double downsample_x = 1;
    double downsample_y = 1;
    double pixel_aspect = 1;

    Shape shape;

    bool openInverted = false;
    double slide = 0;
    PF_LayerDef texture{};
    double textureWidth = 0;
    double height = 0;
    PF_LayerDef* output = nullptr;
    PF_PixelFormat format = 0;

    Vectormath::Aos::Vector3 cameraCenter;
    Vectormath::Aos::Matrix4 cameraToWorld;
    Vectormath::Aos::Matrix4 cameraToObject;
    bool showPivot = false;
    double openFactor = 1;
    double fixedPointU = 0;
    double fixedPointV = 0.5;

    AEO::Vector<vLight*> lights;
    int falloff = kFalloffNone;  // FalloffMode
    double falloffRadius = 1.0;
    double falloffDistance = 1.0;

    bool selfShadow = false;
    float transmission = 0;
    float emit = 0;
    float ambient = 0;
    float diffuse = 0;
    float specular = 0;
    float shininess = 0;
    float metal = 0;
    PF_LayerDef reflection{};
    float reflIntensity = 0;
    float reflRolloff = 0;

    Position cameraPosition;
    double cameraQuadric = 0;
    int renderSide = kSideFull;  // RenderSide; Inside and Outside exchanged when openInverted
    int dofMode = kDofOff;       // DofMode
    bool perspective = true;
    bool dofActive = false;
    double focusDistance = 0;
    double dofScale = 1.0;
    AEO::NewEffectWorld* frontColour = nullptr;
    AEO::NewEffectWorld* backColour = nullptr;
    AEO::NewEffectWorld* frontDepth = nullptr;
    AEO::NewEffectWorld* backDepth = nullptr;
    double oneMinusSharpness = 1.0;

    typename ExtraRenderInfo<Shape>::ExtensionInfo extension;
    DepthCompositeInfo depth;

    // Off: prepareFastPaths leaves every shortcut out, so that a frame can be
    // compared with its full per-pixel rendering.
    bool fastPaths = true;
    // Set by prepareFastPaths before the iteration; inactive until then.
    SurfaceBound bound;
    // The shading's per-frame values, set by prepareShading after the bound.
    // The lights that can contribute, in order, when the bound batches them
    // (count -1: not batched).
    LightRecord lightBatch[kLightBatch];
    int lightBatchCount = -1;
    // No repeat of the texture is drawn: the extension's mapping leaves
    // every u and v as they are.
    bool singleTile = false;

private:
    const PF_Sampling8Suite1* samp8_ = nullptr;
    const PF_Sampling16Suite1* samp16_ = nullptr;
    const PF_SamplingFloatSuite1* sampF_ = nullptr;
};

using RenderInfo = RenderInfoTemplate<Cylinder>;

extern template class RenderInfoTemplate<Cylinder>;

// ---- the cylinder's texture mapping, inline: it runs for every hit and shadow hit

inline void Cylinder::getUVFromCoordinate(const RenderInfo& info, const Vectormath::Aos::Vector3& p, double& u,
                                          double& v) const {
    v = vOfHeight(p.getZ(), info.height);
    u = angleToU(p.getX() * invAxes.getX(), p.getY() * invAxes.getY());
}

inline void Cylinder::modifyUVByOpenParam(const RenderInfo& info, double& u, double& /*v*/) const {
    const double U = info.fixedPointU, f = info.openFactor;
    u = (u - U) * f + U;
    u = u + info.slide;
    u = wrapU(u, f);
}

inline int ExtraRenderInfo<Cylinder>::ExtensionInfo::modifyUVByExtendedCylinder(
    const Vectormath::Aos::Vector3& /*q*/, const RenderInfo& info, double& u, double& v) const {
    const double P = interval + 1.0;
    const int k = tileIndex(v, P, headCount, tailCount);
    if (k == 0) return 0;
    if (!isDrawn(k)) return k;
    u = wrapU(u + screw * k, info.openFactor);
    v = v - P * k;
    if ((k & 1) && flip) v = 1.0 - v;
    return k;
}
