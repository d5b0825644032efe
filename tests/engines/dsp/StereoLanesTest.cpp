#include "engines/dsp/Biquad.h"
#include "engines/dsp/DelayLine.h"
#include "engines/dsp/Smoothing.h"
#include "engines/dsp/StereoDelayLine.h"
#include "engines/dsp/StereoLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace hvn::dsp;

namespace
{
float draw (std::uint32_t& s)
{
    s = s * 1664525u + 1013904223u;
    return static_cast<float> (s >> 8) * 5.9604645e-8f - 0.5f;
}
} // namespace

TEST (StereoDelayLine, EachLaneReadsExactlyAsItsOwnDelayLine)
{
    // Two mono lines fed the same channels are the reference, bit for bit: integer and cubic
    // reads, across the wrap, before the line is full and after a clear.
    StereoDelayLine stereo;
    DelayLine left, right;
    stereo.allocate (100);
    left.allocate (100);
    right.allocate (100);
    EXPECT_EQ (stereo.size(), 128);

    std::uint32_t seed = 3;
    for (int i = 0; i < 1000; ++i)
    {
        if (i == 600)
        {
            stereo.clear();
            left.clear();
            right.clear();
        }
        const float d = 2.0f + 120.0f * (draw (seed) + 0.5f);
        const FloatPair cubic = stereo.readCubic (d);
        ASSERT_EQ (cubic.left(), left.readCubic (d)) << i;
        ASSERT_EQ (cubic.right(), right.readCubic (d)) << i;
        const int k = 1 + i % 127;
        ASSERT_EQ (stereo.readInteger (k).left(), left.readInteger (k)) << i;
        ASSERT_EQ (stereo.readInteger (k).right(), right.readInteger (k)) << i;

        const float l = draw (seed), r = draw (seed);
        stereo.push (FloatPair::of (l, r));
        left.push (l);
        right.push (r);
    }
}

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
    const FloatPair f = FloatPair::of (1.0e-21f, 0.25f).flushed (1.0e-20f);
    EXPECT_EQ (f.left(), 0.0f);
    EXPECT_EQ (f.right(), 0.25f);
    const FloatPair k = FloatPair::of (-0.5f, 3.0f).unitKnee();
    EXPECT_EQ (k.left(), -0.5f);
    EXPECT_EQ (k.right(), 1.0f + std::tanh (2.0f));
    EXPECT_EQ (DoublePair::of (9.0, -9.0).clamped (-7.5, 7.5).right(), -7.5);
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
    EXPECT_FALSE (stepped.settled());
    EXPECT_TRUE (settled.settled());
    EXPECT_EQ (settled.value, 0.9f);
}
