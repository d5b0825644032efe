#pragma once

// Deterministic noise: a 32-bit linear congruential generator and a smoothly wandering value built
// on it. Engines seed them with fixed constants so that a reset replays the same sequence.

#include "FastTrig.h"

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

    /** Two triangular() draws, as two calls in a row give them. The four states come straight
        from the present one (x_(n+k) = a^k x_n + c (a^(k-1) + ... + 1), modulo 2^32), so the
        draws do not wait on each other: one step of the chain instead of four. */
    void triangularPair (float& first, float& second) noexcept
    {
        constexpr std::uint32_t a1 = 1664525u, c1 = 1013904223u;
        constexpr std::uint32_t a2 = a1 * a1, c2 = a1 * c1 + c1;
        constexpr std::uint32_t a3 = a2 * a1, c3 = a1 * c2 + c1;
        constexpr std::uint32_t a4 = a3 * a1, c4 = a1 * c3 + c1;
        const std::uint32_t x = state;
        const auto unit = [] (std::uint32_t v) noexcept { return static_cast<float> (v >> 8) * 5.9604645e-8f; };
        first = unit (x * a1 + c1) + unit (x * a2 + c2) - 1.0f;
        second = unit (x * a3 + c3) + unit (x * a4 + c4) - 1.0f;
        state = x * a4 + c4;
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
        return value();
    }

    /** The per-sample step of process() without its output: a generator whose value is not
        needed this sample (its read muted, its depth 0) still keeps to its sequence. */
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

    /** The value at the current phase (what process() returned): a raised-cosine step from
        `from` to `to`, 0.5 - 0.5 cos (pi phase) = sin^2 (pi phase / 2), by polynomial (exactly 0
        at phase 0). */
    float value() const noexcept
    {
        const float s = sinHalfPi (1.5707964f * phase);
        return from + (to - from) * std::min (1.0f, s * s);
    }

    /** The output for c = cos (pi phase) computed elsewhere (callers that evaluate several
        generators' cosines at once, after advance()). */
    float shape (float c) const noexcept { return from + (to - from) * (0.5f - 0.5f * c); }
};

} // namespace hvn::dsp
