// The arc tangent the renderer uses against the C library's atan2f, bit for
// bit, whichever of the inlined routine and the library's call is built in.
#include <gtest/gtest.h>

#include <math.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "ArcTangent.h"
#include "ArcTangentProbe.h"

namespace {

std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
float floatOf(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Equal bits, or both NaN.
::testing::AssertionResult sameAsLibrary(float y, float x) {
    const float want = std::atan2(y, x), got = arcTangent2(y, x);
    if (bitsOf(want) == bitsOf(got) || (std::isnan(want) && std::isnan(got))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "atan2(" << std::hexfloat << y << ", " << x << "): library " << want
                                         << ", ours " << got;
}

TEST(ArcTangent, SpecialValuesInEveryPairing) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> v = {0.0f, 1.0f, 2.0f, 0.5f, 7.0f / 16, 11.0f / 16, 19.0f / 16, 39.0f / 16, 1e-30f, 1e30f,
                            FLT_MIN, FLT_MAX, FLT_TRUE_MIN, 0x1p-29f, 0x1p25f, 0x1p26f, 0x1p-26f, inf, nan,
                            std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), 3.0f, 1e-7f};
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) v.push_back(-v[i]);
    for (float y : v)
        for (float x : v) EXPECT_TRUE(sameAsLibrary(y, x));
}

// Every exponent of y / x, and each reduction interval of the arc tangent
// with many mantissas.
TEST(ArcTangent, SweepsAndRandomPairs) {
    for (std::uint64_t u = 0; u < (std::uint64_t{1} << 32); u += 4099) {
        const float t = floatOf(static_cast<std::uint32_t>(u));
        ASSERT_TRUE(sameAsLibrary(t, 1.0f));
        ASSERT_TRUE(sameAsLibrary(t, -3.0f));
        ASSERT_TRUE(sameAsLibrary(1.0f, t));
    }
    std::mt19937_64 rng(20261215);
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f), wide(-1e4f, 1e4f);
    for (int n = 0; n < 300000; ++n) {
        const std::uint64_t r = rng();
        ASSERT_TRUE(sameAsLibrary(floatOf(static_cast<std::uint32_t>(r)), floatOf(static_cast<std::uint32_t>(r >> 32))));
        ASSERT_TRUE(sameAsLibrary(unit(rng), unit(rng)));
        ASSERT_TRUE(sameAsLibrary(wide(rng), wide(rng)));
    }
}

// The configure step's finding still holds: the inlined routine is built in
// exactly where this library's atan2f gives its bits on every probe; where
// no probe ran (a cross build) the library is called.
TEST(ArcTangent, InlinedExactlyWhereTheLibraryAgrees) {
    const bool agrees = !arctan::firstDisagreement(::atan2f).found;
#ifdef VANTOREL_INLINE_ATAN2
    EXPECT_EQ(arctan::kInlined, agrees);
#else
    EXPECT_FALSE(arctan::kInlined);
#endif
}

// The probes tell a different library apart: one whose atan2f is the double
// arc tangent rounded (nearly always the correctly rounded result).
TEST(ArcTangent, ProbesTellAnotherRoutineApart) {
    const arctan::Disagreement d = arctan::firstDisagreement(
        [](float y, float x) { return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))); });
    EXPECT_TRUE(d.found);
    EXPECT_FALSE(arctan::firstDisagreement(arctan::atan2Of).found);
}

}  // namespace
