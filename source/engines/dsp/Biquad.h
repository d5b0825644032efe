#pragma once

// Second-order sections (RBJ cookbook), transposed direct form II. T is the sample and coefficient
// type: float for most engines, double where a filter's poles sit close to the unit circle.
// Coefficients are always computed in double.

#include <algorithm>
#include <cmath>

namespace hvn::dsp
{

template <typename T = float>
struct BiquadCoefficients
{
    T b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // normalised by a0

    /** Cutoff limited to 0.45 sr (limit formed in float), then lowpassAt. */
    static BiquadCoefficients lowpass (float hz, float sr, double q) noexcept
    {
        return lowpassAt (omega (hz, sr), q);
    }

    static BiquadCoefficients highpass (float hz, float sr, double q) noexcept
    {
        return highpassAt (omega (hz, sr), q);
    }

    /** w = 2 pi f / sr in radians, for callers that form the frequency themselves. */
    static BiquadCoefficients lowpassAt (double w, double q) noexcept
    {
        const double cw = std::cos (w);
        const double alpha = std::sin (w) / (2.0 * q);
        const double a0 = 1.0 + alpha;

        BiquadCoefficients c;
        c.b0 = static_cast<T> ((1.0 - cw) / 2.0 / a0);
        c.b1 = static_cast<T> ((1.0 - cw) / a0);
        c.b2 = c.b0;
        c.a1 = static_cast<T> (-2.0 * cw / a0);
        c.a2 = static_cast<T> ((1.0 - alpha) / a0);
        return c;
    }

    static BiquadCoefficients highpassAt (double w, double q) noexcept
    {
        const double cw = std::cos (w);
        const double alpha = std::sin (w) / (2.0 * q);
        const double a0 = 1.0 + alpha;

        BiquadCoefficients c;
        c.b0 = static_cast<T> ((1.0 + cw) / 2.0 / a0);
        c.b1 = static_cast<T> (-(1.0 + cw) / a0);
        c.b2 = c.b0;
        c.a1 = static_cast<T> (-2.0 * cw / a0);
        c.a2 = static_cast<T> ((1.0 - alpha) / a0);
        return c;
    }

    static double omega (float hz, float sr) noexcept
    {
        const float limited = std::min (hz, 0.45f * sr);
        return 6.283185307179586 * static_cast<double> (limited) / static_cast<double> (sr);
    }
};

template <typename T = float>
struct BiquadSection
{
    BiquadCoefficients<T> c;
    T s1 = 0, s2 = 0;

    /** New coefficients; the states carry on. */
    void setCoefficients (const BiquadCoefficients<T>& next) noexcept { c = next; }

    T process (T x) noexcept
    {
        const T y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = 0; }
};

} // namespace hvn::dsp
