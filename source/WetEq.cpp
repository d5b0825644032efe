#include "WetEq.h"

#include "engines/dsp/BiquadEq.h"

#include <algorithm>
#include <cmath>

namespace hvn
{

void WetEqBand::prepare (double sr)
{
    sampleRate = sr;
    state = {};
    smoothingMs = 20.0f;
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
    computeCoefficients();
}

void WetEqBand::glide() noexcept
{
    const float c = smoothingCoefficient;
    const float from = std::log (std::max (freq, 1.0f));
    const float to = std::log (std::max (targetFreq, 1.0f));
    const float newFreq = std::exp (from + (to - from) * c);
    float newGain = gain + (targetGain - gain) * c;
    // A float glide never lands: it stalls a few ulps short. Within a millionth of a dB it is
    // there, which lets a band switched off become exactly transparent again.
    if (std::abs (targetGain - newGain) < 1e-6f)
        newGain = targetGain;
    const float newQ = qValue + (targetQ - qValue) * c;

    // Once the glide has come to rest the update would recompute the very same coefficients.
    if (newFreq == freq && newGain == gain && newQ == qValue && targetType == currentType)
        return;
    freq = newFreq;
    gain = newGain;
    qValue = newQ;
    currentType = targetType;
    computeCoefficients();
}

dsp::BiquadCoefficients<double> WetEqBand::design (Type shape, double sr, double frequency, double gainDb, double qIn) noexcept
{
    const double f = std::clamp (frequency, 20.0, 0.499 * sr);
    const double q = std::clamp (qIn, 0.05, 20.0);
    const double w = 6.283185307179586 * f / sr;

    return shape == lowShelf    ? dsp::lowShelfAt<double> (w, gainDb, q)
           : shape == highShelf ? dsp::highShelfAt<double> (w, gainDb, q)
                                : dsp::peakingAt<double> (w, q, gainDb);
}

void WetEqBand::computeCoefficients() noexcept
{
    const auto c = design (currentType, sampleRate, freq, gain, qValue);
    b0 = (float) c.b0;
    b1 = (float) c.b1;
    b2 = (float) c.b2;
    a1 = (float) c.a1;
    a2 = (float) c.a2;
}

} // namespace hvn
