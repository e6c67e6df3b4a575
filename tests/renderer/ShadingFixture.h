// A render description filled by hand: a circular cylinder of radius 100 and
// height 200 (c = 0, closed, identity placement) and helpers for lights.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/HostCore.h"
#include "suites/Suites.h"
#include "RenderShading.h"

namespace shadingtest {

using Vectormath::Aos::Matrix4;
using Vectormath::Aos::Vector3;
using Vectormath::Aos::Vector4;

inline Matrix4 identity() {
    return Matrix4(Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, 1, 0), Vector4(0, 0, 0, 1));
}

class ShadingFixture : public ::testing::Test {
protected:
    ShadingFixture() : in(host.inData()) {
        info = std::make_unique<RenderInfo>(&in);
        setCylinder(100.0f, 100.0f, 200.0);
        info->shape.objectToWorld = identity();
        info->shape.worldToObject = identity();
        info->openFactor = 1.0;
        info->fixedPointU = 0.0;
        info->cameraCenter = Vector3(960.0f, 540.0f, -1000.0f);
        info->perspective = true;
        info->emit = 1.0f;
    }

    void setCylinder(float a, float b, double height) {
        auto& s = info->shape;
        s.axes = Vector3(a, b, 0.0f);
        s.axesSq = Vector3(a * a, b * b, 0.0f);
        s.invAxes = Vector3(1.0f / a, 1.0f / b, 0.0f);
        s.invAxesSq = Vector3(1.0f / (a * a), 1.0f / (b * b), 0.0f);
        info->height = height;
    }

    // A light whose axis (travel direction of parallel and spot light) and
    // position are given in object space; white, intensity 1.
    vLight* addLight(int type, Vector3 pos, Vector3 axis = Vector3(0, 0, 1)) {
        vLight rec;
        std::memset(static_cast<void*>(&rec), 0, sizeof rec);
        rec.lightToObject = Matrix4(Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(axis, 0), Vector4(pos, 1));
        rec.colour = Vector4(1, 1, 1, 1);
        rec.type = type;
        rec.intensity = 1.0;
        rec.cosHalfCone = 0.5;
        rec.feather = 1.0;
        rec.shadowDarkness = 1.0f;
        rec.castsShadows = true;
        vLight* l = info->indata.aligned_new<vLight>(rec, 16);
        EXPECT_NE(l, nullptr);
        info->lights.resize(info->lights.size() + 1, l);
        return l;
    }

    // Shade the hit of `ray` at t with the 8-bit instance (no texture: the
    // sampler is never called, all three instances agree).
    PF_PixelFloat shade(const Ray& ray, double t) {
        PF_PixelFloat out{-1, -1, -1, -1};
        Ray_GetColor<PF_Pixel>(ray, t, *info, out);
        return out;
    }

    vhost::Host host{vhost::installSuites};
    PF_InData in;
    std::unique_ptr<RenderInfo> info;
};

// Seen from outside: the ray from (0, -500, z) along +y meets the front wall
// at (0, -100, z), t = 400, where u = 0.25 and v = z / 200 + 0.5.
inline Ray frontRay(float z) { return Ray{Vector3(0, 1, 0), Vector3(0, -500, z)}; }
constexpr double kFrontT = 400.0;

inline void expectPixel(const PF_PixelFloat& p, float a, float r, float g, float b, float tol = 1e-5f) {
    EXPECT_NEAR(p.alpha, a, tol);
    EXPECT_NEAR(p.red, r, tol);
    EXPECT_NEAR(p.green, g, tol);
    EXPECT_NEAR(p.blue, b, tol);
}

}  // namespace shadingtest
