/*
 * Runs one table of inputs through both the returning and the in-place form of the flush, which
 * must agree, then checks a caller's own threshold and the double form.
 */
#include "engines/dsp/DenormalFlush.h"

#include <gtest/gtest.h>

#include <limits>

using hvn::dsp::DenormalFlush;

TEST (DenormalFlush, ZeroesBelowTheThresholdAndKeepsTheRest)
{
    const struct { float in, out; } cases[] = {
        { 0.0f, 0.0f },
        { 1e-21f, 0.0f },
        { -9.9e-21f, 0.0f },
        { std::numeric_limits<float>::denorm_min(), 0.0f },
        { 1e-20f, 1e-20f }, // the threshold itself stays
        { -0.5f, -0.5f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (DenormalFlush::value (c.in), c.out) << c.in;
        float s = c.in;
        DenormalFlush::state (s);
        EXPECT_EQ (s, c.out) << c.in;
    }
    // Envelopes use their own, higher threshold; doubles work alike.
    EXPECT_EQ (DenormalFlush::value (1e-13f, DenormalFlush::envelopeThreshold), 0.0f);
    // 1e-30 is still an ordinary normal double, so only the threshold can turn it into zero.
    double d = 1e-30;
    DenormalFlush::state (d);
    EXPECT_EQ (d, 0.0);
}
