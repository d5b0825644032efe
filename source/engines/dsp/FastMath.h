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

/** 2^y for |y| <= 126, within 2e-7 relative (plus the float rounding of the result). y splits
    into the nearest integer n, applied through the exponent bits, and f in [-0.5, 0.5], whose
    power 2^f = e^(f ln 2) is the Taylor series to f^6 (truncation below 1.2e-7). Outside the
    range the result is unspecified but finite. */
inline float fastExp2 (float y) noexcept
{
    y = y < -126.0f ? -126.0f : (y > 126.0f ? 126.0f : y);
    const float t = y + (y < 0.0f ? -0.5f : 0.5f);
    const int n = static_cast<int> (t); // y rounded to the nearest integer
    const float f = (y - static_cast<float> (n)) * 0.69314718f;
    const float p = 1.0f + f * (1.0f + f * (0.5f + f * (1.0f / 6.0f + f * (1.0f / 24.0f + f * (1.0f / 120.0f + f * (1.0f / 720.0f))))));
    const std::uint32_t bits = static_cast<std::uint32_t> (n + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

/** x^e = 2^(e log2 x) for finite x > 0 and |e log2 x| <= 126: the errors of fastLog2 (times |e|)
    and fastExp2 together, e.g. below 2e-6 relative for |e| <= 0.5. */
inline float fastPow (float x, float e) noexcept
{
    return fastExp2 (e * fastLog2 (x));
}

} // namespace hvn::dsp
