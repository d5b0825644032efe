/*
 * Runs a PhaseLfo at 1000 Hz for one second of samples and checks its output, phase range and wrap
 * count.
 */
#include "engines/dsp/PhaseLfo.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hvn::dsp;

TEST (PhaseLfo, ReadsBeforeAdvancingAndWraps)
{
    PhaseLfo lfo;
    lfo.setRate (1000.0f, 48000.0f);
    EXPECT_EQ (lfo.process(), 0.0f);
    int wraps = 0;
    float last = lfo.phase;
    for (int k = 1; k < 48000; ++k)
    {
        const float v = lfo.process();
        ASSERT_LE (std::abs (v), 1.0f);
        ASSERT_TRUE (lfo.phase >= 0.0f && lfo.phase < 1.0f);
        wraps += lfo.phase < last ? 1 : 0;
        last = lfo.phase;
    }
    // Rounded phase steps may put the last wrap just past the end.
    EXPECT_NEAR (wraps, 1000, 1);
}
