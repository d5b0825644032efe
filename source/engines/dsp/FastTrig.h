#pragma once

// Sine and cosine by polynomial, for per-sample modulation where the library calls cost far more
// than the rest of the loop. Absolute error below 5e-7 (a few float steps, under -120 dB), no table, no branch on
// the data beyond the quadrant folds.

#include "Float4.h"

#include <algorithm>
#include <cmath>

namespace hvn::dsp
{

/** sin x for |x| <= pi/2: the odd Taylor series to x^11 (truncation below 6e-8 at pi/2), for a
    float or for the four lanes of a Float4 (lane by lane the same arithmetic: the one set of
    coefficients every fast sine here goes through). */
template <class T>
inline T sinHalfPiSeries (T x) noexcept
{
    const T x2 = x * x;
    return x * (((((x2 * -2.5052108e-8f + 2.7557319e-6f) * x2 + -1.9841270e-4f) * x2 + 8.3333333e-3f) * x2 + -1.6666667e-1f) * x2 + 1.0f);
}

inline float sinHalfPi (float x) noexcept { return sinHalfPiSeries (x); }

/** cos x for |x| <= pi/2, as the sine of the complement. */
inline float cosHalfPi (float x) noexcept
{
    return sinHalfPi (1.5707964f - (x < 0.0f ? -x : x));
}

/** tan x for x in [0, pi/2), as the ratio of the two; near pi/2 the complement is small and
    exact, so the ratio keeps its relative accuracy up to the pole. */
inline float tanHalfPi (float x) noexcept
{
    return sinHalfPi (x) / cosHalfPi (x);
}

/** cos (pi t) for t in [0, 1] (a phase in half turns), folded onto the first quarter. */
inline float cosHalfTurn (float t) noexcept
{
    return t <= 0.5f ? cosHalfPi (3.1415927f * t) : -cosHalfPi (3.1415927f * (1.0f - t));
}

struct SinCos
{
    float sin, cos;
};

/** sin and cos of x for |x| <= pi, folded onto sinHalfPi. */
inline SinCos sinCosPi (float x) noexcept
{
    constexpr float pi = 3.14159265f, halfPi = 1.57079633f;
    const float ax = x < 0.0f ? -x : x;
    const float c = sinHalfPi (halfPi - ax);
    const float folded = x > halfPi ? pi - x : (x < -halfPi ? -pi - x : x);
    return { sinHalfPi (folded), c };
}

/** sin and cos of an angle in [0, 2 pi) (a wrapped phase). */
inline SinCos sinCosTwoPi (float phase) noexcept
{
    const SinCos r = sinCosPi (phase - 3.14159265f);
    return { -r.sin, -r.cos };
}

/** A phase in turns of moderate size, folded into [-0.5, 0.5]. */
inline float wrapTurns (float turns) noexcept
{
    const float t = turns - static_cast<float> (static_cast<int> (turns)); // (-1, 1)
    return t + (t > 0.5f ? -1.0f : (t < -0.5f ? 1.0f : 0.0f));
}

/** cos (2 pi turns) for a phase of moderate size: folded, then the quarter-turn shift, which is
    exact there. */
inline float cosTurns (float turns) noexcept
{
    return sinHalfPi (6.2831855f * (0.25f - std::abs (wrapTurns (turns))));
}

/** sin (2 pi phase) for a phase (in turns) of magnitude below 2^23, for LFOs and oscillators.
    Branch-free (an oscillator near the sample rate would make a folding branch unpredictable):
    the phase is folded onto a quarter turn, then sinHalfPi. */
inline float sinTurns (float phase) noexcept
{
    // r in [-0.5, 0.5]: sin (2 pi phase) = sin (2 pi r). The floor by truncation keeps the
    // function free of library calls on targets without a rounding instruction.
    const float t = phase + 0.5f;
    float whole = static_cast<float> (static_cast<int> (t));
    whole -= whole > t ? 1.0f : 0.0f;
    const float r = phase - whole;

    // sin is odd, and sin (pi - a) = sin a: fold |r| onto [0, 0.25].
    const float a = std::abs (r);
    return std::copysign (sinHalfPi (6.2831855f * std::min (a, 0.5f - a)), r);
}

/** Four sines of phases t[i] in [-0.5, 0.5] turns at once, lane by lane the arithmetic of
    sinHalfPi after folding onto a quarter turn: a loop with several LFOs pays for one polynomial. */
inline void sinHalfTurn4 (const float (&t)[4], float (&out)[4]) noexcept
{
    const Float4 v = Float4::load (t);
    const Float4 f = select (v > Float4::all (0.25f), Float4::all (0.5f) - v, select (v < Float4::all (-0.25f), Float4::all (-0.5f) - v, v));
    sinHalfPiSeries (Float4::all (6.28318531f) * f).store (out);
}

/** sinCosTwoPi of four wrapped phases at once, lane by lane the same arithmetic. */
inline void sinCosTwoPi4 (Float4 phase, Float4& s, Float4& c) noexcept
{
    const Float4 pi = Float4::all (3.14159265f), halfPi = Float4::all (1.57079633f);
    const Float4 x = phase - pi;
    const Float4 folded = select (x > halfPi, pi - x, select (x < -halfPi, -pi - x, x));
    s = -sinHalfPiSeries (folded);
    c = -sinHalfPiSeries (halfPi - abs (x));
}

} // namespace hvn::dsp
