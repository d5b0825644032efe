#pragma once

// Sine and cosine by polynomial, for per-sample modulation where the library calls cost far more
// than the rest of the loop. Absolute error below 5e-7 (a few float steps, under -120 dB), no table, no branch on
// the data beyond the quadrant folds.

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #include <emmintrin.h>
#endif

namespace hvn::dsp
{

/** sin x for |x| <= pi/2: the odd Taylor series to x^11 (truncation below 6e-8 at pi/2). */
inline float sinHalfPi (float x) noexcept
{
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.6666667e-1f + x2 * (8.3333333e-3f + x2 * (-1.9841270e-4f + x2 * (2.7557319e-6f + x2 * -2.5052108e-8f)))));
}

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
    sinHalfPi after folding onto a quarter turn, in one SSE2 register where available: a loop with
    several LFOs pays for one polynomial. */
inline void sinHalfTurn4 (const float (&t)[4], float (&out)[4]) noexcept
{
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    __m128 v = _mm_loadu_ps (t);
    const __m128 up = _mm_cmpgt_ps (v, _mm_set1_ps (0.25f));
    const __m128 down = _mm_cmplt_ps (v, _mm_set1_ps (-0.25f));
    const __m128 foldedUp = _mm_sub_ps (_mm_set1_ps (0.5f), v);
    const __m128 foldedDown = _mm_sub_ps (_mm_set1_ps (-0.5f), v);
    v = _mm_or_ps (_mm_and_ps (up, foldedUp), _mm_andnot_ps (up, _mm_or_ps (_mm_and_ps (down, foldedDown), _mm_andnot_ps (down, v))));
    const __m128 x = _mm_mul_ps (_mm_set1_ps (6.28318531f), v);
    const __m128 x2 = _mm_mul_ps (x, x);
    const auto k = [] (float c) { return _mm_set1_ps (c); };
    __m128 p = _mm_add_ps (k (2.7557319e-6f), _mm_mul_ps (x2, k (-2.5052108e-8f)));
    p = _mm_add_ps (k (-1.9841270e-4f), _mm_mul_ps (x2, p));
    p = _mm_add_ps (k (8.3333333e-3f), _mm_mul_ps (x2, p));
    p = _mm_add_ps (k (-1.6666667e-1f), _mm_mul_ps (x2, p));
    p = _mm_add_ps (k (1.0f), _mm_mul_ps (x2, p));
    _mm_storeu_ps (out, _mm_mul_ps (x, p));
#else
    for (int i = 0; i < 4; ++i)
    {
        const float f = t[i] > 0.25f ? 0.5f - t[i] : (t[i] < -0.25f ? -0.5f - t[i] : t[i]);
        out[i] = sinHalfPi (6.28318531f * f);
    }
#endif
}

} // namespace hvn::dsp
