/*
 * Holds the two-lane types to the scalar code they stand for, run once per channel. The filters
 * carry state, so the stereo and mono versions must get the same samples, design changes and
 * flushes in the same order. Another test contrasts the step and settle methods of ParamSmoother
 * on a target that step cannot reach.
 */
#include "engines/dsp/Biquad.h"
#include "engines/dsp/Butterworth.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/Smoothing.h"
#include "engines/dsp/StereoLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace hvn::dsp;

namespace
{
// Steps the caller's state and maps its top 24 bits to [-0.5, 0.5), so a seed fixes the whole
// signal.
float draw (std::uint32_t& s)
{
    s = s * 1664525u + 1013904223u;
    return static_cast<float> (s >> 8) * 5.9604645e-8f - 0.5f;
}

// Compares bit patterns, because == takes 0.0f and -0.0f as equal and a NaN as unequal to itself.
bool same (float a, float b)
{
    return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
}
} // namespace

TEST (StereoLanes, BiquadAndRampMatchTheScalarSection)
{
    const auto a = BiquadCoefficients<double>::lowpassAt (0.3, 0.7);
    const auto b = BiquadCoefficients<double>::highpassAt (0.05, 0.62);
    StereoBiquad stereo;
    BiquadSection<double> left, right;
    stereo.setCoefficients (a);
    left.setCoefficients (a);
    right.setCoefficients (a);
    std::uint32_t seed = 5;
    for (int i = 0; i < 200; ++i)
    {
        const double l = draw (seed), r = draw (seed);
        const DoublePair y = stereo.process (DoublePair::of (l, r));
        ASSERT_EQ (y.left(), left.process (l));
        ASSERT_EQ (y.right(), right.process (r));
    }

    // A ramp lands on the new coefficients exactly, after the given number of steps.
    stereo.rampTo (b, 32);
    // Adding up 32 rounded increments need not give the target, so the exact checks below also
    // cover how the ramp ends.
    for (int i = 0; i < 32; ++i)
    {
        ASSERT_TRUE (stereo.ramping());
        stereo.rampStep();
    }
    EXPECT_FALSE (stereo.ramping());
    EXPECT_EQ (stereo.b0.left(), b.b0);
    EXPECT_EQ (stereo.a1.right(), b.a1);
    EXPECT_EQ (stereo.a2.left(), b.a2);
}

TEST (StereoLanes, FlushAndKneeActLaneByLane)
{
    // The left value lies below the limit of 1e-20 and becomes zero, while the right one passes
    // unchanged.
    const FloatPair f = FloatPair::of (1.0e-21f, 0.25f).flushed (1.0e-20f);
    EXPECT_EQ (f.left(), 0.0f);
    EXPECT_EQ (f.right(), 0.25f);
    const FloatPair k = FloatPair::of (-0.5f, 3.0f).unitKnee();
    EXPECT_EQ (k.left(), -0.5f);
    EXPECT_EQ (k.right(), 1.0f + std::tanh (2.0f));
    // Only the right lane is read: -9 is raised to the lower bound of -7.5.
    EXPECT_EQ (clamp (DoublePair::of (9.0, -9.0), DoublePair::all (-7.5), DoublePair::all (7.5)).right(), -7.5);
}

TEST (ParamSmoother, SettleLandsExactlyWhereStepStallsShortOfTheTarget)
{
    // At 48 kHz a 30 ms smoother's steps round to nothing 4e-5 short of a target near 1.
    const float a = SmoothingCoefficient (0.03f, 48000.0f);
    ParamSmoother stepped, settled;
    stepped.target = settled.target = 0.9f;
    stepped.value = settled.value = 0.35f;
    for (int i = 0; i < 48000; ++i)
    {
        stepped.step (a);
        settled.settle (a);
    }
    // With a near 6.9e-4, a step smaller than half the float spacing at 0.9, about 3e-8, changes
    // nothing. That happens once the distance is below 3e-8 / 6.9e-4, about 4.3e-5.
    EXPECT_FALSE (stepped.settled());
    EXPECT_TRUE (settled.settled());
    EXPECT_EQ (settled.value, 0.9f);
}

