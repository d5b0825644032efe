#pragma once

#include "engines/dsp/FastTrig.h"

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

    /** read() through the polynomial sine (within 3e-7 of it), for loops that must stay free of
        library calls. */
    float readFast() const noexcept { return sinTurns (phase); }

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
