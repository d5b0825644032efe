#pragma once

#include <cmath>

namespace hvn::dsp
{

/** Sine LFO on a wrapped phase in [0, 1). read() and advance() are separate because engines
    differ in which comes first. */
struct PhaseLfo
{
    float phase = 0.0f;
    float increment = 0.0f;

    void setRate (float rateHz, float sr) noexcept { increment = rateHz / sr; }

    float read() const noexcept { return std::sin (6.2831855f * phase); }

    void advance() noexcept
    {
        phase += increment;
        if (phase >= 1.0f)
            phase -= 1.0f;
    }

    /** read, then advance. */
    float process() noexcept
    {
        const float out = read();
        advance();
        return out;
    }
};

} // namespace hvn::dsp
