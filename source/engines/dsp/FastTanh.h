#pragma once

// tanh for saturators that run per sample and channel, where the library's tanhf costs far more.
// Near 0 a short odd series keeps full relative precision, so a decaying loop through the
// saturator decays to zero instead of being held on a float step; elsewhere one exp. Relative
// error below 6e-7 everywhere (a few float steps); odd; +-1 at +-infinity.

#include <cmath>

namespace hvn::dsp
{

inline float tanhFast (float x) noexcept
{
    const float x2 = x * x;
    if (x2 < 0.0625f) // |x| < 0.25: error below 3e-9
        return x * (1.0f + x2 * (-1.0f / 3.0f + x2 * (2.0f / 15.0f + x2 * (-17.0f / 315.0f + x2 * (62.0f / 2835.0f)))));
    return 1.0f - 2.0f / (std::exp (2.0f * x) + 1.0f);
}

} // namespace hvn::dsp
