#pragma once

// Cheap forms of the transcendental functions the engines call on every sample, for the ranges
// they use them in. Each stays within a few float roundings of the library function (the block's
// test states the bounds), so the difference is far below hearing, at a fraction of the cost and
// without a call that would force the caller's state out of registers.

#include <bit>
#include <cmath>
#include <cstdint>

namespace hvn::dsp
{

/** sin x for x in [0, pi/2]: the Taylor series through x^11, whose remainder there is below
    6e-8. */
inline float sinQuarter (float x) noexcept
{
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.6666667e-1f + x2 * (8.3333333e-3f + x2 * (-1.9841270e-4f + x2 * (2.7557319e-6f + x2 * -2.5052108e-8f)))));
}

/** cos x for x in [0, pi/2], as the sine of the complement. */
inline float cosQuarter (float x) noexcept
{
    return sinQuarter (1.5707964f - x);
}

/** sin (2 pi t) for t in [0, 1] (a phase in turns), folded onto the first quarter. */
inline float sinTurn (float t) noexcept
{
    const float half = t < 0.5f ? t : t - 0.5f;
    const float quarter = half < 0.25f ? half : 0.5f - half;
    const float s = sinQuarter (6.2831855f * quarter);
    return t < 0.5f ? s : -s;
}

/** cos (pi t) for t in [0, 1] (a phase in half turns), folded onto the first quarter. */
inline float cosHalfTurn (float t) noexcept
{
    return t <= 0.5f ? cosQuarter (3.1415927f * t) : -cosQuarter (3.1415927f * (1.0f - t));
}

/** tan x for x in [0, pi/2), as the ratio of the two; near pi/2 the complement is small and
    exact, so the ratio keeps its relative accuracy up to the pole. */
inline float tanQuarter (float x) noexcept
{
    return sinQuarter (x) / cosQuarter (x);
}

/** 2^x for x in [-126, 126] (held there): the integer part goes into the exponent bits, the
    fraction through the Taylor series of e^(f ln 2) through f^7 (remainder below 1.4e-6). */
inline float exp2Fast (float x) noexcept
{
    x = x < -126.0f ? -126.0f : (x > 126.0f ? 126.0f : x);
    int i = static_cast<int> (x);
    i -= x < static_cast<float> (i) ? 1 : 0; // floor
    const float f = x - static_cast<float> (i);
    const float p = 1.0f + f * (6.9314718e-1f + f * (2.4022651e-1f + f * (5.5504109e-2f + f * (9.6181291e-3f + f * (1.3333558e-3f + f * (1.5403530e-4f + f * 1.5252734e-5f))))));
    return p * std::bit_cast<float> (static_cast<std::uint32_t> (i + 127) << 23);
}

/** log2 x for a positive, normal x: the exponent bits, and the mantissa m in [1, 2) as
    2 / ln 2 x atanh ((m - 1) / (m + 1)) through t^9 (error below 2e-6). */
inline float log2Fast (float x) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t> (x);
    const float e = static_cast<float> (static_cast<int> (bits >> 23) - 127);
    const float m = std::bit_cast<float> ((bits & 0x007fffffu) | 0x3f800000u);
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    return e + 2.8853901f * t * (1.0f + t2 * (0.33333333f + t2 * (0.2f + t2 * (0.14285714f + t2 * 0.11111111f))));
}

/** tanh x from one exponential, 2^(2x log2 e) in the cheap form above: within 2e-6 of the
    library's. Near 0 the exponential rounds to 1 and the quotient to a few steps of 6e-8, which
    inside a loop of gain above 1 at small signals would hum on as a limit cycle; there the
    series through x^7 is taken instead (remainder below 3e-13 for |x| < 1/16). Beyond |x| = 9,
    tanh x rounds to +-1 in float anyway. */
inline float tanhFast (float x) noexcept
{
    const float limited = x < -9.0f ? -9.0f : (x > 9.0f ? 9.0f : x);
    const float e = exp2Fast (2.8853901f * limited);
    const float x2 = x * x;
    const float series = x * (1.0f + x2 * (-0.33333333f + x2 * (0.13333333f + x2 * -0.053968254f)));
    return std::abs (x) < 0.0625f ? series : (e - 1.0f) / (e + 1.0f);
}

} // namespace hvn::dsp
