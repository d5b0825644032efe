#include "engines/dsp/FirstOrderSection.h"

#include <gtest/gtest.h>

using namespace hvn::dsp;

TEST (FirstOrderSection, FollowsItsDifferenceEquationAndFlushesTinyStates)
{
    FirstOrderSection s;
    s.setCoefficients (0.5f, 0.25f, 0.5f);
    // y = 0.5 x + 0.25 x1 + 0.5 y1 on an impulse: 0.5, then 0.25 + 0.25 = 0.5, then halving.
    const float expected[] = { 0.5f, 0.5f, 0.25f, 0.125f };
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (s.process (i == 0 ? 1.0f : 0.0f), expected[i]) << i;

    s.x1 = 1e-25f;
    s.y1 = -1e-21f;
    s.flushDenormals();
    EXPECT_EQ (s.x1, 0.0f);
    EXPECT_EQ (s.y1, 0.0f);
    s.y1 = 1e-19f; // above the threshold: kept
    s.flushDenormals();
    EXPECT_EQ (s.y1, 1e-19f);

    s.reset();
    EXPECT_EQ (s.process (0.0f), 0.0f);
}
