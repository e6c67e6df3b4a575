// Whether a float atan2 gives the inlined routine's bits: the configure step
// runs it against the C library's atan2f before the inlined routine is built
// in, and the tests run it again. The probes: every special pairing, each
// branch point of the reduction and of the quotient's exponent with its
// neighbours, sweeps over every exponent and random pairs.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "ArcTangent.h"

namespace arctan {

// The first probe (y, x) on which a routine differs from atan2Of.
struct Disagreement {
    bool found = false;
    float y = 0, x = 0, expected = 0, got = 0;
};

inline Disagreement firstDisagreement(float (*routine)(float, float)) noexcept {
    auto bits = [](float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    auto floatOf = [](std::uint32_t u) {
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    };
    Disagreement d;
    auto probe = [&](float y, float x) {
        if (d.found) return;
        const float want = atan2Of(y, x), got = routine(y, x);
        if (bits(want) != bits(got)) d = {true, y, x, want, got};
    };

    // specials and ordinary values in every pairing of signs
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float special[] = {0.0f, 1.0f, 2.0f, 0.5f, 3.0f, 1e-7f, 1e-30f, 1e30f, FLT_MIN, FLT_MAX, FLT_TRUE_MIN,
                             inf, nan, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f)};
    for (float y : special)
        for (float x : special)
            for (int s = 0; s < 4; ++s) probe(s & 1 ? -y : y, s & 2 ? -x : x);

    // the reduction's branch points (words of |y / x|) and four floats either
    // side: over x = 1 directly, as exact quotients over x = ±2, and over ±0.75
    const std::uint32_t branch[] = {0x31000000u, 0x3ee00000u, 0x3f300000u, 0x3f800000u,
                                    0x3f980000u, 0x401c0000u, 0x4c000000u};
    for (std::uint32_t w : branch)
        for (int k = -4; k <= 4; ++k) {
            const float t = floatOf(w + static_cast<std::uint32_t>(k));
            for (float x : {1.0f, 2.0f, -2.0f, 0.75f, -0.75f}) {
                probe(t * x, x);
                probe(-t * x, x);
            }
        }

    // exponent differences of y and x around the quotient's ±26 limits and
    // the mantissas at their edges
    for (int e = -40; e <= 40; ++e)
        for (float m : {1.0f, 1.5f, std::nextafter(2.0f, 1.0f)})
            for (float x : {1.0f, 1.25f, -1.25f, std::nextafter(1.0f, 2.0f)}) {
                probe(std::ldexp(m, e), x);
                probe(-std::ldexp(m, e), x);
                probe(x, std::ldexp(m, e));
                probe(x, -std::ldexp(m, e));
            }

    // a sweep over every exponent and sign, and random pairs of words
    for (std::uint64_t u = 0; u < (std::uint64_t{1} << 32); u += 1048573) {
        const float t = floatOf(static_cast<std::uint32_t>(u));
        probe(t, 1.0f);
        probe(t, -3.0f);
        probe(t, 0.6f);
        probe(1.0f, t);
    }
    std::uint64_t r = 0x9e3779b97f4a7c15u;
    for (int n = 0; n < 4096; ++n) {
        r = r * 6364136223846793005u + 1442695040888963407u;
        probe(floatOf(static_cast<std::uint32_t>(r >> 32)), floatOf(static_cast<std::uint32_t>(r)));
        // and pairs of ordinary sizes
        const std::int32_t hi = static_cast<std::int32_t>(r >> 40) - 0x800000;
        const std::int32_t lo = static_cast<std::int32_t>(r >> 8 & 0xffffff) - 0x800000;
        probe(static_cast<float>(hi) * 0x1p-16f, static_cast<float>(lo) * 0x1p-20f);
    }
    return d;
}

}  // namespace arctan
