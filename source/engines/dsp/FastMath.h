#pragma once

// Cheap forms of the logarithm and the exponential for per-sample paths, each with its accuracy
// stated and tested (sines in FastTrig.h, tanh in FastTanh.h).

#include <cstdint>
#include <cstring>

namespace hvn::dsp
{

/** log2 (x) for finite x > 0, within 3e-6 absolute (plus the float rounding of the result). The exponent comes from the bits; the
    mantissa m, moved into [1/sqrt 2, sqrt 2), goes through log2 m = 2 atanh (s) / ln 2 with
    s = (m - 1) / (m + 1), |s| < 0.172, as the series s + s^3/3 + s^5/5 + s^7/7. Zero, negative
    and non-finite inputs give unspecified but finite results. */
inline float fastLog2 (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    int exponent = static_cast<int> ((bits >> 23) & 0xffu) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u; // the mantissa as a float in [1, 2)
    float m;
    std::memcpy (&m, &bits, sizeof m);
    const bool high = m > 1.41421356f; // branch-free, so that loops over it vectorise
    m = high ? m * 0.5f : m;
    exponent += high ? 1 : 0;
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    constexpr float twoOverLn2 = 2.88539008f;
    return static_cast<float> (exponent) + twoOverLn2 * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (0.2f + s2 * (1.0f / 7.0f))));
}

/** 2^x for x in [-126, 126] (held there), within 1.4e-6 relative: the integer part goes into the
    exponent bits, the fraction through the Taylor series of e^(f ln 2) through f^7. */
inline float fastExp2 (float x) noexcept
{
    x = x < -126.0f ? -126.0f : (x > 126.0f ? 126.0f : x);
    int i = static_cast<int> (x);
    i -= x < static_cast<float> (i) ? 1 : 0; // floor
    const float f = x - static_cast<float> (i);
    const float p = 1.0f + f * (6.9314718e-1f + f * (2.4022651e-1f + f * (5.5504109e-2f + f * (9.6181291e-3f + f * (1.3333558e-3f + f * (1.5403530e-4f + f * 1.5252734e-5f))))));
    const std::uint32_t bits = static_cast<std::uint32_t> (i + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

} // namespace hvn::dsp
