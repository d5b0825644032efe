/*
 * Compares sinTurns, whose phase counts whole cycles, with the double-precision library sine over
 * eight turns and then on a finer grid within one turn.
 */
#include "engines/dsp/SineTurns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using hvn::dsp::sinTurns;

TEST (SineTurns, FollowsTheLibrarySineOverManyTurns)
{
    double worst = 0.0;
    for (int i = -40000; i <= 40000; ++i)
    {
        // The offset moves the grid off the exact quarter turns: i = 2500 gives 0.25003.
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
    // Phases below 1 have finer float resolution than those near 4, hence the tighter bound.
    EXPECT_LT (worstUnit, 3e-7);
    EXPECT_EQ (sinTurns (0.0f), 0.0f);
    EXPECT_NEAR (sinTurns (0.25f), 1.0f, 2e-7f);
    EXPECT_NEAR (sinTurns (0.75f), -1.0f, 2e-7f);
}
