#pragma once

// Trapezoidal (zero-delay-feedback) state-variable filter with two integrator states. One pass
// gives the lowpass, bandpass and highpass outputs together, so an engine can morph between them
// by weighting. The coefficients are cheap to form (one division per change of g or k), so the
// cutoff can move every sample without the coefficient blow-ups of a direct-form biquad.
//
//   g = tan (pi f / sr)   the prewarped integrator gain
//   k = 1 / Q             the damping (2 at Q 0.5; small k rings)

#include "DenormalFlush.h"

namespace hvn::dsp
{

struct SvfCoefficients
{
    float k = 2.0f;
    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f; // a1 = 1 / (1 + g (g + k)), a2 = a1 g, a3 = a1 g g

    static SvfCoefficients make (float g, float k) noexcept
    {
        SvfCoefficients c;
        c.k = k;
        c.a1 = 1.0f / (1.0f + g * (g + k));
        c.a2 = c.a1 * g;
        c.a3 = c.a2 * g;
        return c;
    }

    /** The same for g = sin w / cos w given as its two parts, with one division instead of
        three: a1 = c^2 / d, a2 = s c / d, a3 = s^2 / d with d = c^2 + s (s + k c). */
    static SvfCoefficients fromSinCos (float sinW, float cosW, float k) noexcept
    {
        SvfCoefficients c;
        c.k = k;
        const float inv = 1.0f / (cosW * cosW + sinW * (sinW + k * cosW));
        c.a1 = cosW * cosW * inv;
        c.a2 = sinW * cosW * inv;
        c.a3 = sinW * sinW * inv;
        return c;
    }
};

struct SvfOutputs
{
    float lp = 0.0f, bp = 0.0f, hp = 0.0f;
};

struct StateVariableFilter
{
    float ic1eq = 0.0f, ic2eq = 0.0f;

    /** One sample. Both integrator states are flushed below the denormal threshold as they are
        written, so a decaying filter inside a loop reaches exact zero. */
    SvfOutputs process (float x, const SvfCoefficients& c) noexcept
    {
        const float xd = x - ic2eq;
        const float bp = c.a1 * ic1eq + c.a2 * xd;
        const float lp = ic2eq + c.a2 * ic1eq + c.a3 * xd;
        ic1eq = DenormalFlush::value (2.0f * bp - ic1eq);
        ic2eq = DenormalFlush::value (2.0f * lp - ic2eq);
        return { lp, bp, x - c.k * bp - lp };
    }

    void reset() noexcept { ic1eq = ic2eq = 0.0f; }
};

} // namespace hvn::dsp