TEST (FloatPair, EveryOperationIsTheScalarOperationPerLane)
{
    // Signed zeros, NaN and values on both sides of the flush limit, paired every way.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> v { 0.0f, -0.0f, 1.0f, -2.5f, 3.0e-21f, -1.0e-20f, 1.0e-19f, 0.3f, 7.0e5f, nan };
    for (const float a : v)
        for (const float b : v)
        {
            // The left lane combines a with b and the right lane b with 0.7, so a result taken
            // from the wrong lane shows up.
            const FloatPair x = FloatPair::of (a, b), y = FloatPair::of (b, 0.7f);
            const auto check = [&] (FloatPair r, float l, float rr, const char* what) {
                EXPECT_TRUE (same (r.left(), l)) << what << " " << a << " " << b;
                EXPECT_TRUE (same (r.right(), rr)) << what << " " << a << " " << b;
            };
            check (x + y, a + b, b + 0.7f, "+");
            check (x - y, a - b, b - 0.7f, "-");
            check (x * y, a * b, b * 0.7f, "*");
            check (x / y, a / b, b / 0.7f, "/");
            // std::max and std::min return their first argument when the two are equal or one is
            // NaN. The lanes must do the same, so the operand order matters for signed zeros and
            // NaN.
            check (max (x, y), std::max (a, b), std::max (b, 0.7f), "max");
            check (min (x, y), std::min (a, b), std::min (b, 0.7f), "min");
            check (abs (x), std::abs (a), std::abs (b), "abs");
            check (sqrt (abs (x)), std::sqrt (std::abs (a)), std::sqrt (std::abs (b)), "sqrt");
            // A comparison with NaN is false, so such a lane takes the second choice, 2.
            check (FloatPair::selectGreater (x, y, FloatPair::all (1.0f), FloatPair::all (2.0f)), a > b ? 1.0f : 2.0f,
                   b > 0.7f ? 1.0f : 2.0f, "select");
            check (x.flushed(), DenormalFlush::value (a), DenormalFlush::value (b), "flush");
            EXPECT_EQ (FloatPair::anyGreater (x, y), a > b || b > 0.7f);

            float pair[3] = { 0.0f, 0.0f, 9.0f };
            x.store (pair);
            EXPECT_TRUE (same (pair[0], a) && same (pair[1], b) && pair[2] == 9.0f); // stores two floats only
            check (FloatPair::load (pair), a, b, "load");
        }
}

TEST (StereoButterworth, MatchesTwoMonoCascadesBitForBit)
{
    // Different designs per lane, a design change midway and the end-of-block flush.
    ButterworthLowpass<8> monoL, monoR;
    StereoButterworth<8> stereo;
    auto designL = ButterworthLowpass<8>::design (900.0f, 48000.0f), designR = ButterworthLowpass<8>::design (5000.0f, 48000.0f);
    monoL.setDesign (designL);
    monoR.setDesign (designR);
    stereo.setDesign (designL, designR);

    std::uint32_t s = 5;
    for (int i = 0; i < 20000; ++i)
    {
        if (i == 7000)
        {
            designL = ButterworthLowpass<8>::design (12000.0f, 48000.0f);
            monoL.setDesign (designL);
            // The right lane gets its old design again while monoR is left alone, so setting a
            // design must not disturb the filter state.
            stereo.setDesign (designL, designR);
        }
        s = s * 1664525u + 1013904223u;
        const float l = i < 15000 ? static_cast<float> (s >> 8) * 1.2e-7f - 1.0f : 0.0f; // then silence
        const float r = i < 15000 ? -0.5f * l : 0.0f;
        const FloatPair y = stereo.process (FloatPair::of (l, r));
        ASSERT_TRUE (same (y.left(), monoL.process (l))) << i;
        ASSERT_TRUE (same (y.right(), monoR.process (r))) << i;
        // All three flush after the same sample, the last of each 512. Flushing one at another
        // time could let the states part during the silent tail.
        if (i % 512 == 511)
        {
            monoL.flushDenormals();
            monoR.flushDenormals();
            stereo.flushDenormals();
        }
    }
    stereo.reset();
    // With the history cleared, silence in must give exactly zero out.
    EXPECT_EQ (stereo.process (FloatPair::all (0.0f)).left(), 0.0f);
}
