#pragma once

// Ducking of the wet signal by the dry input: an envelope of the dry peak (instant attack, 50 ms
// release) sets a gain reduction that grows linearly in dB from the threshold to full reduction
// 12 dB above it; the gain follows with a 10 ms attack and the set release. Plain C++, audio
// thread only.

#include "engines/dsp/Float4.h"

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

    /** The gain and the envelope at the last sample processed. */
    float gain() const noexcept { return lastGain; }
    float envelope() const noexcept { return lastEnvelope; }

    /** The reduction (0 ... 1) for an envelope over a threshold gain, as the ducker computes it. */
    static float reductionFor (float envelope, float threshold) noexcept;

private:
    using Float4 = dsp::Float4;

    /** The reduction (0 ... 1) of each lane, 1 / threshold given (infinite when there is no
        threshold). Branch-free. */
    static Float4 reductionOver (Float4 envelope, Float4 thresholdGain, Float4 inverseThreshold) noexcept;

    // Far over the threshold (or with none at all) the ratio is clamped to 12 dB: full reduction.
    static constexpr float twelveDb = 3.98107171f;
    static constexpr float dbPerOctaveOver12 = 6.02059991f / 12.0f;

    /** Eight consecutive samples, as two halves of four, from the state before the first: their
        envelopes from their levels, and their gains from their targets (and the gain a group
        earlier). */
    static constexpr int kGroup = 8;
    void envelopeGroup (Float4 levelLo, Float4 levelHi, Float4 envelopeBefore, Float4& lo, Float4& hi) const noexcept;
    void gainGroup (Float4 targetLo, Float4 targetHi, Float4 gainBefore, Float4 gainGuess, Float4& lo, Float4& hi) const noexcept;
    Float4 targetsFor (Float4 envelope) const noexcept;
    void setCoefficients() noexcept;

    float sr = 44100.0f;
    float amount = 0.0f;
    float threshold = 0.0f;
    float releaseMs = -1.0f;
    float thresholdDbNow = -1000.0f;
    float envRelease = 0.0f, gainDown = 0.0f, gainUp = 0.0f;

    // Constants of the four-sample steps, set with the parameters.
    struct Constants
    {
        Float4 c, k, c2, cPowers, cPowersHi; // envelope: c, 1 - c, c^2, c^1...4, c^5...8
        Float4 down, up;                 // gain: the ducking and recovering coefficients
        Float4 amount, threshold, inverse;
        Float4 fullAt, fullTarget; // full reduction from this envelope on, and its target
    } q {};

    // Samples are taken in groups of eight counted from the last reset, so that the output does
    // not depend on how the host slices its blocks. A call that ends inside a group keeps the
    // state before the group and the group's levels so far; the next call runs the group again
    // with its new samples.
    float envelopeBefore = 0.0f, gainBefore = 1.0f, gainGuess = 1.0f; // the guess: the gain a group earlier
    alignas (16) float groupLevels[kGroup] = {};
    int groupFill = 0;
    float lastEnvelope = 0.0f, lastGain = 1.0f;
};

} // namespace hvn
