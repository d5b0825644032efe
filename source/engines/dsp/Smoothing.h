#pragma once

// Exponential parameter smoothing.

#include <cmath>

namespace hvn::dsp
{

/** Per-sample coefficient of a one-pole smoother with time constant `seconds`. */
inline float SmoothingCoefficient (float seconds, float sr) noexcept
{
    return 1.0f - std::exp (-1.0f / (seconds * sr));
}

struct ParamSmoother
{
    float value = 0.0f;
    float target = 0.0f;

    void setTarget (float t) noexcept { target = t; }

    /** Jumps to the target (used when preparing). */
    void snap() noexcept { value = target; }

    /** One step with coefficient a; lands exactly on the target once within 1e-6 of it, so that
        settled values compare equal and downstream "changed?" checks go quiet.
        In float a step smaller than half an ulp of the value rounds to nothing, so with a slow
        coefficient and a large target the value can come to rest up to 2^-24 x |target| / a short of
        it (for a target of 1 and a = 1/480, 1.4e-5) and the 1e-6 snap is never reached. */
    float step (float a) noexcept
    {
        value = value + (target - value) * a;
        if (std::abs (target - value) < 1.0e-6f)
            value = target;
        return value;
    }

    /** step(), skipped once the smoother has landed, and landing when a step no longer moves it:
        a smoother heading for a large target comes to rest a rounding step short of it (see
        step()), and only a value equal to its target lets a caller take its settled path. */
    float glide (float a) noexcept
    {
        if (value != target)
        {
            const float before = value;
            if (step (a) == before)
                value = target;
        }
        return value;
    }

    bool settled() const noexcept { return value == target; }
};

} // namespace hvn::dsp
