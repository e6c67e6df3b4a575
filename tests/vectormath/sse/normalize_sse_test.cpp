// The SSE-form normalisation: estimate refined by one Newton-Raphson step.
#include <gtest/gtest.h>

#include <cmath>

#include "vectormath_aos.h"

#ifndef VECTORMATH_SSE_NORMALIZE
#error "this program tests the SSE-form normalisation"
#endif

using namespace Vectormath::Aos;

namespace {

// The ratio to 1/sqrt(x) must be within 1e-6 of 1, over inputs from 1e-12 to 3e20.
TEST(VectormathSseNormalize, RefinedEstimateIsCloseToTheExactReciprocalRoot)
{
    for (float x : {1e-12f, 0.25f, 1.0f, 2.0f, 3.0f, 14.0f, 1234.5f, 7.1e6f, 3e20f}) {
        const float exact = 1.0f / std::sqrt(x);
        EXPECT_NEAR(detail::rsqrtNewton(x) / exact, 1.0f, 1e-6f) << x;
    }
}

TEST(VectormathSseNormalize, NormalizeScalesByTheRefinedEstimate)
{
    const Vector3 v(3, -4, 12);
    // The factor normalize is expected to use: the refined estimate of 1/length.
    const float k = detail::rsqrtNewton(lengthSqr(v));
    const Vector3 n = normalize(v);
    // An exact comparison, so normalize must multiply each component by exactly this factor and
    // nothing else.
    EXPECT_EQ(n.getX(), 3.0f * k);
    EXPECT_EQ(n.getY(), -4.0f * k);
    EXPECT_EQ(n.getZ(), 12.0f * k);

    const Vector4 w(1, 2, 3, 4);
    const float k4 = detail::rsqrtNewton(lengthSqr(w));
    EXPECT_EQ(normalize(w).getW(), 4.0f * k4);
}

} // namespace
