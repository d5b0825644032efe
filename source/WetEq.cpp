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
    computeCoefficients (false);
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
    computeCoefficients (true);
}

void WetEqBand::stepRamp() noexcept
{
    if (--rampLeft == 0)
    {
        b0 = rampTarget[0], b1 = rampTarget[1], b2 = rampTarget[2], a1 = rampTarget[3], a2 = rampTarget[4];
        return;
    }
    b0 += rampStep[0], b1 += rampStep[1], b2 += rampStep[2], a1 += rampStep[3], a2 += rampStep[4];
}

void WetEqBand::computeCoefficients (bool ramp) noexcept
{
    const double f = std::clamp ((double) freq, 20.0, 0.499 * sampleRate);
    const double q = std::clamp ((double) qValue, 0.05, 20.0);
    const double w = 6.283185307179586 * f / sampleRate;

    const auto c = currentType == lowShelf    ? dsp::lowShelfAt<float> (w, gain, q)
                   : currentType == highShelf ? dsp::highShelfAt<float> (w, gain, q)
                                              : dsp::peakingAt<float> (w, q, gain);
    if (! ramp)
    {
        b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
        rampLeft = 0;
        return;
    }
    rampTarget = { c.b0, c.b1, c.b2, c.a1, c.a2 };
    const std::array<float, 5> now { b0, b1, b2, a1, a2 };
    for (size_t k = 0; k < now.size(); ++k)
        rampStep[k] = (rampTarget[k] - now[k]) / (float) rampLength;
    rampLeft = rampLength;
}

} // namespace hvn
