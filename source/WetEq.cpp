/*
 * Glides one EQ band towards its targets and turns each step into biquad coefficients shared by
 * the left and right sections. Targets only take effect through snapToTargets(), which jumps, or
 * glide(), which moves part of the way and starts a coefficient ramp. stepRamp() then advances
 * that ramp one sample at a time, so prepare() must come first to set the rate and the glide step.
 */
#include "WetEq.h"

#include "engines/dsp/BiquadEq.h"

#include <algorithm>
#include <cmath>

namespace hvn
{

void WetEqBand::prepare (double sr)
{
    sampleRate = sr;
    for (auto& section : sections)
        section.reset();
    smoothingMs = 20.0f;
    // One step covers 16 samples of a 20 ms time constant: at 48 kHz, 1 - exp(-16 / 960) is about
    // 0.0165 of the remaining distance.
    smoothingCoefficient = (float) (1.0 - std::exp (-16.0 / (0.02 * sampleRate)));
    snapToTargets();
}

void WetEqBand::setTargets (Type newType, float frequency, float gainDb, float qIn) noexcept
{
    targetType = newType;
    targetFreq = frequency;
    targetGain = gainDb;
    targetQ = qIn;
}

void WetEqBand::snapToTargets() noexcept
{
    currentType = targetType;
    freq = targetFreq;
    gain = targetGain;
    qValue = targetQ;
    updateCounter = 0;
    computeCoefficients (false);
}

void WetEqBand::glide() noexcept
{
    // A band at rest costs nothing: no logarithms, no new coefficients.
    if (atRest())
        return;

    const float c = smoothingCoefficient;
    // Frequency glides in the log domain, so equal steps are equal ratios; the floor of 1 keeps
    // the logarithm finite and non-negative.
    const float from = std::log (std::max (freq, 1.0f));
    const float to = std::log (std::max (targetFreq, 1.0f));
    // A float glide never lands: it stalls a few ulps short. Close enough, each value is put on its
    // target (a millionth of a dB, of an octave's log, of the Q), so the band comes to rest, and
    // a band switched off becomes exactly transparent again.
    const float newFreq = std::abs (to - from) < 1e-6f ? targetFreq : std::exp (from + (to - from) * c);
    float newGain = gain + (targetGain - gain) * c;
    if (std::abs (targetGain - newGain) < 1e-6f)
        newGain = targetGain;
    float newQ = qValue + (targetQ - qValue) * c;
    if (std::abs (targetQ - newQ) < 1e-6f * std::abs (targetQ))
        newQ = targetQ;

    if (newFreq == freq && newGain == gain && newQ == qValue && targetType == currentType)
        return;
    freq = newFreq;
    gain = newGain;
    qValue = newQ;
    currentType = targetType;
    computeCoefficients (true);
}

dsp::BiquadCoefficients<double> WetEqBand::design (Type shape, double sr, double frequency, double gainDb, double qIn) noexcept
{
    // Only the local copy is limited, so the glide still compares and lands on the unclamped
    // values.
    const double f = std::clamp (frequency, 20.0, 0.499 * sr);
    const double q = std::clamp (qIn, 0.05, 20.0);
    const double w = 6.283185307179586 * f / sr;

    return shape == lowShelf    ? dsp::lowShelfAt<double> (w, gainDb, q)
           : shape == highShelf ? dsp::highShelfAt<double> (w, gainDb, q)
                                : dsp::peakingAt<double> (w, q, gainDb);
}

void WetEqBand::stepRamp() noexcept
{
    // Needs rampLeft above 0. The last step copies the target, so rounding from the 31 additions
    // before it is dropped.
    if (--rampLeft == 0)
    {
        setCoefficients (rampTarget);
        return;
    }
    auto c = sections[0].c;
    c.b0 += rampStep.b0, c.b1 += rampStep.b1, c.b2 += rampStep.b2, c.a1 += rampStep.a1, c.a2 += rampStep.a2;
    setCoefficients (c);
}

void WetEqBand::setCoefficients (const dsp::BiquadCoefficients<double>& c) noexcept
{
    sections[0].setCoefficients (c);
    sections[1].setCoefficients (c);
}

void WetEqBand::computeCoefficients (bool ramp) noexcept
{
    const auto c = design (currentType, sampleRate, freq, gain, qValue);
    if (! ramp)
    {
        setCoefficients (c);
        // Cancels a ramp under way, which would otherwise pull back to its old target.
        rampLeft = 0;
        return;
    }
    // Starts from the coefficients in use, even mid-ramp: b0 heading from 1.0 to 1.32 moves 0.01
    // per sample and is at 1.16 when the next update redirects it.
    const auto& now = sections[0].c;
    const double k = 1.0 / (double) rampLength;
    rampTarget = c;
    rampStep.b0 = (c.b0 - now.b0) * k;
    rampStep.b1 = (c.b1 - now.b1) * k;
    rampStep.b2 = (c.b2 - now.b2) * k;
    rampStep.a1 = (c.a1 - now.a1) * k;
    rampStep.a2 = (c.a2 - now.a2) * k;
    rampLeft = rampLength;
}

} // namespace hvn
