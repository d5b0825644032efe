#pragma once

// sin (2 pi phase) for LFOs and oscillators that run per sample: the phase is folded onto a
// quarter turn and a Taylor polynomial of degree 11 does the rest. Within 3e-7 of the library sine
// over any phase, at a fraction of its cost, and free of calls, so loops around it stay in
// registers.

#include <algorithm>
#include <cmath>

namespace hvn::dsp
{

/** sin (2 pi phase) for a phase (in turns) of magnitude below 2^23. Branch-free: an oscillator
    near the sample rate would make a folding branch unpredictable. */
inline float sinTurns (float phase) noexcept
{
    // r in [-0.5, 0.5]: sin (2 pi phase) = sin (2 pi r). The floor by truncation keeps the
    // function free of library calls on targets without a rounding instruction.
    const float t = phase + 0.5f;
    float whole = static_cast<float> (static_cast<int> (t));
    whole -= whole > t ? 1.0f : 0.0f;
    const float r = phase - whole;

    // sin is odd, and sin (pi - a) = sin a: fold |r| onto [0, 0.25].
    const float a = std::abs (r);
    const float x = 6.2831855f * std::min (a, 0.5f - a); // 0 ... pi / 2
    const float x2 = x * x;
    const float y = x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f + x2 * (1.0f / 362880.0f + x2 * (-1.0f / 39916800.0f))))));
    return std::copysign (y, r);
}

} // namespace hvn::dsp
