#include "WetEq.h"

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

void WetEqBand::computeCoefficients() noexcept
{
    const double f = std::clamp ((double) freq, 20.0, 0.499 * sampleRate);
    const double q = std::clamp ((double) qValue, 0.05, 20.0);
    const double A = gain <= -100.0f ? 0.0 : std::sqrt (std::pow (10.0, gain * 0.05));
    const double w0 = 6.283185307179586 * f / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const double c = std::cos (w0);

    double nb0, nb1, nb2, na0, na1, na2;
    if (currentType == bell || A <= 0.0)
    {
        // A == 0 (silence) only arises from a -100 dB gain, which the parameters cannot reach;
        // treat it as a bell whose zeros are open rather than dividing by zero.
        const double a = std::max (A, 1e-9);
        nb0 = 1.0 + alpha * a;
        nb1 = -2.0 * c;
        nb2 = 1.0 - alpha * a;
        na0 = 1.0 + alpha / a;
        na1 = -2.0 * c;
        na2 = 1.0 - alpha / a;
    }
    else
    {
        const double sq = 2.0 * std::sqrt (A) * alpha;
        if (currentType == lowShelf)
        {
            nb0 = A * ((A + 1) - (A - 1) * c + sq);
            nb1 = 2 * A * ((A - 1) - (A + 1) * c);
            nb2 = A * ((A + 1) - (A - 1) * c - sq);
            na0 = (A + 1) + (A - 1) * c + sq;
            na1 = -2 * ((A - 1) + (A + 1) * c);
            na2 = (A + 1) + (A - 1) * c - sq;
        }
        else
        {
            nb0 = A * ((A + 1) + (A - 1) * c + sq);
            nb1 = -2 * A * ((A - 1) + (A + 1) * c);
            nb2 = A * ((A + 1) + (A - 1) * c - sq);
            na0 = (A + 1) - (A - 1) * c + sq;
            na1 = 2 * ((A - 1) - (A + 1) * c);
            na2 = (A + 1) - (A - 1) * c - sq;
        }
    }
    b0 = (float) (nb0 / na0);
    b1 = (float) (nb1 / na0);
    b2 = (float) (nb2 / na0);
    a1 = (float) (na1 / na0);
    a2 = (float) (na2 / na0);
}

} // namespace hvn
