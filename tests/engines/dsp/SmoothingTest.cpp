/*
 * Checks how ParamSmoother brings value to target: gradually with step or settle, or at once with
 * snap.
 */
#include "engines/dsp/Smoothing.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hvn::dsp;

TEST (ParamSmoother, ApproachesWithTheTimeConstantAndLandsExactly)
{
    const float sr = 48000.0f;
    const float a = SmoothingCoefficient (0.01f, sr); // 10 ms
    // 10 ms at 48 kHz is 480 samples, so a is about 0.00208.
    EXPECT_NEAR (a, 1.0 - std::exp (-1.0 / 480.0), 1e-7);

    ParamSmoother p;
    p.value = 1.0f;
    p.setTarget (0.0f);
    for (int k = 0; k < 480; ++k)
        p.step (a);
    // Each step keeps 1 - a of the distance, so 480 steps leave about 0.368 of it.
    EXPECT_NEAR (p.value, std::exp (-1.0), 1e-4); // one time constant

    for (float target : { 0.0f, 1.0e-3f })
    {
        p.setTarget (target);
        int steps = 0;
        // The cap of 48000 steps turns a stalled smoother into a failed check instead of an
        // endless loop.
        while (p.value != target && steps < 48000)
        {
            p.step (a);
            ++steps;
        }
        EXPECT_EQ (p.value, target);
        EXPECT_LT (steps, 48000);
    }

    p.setTarget (-2.0f);
    p.snap();
    EXPECT_EQ (p.value, -2.0f);
}

TEST (ParamSmoother, SettleLandsOnTargetsThatAStepCannotReach)
{
    // Heading for 1 with a 20 ms coefficient, a plain step comes to rest short of it; settle lands.
    const float a = SmoothingCoefficient (0.02f, 48000.0f);
    for (const float target : { 1.0f, 0.99739f, 4.0f })
    {
        ParamSmoother p;
        p.setTarget (target);
        int steps = 0;
        while (! p.settled() && steps < 48000)
        {
            p.settle (a);
            ++steps;
        }
        EXPECT_EQ (p.value, target);
        EXPECT_LT (steps, 48000) << target;
    }
}
