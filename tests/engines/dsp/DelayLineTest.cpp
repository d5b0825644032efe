#include "engines/dsp/CrossfadeTap.h"
#include "engines/dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using hvn::dsp::CrossfadeTap;
using hvn::dsp::DelayLine;

TEST (DelayLine, AllocatesThePowerOfTwoAtLeastSixteen)
{
    const struct { int minLength, length; } cases[] = { { 0, 16 }, { 10, 16 }, { 16, 16 }, { 17, 32 }, { 192024, 262144 } };
    for (const auto& c : cases)
    {
        DelayLine line;
        line.push (1.0f);
        line.allocate (c.minLength);
        EXPECT_EQ (line.size(), c.length) << c.minLength;
        EXPECT_EQ (line.mask, c.length - 1);
        EXPECT_EQ (line.writeIndex, 0);
        EXPECT_EQ (line.readInteger (c.length - 1), 0.0f);
    }
}

TEST (DelayLine, ReadsTheSamplePushedDPeriodsEarlierAcrossTheWrap)
{
    DelayLine line;
    line.allocate (16);
    for (int k = 0; k < 40; ++k) // wraps twice
    {
        for (int d = 1; d <= 15 && d <= k; ++d)
            ASSERT_EQ (line.readInteger (d), static_cast<float> (k - d)) << "k " << k << " d " << d;
        line.push (static_cast<float> (k));
    }

    line.clear();
    EXPECT_EQ (line.writeIndex, 40 & 15);
    for (int d = 1; d <= 16; ++d)
        EXPECT_EQ (line.readInteger (d), 0.0f);
}

TEST (DelayLine, ClearReadsAsZeroedUntilNewSamplesArriveAtEveryDelay)
{
    // Cleared in constant time: whatever the buffer still holds must never be heard. The
    // reference is a line whose buffer is really zeroed.
    DelayLine line, zeroed;
    line.allocate (64);
    zeroed.allocate (64);
    for (int k = 0; k < 150; ++k)
        line.push (1.0f + static_cast<float> (k));
    line.clear();
    zeroed.writeIndex = line.writeIndex;

    for (int k = 0; k < 100; ++k)
    {
        for (int d = 0; d <= 64; ++d)
            ASSERT_EQ (line.readInteger (d), zeroed.readInteger (d)) << "after " << k << " pushes, d " << d;
        for (const float d : { 2.0f, 2.5f, 3.75f, 40.1f, 61.9f })
            ASSERT_EQ (line.readCubic (d), zeroed.readCubic (d)) << "after " << k << " pushes, d " << d;
        line.push (-static_cast<float> (k));
        zeroed.push (-static_cast<float> (k));
    }
}

TEST (DelayLine, AdvanceAfterWritingInPlaceReadsAsThePushesWould)
{
    // Blocks written straight into the buffer, across the wrap and past the length, against the
    // same samples pushed one by one; the cleared line's count must reach the length and stop.
    DelayLine pushed, written;
    pushed.allocate (16);
    written.allocate (16);
    pushed.clear();
    written.clear();
    float x = 1.0f;
    for (const int n : { 5, 9, 1, 14, 7 })
    {
        for (int i = 0; i < n; ++i, x += 1.0f)
        {
            pushed.push (x);
            written.samples[static_cast<std::size_t> ((written.writeIndex + i) & written.mask)] = x;
        }
        written.advance (n);
        ASSERT_EQ (written.writeIndex, pushed.writeIndex);
        ASSERT_EQ (written.filled, pushed.filled);
        for (int d = 1; d <= 16; ++d)
            ASSERT_EQ (written.readInteger (d), pushed.readInteger (d)) << "d " << d;
    }
}

TEST (DelayLine, CubicReadAtIntegerDelaysIsTheIntegerReadAndInterpolatesBetween)
{
    DelayLine line;
    line.allocate (64);
    for (int k = 0; k < 100; ++k)
        line.push (std::sin (0.37f * static_cast<float> (k)) * 0.8f + 0.1f);

    for (int d = 2; d < 60; ++d)
        ASSERT_EQ (line.readCubic (static_cast<float> (d)), line.readInteger (d)) << d; // bit-exact

    // Catmull-Rom reproduces a straight line exactly (up to rounding).
    DelayLine ramp;
    ramp.allocate (32);
    for (int k = 0; k < 20; ++k)
        ramp.push (static_cast<float> (k));
    for (float d : { 2.25f, 3.5f, 7.75f, 10.125f })
        EXPECT_NEAR (ramp.readCubic (d), 20.0f - d, 1e-5f) << d;
}

namespace
{
// Two lines that isolate the two gains of a fade: in `older` only delays >= 150 are 1, in `newer`
// only delays < 150 are.
struct GainProbe
{
    DelayLine older, newer;

