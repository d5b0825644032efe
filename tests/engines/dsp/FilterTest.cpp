/*
 * Checks the one-pole and biquad filters in two ways: by running signals through them and by
 * examining the designed coefficients directly. The signal tests drop the start, where the filter
 * is still settling, and compare the energy of output and input over whole periods of the sine.
 * The coefficient tests evaluate the transfer function at DC and Nyquist, where it needs only
 * sums.
 */
#include "engines/dsp/Biquad.h"
#include "engines/dsp/OnePole.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hvn::dsp;

TEST (OnePole, HighpassAt20HzRemovesDcAndPasses1kHz)
{
    const float sr = 48000.0f;
    // The coefficient is exp (-2 pi 20 / 48000), about 0.9974, a time constant near 382 samples.
    // One second of DC is therefore more than 120 time constants.
    const float c = onePoleCoefficient (20.0f, sr);

    // In float the lowpass inside stops creeping once its step drops below half an ulp of the
    // input, about 1e-5 below it here (-100 dB): that residue is all that is left of the DC.
    OnePoleHighpass dc;
    float y = 1.0f;
    for (int k = 0; k < 48000; ++k)
        y = dc.process (1.0f, c);
    EXPECT_LT (std::abs (y), 2e-5f);

    OnePoleHighpass hp;
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int k = 0; k < 96000; ++k)
    {
        const float x = std::sin (6.2831855f * 1000.0f * static_cast<float> (k) / sr);
        const float out = hp.process (x, c);
        // The second half holds 1000 full periods of 48 samples, so the energies do not depend on
        // where the sine starts.
        if (k >= 48000) // settled
        {
            inEnergy += static_cast<double> (x) * x;
            outEnergy += static_cast<double> (out) * out;
        }
    }
    EXPECT_NEAR (std::sqrt (outEnergy / inEnergy), 1.0, 2e-3); // -0.013 dB in theory
}

TEST (OnePole, LowpassSettlesOnDcAndDamps)
{
    const float c = onePoleCoefficient (1000.0f, 48000.0f);
    EXPECT_NEAR (c, std::exp (-2.0 * 3.14159265358979 * 1000.0 / 48000.0), 1e-6);

    OnePoleLowpass lp;
    float y = 0.0f;
    for (int k = 0; k < 4800; ++k)
        y = lp.process (0.5f, c);
    EXPECT_FLOAT_EQ (y, 0.5f);

    lp.reset();
    // 1 - c is about 0.123. Had reset() left the 0.5 from the loop in place, the result would be
    // near 0.56.
    EXPECT_EQ (lp.process (1.0f, c), 1.0f - c); // first step of a unit step
}

TEST (Biquad, CutoffIsLimitedToPoint45OfTheSampleRate)
{
    for (float sr : { 44100.0f, 48000.0f, 96000.0f })
    {
        const float limit = 0.45f * sr;
        for (double q : { 0.7071, 0.5411961, 1.306563 })
        {
            // At 48 kHz this asks for 28800 Hz, above Nyquist, and must give the same design as
            // the limit of 21600 Hz.
            const auto lpAbove = BiquadCoefficients<float>::lowpass (0.6f * sr, sr, q);
            const auto lpAt = BiquadCoefficients<float>::lowpass (limit, sr, q);
            const auto lpBelow = BiquadCoefficients<float>::lowpass (limit * 0.9f, sr, q);
            EXPECT_EQ (lpAbove.b0, lpAt.b0);
            EXPECT_EQ (lpAbove.a1, lpAt.a1);
            EXPECT_EQ (lpAbove.a2, lpAt.a2);
            // A cutoff below the limit must still change the design, otherwise the equalities
            // above would prove nothing.
            EXPECT_NE (lpBelow.a1, lpAt.a1);

            const auto hpAbove = BiquadCoefficients<double>::highpass (1.0e6f, sr, q);
            const auto hpAt = BiquadCoefficients<double>::highpass (limit, sr, q);
            EXPECT_EQ (hpAbove.b1, hpAt.b1);
            EXPECT_EQ (hpAbove.a1, hpAt.a1);
        }
    }
}

TEST (Biquad, ButterworthSectionsHaveUnityPassbandAndMinus3dBAtCutoff)
{
    const float sr = 48000.0f, f = 1000.0f;
    const auto lp = BiquadCoefficients<double>::lowpass (f, sr, 0.7071);
    const auto hp = BiquadCoefficients<double>::highpass (f, sr, 0.7071);

    // At DC z is 1, so the gain is the plain sum of the b over the sum of the a, with a leading 1.
    // At Nyquist z is -1 and the middle terms change sign.
    EXPECT_NEAR ((lp.b0 + lp.b1 + lp.b2) / (1.0 + lp.a1 + lp.a2), 1.0, 1e-12);     // DC
    EXPECT_NEAR ((hp.b0 - hp.b1 + hp.b2) / (1.0 - hp.a1 + hp.a2), 1.0, 1e-12);     // Nyquist
    EXPECT_NEAR ((hp.b0 + hp.b1 + hp.b2), 0.0, 1e-12);                              // no DC

    // Steady-state sine through the float section: -3 dB at the cutoff.
    BiquadSection<float> s;
    s.setCoefficients (BiquadCoefficients<float>::lowpass (f, sr, 0.7071));
    double inE = 0.0, outE = 0.0;
    for (int k = 0; k < 48000; ++k)
    {
        const float x = std::sin (6.2831855f * f * static_cast<float> (k) / sr);
        const float y = s.process (x);
        if (k >= 4800)
        {
            inE += static_cast<double> (x) * x;
            outE += static_cast<double> (y) * y;
        }
    }
    // At the cutoff the gain of such a section equals q, and 20 log10 (0.7071) is -3.01 dB.
    EXPECT_NEAR (10.0 * std::log10 (outE / inE), -3.01, 0.02);

    // New coefficients keep the state.
    const float s1 = s.s1;
    s.setCoefficients (BiquadCoefficients<float>::lowpass (2000.0f, sr, 0.7071));
    EXPECT_EQ (s.s1, s1);
}
