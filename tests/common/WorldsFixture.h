// A headless host with a per-call context, for the world and sampling tests.
#pragma once

#include <gtest/gtest.h>

#include "AEO_EffectWorld.h"
#include "core/HostCore.h"
#include "worlds/Worlds.h"
#include "suites/Suites.h"

namespace worldstest {

class HostFixture : public ::testing::Test {
protected:
    // Resets the context first, then requires no live worlds, no live integral images and no host
    // leaks.
    void TearDown() override {
        ctx.reset();
        EXPECT_EQ(vhost::worlds().liveCount(), 0u);
        EXPECT_EQ(vhost::IntegralImage::live.load(), 0);
        EXPECT_EQ(host.leaks(), "");
    }
    AEO::InData& in() {
        // The context is made on first use only, wrapping inData.
        if (!ctx) ctx.reset(new AEO::InData(&inData));
        return *ctx;
    }

    vhost::Host host{vhost::installSuites};
    // Takes host's values at construction, because host is declared above it.
    PF_InData inData = host.inData();
    std::unique_ptr<AEO::InData> ctx;
};

inline AEO::Pixel::f32 px(float a, float r, float g, float b) { return AEO::Pixel::f32{a, r, g, b}; }

inline bool same(const AEO::Pixel::f32& a, const AEO::Pixel::f32& b) {
    // Compares bytes, so a NaN equals the same NaN bits, and -0 differs from +0.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace worldstest

namespace AEO {
namespace Pixel {
// Placed in AEO::Pixel so that gtest finds it by argument-dependent lookup when it prints pixels
// in failed checks.
inline std::ostream& operator<<(std::ostream& os, const f32& p) {
    return os << "(" << p.alpha << ", " << p.red << ", " << p.green << ", " << p.blue << ")";
}
}  // namespace Pixel
}  // namespace AEO
