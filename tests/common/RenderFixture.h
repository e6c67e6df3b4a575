// A render description filled by hand, the way the render setup fills it, and
// frames rendered through the headless host's iterate_generic.
//
//   RenderScene s(64, 48);            // composition 64 x 48, default camera
//   s.cylinder(20, 30);               // radius 20, height 30, at the centre,
//                                     // axis down the screen, u = 0.5 facing us
//   auto img = s.render<PF_PixelFloat>();
//
// Default orientation (no rotation parameters): object +x is world +z (away
// from the viewer), object +y world +x, object +z (the axis) world +y.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "AEO_EffectWorld.h"
#include "core/HostCore.h"
#include "worlds/Worlds.h"
#include "suites/Suites.h"
#include "RenderBound.h"
#include "RenderDOF.h"
#include "RenderInfo.h"
#include "RenderRayTrace.h"
#include "Renderer.h"

namespace rtest {

using Vectormath::Aos::Matrix4;
using Vectormath::Aos::Vector3;
using Vectormath::Aos::Vector4;

// A host world of pixel type T (the host's sampler reads only its own worlds).
template <class T>
class Image {
public:
    Image(int w, int h) : world_(w, h, vhost::pixelFormatOf<T>, true) {}
    Image(const Image&) = delete;
    T& at(int x, int y) { return world_.template at<T>(x, y); }
    const T& at(int x, int y) const { return vhost::pixelAt<T>(world_.rec(), x, y); }
    PF_LayerDef& def() { return world_.rec(); }
    const PF_LayerDef& def() const { return world_.rec(); }
    int width() const { return world_.rec().width; }
    int height() const { return world_.rec().height; }
    void fill(const T& p) {
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) at(x, y) = p;
    }
    // The record as a layer parameter hands it out: with a layer token.
    PF_LayerDef asLayer() const {
        PF_LayerDef l = world_.rec();
        l.layer_handle = const_cast<Image*>(this);
        return l;
    }

private:
    vhost::World world_;
};

inline PF_PixelFloat toFloat(const PF_PixelFloat& p) { return p; }
inline PF_PixelFloat toFloat(const PF_Pixel& p) {
    return PF_PixelFloat{p.alpha / 255.f, p.red / 255.f, p.green / 255.f, p.blue / 255.f};
}
inline PF_PixelFloat toFloat(const PF_Pixel16& p) {
    return PF_PixelFloat{p.alpha / 32768.f, p.red / 32768.f, p.green / 32768.f, p.blue / 32768.f};
}

// A pixel of type T from channels in 0..1, rounded to nearest.
template <class T>
T pixelOf(float a, float r, float g, float b);
template <>
inline PF_Pixel pixelOf(float a, float r, float g, float b) {
    auto c = [](float v) { return static_cast<A_u_char>(v * 255 + 0.5f); };
    return PF_Pixel{c(a), c(r), c(g), c(b)};
}
template <>
inline PF_Pixel16 pixelOf(float a, float r, float g, float b) {
    auto c = [](float v) { return static_cast<A_u_short>(v * 32768 + 0.5f); };
    return PF_Pixel16{c(a), c(r), c(g), c(b)};
}
template <>
inline PF_PixelFloat pixelOf(float a, float r, float g, float b) {
    return PF_PixelFloat{a, r, g, b};
}

inline Matrix4 translation(float x, float y, float z) {
    return Matrix4(Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, 1, 0), Vector4(x, y, z, 1));
}

// Runs fn over count indices through the host's generic iteration. (No test
// framework here: benchmarks use this header too.)
inline PF_Err iterate(PF_InData& in, A_long count, void* refcon, PF_IterateGenericFunc fn) {
    if (!in.utils || !in.utils->iterate_generic) return PF_Err_INVALID_CALLBACK;
    return in.utils->iterate_generic(count, refcon, fn);
}

class RenderScene {
public:
    // A composition of w x h pixels seen by the default camera at distance zoom.
    RenderScene(int w, int h, float zoom = 200.0f) : compW(w), compH(h), in(host.inData()) {
        in.width = w;
        in.height = h;
        info = std::make_unique<RenderInfo>(&in);
        info->downsample_x = info->downsample_y = info->pixel_aspect = 1.0;
        info->openFactor = 1.0;
        info->fixedPointU = 0.0;
        info->fixedPointV = 0.5;
        info->emit = 1.0f;
        info->renderSide = 1;
        defaultCamera(zoom);
    }

    // Circular (or elliptic: b) cylinder, c = 0 unless given, centred at the
    // composition centre at depth 0 in the default orientation.
    void cylinder(float a, double height, float b = -1, float c = 0) {
        if (b < 0) b = a;
        place(defaultOrientation(compW / 2.0f, compH / 2.0f, 0), a, b, c, height);
    }

    // Object +x to world +z, +y to world +x, +z (the axis) to world +y, at (x, y, z).
    static Matrix4 defaultOrientation(float x, float y, float z) {
        return Matrix4(Vector4(0, 0, 1, 0), Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(x, y, z, 1));
    }

    // Surface with the given object-to-world matrix; semi-axes times openFactor.
    void place(const Matrix4& objectToWorld, float a, float b, float c, double height) {
        auto& s = info->shape;
        const float f = static_cast<float>(info->openFactor);
        a *= f;
        b *= f;
        c *= f;
        s.objectToWorld = objectToWorld;
        s.worldToObject = Vectormath::Aos::inverse(objectToWorld);
        s.axes = Vector3(a, b, c);
        s.axesSq = Vector3(a * a, b * b, c * c);
        s.invAxes = Vector3(1.0f / a, 1.0f / b, c > 0 ? 1.0f / c : 0.0f);
        s.invAxesSq = Vector3(s.invAxes.getX() * s.invAxes.getX(), s.invAxes.getY() * s.invAxes.getY(),
                              s.invAxes.getZ() * s.invAxes.getZ());
        info->height = height;
        info->textureWidth = compW;
        cameraChanged();
    }