    GainProbe()
    {
        older.allocate (512);
        newer.allocate (512);
        for (int k = 0; k < 400; ++k)
            pushOne (k < 250);
    }

    void pushOne (bool oldRegion)
    {
        older.push (oldRegion ? 1.0f : 0.0f);
        newer.push (oldRegion ? 0.0f : 1.0f);
    }
};
} // namespace

TEST (CrossfadeTap, JumpFadesWithEqualPowerGainsOverFadeLength)
{
    GainProbe probe;
    CrossfadeTap tap;
    tap.setFadeLength (4);
    tap.jumpTo (100);
    tap.setTarget (200);

    // Tap at 100, the mixes at pi/8, pi/4, 3pi/8, then the tap at 200.
    const double pi = 3.14159265358979;
    const double expectedTheta[] = { 0.0, pi / 8, pi / 4, 3 * pi / 8, pi / 2, pi / 2 };
    for (double theta : expectedTheta)
    {
        CrossfadeTap twin = tap; // same state, reading the other line
        const float gOld = twin.read (probe.newer); // newer region holds delay 100
        const float gNew = tap.read (probe.older);  // older region holds delay 200
        probe.pushOne (false);

        EXPECT_NEAR (gOld, std::cos (theta), 1e-6) << theta;
        EXPECT_NEAR (gNew, std::sin (theta), 1e-6) << theta;
        EXPECT_NEAR (gOld * gOld + gNew * gNew, 1.0, 1e-6) << theta;
    }
    EXPECT_FALSE (tap.isFading());
    EXPECT_EQ (tap.current, 200);
}

TEST (CrossfadeTap, SmoothFadeEasesItsAngleInAndOut)
{
    // Over 4 samples the angle runs x^2 (3 - 2x) of the way to pi / 2: equal power throughout,
    // and the first and last steps of each gain are smaller than the plain fade's.
    GainProbe probe;
    CrossfadeTap tap;
    tap.setFadeLength (4);
    tap.jumpTo (100);
    tap.setTarget (200);

    const double quarter = 3.14159265358979 / 2;
    const double expectedTheta[] = { 0.0, 0.15625 * quarter, 0.5 * quarter, 0.84375 * quarter, quarter, quarter };
    for (double theta : expectedTheta)
    {
        CrossfadeTap twin = tap;
        const float gOld = twin.readSmooth (probe.newer);
        const float gNew = tap.readSmooth (probe.older);
        probe.pushOne (false);

        EXPECT_NEAR (gOld, std::cos (theta), 1e-6) << theta;
        EXPECT_NEAR (gNew, std::sin (theta), 1e-6) << theta;
    }
    EXPECT_FALSE (tap.isFading());
    EXPECT_EQ (tap.current, 200);
}

TEST (CrossfadeTap, TargetChangedDuringAFadeStartsItsOwnFadeAfterwards)
{
    DelayLine line;
    line.allocate (1024);
    for (int k = 0; k < 600; ++k)
        line.push (static_cast<float> (k));

    CrossfadeTap tap;
    tap.setFadeLength (4);
    tap.jumpTo (100);
    tap.setTarget (200);

    std::vector<float> out;
    for (int k = 0; k < 12; ++k)
    {
        if (k == 2)
            tap.setTarget (300);
        out.push_back (tap.read (line));
        line.push (static_cast<float> (600 + k));
    }

    // Samples 0-3 fade 100 -> 200 undisturbed, sample 4 begins the fade to 300 (at theta 0, so it is
    // the plain tap at 200), and from sample 8 the tap reads 300 alone.
    EXPECT_EQ (out[4], static_cast<float> (604 - 200));
    EXPECT_GT (std::abs (out[5] - static_cast<float> (605 - 200)), 1.0f);
    for (int k = 8; k < 12; ++k)
        EXPECT_EQ (out[static_cast<std::size_t> (k)], static_cast<float> (600 + k - 300)) << k;

    // A reset mid-fade stays on the old delay, then the pending target fades in again.
    tap.setTarget (100);
    tap.read (line);
    tap.reset();
    EXPECT_EQ (tap.current, 300);
    EXPECT_EQ (tap.target, 100);
}

TEST (CrossfadeTap, FadeLengthIsAtLeastOneSample)
{
    DelayLine line;
    line.allocate (64);
    for (int k = 0; k < 40; ++k)
        line.push (static_cast<float> (k));

    CrossfadeTap tap;
    tap.setFadeLength (0);
    EXPECT_EQ (tap.fadeLength, 1);
    tap.jumpTo (5);
    tap.setTarget (9);
    EXPECT_EQ (tap.read (line), 35.0f); // theta 0: the old tap, and the fade is already over
    EXPECT_EQ (tap.read (line), 31.0f);
}
