/*
 * Pins SoftKnee (x, t, r), which passes magnitudes up to t and bends larger ones to t + r * tanh
 * ((|x| - t) / r) with the sign kept. UnitKneeFlushed must equal that curve at t = r = 1 followed
 * by the denormal flush.
 */
#include "engines/dsp/SoftKnee.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using hvn::dsp::SoftKnee;

TEST (SoftKnee, TransparentBelowTheKneeAndBentAbove)
{
    // In the last row (0.7 - 0.5) / 0.25 = 0.8, so the result is 0.5 + 0.25 * tanh (0.8), about
    // 0.666.
    const struct { float x, t, r, expected; } cases[] = {
        { 0.99f, 1.0f, 1.0f, 0.99f },
        { -1.0f, 1.0f, 1.0f, -1.0f },
        { 0.0f, 1.0f, 1.0f, 0.0f },
        { 3.0f, 1.0f, 1.0f, 1.0f + std::tanh (2.0f) },
        { -3.0f, 1.0f, 1.0f, -(1.0f + std::tanh (2.0f)) },
        { 0.7f, 0.5f, 0.25f, 0.5f + 0.25f * std::tanh (0.8f) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SoftKnee (c.x, c.t, c.r), c.expected) << c.x << " " << c.t << " " << c.r;

    // 0.0f == -0.0f holds, so the sign needs its own check.
    EXPECT_TRUE (std::signbit (SoftKnee (-0.0f, 1.0f, 1.0f)));
}

TEST (SoftKneeUnit, StaysBelowTwoAndIsMonotonic)
{
    float previous = 0.0f;
    // Stops at 6, where 1 + tanh (5) is about 1.99991 and a float still tells it from 2.
    for (float x = 0.0f; x < 6.0f; x += 0.001f)
    {
        const float y = SoftKnee (x, 1.0f, 1.0f);
        ASSERT_LT (y, 2.0f) << x;
        ASSERT_GE (y, previous) << x;
        ASSERT_EQ (SoftKnee (-x, 1.0f, 1.0f), -y) << x;
        previous = y;
    }
    // Far out, the float result rounds up to the bound itself but never passes it.
    for (float x : { 20.0f, 1.0e30f, std::numeric_limits<float>::infinity() })
    {
        EXPECT_LE (SoftKnee (x, 1.0f, 1.0f), 2.0f);
        EXPECT_GE (SoftKnee (-x, 1.0f, 1.0f), -2.0f);
    }
}

TEST (SoftKneeUnit, FlushedFormMatchesClipThenFlushBitForBit)
{
    using hvn::dsp::DenormalFlush;
    using hvn::dsp::UnitKneeFlushed;
    // The values bracket 1e-20, where the flush acts, and 1, where the knee starts.
    const float edges[] = { 0.0f, -0.0f, 1.0e-21f, 9.99e-21f, 1.0e-20f, 1.0001e-20f, 0.5f, 1.0f, 1.0000001f, 1.5f, 40.0f,
                            std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity() };
    for (float x : edges)
        for (float v : { x, -x })
        {
            const float expected = DenormalFlush::value (SoftKnee (v, 1.0f, 1.0f));
            EXPECT_EQ (UnitKneeFlushed (v), expected) << v;
            EXPECT_EQ (std::signbit (UnitKneeFlushed (v)), std::signbit (expected)) << v;
        }
    EXPECT_TRUE (std::isnan (UnitKneeFlushed (std::numeric_limits<float>::quiet_NaN())));
}
