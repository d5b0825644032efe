#pragma once

// Schroeder allpass section on a delay line: w = line(D); v = x + g·w; push v; y = w − g·v.
// Transfer function (z^-D − g) / (1 − g·z^-D): unit magnitude at every frequency for an integer D,
// so a chain of them smears transients in time without colouring the spectrum. The impulse
// response is −g at 0, then 1 − g² at D, g(1 − g²) at 2D, g²(1 − g²) at 3D, ...

#include "DelayLine.h"
#include "DenormalFlush.h"

namespace hvn::dsp
{

struct AllpassSection
{
    DelayLine line;

    /** Fractional delay d (samples, >= 2), read with the line's cubic interpolation. */
    float process (float x, float g, float d) noexcept
    {
        return apply (x, g, line.readCubic (d));
    }

    /** Integer delay d (1 ... line length): the same result as process() at that delay, cheaper. */
    float processInteger (float x, float g, int d) noexcept
    {
        return apply (x, g, line.readInteger (d));
    }

    void clear() noexcept { line.clear(); }

private:
    float apply (float x, float g, float w) noexcept
    {
        const float v = x + g * w;
        line.push (DenormalFlush::value (v));
        return w - g * v;
    }
};

} // namespace hvn::dsp
