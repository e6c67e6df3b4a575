// Fixture base: a 200x200 composition whose solid "Surface" carries the effect.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/HostCore.h"
#include "model/Scene.h"
#include "model/Streams.h"
#include "suites/Suites.h"

class EffectOnSolid : public ::testing::Test {
protected:
    vhost::Host host{vhost::installSuites};
    vhost::Scene& sc = host.ext<vhost::Scene>();
    vhost::Streams& st = host.ext<vhost::Streams>();
    // An arbitrary non-null value that serves only as the effect's identity; bindEffectToSolid
    // ties it to the solid and to host.in.
    PF_ProgPtr ref = reinterpret_cast<PF_ProgPtr>(static_cast<uintptr_t>(0x5eed));
    vhost::Layer* fx = nullptr;
    PF_InData in{};

    // fx stays null until this runs, so tests call it before touching the solid or the effect.
    void bindEffectToSolid() {
        sc.setComposition(200, 200, 1.0, 30, 10);
        fx = &sc.addSolidLayer("Surface", 200, 200, PF_PixelFloat{1, 1, 1, 1});
        sc.bindEffect(*fx, ref);
        host.in.effect_ref = ref;
    }
};
