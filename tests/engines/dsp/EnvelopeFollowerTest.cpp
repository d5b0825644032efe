#include "engines/dsp/EnvelopeFollower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using hvn::dsp::EnvelopeFollower;

namespace
{

// The wet ducker as the processor runs it: an instant-attack peak envelope with a 50 ms release,
// and a gain that falls with a 10 ms and recovers with the release-time pole.
struct InlineDucker
{
    float envelope = 0.0f, gain = 1.0f;
    float envRelease, gainAttack, gainRelease, threshold, amount;

    float step (float peak)
    {
        envelope = peak > envelope ? peak : peak + envRelease * (envelope - peak);
        float reduction = 0.0f;
        if (envelope > threshold)
            reduction = std::min (1.0f, std::max (-100.0f, 20.0f * std::log10 (envelope / threshold)) / 12.0f);
        const float target = 1.0f - amount * reduction;
        const float c = target < gain ? gainAttack : gainRelease;
        gain = target + c * (gain - target);
        return gain;
    }
};

// Bursts of noise at several levels with silences between them.
std::vector<float> burstyLevels (int n, std::uint32_t seed)
{
    std::vector<float> x ((size_t) n);
    std::uint32_t s = seed;
    for (int i = 0; i < n; ++i)
    {
        s = s * 1664525u + 1013904223u;
        const float u = (float) (s >> 8) * 5.9604645e-8f;
        const int burst = (i / 2000) % 4;
        x[(size_t) i] = burst == 3 ? 0.0f : u * (burst == 0 ? 1.0f : burst == 1 ? 0.1f : 0.02f);
    }
    return x;
}

TEST (EnvelopeFollower, TwoPoleFormFollowersReproduceTheDuckerBitForBit)
{
    struct Case
    {
        float sr, releaseMs, threshDb, amount;
    };
    for (const Case c : { Case { 44100.0f, 200.0f, -30.0f, 1.0f }, Case { 48000.0f, 20.0f, -12.0f, 0.5f },
                          Case { 192000.0f, 2000.0f, -48.0f, 0.8f } })
    {
        InlineDucker ref;
        ref.envRelease = std::exp (-1.0f / (0.05f * c.sr));
        ref.gainAttack = std::exp (-1.0f / (0.01f * c.sr));
        ref.gainRelease = std::exp (-1.0f / (c.releaseMs * 0.001f * c.sr));
        ref.threshold = std::pow (10.0f, c.threshDb * 0.05f);
        ref.amount = c.amount;

        // The envelope: attack coefficient 0 is the instant attack. The gain: it rises (recovers)
        // with the release pole and falls (ducks) with the 10 ms one.
        EnvelopeFollower envelope, gain;
        envelope.setCoefficients (0.0f, EnvelopeFollower::poleCoefficient (0.05f * c.sr));
        gain.setCoefficients (EnvelopeFollower::poleCoefficient (c.releaseMs * 0.001f * c.sr),
                              EnvelopeFollower::poleCoefficient (0.01f * c.sr));
        gain.reset (1.0f);

        const auto levels = burstyLevels (40000, 3);
        for (size_t i = 0; i < levels.size(); ++i)
        {
            const float expected = ref.step (levels[i]);
            const float e = envelope.pole (levels[i]);
            float reduction = 0.0f;
            if (e > ref.threshold)
                reduction = std::min (1.0f, std::max (-100.0f, 20.0f * std::log10 (e / ref.threshold)) / 12.0f);
            const float g = gain.pole (1.0f - c.amount * reduction);
            ASSERT_EQ (e, ref.envelope) << c.sr << " Hz, sample " << i;
            ASSERT_EQ (g, expected) << c.sr << " Hz, sample " << i;
        }
    }
}

TEST (EnvelopeFollower, RisesWithTheAttackAndFallsWithTheReleaseTimeConstant)
{
    // After one time constant a step has covered 1 - 1/e of the distance, in either form.
    constexpr float tauAttack = 48.0f, tauRelease = 960.0f;
    struct Case
    {
        const char* form;
        bool step;
    };
    for (const Case c : { Case { "step", true }, Case { "pole", false } })
    {
        EnvelopeFollower f;
        if (c.step)
            f.setCoefficients (EnvelopeFollower::stepCoefficient (tauAttack), EnvelopeFollower::stepCoefficient (tauRelease));
        else
            f.setCoefficients (EnvelopeFollower::poleCoefficient (tauAttack), EnvelopeFollower::poleCoefficient (tauRelease));
        auto run = [&] (float x, int n) {
            for (int i = 0; i < n; ++i)
                c.step ? f.step (x) : f.pole (x);
            return f.value;
        };
        EXPECT_NEAR (run (1.0f, (int) tauAttack), 1.0f - std::exp (-1.0f), 1e-4f) << c.form;
        run (1.0f, 2000);
        EXPECT_NEAR (f.value, 1.0f, 1e-5f) << c.form; // float rounding rests just short of it
        EXPECT_NEAR (run (0.0f, (int) tauRelease), std::exp (-1.0f), 1e-4f) << c.form;
    }
}

TEST (EnvelopeFollower, FlushesBelowTheCallersThreshold)
{
    EnvelopeFollower f;
    f.setCoefficients (EnvelopeFollower::stepCoefficient (10.0f), EnvelopeFollower::stepCoefficient (10.0f));
    f.step (1.0f);
    int samples = 0;
    while (f.value != 0.0f && samples < 100000)
    {
        f.step (0.0f);
        f.flush (1.0e-12f);
        ++samples;
    }
    EXPECT_EQ (f.value, 0.0f);
    EXPECT_LT (samples, 400); // ln (1e12) x 10 samples, give or take the first step
}

} // namespace
