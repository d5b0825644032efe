#include "engines/dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hvn::dsp;

TEST (FastMath, RationalTanhStaysWithinAMillionthAndKeepsSmallSignalsExact)
{
    double worst = 0.0;
    for (float x = -12.0f; x <= 12.0f; x += 1.0e-3f)
        worst = std::max (worst, std::abs (static_cast<double> (tanhRational (x)) - std::tanh (static_cast<double> (x))));
    EXPECT_LT (worst, 1.0e-6);

    // Odd, bounded by 1, and relatively exact near 0 (a decaying loop must decay to zero).
    for (float x : { 1.0e-30f, 1.0e-12f, 3.0e-5f, 0.01f })
    {
        EXPECT_NEAR (tanhRational (x) / x, 1.0f, 1.0e-4f) << x;
        EXPECT_EQ (tanhRational (-x), -tanhRational (x)) << x;
    }
    EXPECT_LE (tanhRational (1.0e6f), 1.0f);
    EXPECT_EQ (tanhRational (0.0f), 0.0f);
}

TEST (FastMath, PolynomialSineAndCosineMatchTheLibrary)
{
    double worst = 0.0;
    for (float t = -3.0f; t <= 3.0f; t += 1.0e-4f)
    {
        const double w = 6.283185307179586 * static_cast<double> (t);
        worst = std::max (worst, std::abs (static_cast<double> (sinTurns (t)) - std::sin (w)));
        worst = std::max (worst, std::abs (static_cast<double> (cosTurns (t)) - std::cos (w)));
    }
    EXPECT_LT (worst, 3.0e-7);
    EXPECT_EQ (sinTurns (0.0f), 0.0f);
    EXPECT_NEAR (sinTurns (0.25f), 1.0f, 2.0e-7f);
    EXPECT_NEAR (cosTurns (0.5f), -1.0f, 2.0e-7f);
}
