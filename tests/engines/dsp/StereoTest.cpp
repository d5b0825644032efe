#include "engines/dsp/Stereo.h"

#include <gtest/gtest.h>

using namespace hvn::dsp;

TEST (MidSideWidth, OneKeepsThePairZeroIsMonoTwoDoublesTheSide)
{
    const struct { float width, gain, left, right; } cases[] = {
        { 1.0f, 1.0f, 0.8f, -0.2f },  // unchanged
        { 0.0f, 1.0f, 0.3f, 0.3f },   // both get the mid
        { 2.0f, 1.0f, 1.3f, -0.7f },  // mid 0.3, side 0.5 doubled
        { 1.0f, 0.5f, 0.4f, -0.1f },  // gain scales both
    };
    for (const auto& c : cases)
    {
        const auto out = MidSideWidth::apply (0.8f, -0.2f, c.width, c.gain);
        EXPECT_FLOAT_EQ (out.left, c.left) << c.width;
        EXPECT_FLOAT_EQ (out.right, c.right) << c.width;
    }
}

TEST (PingPongMatrix, ZeroIsTwoDelaysFullCrossesEveryRepeatAndTheSumIsKept)
{
    PingPongMatrix m;
    m.setAmount (0.0f);
    EXPECT_EQ (m.inputLeft (0.5f, 0.25f), 0.5f);
    EXPECT_EQ (m.inputRight (0.25f), 0.25f);
    EXPECT_EQ (m.feedbackLeft (0.5f, 1.0f, 0.0f), 0.5f);
    EXPECT_EQ (m.feedbackRight (0.5f, 1.0f, 0.0f), 0.0f);

    m.setAmount (1.0f);
    EXPECT_EQ (m.inputLeft (0.5f, 0.25f), 0.375f); // the mono sum enters the left line only
    EXPECT_EQ (m.inputRight (0.25f), 0.0f);
    EXPECT_EQ (m.feedbackLeft (0.5f, 1.0f, 0.0f), 0.0f); // a left repeat comes back on the right
    EXPECT_EQ (m.feedbackRight (0.5f, 1.0f, 0.0f), 0.5f);

    // At every amount the feedback neither adds nor loses energy summed over both lines, and the
    // amount is clamped.
    for (const float amount : { -1.0f, 0.25f, 0.5f, 0.9f, 3.0f })
    {
        m.setAmount (amount);
        EXPECT_FLOAT_EQ (m.feedbackLeft (1.0f, 0.7f, 0.3f) + m.feedbackRight (1.0f, 0.7f, 0.3f), 1.0f) << amount;
        EXPECT_GE (m.p, 0.0f);
        EXPECT_LE (m.p, 1.0f);
    }
}
