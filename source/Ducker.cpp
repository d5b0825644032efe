#include "Ducker.h"

#include "engines/dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace hvn
{

void Ducker::prepare (double sampleRate) noexcept
{
    sr = static_cast<float> (sampleRate);
    envRelease = std::exp (-1.0f / (0.05f * sr));
    gainAttack = std::exp (-1.0f / (0.01f * sr));
    releaseMs = -1.0f;
    reset();
}

void Ducker::reset() noexcept
{
    env = 0.0f;
    gainNow = 1.0f;
}

void Ducker::setParameters (float newAmount, float thresholdDb, float newReleaseMs) noexcept
{
    amount = newAmount;
    threshold = thresholdDb > -100.0f ? std::pow (10.0f, thresholdDb * 0.05f) : 0.0f;
    if (newReleaseMs != releaseMs) // an exp only when the release moves
    {
        releaseMs = newReleaseMs;
        gainRelease = std::exp (-1.0f / (newReleaseMs * 0.001f * sr));
    }
    if (amount <= 0.0f)
        reset();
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
    float e = env, g = gainNow;
    const float a = amount, thr = threshold, release = envRelease, attack = gainAttack, recover = gainRelease;
    const float overScale = thr > 0.0f ? 1.0f / thr : 0.0f;

    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        for (int i = 0; i < m; ++i)
        {
            const float peak = std::max (std::abs (dryL[start + i]), std::abs (dryR[start + i]));
            e = peak > e ? peak : peak + release * (e - peak);
            envelopes[i] = e;
        }

        for (int i = 0; i < m; ++i)
            targets[i] = 1.0f - a * reductionOver (envelopes[i], thr, overScale);

        for (int i = 0; i < m; ++i)
        {
            const float target = targets[i];
            const float c = target < g ? attack : recover;
            g = target + c * (g - target);
            wetL[start + i] *= g;
            wetR[start + i] *= g;
        }
    }
    env = e;
    gainNow = g;
}

} // namespace hvn
