#include "Ducker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using hvn::Ducker;

namespace
{
// The gain curve as stated, in double precision with the exact logarithm.
struct ReferenceDucker
{
    double sr, amount, threshold, envRelease, gainAttack, gainRelease, env = 0.0, gain = 1.0;

    ReferenceDucker (double rate, double amt, double thresholdDb, double releaseMs)
        : sr (rate), amount (amt), threshold (std::pow (10.0, thresholdDb * 0.05)), envRelease (std::exp (-1.0 / (0.05 * sr))),
          gainAttack (std::exp (-1.0 / (0.01 * sr))), gainRelease (std::exp (-1.0 / (releaseMs * 0.001 * sr)))
    {
    }

    double step (double peak)
    {
        env = peak > env ? peak : peak + envRelease * (env - peak);
        double reduction = 0.0;
        if (env > threshold)
            reduction = std::min (1.0, std::max (-100.0, 20.0 * std::log10 (env / threshold)) / 12.0);
        const double target = 1.0 - amount * reduction;
        gain = target + (target < gain ? gainAttack : gainRelease) * (gain - target);
        return gain;
    }
};
} // namespace

TEST (Ducker, FollowsTheGainCurveWithinAHundredthOfADecibel)
{
    constexpr double sr = 48000.0;
    constexpr int length = 96000;
    // A dry input sweeping through the whole curve: below, across and far over the threshold,
    // then silence for the release; a noisy key on the curve (the gain turns often) after it.
    std::vector<float> dry (length + 24000);
    for (int i = 0; i < length; ++i)
    {
        const double t = (double) i / sr;
        dry[(size_t) i] = i < 72000 ? (float) (std::pow (10.0, (-50.0 + 20.0 * t) / 20.0) * std::sin (6.2831853 * 220.0 * t)) : 0.0f;
    }
    unsigned noise = 1;
    for (size_t i = length; i < dry.size(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        dry[i] = 0.063f * ((float) (noise >> 8) / 8388608.0f - 1.0f);
    }

    // Calls of one sample, of a few and of whole blocks take different paths through the ducker.
    for (const int block : { 1, 7, 512 })
        for (const double amount : { 0.3, 0.7, 1.0 })
        {
            Ducker d;
            d.prepare (sr);
            d.setParameters ((float) amount, -30.0f, 250.0f);
            ReferenceDucker ref (sr, amount, -30.0, 250.0);
            std::vector<float> wetL (dry.size(), 1.0f), wetR (dry.size(), 1.0f);
            for (size_t start = 0; start < dry.size(); start += (size_t) block)
            {
                const int n = (int) std::min ((size_t) block, dry.size() - start);
                d.process (dry.data() + start, dry.data() + start, wetL.data() + start, wetR.data() + start, n);
            }

            double worstDb = 0.0;
            for (size_t i = 0; i < dry.size(); ++i)
            {
                const double expected = ref.step (std::abs (dry[i]));
                if (expected > 1e-3) // the dB error means little where the wet is all but gone
                    worstDb = std::max (worstDb, std::abs (20.0 * std::log10 (wetL[i] / expected)));
                ASSERT_EQ (wetL[i], wetR[i]);
                ASSERT_LE (wetL[i], 1.0f) << "sample " << i;
            }
            EXPECT_LT (worstDb, 0.01) << "amount " << amount << ", blocks of " << block;
            EXPECT_EQ (d.gain(), wetL.back()) << "the gain reported is the last one applied";
        }
}

TEST (Ducker, StatedFigures)
{
    constexpr double sr = 48000.0;
    auto settle = [&] (float peakDb, float amount) {
        Ducker d;
        d.prepare (sr);
        d.setParameters (amount, -30.0f, 250.0f);
        std::vector<float> dry (4800), wet (4800, 1.0f), wetR (4800, 1.0f);
        for (size_t i = 0; i < dry.size(); ++i)
            dry[i] = std::pow (10.0f, peakDb / 20.0f) * (i % 2 ? 1.0f : -1.0f);
        d.process (dry.data(), dry.data(), wet.data(), wetR.data(), (int) dry.size());
        return wet.back();
    };
    EXPECT_LT (settle (-18.0f, 1.0f), 0.01f);            // 12 dB over: the wet is gone within 100 ms
    EXPECT_NEAR (settle (-24.0f, 1.0f), 0.5f, 0.005f);   // 6 dB over: half
    EXPECT_EQ (settle (-18.0f, 0.0f), 1.0f);             // amount 0 leaves the wet untouched
    EXPECT_EQ (Ducker::reductionFor (0.5f, 0.0f), 1.0f); // no threshold at all
    EXPECT_EQ (Ducker::reductionFor (0.01f, 0.0316f), 0.0f);
}
