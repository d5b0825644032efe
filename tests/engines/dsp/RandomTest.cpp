/*
 * Pins the integer sequence of Lcg, how its draws consume the state and the ranges they keep.
 * SmoothRandom is then checked for bounded slope, wide enough travel, equal replay from equal
 * seeds, and an accurate curve between its from and to values as phase goes from 0 to 1.
 */
#include "engines/dsp/Random.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hvn::dsp;

TEST (Lcg, FollowsTheRecurrenceAndRepeatsFromEqualSeeds)
{
    Lcg g;
    g.seed (0);
    // From state 0 the product vanishes and only the increment is left.
    EXPECT_EQ (g.next(), 1013904223u);
    EXPECT_EQ (g.next(), 1196435762u);
    EXPECT_EQ (g.next(), 3519870697u);

    for (unsigned seed : { 0x1234567u, 0x7654321u, 388821u })
    {
        Lcg a, b;
        a.seed (seed);
        b.seed (seed);
        for (int k = 0; k < 1000; ++k)
        {
            ASSERT_EQ (a.next(), b.next());
            ASSERT_EQ (a.unipolar(), b.unipolar());
            ASSERT_EQ (a.triangular(), b.triangular());
            // Two draws at once: what two calls in a row give, and the same state after.
            float first, second;
            a.triangularPair (first, second);
            ASSERT_EQ (first, b.triangular());
            ASSERT_EQ (second, b.triangular());
            // Equal states show that the pair used up as many draws as the two single calls.
            ASSERT_EQ (a.state, b.state);
        }
    }
}

TEST (Lcg, DrawsStayInTheirRanges)
{
    Lcg g;
    g.seed (0x13579bd);
    double sumTri = 0.0;
    for (int k = 0; k < 100000; ++k)
    {
        const float u = g.unipolar();
        const float b = g.bipolar();
        const float t = g.triangular();
        ASSERT_TRUE (u >= 0.0f && u < 1.0f);
        ASSERT_TRUE (b >= -1.0f && b < 1.0f);
        ASSERT_TRUE (t > -1.0f && t < 1.0f);
        sumTri += t;
    }
    // A triangular draw over (-1, 1) deviates by about 0.41, so the mean of 100000 deviates by
    // about 0.0013, well inside 0.01.
    EXPECT_NEAR (sumTri / 100000.0, 0.0, 0.01);

    // The largest state maps just below 1.
    Lcg top;
    top.state = 0x26f5b720u; // next() gives 0xffffffff
    // The top 24 bits of 0xffffffff are 16777215, divided here by 2^24.
    EXPECT_EQ (top.unipolar(), 16777215.0f / 16777216.0f);
}

TEST (SmoothRandom, StartsAtZeroWandersSmoothlyAndReplaysAfterRestart)
{
    const float sr = 48000.0f, rate = 5.0f;
    SmoothRandom a;
    a.start (0x1234567);
    EXPECT_EQ (a.process (rate, sr), 0.0f);

    float previous = 0.0f, lo = 0.0f, hi = 0.0f;
    for (int k = 0; k < 480000; ++k)
    {
        // The slope bound below comes to about 4.3e-4 per sample, with 1 percent added for
        // rounding.
        const float v = a.process (rate, sr);
        // Slope of a raised cosine: at most pi/2 x swing (2) x segment rate (1.3 x rate) / sr.
        ASSERT_LT (std::abs (v - previous), 3.1415927f * 1.3f * rate / sr * 1.01f) << k;
        previous = v;
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }
    EXPECT_GE (lo, -1.0f);
    EXPECT_LT (hi, 1.0f);
    EXPECT_LT (lo, -0.5f); // it does wander
    EXPECT_GT (hi, 0.5f);

    SmoothRandom b, c;
    b.start (0x89abcde);
    c.start (0x89abcde);
    for (int k = 0; k < 10000; ++k)
        ASSERT_EQ (b.process (rate, sr), c.process (rate, sr));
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
        // Uses the phase already rounded to float, so only the curve is compared. Halfway, the
        // value is -0.8 + 1.4 * 0.5 = -0.1.
        const double exact = -0.8 + 1.4 * (0.5 - 0.5 * std::cos (3.141592653589793 * r.phase));
        worst = std::max (worst, std::abs (r.value() - exact));
    }
    EXPECT_LT (worst, 4e-7 * 1.4); // relative to the swing
    r.phase = 0.0f;
    EXPECT_EQ (r.value(), -0.8f);
}
