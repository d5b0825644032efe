#include "engines/dsp/FastMath.h"
#include "engines/dsp/FastTanh.h"
#include "engines/dsp/FastTrig.h"
#include "engines/dsp/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace hvn::dsp;


TEST (FastLog2, WithinItsStatedErrorAcrossTheFloatRange)
{
    // 3e-6, plus the float rounding of the result itself (half an ulp of values up to 127).
    double worst = 0.0;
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
    for (int k = -1260000; k <= 1260000; ++k)
    {
        const float y = static_cast<float> (k) * 1.0e-4f;
        const double exact = std::exp2 (static_cast<double> (y));
        worst = std::max (worst, std::abs (fastExp2 (y) - exact) / exact);
    }
    EXPECT_LT (worst, 2e-7 + 6e-8);
    for (const int n : { -126, -20, -1, 0, 1, 7, 126 })
        EXPECT_EQ (fastExp2 (static_cast<float> (n)), std::ldexp (1.0f, n)) << n;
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

TEST (FastTrig, SineAndCosineStayWithinAFewFloatStepsOfTheLibrary)
{
    double worstHalf = 0.0, worst = 0.0;
    for (int k = -100000; k <= 100000; ++k)
    {
        const float x = 1.5707963f * static_cast<float> (k) / 100000.0f;
        worstHalf = std::max (worstHalf, std::abs (static_cast<double> (sinHalfPi (x)) - std::sin (static_cast<double> (x))));
    }
    for (int k = 0; k < 200000; ++k)
    {
        const float phase = 6.2831853f * static_cast<float> (k) / 200000.0f;
        const auto r = sinCosTwoPi (phase);
        worst = std::max (worst, std::abs (static_cast<double> (r.sin) - std::sin (static_cast<double> (phase))));
        worst = std::max (worst, std::abs (static_cast<double> (r.cos) - std::cos (static_cast<double> (phase))));
    }
    EXPECT_LT (worstHalf, 3e-7);
    EXPECT_LT (worst, 5e-7);
    EXPECT_EQ (sinHalfPi (0.0f), 0.0f);
}

TEST (FastTanh, KeepsRelativePrecisionAndTheLimits)
{
    double worst = 0.0;
    for (int k = 1; k < 200000; ++k)
    {
        const float x = std::pow (10.0f, -8.0f + 9.0f * static_cast<float> (k) / 200000.0f); // 1e-8 ... 10
        for (const float v : { x, -x })
        {
            const double exact = std::tanh (static_cast<double> (v));
            worst = std::max (worst, std::abs (tanhFast (v) - exact) / std::abs (exact));
        }
    }
    EXPECT_LT (worst, 6e-7); // a few float steps: below -120 dB of the signal
    EXPECT_EQ (tanhFast (0.0f), 0.0f);
    EXPECT_EQ (tanhFast (100.0f), 1.0f);
    EXPECT_EQ (tanhFast (-100.0f), -1.0f);
}

TEST (SmoothRandom, PolynomialStepMatchesTheRaisedCosine)
{
    SmoothRandom r;
    r.from = -0.8f;
    r.to = 0.6f;
    double worst = 0.0;
    for (int k = 0; k < 10000; ++k)
    {
        r.phase = static_cast<float> (k) / 10000.0f;
        const double exact = -0.8 + 1.4 * (0.5 - 0.5 * std::cos (3.141592653589793 * r.phase));
        worst = std::max (worst, std::abs (r.value() - exact));
    }
    EXPECT_LT (worst, 4e-7 * 1.4); // relative to the swing
    r.phase = 0.0f;
    EXPECT_EQ (r.value(), -0.8f);
}

TEST (FastTrig, SinTurnsFollowsTheLibrarySineOverManyTurns)
{
    double worst = 0.0;
    for (int i = -40000; i <= 40000; ++i)
    {
        const float phase = static_cast<float> (i) / 10000.0f + 0.00003f;
        worst = std::max (worst, std::abs (double (sinTurns (phase)) - std::sin (6.283185307179586 * double (phase))));
    }
    EXPECT_LT (worst, 2e-6); // the phase's own float rounding at |phase| near 4 is 2.4e-7 turns
    double worstUnit = 0.0;
    for (int i = 0; i < 100000; ++i)
    {
        const float phase = static_cast<float> (i) / 100000.0f;
        worstUnit = std::max (worstUnit, std::abs (double (sinTurns (phase)) - std::sin (6.283185307179586 * double (phase))));
    }
    EXPECT_LT (worstUnit, 3e-7);
    EXPECT_EQ (sinTurns (0.0f), 0.0f);
    EXPECT_NEAR (sinTurns (0.25f), 1.0f, 2e-7f);
    EXPECT_NEAR (sinTurns (0.75f), -1.0f, 2e-7f);
}
