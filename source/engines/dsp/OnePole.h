#pragma once

// One-pole filters. The coefficient is owned by the engine (one per filter, usually shared by both
// channels); each struct here is the per-channel state.

#include <cmath>

namespace hvn::dsp
{

/** exp (-2 pi f / sr); f in Hz, already clamped by the caller. */
inline float onePoleCoefficient (float hz, float sr) noexcept
{
    return std::exp (-6.2831855f * hz / sr);
}

struct OnePoleLowpass
{
    float y1 = 0.0f;

    float process (float x, float c) noexcept
    {
        y1 = x + (y1 - x) * c;
        return y1;
    }

    void reset() noexcept { y1 = 0.0f; }
};

/** Input minus its one-pole lowpass: removes DC completely. */
struct OnePoleHighpass
{
    float y1 = 0.0f;

    float process (float x, float c) noexcept
    {
        const float l = x + (y1 - x) * c;
        y1 = l;
        return x - l;
    }

    void reset() noexcept { y1 = 0.0f; }
};

} // namespace hvn::dsp
