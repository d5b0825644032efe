#pragma once

// Cheap replacements for the library's tanh, sin and cos in per-sample loops. Each is a short
// polynomial or rational form without a library call, so a loop using them keeps its state in
// registers. Accuracy (checked in tests/engines/dsp/FastMathTest.cpp): tanh within 1e-6, sine and
// cosine within 3e-7 of the library values.

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #include <emmintrin.h>
#endif

namespace hvn::dsp
{

/** tanh as a ratio num / den: the continued fraction of tanh cut after eleven terms, exact to
    1e-6 up to the clamp at |x| = 7.5 where tanh is 1 - 6e-7. Near 0 it keeps full relative
    precision (num = x, den = 1 to first order), so a small signal through it decays to zero
    instead of sticking on a float step. Callers that scale or combine the result can fold their
    own division into the one division here. */
struct TanhRatio
{
    float num = 0.0f;
    float den = 1.0f;

    static TanhRatio of (float x) noexcept
    {
        TanhRatio t;
        evaluate (std::clamp (x, -7.5f, 7.5f), t.num, t.den);
        return t;
    }

    /** The ratio at c, already clamped to [-7.5, 7.5], for any type with + and * by a float
        constant (float, double, or both channels in one register). */
    template <typename V>
    static void evaluate (V c, V& num, V& den) noexcept
    {
        // Coefficients divided by 13749310575, in float for a float V and in double otherwise.
        using K = std::conditional_t<std::is_same_v<V, float>, float, double>;
        // Estrin's scheme (pairs of terms, then y^2 and y^4) instead of Horner's: the same work
        // in half the dependency depth, which is what a per-sample chain waits on.
        const V y = c * c;
        const V y2 = y * y;
        const V y4 = y2 * y2;
        num = c * ((y * K (0.142857143) + K (1.0)) + y2 * (y * K (4.91424640e-5) + K (4.67836257e-3)) + y4 * (y * K (7.27309195e-11) + K (1.56007822e-7)));
        den = (y * K (0.476190476) + K (1.0)) + y2 * (y * K (5.50395597e-4) + K (0.0300751880)) + y4 * (y * K (4.80024068e-9) + K (3.27616427e-6));
    }
};

inline float tanhRational (float x) noexcept
{
    const TanhRatio t = TanhRatio::of (x);
    return t.num / t.den;
}

namespace detail
{
/** turns folded into [-0.5, 0.5]. */
inline float wrapTurns (float turns) noexcept
{
    float t = turns - static_cast<float> (static_cast<int> (turns)); // (-1, 1)
    if (t > 0.5f)
        t -= 1.0f;
    else if (t < -0.5f)
        t += 1.0f;
    return t;
}

/** sin (2 pi t) for t in [-0.5, 0.5]: folded to a quarter turn, then an odd Taylor polynomial of
    degree 11 (error below 6e-8 before rounding). */
inline float sinHalfTurn (float t) noexcept
{
    if (t > 0.25f)
        t = 0.5f - t;
    else if (t < -0.25f)
        t = -0.5f - t;
    const float x = 6.28318531f * t; // [-pi/2, pi/2]
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.66666667e-1f + x2 * (8.33333333e-3f + x2 * (-1.98412698e-4f + x2 * (2.75573192e-6f + x2 * -2.50521084e-8f)))));
}
} // namespace detail

/** Four detail::sinHalfTurn at once (t[i] in [-0.5, 0.5]), lane by lane the same arithmetic, in
    one SSE2 register where available: a loop with several LFOs pays for one polynomial. */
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
    __m128 p = _mm_add_ps (k (2.75573192e-6f), _mm_mul_ps (x2, k (-2.50521084e-8f)));
    p = _mm_add_ps (k (-1.98412698e-4f), _mm_mul_ps (x2, p));
    p = _mm_add_ps (k (8.33333333e-3f), _mm_mul_ps (x2, p));
    p = _mm_add_ps (k (-1.66666667e-1f), _mm_mul_ps (x2, p));
    p = _mm_add_ps (k (1.0f), _mm_mul_ps (x2, p));
    _mm_storeu_ps (out, _mm_mul_ps (x, p));
#else
    for (int i = 0; i < 4; ++i)
        out[i] = detail::sinHalfTurn (t[i]);
#endif
}

/** sin (2 pi turns) for any finite turns of moderate size (LFO phases). */
inline float sinTurns (float turns) noexcept
{
    return detail::sinHalfTurn (detail::wrapTurns (turns));
}

/** cos (2 pi turns): the quarter-turn shift is applied after folding, where it is exact. */
inline float cosTurns (float turns) noexcept
{
    return detail::sinHalfTurn (0.25f - std::abs (detail::wrapTurns (turns)));
}

} // namespace hvn::dsp
