#pragma once

// Peaking and shelving second-order sections (RBJ cookbook), computed in double and stored as T.
// w = 2 pi f / sr in radians: callers form (and limit) the frequency themselves, as for
// BiquadCoefficients::lowpassAt.

#include "engines/dsp/Biquad.h"

#include <cmath>

namespace hvn::dsp
{

/** Bell of gainDb at w with quality q. */
template <typename T = double>
BiquadCoefficients<T> peakingAt (double w, double q, double gainDb) noexcept
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;

    BiquadCoefficients<T> c;
    c.b0 = static_cast<T> ((1.0 + alpha * a) / a0);
    c.b1 = static_cast<T> (-2.0 * cw / a0);
    c.b2 = static_cast<T> ((1.0 - alpha * a) / a0);
    c.a1 = c.b1;
    c.a2 = static_cast<T> ((1.0 - alpha / a) / a0);
    return c;
}

namespace detail
{
// Shared terms of the two shelves: k = 2·sqrt(A)·alpha with alpha = sin w / (2q). Without a q
// the shelf has slope 1 (q = 1/sqrt 2): k = sin w · sqrt(2) · sqrt(A).
struct ShelfTerms
{
    double a, cw, k, ap, am;

    ShelfTerms (double w, double gainDb, double q) noexcept
        : a (std::pow (10.0, gainDb / 40.0)),
          cw (std::cos (w)),
          k (q > 0.0 ? 2.0 * std::sqrt (a) * std::sin (w) / (2.0 * q) : std::sin (w) * std::sqrt (2.0) * std::sqrt (a)),
          ap (a + 1.0),
          am (a - 1.0)
    {
    }
};
} // namespace detail

/** Low shelf of gainDb below w: gain 10^(gainDb/20) at DC, unity at Nyquist. Slope 1 unless a
    quality q is given. */
template <typename T = double>
BiquadCoefficients<T> lowShelfAt (double w, double gainDb, double q = 0.0) noexcept
{
    const detail::ShelfTerms s (w, gainDb, q);
    const double a0 = s.ap + s.am * s.cw + s.k;

    BiquadCoefficients<T> c;
    c.b0 = static_cast<T> (s.a * (s.ap - s.am * s.cw + s.k) / a0);
    c.b1 = static_cast<T> (2.0 * s.a * (s.am - s.ap * s.cw) / a0);
    c.b2 = static_cast<T> (s.a * (s.ap - s.am * s.cw - s.k) / a0);
    c.a1 = static_cast<T> (-2.0 * (s.am + s.ap * s.cw) / a0);
    c.a2 = static_cast<T> ((s.ap + s.am * s.cw - s.k) / a0);
    return c;
}

/** High shelf of gainDb above w: unity at DC, gain 10^(gainDb/20) at Nyquist. Slope 1 unless a
    quality q is given. */
template <typename T = double>
BiquadCoefficients<T> highShelfAt (double w, double gainDb, double q = 0.0) noexcept
{
    const detail::ShelfTerms s (w, gainDb, q);
    const double a0 = s.ap - s.am * s.cw + s.k;

    BiquadCoefficients<T> c;
    c.b0 = static_cast<T> (s.a * (s.ap + s.am * s.cw + s.k) / a0);
    c.b1 = static_cast<T> (-2.0 * s.a * (s.am + s.ap * s.cw) / a0);
    c.b2 = static_cast<T> (s.a * (s.ap + s.am * s.cw - s.k) / a0);
    c.a1 = static_cast<T> (2.0 * (s.am - s.ap * s.cw) / a0);
    c.a2 = static_cast<T> ((s.ap - s.am * s.cw - s.k) / a0);
    return c;
}

} // namespace hvn::dsp
