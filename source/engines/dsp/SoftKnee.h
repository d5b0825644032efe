#pragma once

#include <cmath>

namespace hvn::dsp
{

/** Transparent up to |x| = threshold, then bends smoothly towards threshold + range (never beyond
    it). The sign of x is kept bit for bit. SoftKnee (x, 1, 1) is the unit clipper used on what
    engines write into their delay lines; it costs a compare until the signal gets hot. */
inline float SoftKnee (float x, float threshold, float range) noexcept
{
    const float a = std::abs (x);
    if (a <= threshold) [[likely]]
        return x;
    return std::copysign (threshold + range * std::tanh ((a - threshold) / range), x);
}

} // namespace hvn::dsp
