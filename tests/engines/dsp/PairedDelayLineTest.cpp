#include "engines/dsp/DelayLine.h"
#include "engines/dsp/PairedDelayLine.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace hvn::dsp;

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
        b.push (0.25f - x);
        pair.push (StereoLanes::of (x, 0.25f - x));

        for (int d = 1; d <= a.size(); d += 7)
        {
            const StereoLanes r = pair.readInteger (d);
            ASSERT_EQ (r.left(), a.readInteger (d)) << i << " " << d;
            ASSERT_EQ (r.right(), b.readInteger (d)) << i << " " << d;
        }
        for (float d = 2.0f; d < static_cast<float> (a.size() - 3); d += 3.37f)
        {
            const StereoLanes r = pair.readCubic (d);
            ASSERT_EQ (r.left(), a.readCubic (d)) << i << " " << d;
            ASSERT_EQ (r.right(), b.readCubic (d)) << i << " " << d;
        }
    }
}
