#pragma once

// Ducking of the wet signal by the dry input: an envelope of the dry peak (instant attack, 50 ms
// release) sets a gain reduction that grows linearly in dB from the threshold to full reduction
// 12 dB above it; the gain follows with a 10 ms attack and the set release. Plain C++, audio
// thread only.

#include "engines/dsp/EnvelopeFollower.h"
#include "engines/dsp/FastMath.h"

#include <algorithm>

namespace hvn
{

class Ducker
{
public:
    void prepare (double sampleRate) noexcept;

    /** amount 0 ... 1 (0: the wet is left untouched and the ducker rests), threshold in dB
        (-100 or below: every signal is over it), release in ms. */
    void setParameters (float amount, float thresholdDb, float releaseMs) noexcept;

    /** Multiplies the wet channels in place, keyed by the dry ones. */
    void process (const float* dryL, const float* dryR, float* wetL, float* wetR, int n) noexcept;

    void reset() noexcept;

    float gain() const noexcept { return gainFollower.value; }
    float envelope() const noexcept { return envelopeFollower.value; }

    /** The reduction (0 ... 1) for an envelope over a threshold gain, as the ducker computes it. */
    static float reductionFor (float envelope, float threshold) noexcept;

private:
    /** reduction = min (1, over / 12) with over = 20 log10 (envelope / threshold) dB, 0 at or
        below the threshold; 1 / threshold given (0 when there is no threshold). Branch-free. */
    static float reductionOver (float envelope, float thresholdGain, float inverseThreshold) noexcept
    {
        constexpr float dbPerOctaveOver12 = 6.02059991f / 12.0f;
        // Far over the threshold (or none at all) the ratio is clamped to 12 dB: full reduction.
        constexpr float twelveDb = 3.98107171f;
        const float ratio = inverseThreshold > 0.0f ? std::min (envelope * inverseThreshold, twelveDb) : twelveDb;
        const float r = std::min (1.0f, dbPerOctaveOver12 * dsp::fastLog2 (std::max (ratio, 1.0f)));
        return envelope > thresholdGain ? r : 0.0f;
    }

    float sr = 44100.0f;
    float amount = 0.0f;
    float threshold = 0.0f;
    float gainAttack = 0.0f;
    float releaseMs = -1.0f;
    float thresholdDbNow = -1000.0f;
    dsp::EnvelopeFollower envelopeFollower, gainFollower;

    // process() steps two samples at a time; a call that ends half-way through a pair leaves the
    // state before its first sample, and that sample's level and gain target, for the next call.
    struct OpenPair
    {
        float envelope = 0.0f, level = 0.0f, gain = 1.0f, target = 1.0f;
    } open;
    bool pairOpen = false;
};

} // namespace hvn
