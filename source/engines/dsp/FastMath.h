#pragma once

// Cheap forms of transcendental functions for per-sample paths, each with its accuracy stated
// and tested.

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

} // namespace hvn::dsp
