/*
 * Tests filters that are switched or retuned by gliding instead of jumping. Each sample is
 * processed first and the glide advanced afterwards, while set() only names the goal and snap()
 * goes there at once. Settled filters must match the plain ones exactly, filters that have glided
 * out must return their input unchanged, and the transitions must add no audible step. A biquad's
 * coefficients must end exactly on their target.
 */
#include "engines/dsp/BiquadGlide.h"
#include "engines/dsp/GlidingCut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace hvn::dsp;

namespace
{
constexpr float sr = 48000.0f;

// At this level and pitch the tone itself moves by at most about 0.0036 per sample, the yardstick
// for steps.
std::vector<float> tone (int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 0.25f * std::sin (6.2831855f * 110.0f * (float) i / sr);
    return x;
}

/** The largest sample-to-sample change: a step in the output shows as a jump above the tone's. */
float largestJump (const std::vector<float>& y)
{
    float worst = 0.0f;
    for (size_t i = 1; i < y.size(); ++i)
        worst = std::max (worst, std::abs (y[i] - y[i - 1]));
    return worst;
}
} // namespace

TEST (GlidingCut, SettledTheyAreThePlainFiltersAndOffTheyPassExactly)
{
    const auto x = tone (4800);
    const float c = onePoleCoefficient (3000.0f, sr);

    GlidingHiCut hi;
    hi.set (true, c);
    // Without snap() the filter would still be gliding in, and the exact comparison below would
    // fail.
    hi.snap();
    GlidingLoCut lo;
    lo.set (true, c);
    lo.snap();
    // Each filter has its own state, so the gliding and the plain version run side by side without
    // touching each other.
    OnePoleLowpass hiState, hiPlain;
    OnePoleHighpass loState, loPlain;
    for (const float v : x)
    {
        ASSERT_EQ (hi.process (hiState, v), hiPlain.process (v, c));
        ASSERT_EQ (lo.process (loState, v), loPlain.process (v, c));
    }

    hi.set (false, c);
    lo.set (false, c);
    const float a = SmoothingCoefficient (0.02f, sr);
    // Switching off takes time, and active() stays true until the glide is over. The limit of one
    // second makes a glide that never ends fail the test instead of hanging it.
    for (int i = 0; i < 48000 && (hi.active() || lo.active()); ++i)
    {
        hi.process (hiState, 0.1f);
        hi.advance (a);
        lo.process (loState, 0.1f);
        lo.advance (a);
    }
    EXPECT_FALSE (hi.active());
    EXPECT_FALSE (lo.active());
    EXPECT_EQ (hi.process (hiState, 0.3f), 0.3f);
    EXPECT_EQ (lo.process (loState, 0.3f), 0.3f);
}

TEST (GlidingCut, SwitchingInAndOutLeavesNoStep)
{
    // A 3 kHz hi-cut and a 300 Hz lo-cut switched in at sample 1000 and out at 3000: the output
    // moves no more from one sample to the next than the tone itself does.
    const auto x = tone (6000);
    const float a = SmoothingCoefficient (0.02f, sr);
    const float toneJump = largestJump (x);
    for (const bool lowpass : { true, false })
    {
        GlidingHiCut hi;
        GlidingLoCut lo;
        OnePoleLowpass hiState;
        OnePoleHighpass loState;
        std::vector<float> y;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const bool on = i >= 1000 && i < 3000;
            hi.set (on && lowpass, onePoleCoefficient (3000.0f, sr));
            lo.set (on && ! lowpass, onePoleCoefficient (300.0f, sr));
            float v = x[i];
            // An inactive filter is skipped altogether, so its state rests while it is off. Any
            // mismatch on entering or leaving would show up as a jump in y.
            if (hi.active())
                v = hi.process (hiState, v);
            if (lo.active())
                v = lo.process (loState, v);
            hi.advance (a);
            lo.advance (a);
            y.push_back (v);
        }
        EXPECT_LT (largestJump (y), toneJump * 1.05f) << (lowpass ? "hi-cut" : "lo-cut");
    }
}

TEST (BiquadGlide, LandsExactlyOnTheNewDesignFromTheIdentity)
{
    const auto target = BiquadCoefficients<float>::lowpass (10000.0f, sr, 0.5412);
    BiquadCoefficients<float> c; // identity
    const float a = SmoothingCoefficient (0.02f, sr);
    int steps = 0;
    // Each evaluation of the condition moves c one step, and true means it has arrived. The checks
    // below are exact, so coming merely close to the target is not enough.
    while (! glideTowards (c, target, a) && steps < 48000)
        ++steps;
    EXPECT_LT (steps, 48000);
    EXPECT_EQ (c.b0, target.b0);
    EXPECT_EQ (c.b1, target.b1);
    EXPECT_EQ (c.b2, target.b2);
    EXPECT_EQ (c.a1, target.a1);
    EXPECT_EQ (c.a2, target.a2);
}
