/*
 * Pins down how settings are brought into range, NaN included, and when a sub-rate counter falls
 * due.
 */
#include "engines/dsp/Clamp.h"
#include "engines/dsp/SubRateCounter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace hvn::dsp;

TEST (ClampSetting, NanLandsOnTheLowerBoundAndInfinitiesOnTheirEnds)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct { float in, out; } cases[] = {
        { 0.5f, 0.5f }, { -1.0f, 0.0f }, { 3.0f, 2.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { inf, 2.0f }, { -inf, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (clampSetting (c.in, 0.0f, 2.0f), c.out) << c.in;

    // The fraction is cut off, so 2.9 gives 2, and the top index is the count less one: 17 gives
    // 3.
    EXPECT_EQ (clampChoice (2.9f, 4), 2);
    EXPECT_EQ (clampChoice (17.0f, 4), 3);
    EXPECT_EQ (clampChoice (-3.0f, 4), 0);
    EXPECT_EQ (clampChoice (std::numeric_limits<float>::quiet_NaN(), 4), 0);
}

TEST (SubRateCounter, DueOnTheFirstSampleAndThenEveryPeriod)
{
    SubRateCounter<4> c;
    const bool expected[] = { true, false, false, false, true, false, false, false, true };
    for (const bool e : expected)
        EXPECT_EQ (c.due(), e);
    // The ninth call above was due, so three calls that are not due come before the next.
    EXPECT_EQ (c.samplesUntilDue(), 3);
    c.reset();
    EXPECT_EQ (c.samplesUntilDue(), 0);
    EXPECT_TRUE (c.due());
}
