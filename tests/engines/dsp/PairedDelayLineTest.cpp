/*
 * Runs a PairedDelayLine beside two DelayLines that receive the same left and right samples, and
 * requires equal reads from each lane. The three lines are pushed, read and cleared together, so
 * their write positions stay in step. The first test reads after each push over a grid of delays,
 * and the second reads before each push at random ones.
 */
#include "engines/dsp/DelayLine.h"
#include "engines/dsp/PairedDelayLine.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace hvn::dsp;

namespace
{
// Advances the caller's state and maps its top 24 bits, which a float holds exactly, to [-0.5,
// 0.5). State 0 becomes 1013904223, whose top bits are 3960563, giving about -0.264.
float draw (std::uint32_t& s)
{
    s = s * 1664525u + 1013904223u;
    return static_cast<float> (s >> 8) * 5.9604645e-8f - 0.5f;
}
} // namespace

TEST (PairedDelayLine, ReadsExactlyWhatTwoDelayLinesRead)
{
    // Filling up (the kernel partly older than the first push), wrapping, and after a clear.
    DelayLine a, b;
    PairedDelayLine pair;
    a.allocate (100);
    b.allocate (100);
    pair.allocate (100);
    ASSERT_EQ (pair.size(), a.size());

    std::uint32_t s = 3;
    for (int i = 0; i < 700; ++i)
    {
        if (i == 400)
        {
            a.clear();
            b.clear();
            pair.clear();
        }
        s = s * 1664525u + 1013904223u;
        const float x = static_cast<float> (s >> 8) * 1.2e-7f - 1.0f;
        a.push (x);
        // The right channel differs from the left, so swapped lanes would show.
        b.push (0.25f - x);
        pair.push (FloatPair::of (x, 0.25f - x));

        for (int d = 1; d <= a.size(); d += 7)
        {
            const FloatPair r = pair.readInteger (d);
            ASSERT_EQ (r.left(), a.readInteger (d)) << i << " " << d;
            ASSERT_EQ (r.right(), b.readInteger (d)) << i << " " << d;
        }
        for (float d = 2.0f; d < static_cast<float> (a.size() - 3); d += 3.37f)
        {
            const FloatPair r = pair.readCubic (d);
            ASSERT_EQ (r.left(), a.readCubic (d)) << i << " " << d;
            ASSERT_EQ (r.right(), b.readCubic (d)) << i << " " << d;
        }
    }
}

TEST (PairedDelayLine, EachLaneReadsAsItsOwnDelayLineAtRandomDelays)
{
    // Two mono lines fed the same channels are the reference, bit for bit: integer and cubic
    // reads, across the wrap, before the line is full and after a clear.
    PairedDelayLine stereo;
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
        // The draw plus 0.5 lies in [0, 1), so d runs from 2 to about 122, inside the 128 samples.
        const float d = 2.0f + 120.0f * (draw (seed) + 0.5f);
        const FloatPair cubic = stereo.readCubic (d);
        ASSERT_EQ (cubic.left(), left.readCubic (d)) << i;
        ASSERT_EQ (cubic.right(), right.readCubic (d)) << i;
        // Cycles through 1 to 127: i = 126 gives 127 and i = 127 gives 1 again.
        const int k = 1 + i % 127;
        ASSERT_EQ (stereo.readInteger (k).left(), left.readInteger (k)) << i;
        ASSERT_EQ (stereo.readInteger (k).right(), right.readInteger (k)) << i;

        const float l = draw (seed), r = draw (seed);
        stereo.push (FloatPair::of (l, r));
        left.push (l);
        right.push (r);
    }
}
