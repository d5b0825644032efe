#pragma once

// Deterministic noise: a 32-bit linear congruential generator and a smoothly wandering value built
// on it. Engines seed them with fixed constants so that a reset replays the same sequence.

#include "engines/dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hvn::dsp
{

struct Lcg
{
    std::uint32_t state = 0;

    void seed (std::uint32_t s) noexcept { state = s; }

    std::uint32_t next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }

    /** [0, 1) from the top 24 bits. */
    float unipolar() noexcept
    {
        next();
        return static_cast<float> (state >> 8) * 5.9604645e-8f;
    }

    /** [-1, 1). */
    float bipolar() noexcept { return 2.0f * unipolar() - 1.0f; }

    /** (-1, 1), triangular density peaked at 0. */
    float triangular() noexcept
    {
        const float a = unipolar();
        const float b = unipolar();
        return a + b - 1.0f;
    }
};

/** Random value in [-1, 1) that moves along raised-cosine segments of random length (between 1/1.3
    and 1/0.7 of the nominal period), so it wanders without corners. */
struct SmoothRandom
{
    Lcg rng;
    float from = 0.0f;
    float to = 0.0f;
    float phase = 1.0f;
    float increment = 0.0f;

    /** Reseeds and arranges for the first sample to start a new segment from 0. */
    void start (std::uint32_t seed) noexcept
    {
        rng.seed (seed);
        from = to = 0.0f;
        phase = 1.0f;
        increment = 0.0f;
    }

    float process (float rateHz, float sr) noexcept
    {
        advance (rateHz, sr);
        return from + (to - from) * (0.5f - 0.5f * std::cos (3.1415927f * phase));
    }

    /** process() with the polynomial cosine (within 3e-7 of it): the same segments, no library
        call in the loop. */
    float processFast (float rateHz, float sr) noexcept
    {
        advance (rateHz, sr);
        return shape (cosTurns (0.5f * phase));
    }

    /** process() in two steps, for callers that evaluate several cosines at once: advance, then
        shape with c = cos (pi x phase). */
    float shape (float c) const noexcept { return from + (to - from) * (0.5f - 0.5f * c); }
    void advance (float rateHz, float sr) noexcept
    {
        phase += increment;
        if (phase >= 1.0f)
        {
            from = to;
            phase -= 1.0f;
            to = rng.bipolar();
            increment = std::max (1.0e-6f, (rng.unipolar() * 0.6f + 0.7f) * rateHz / sr);
        }
    }
};

} // namespace hvn::dsp
