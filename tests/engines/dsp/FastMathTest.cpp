/*
 * Sweeps the fast logarithm, exponential and power against the double-precision library and keeps
 * the worst error of each sweep for one check at its end. The reference takes the argument after
 * rounding to float, so the error of that rounding is not charged to the function.
 */
#include "engines/dsp/FastMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace hvn::dsp;


TEST (FastLog2, WithinItsStatedErrorAcrossTheFloatRange)
{
    // 3e-6, plus the float rounding of the result itself (half an ulp of values up to 127).
    double worst = 0.0;
    // A constant ratio spreads the points evenly over the octaves, about 990 in each.
    for (double x = 1e-30; x < 1e30; x *= 1.0007)
    {
        const double exact = std::log2 ((double) (float) x);
        worst = std::max (worst, std::abs ((double) fastLog2 ((float) x) - exact) - 6e-8 * std::abs (exact));
    }
    EXPECT_LT (worst, 3e-6);
    EXPECT_EQ (fastLog2 (1.0f), 0.0f);
    EXPECT_EQ (fastLog2 (8.0f), 3.0f);
    EXPECT_TRUE (std::isfinite (fastLog2 (0.0f)));
}

TEST (FastExp2, WithinItsStatedErrorAndExactAtIntegers)
{
    double worst = 0.0;
    // k x 1e-4 runs from -126 to 126, where the exact result is still a normal float.
    for (int k = -1260000; k <= 1260000; ++k)
    {
        const float y = static_cast<float> (k) * 1.0e-4f;
        const double exact = std::exp2 (static_cast<double> (y));
        worst = std::max (worst, std::abs (fastExp2 (y) - exact) / exact);
    }
    EXPECT_LT (worst, 2e-7 + 6e-8);
    for (const int n : { -126, -20, -1, 0, 1, 7, 126 })
        EXPECT_EQ (fastExp2 (static_cast<float> (n)), std::ldexp (1.0f, n)) << n;
    // An exponent far outside that range must neither overflow to infinity nor drop to zero.
    EXPECT_TRUE (std::isfinite (fastExp2 (1.0e30f)));
    EXPECT_GT (fastExp2 (-1.0e30f), 0.0f);
}


TEST (FastPow, FollowsTheLibraryPowerOverTheCompanderRange)
{
    // Envelopes 0.003 ... 10, exponents 0 ... 0.5 as a compander uses them.
    double worst = 0.0;
    for (float x = 0.003f; x < 10.0f; x *= 1.001f)
        for (const float e : { 0.0f, 0.05f, 0.2f, 0.3f, 0.5f })
        {
            const double exact = std::pow (static_cast<double> (x), static_cast<double> (e));
            worst = std::max (worst, std::abs (fastPow (x, e) - exact) / exact);
        }
    EXPECT_LT (worst, 2e-6);
}

