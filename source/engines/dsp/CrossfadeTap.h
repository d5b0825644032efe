#pragma once

// Integer-delay reader whose delay changes by an equal-power crossfade between the old and the
// new tap instead of a glide, so a time change never bends the pitch.
//
// The fade length belongs to the engine (one value for all its taps); the engine copies it into
// each tap with setFadeLength() when it prepares.

#include "DelayLine.h"

#include <algorithm>
#include <cmath>

namespace hvn::dsp
{

struct CrossfadeTap
{
    int current = 1;
    int next = 1;
    int target = 1;
    int counter = -1;   // -1: idle; otherwise crossfade samples already produced
    int fadeLength = 1; // samples, >= 1

    void setFadeLength (int samples) noexcept { fadeLength = std::max (1, samples); }

    /** Moves straight to d without a fade (used when preparing). */
    void jumpTo (int d) noexcept
    {
        current = next = target = d;
        counter = -1;
    }

    /** New delay; a running fade finishes first, then the next one heads for the newest target. */
    void setTarget (int d) noexcept { target = d; }

    /** Stops a running fade where it is; the delays are kept. */
    void reset() noexcept { counter = -1; }

    bool isFading() const noexcept { return counter >= 0; }

    /** True while read() is just readInteger (current): no fade running and none pending. Until the
        next setTarget a caller may read the line at `current` directly. */
    bool isSteady() const noexcept { return counter < 0 && target == current; }

    /** One output sample; call once per sample period, before that period's push. */
    float read (const DelayLine& line) noexcept { return fade<false> (line); }

    /** read(), with the fade's angle eased in and out (x^2 (3 - 2x) of the way at x of the fade):
        still equal power at every sample, and neither gain sets off or lands with a slope, so the
        fade leaves no corner for a reader that plays the result faster (a pitch shifter) to
        sharpen into a click. */
    float readSmooth (const DelayLine& line) noexcept { return fade<true> (line); }

private:
    template <bool Eased>
    float fade (const DelayLine& line) noexcept
    {
        if (counter < 0)
        {
            if (target == current)
                return line.readInteger (current);
            next = target;
            counter = 0;
        }
        float x = static_cast<float> (counter) / static_cast<float> (fadeLength);
        if constexpr (Eased)
            x = x * x * (3.0f - 2.0f * x);
        const float theta = x * 1.5707963f;
        const float out = std::cos (theta) * line.readInteger (current) + std::sin (theta) * line.readInteger (next);
        if (++counter >= fadeLength)
        {
            current = next;
            counter = -1;
        }
        return out;
    }
};

} // namespace hvn::dsp
