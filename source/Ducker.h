#pragma once

// Ducking of the wet signal by the dry input: an envelope of the dry peak (instant attack, 50 ms
// release) sets a gain reduction that grows linearly in dB from the threshold to full reduction
// 12 dB above it; the gain follows with a 10 ms attack and the set release. Plain C++, audio
// thread only.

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

    float gain() const noexcept { return gainNow; }
    float envelope() const noexcept { return env; }

    /** The reduction (0 ... 1) for an envelope over a threshold gain, as the ducker computes it. */
    static float reductionFor (float envelope, float threshold) noexcept;

private:
    float sr = 44100.0f;
    float amount = 0.0f;
    float threshold = 0.0f;
    float envRelease = 0.0f, gainAttack = 0.0f, gainRelease = 0.0f;
    float releaseMs = -1.0f;
    float env = 0.0f, gainNow = 1.0f;
};

} // namespace hvn
