#pragma once

// tanh for saturators that run per sample and channel, where the library's tanhf costs far more:
// tanhFast (one exp, relative precision) and, without any library call, the rational form of the
// continued fraction (TanhRatio, tanhRational), which also evaluates on both channels at once.
// Near 0 a short odd series keeps full relative precision, so a decaying loop through the
// saturator decays to zero instead of being held on a float step; elsewhere one exp. Relative
// error below 6e-7 everywhere (a few float steps); odd; +-1 at +-infinity.

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace hvn::dsp
{

inline float tanhFast (float x) noexcept
{
    const float x2 = x * x;
    if (x2 < 0.0625f) // |x| < 0.25: error below 3e-9
        return x * (1.0f + x2 * (-1.0f / 3.0f + x2 * (2.0f / 15.0f + x2 * (-17.0f / 315.0f + x2 * (62.0f / 2835.0f)))));
    return 1.0f - 2.0f / (std::exp (2.0f * x) + 1.0f);
}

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

    /** The ratio at c, already clamped to [-7.5, 7.5], for any type with + and * by a constant
        of type K (float, double, or both channels in one register). K is float for a float V and
        double otherwise, unless given: a register of float lanes takes float constants. */
    template <typename V, typename K = std::conditional_t<std::is_same_v<V, float>, float, double>>
    static void evaluate (V c, V& num, V& den) noexcept
    {
        // Coefficients divided by 13749310575, rounded to K.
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

} // namespace hvn::dsp
