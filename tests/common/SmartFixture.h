// Frames rendered end to end through the built plug-in and the headless host,
// from scene texts assembled by the tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/HostCore.h"
#include "driver/RenderDriver.h"
#include "suites/Suites.h"

namespace smart {

constexpr double kPi = 3.141592653589793;

// A small composition: W x H, the effect on a transparent solid of the same
// size, a UV texture (red = x / (w - 1), green = y / (h - 1)) of TW x TH.
struct SceneText {
    int W = 640, H = 360;
    int TW = 600, TH = 300;
    int bitDepth = 8;
    double pixelAspect = 1;  // written into the scene only when not square
    std::vector<std::string> layers;  // JSON objects above the texture and the surface
    std::string effect;               // "name": value pairs added to the defaults
    std::string surfaceLayers;        // further JSON layers at the bottom
    // flat shading: the texture as it is (emit only)
    bool flat = true;
    // the texture's source; empty: the UV pattern
    std::string textureSource;

    std::string str() const {
        std::string e = "\"Texture\": \"Tex\"";
        if (flat) e += ", \"Emit\": 100, \"Ambient\": 0, \"Diffuse\": 0, \"Specular\": 0";
        if (!effect.empty()) e += ", " + effect;
        std::string s = "{ \"composition\": { \"width\": " + std::to_string(W) + ", \"height\": " + std::to_string(H) +
                        ", \"bit_depth\": " + std::to_string(bitDepth);
        if (pixelAspect != 1) s += ", \"pixel_aspect\": " + std::to_string(pixelAspect);
        s += " }, \"layers\": [";
        for (const auto& l : layers) s += l + ", ";
        const std::string size = "\"width\": " + std::to_string(TW) + ", \"height\": " + std::to_string(TH);
        const std::string src = textureSource.empty() ? "\"pattern\": \"uv\", " + size : textureSource + ", " + size;
        s += "{ \"name\": \"Tex\", \"type\": \"image\", \"enabled\": false, \"source\": { " + src + " } }, ";
        s += "{ \"name\": \"Surface\", \"type\": \"solid\", \"color\": [0, 0, 0, 0], \"width\": " + std::to_string(W) +
             ", \"height\": " + std::to_string(H) + ", \"effect\": { " + e + " } }";
        if (!surfaceLayers.empty()) s += ", " + surfaceLayers;
        return s + "] }";
    }
    // default camera distance of the host: W / (2 tan 19.8 degrees)
    double defaultDistance() const { return W / (2.0 * std::tan(19.8 * kPi / 180.0)); }
    double radius(double radiusScale = 100) const { return TW / (2 * kPi) * radiusScale / 100.0; }
};

// One frame of a scene with a fresh host (gone when render() returns: one
// host at a time); `prepare` runs before the commands that render (faults,
// suite modes).
struct Rendered {
    vhost::RenderReport report;
    std::vector<std::string> log;
    const vhost::RenderedFrame& frame() const { return report.frame; }
    float alpha(int x, int y) const { return report.frame.at(x, y).alpha; }
    double rowCoverage(int y) const {
        double s = 0;
        for (int x = 0; x < report.frame.width; ++x) s += report.frame.at(x, y).alpha;
        return s;
    }
    double columnCoverage(int x) const {
        double s = 0;
        for (int y = 0; y < report.frame.height; ++y) s += report.frame.at(x, y).alpha;
        return s;
    }
    // log entries of that function, in order
    std::vector<std::string> entries(const std::string& fn) const {
        std::vector<std::string> r;
        for (const auto& e : log)
            if (e.compare(0, e.find('('), fn) == 0) r.push_back(e);
        return r;
    }
    size_t calls(const std::string& fn) const { return entries(fn).size(); }
};

inline const vhost::Plugin& plugin() {
    static vhost::Plugin p(vhost::Plugin::defaultPath());
    return p;
}

inline std::unique_ptr<Rendered> render(const std::string& scene, vhost::RenderOptions opts = {},
                                        const std::function<void(vhost::Host&)>& prepare = {}) {
    auto r = std::make_unique<Rendered>();
    vhost::Host host{vhost::installSuites};
    if (opts.threads == 0) opts.threads = 4;
    r->report = vhost::renderFrame(host, plugin(), vhost::sceneFromText(scene, "test scene"), opts, prepare);
    r->log = host.log.entries();
    return r;
}

// Largest channel difference between two frames of the same size; a NaN
// where the other frame has anything else (NaN too) is an infinite one.
inline double maxDiff(const vhost::RenderedFrame& a, const vhost::RenderedFrame& b) {
    if (a.width != b.width || a.height != b.height) return INFINITY;
    auto diff = [](float p, float q) -> double {
        if (p == q) return 0;
        const double d = std::fabs(static_cast<double>(p) - q);
        return std::isnan(d) ? INFINITY : d;
    };
    double m = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const PF_PixelFloat &p = a.pixels[i], &q = b.pixels[i];
        m = std::max({m, diff(p.alpha, q.alpha), diff(p.red, q.red), diff(p.green, q.green), diff(p.blue, q.blue)});
    }
    return m;
}

}  // namespace smart
