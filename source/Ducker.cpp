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
    if (! (envelope > thresholdGain))
        return 0.0f;
    if (thresholdGain <= 0.0f)
        return 1.0f; // no threshold: everything is far over it
    // Full reduction from 12 dB over on: no logarithm needed there.
    constexpr float twelveDb = 3.98107171f;
    if (envelope >= thresholdGain * twelveDb)
        return 1.0f;
    // over / 12 with over = 20 log10 (envelope / threshold) dB, through log2.
    constexpr float dbPerOctaveOver12 = 6.02059991f / 12.0f;
    return std::min (1.0f, dbPerOctaveOver12 * dsp::fastLog2 (envelope / thresholdGain));
}

void Ducker::process (const float* dryL, const float* dryR, float* wetL, float* wetR, int n) noexcept
{
    if (amount <= 0.0f)
        return;

    float e = env, g = gainNow;
    const float a = amount, thr = threshold, release = envRelease, attack = gainAttack, recover = gainRelease;
    for (int i = 0; i < n; ++i)
    {
        const float peak = std::max (std::abs (dryL[i]), std::abs (dryR[i]));
        e = peak > e ? peak : peak + release * (e - peak);

        const float target = 1.0f - a * reductionFor (e, thr);
        const float c = target < g ? attack : recover;
        g = target + c * (g - target);
        wetL[i] *= g;
        wetR[i] *= g;
    }
    env = e;
    gainNow = g;
}

} // namespace hvn