    // Default camera: identity axes at (w/2, h/2, -zoom), perspective.
    void defaultCamera(float zoom) {
        info->cameraCenter = Vector3(compW / 2.0f, compH / 2.0f, -zoom);
        info->cameraToWorld = translation(compW / 2.0f, compH / 2.0f, -zoom);
        info->perspective = true;
        cameraChanged();
    }

    // A camera with the given to-world matrix and zoom.
    void camera(const Matrix4& toWorld, float zoom, bool perspective = true) {
        info->cameraCenter = Vector3(compW / 2.0f, compH / 2.0f, -zoom);
        info->cameraToWorld = toWorld;
        info->perspective = perspective;
        cameraChanged();
    }

    void cameraChanged() {
        info->cameraToObject = info->shape.worldToObject * info->cameraToWorld;
        const Vector3 p = info->cameraToObject.getTranslation();
        info->cameraPosition.x = p.getX();
        info->cameraPosition.y = p.getY();
        info->cameraPosition.z = p.getZ();
        const Vector3& is = info->shape.invAxesSq;
        const double x = p.getX(), y = p.getY(), z = p.getZ();
        info->cameraQuadric = x * x * is.getX() + y * y * is.getY() - z * z * is.getZ() - 1.0;
    }

    // A light with the given to-world matrix (column 2 its axis, column 3 its
    // position), colour (r, g, b), intensity 1, from a zero-filled record.
    vLight* light(int type, const Matrix4& toWorld, float r = 1, float g = 1, float b = 1) {
        vLight rec;
        std::memset(static_cast<void*>(&rec), 0, sizeof rec);
        rec.lightToObject = info->shape.worldToObject * toWorld;
        rec.colour = Vector4(1, r, g, b);
        rec.type = type;
        rec.intensity = 1.0;
        rec.cosHalfCone = 0.5;
        rec.feather = 0.5;
        rec.shadowDarkness = 1.0f;
        rec.castsShadows = true;
        vLight* l = info->indata.aligned_new<vLight>(rec, 16);
        if (l) info->lights.resize(info->lights.size() + 1, l);
        return l;
    }

    // Renders one frame in one pass into a fresh image of the composition's
    // size, or of the given size (a reduced resolution).
    template <class T>
    std::unique_ptr<Image<T>> render(PF_Err* errOut = nullptr, int w = 0, int h = 0) {
        if (w <= 0) w = compW;
        if (h <= 0) h = compH;
        auto img = std::make_unique<Image<T>>(w, h);
        info->output = &img->def();
        info->loadSamplingSuites();
        prepareFastPaths(*info);
        PF_Err err = iterate(in, w * h, info.get(), RayTrace_PixelCallback<T>);
        if (errOut) *errOut = err;
        info->output = nullptr;
        return img;
    }

    // Renders one frame in one pass into img, made once by the caller (a
    // benchmark times the renderer, not the making and clearing of a world).
    template <class T>
    PF_Err renderInto(Image<T>& img) {
        info->output = &img.def();
        info->loadSamplingSuites();
        prepareFastPaths(*info);
        PF_Err err = iterate(in, img.width() * img.height(), info.get(), RayTrace_PixelCallback<T>);
        info->output = nullptr;
        return err;
    }

    // Both depth-of-field passes over four temporary worlds made the way
    // smart render makes them. The worlds are kept for inspection.
    template <class T>
    std::unique_ptr<Image<T>> renderDof(PF_Err* errOut = nullptr) {
        auto img = std::make_unique<Image<T>>(compW, compH);
        info->output = &img->def();
        const auto colourFormat = static_cast<AEO::PixelFormat::e>(vhost::pixelFormatOf<T>);
        frontColour = std::make_unique<AEO::NewEffectWorld>(info->indata, compW, compH, colourFormat);
        backColour = std::make_unique<AEO::NewEffectWorld>(info->indata, compW, compH, colourFormat);
        frontDepth = std::make_unique<AEO::NewEffectWorld>(info->indata, compW, compH, AEO::PixelFormat::ARGB32);
        backDepth = std::make_unique<AEO::NewEffectWorld>(info->indata, compW, compH, AEO::PixelFormat::ARGB32);
        info->frontColour = frontColour.get();
        info->backColour = backColour.get();
        info->frontDepth = frontDepth.get();
        info->backDepth = backDepth.get();
        info->loadSamplingSuites();
        prepareFastPaths(*info);
        PF_Err err = iterate(in, compW * compH, info.get(), RayTrace_PixelDepthCallback<T>);
        if (!err) err = iterate(in, compW * compH, info.get(), DofCompositeCallback<T>);
        if (errOut) *errOut = err;
        info->output = nullptr;
        return img;
    }

    void disposeDofWorlds() {
        if (info) info->frontColour = info->backColour = info->frontDepth = info->backDepth = nullptr;
        backDepth.reset();
        frontDepth.reset();
        backColour.reset();
        frontColour.reset();
    }

    ~RenderScene() { disposeDofWorlds(); }

    int compW, compH;
    vhost::Host host{vhost::installSuites};
    PF_InData in;
    std::unique_ptr<RenderInfo> info;
    std::unique_ptr<AEO::NewEffectWorld> frontColour, backColour, frontDepth, backDepth;
};

}  // namespace rtest
