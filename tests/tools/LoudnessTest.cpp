#include "loudness/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>

using hvn::loudness::measure;

namespace
{
std::vector<float> sine (double hz, double sr, double seconds, double amplitude, double phase = 0.0)
{
    std::vector<float> x ((size_t) (sr * seconds));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (amplitude * std::sin (6.283185307179586 * hz * (double) i / sr + phase));
    return x;
}
} // namespace

TEST (Loudness, KnownFiguresOfTheMeasurement)
{
    // A 0 dBFS 1 kHz sine in one channel reads -3.01 LUFS, at any rate; the same tone at
    // -23 dBFS in both channels reads -23.0 (the standard's own reference figures).
    for (const double sr : { 44100.0, 48000.0, 96000.0 })
    {
        const auto full = sine (1000.0, sr, 5.0, 1.0);
        const std::vector<float> silence (full.size(), 0.0f);
        EXPECT_NEAR (measure (full, silence, sr).integratedLufs, -3.01, 0.05) << sr;

        const auto quiet = sine (1000.0, sr, 5.0, std::pow (10.0, -23.0 / 20.0));
        EXPECT_NEAR (measure (quiet, quiet, sr).integratedLufs, -23.0, 0.05) << sr;
    }

    // Gating: 10 s at -36 dBFS and 10 s at -23 dBFS (both channels) read -23.0 because the quiet
    // part lies more than 10 LU below; silence alone is gated away entirely.
    const double sr = 48000.0;
    auto mixed = sine (1000.0, sr, 10.0, std::pow (10.0, -36.0 / 20.0));
    const auto loud = sine (1000.0, sr, 10.0, std::pow (10.0, -23.0 / 20.0));
    mixed.insert (mixed.end(), loud.begin(), loud.end());
    EXPECT_NEAR (measure (mixed, mixed, sr).integratedLufs, -23.0, 0.1);
    const std::vector<float> silence (48000, 0.0f);
    EXPECT_EQ (measure (silence, silence, sr).integratedLufs, -200.0);
}

TEST (Loudness, TruePeakFindsThePeakBetweenSamples)
{
    // A sine at a quarter of the rate, sampled 45 degrees off its crests: every sample sits at
    // 0.707 of the true peak (-3 dB), which the oversampled reading recovers.
    const double sr = 48000.0;
    const auto x = sine (12000.0, sr, 1.0, 1.0, 3.141592653589793 / 4.0);
    const auto m = measure (x, x, sr);
    EXPECT_NEAR (m.samplePeakDbfs, -3.01, 0.01);
    EXPECT_NEAR (m.truePeakDbtp, 0.0, 0.2);
}
