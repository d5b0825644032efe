#include "Ducker.h"

#include "engines/dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace hvn
{

using dsp::EnvelopeFollower;

void Ducker::prepare (double sampleRate) noexcept
{
    sr = static_cast<float> (sampleRate);
    // The envelope rises at once (coefficient 0) and falls with 50 ms.
    envelopeFollower.setCoefficients (0.0f, EnvelopeFollower::poleCoefficient (0.05f * sr));
    gainAttack = EnvelopeFollower::poleCoefficient (0.01f * sr);
    releaseMs = -1.0f;
    thresholdDbNow = -1000.0f;
    reset();
}

void Ducker::reset() noexcept
{
    envelopeFollower.reset (0.0f);
    gainFollower.reset (1.0f);
}

void Ducker::setParameters (float newAmount, float thresholdDb, float newReleaseMs) noexcept
{
    amount = newAmount;
    if (amount <= 0.0f)
    {
        reset(); // at rest: nothing to compute
        return;
    }
    if (thresholdDb != thresholdDbNow) // a power only when the threshold moves
    {
        thresholdDbNow = thresholdDb;
        threshold = thresholdDb > -100.0f ? std::pow (10.0f, thresholdDb * 0.05f) : 0.0f;
    }
    if (newReleaseMs != releaseMs) // an exp only when the release moves
    {
        releaseMs = newReleaseMs;
        // The gain recovers (rises towards its target) with the release time and ducks (falls)
        // with 10 ms.
        gainFollower.setCoefficients (EnvelopeFollower::poleCoefficient (newReleaseMs * 0.001f * sr), gainAttack);
    }
}

float Ducker::reductionFor (float envelope, float thresholdGain) noexcept
{
    return reductionOver (envelope, thresholdGain, thresholdGain > 0.0f ? 1.0f / thresholdGain : 0.0f);
}

void Ducker::process (const float* dryL, const float* dryR, float* wetL, float* wetR, int n) noexcept
{
    if (amount <= 0.0f)
        return;

    // In chunks, in three passes: the envelope and the gain are recursions and run sample by
    // sample, the gain curve between them has no state and runs over the whole chunk at once
    // (vectorised, branch-free).
    constexpr int chunk = 64;
    float envelopes[chunk], targets[chunk];
    EnvelopeFollower e = envelopeFollower, g = gainFollower; // locals, so they stay in registers
    const float a = amount, thr = threshold;
    const float overScale = thr > 0.0f ? 1.0f / thr : 0.0f;

    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        for (int i = 0; i < m; ++i)
        {
            envelopes[i] = e.pole (std::max (std::abs (dryL[start + i]), std::abs (dryR[start + i])));
        }

        for (int i = 0; i < m; ++i)
            targets[i] = 1.0f - a * reductionOver (envelopes[i], thr, overScale);

        for (int i = 0; i < m; ++i)
        {
            const float gain = g.pole (targets[i]);
            wetL[start + i] *= gain;
            wetR[start + i] *= gain;
        }
    }
    envelopeFollower = e;
    gainFollower = g;
}

} // namespace hvn
