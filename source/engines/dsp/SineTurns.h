#pragma once

// sin (2 pi phase) for LFOs and oscillators that run per sample: the phase is folded onto a
// quarter turn and a Taylor polynomial of degree 11 does the rest. Within 3e-7 of the library sine
// over any phase, at a fraction of its cost, and free of calls, so loops around it stay in
// registers.


namespace hvn::dsp
{

/** sin (2 pi phase) for a phase (in turns) of magnitude below 2^23. */
inline float sinTurns (float phase) noexcept
{
    // r in [-0.5, 0.5]: sin (2 pi phase) = sin (2 pi r). The floor by truncation keeps the
    // function free of library calls on targets without a rounding instruction.
    const float t = phase + 0.5f;
    float whole = static_cast<float> (static_cast<int> (t));
    if (whole > t)
        whole -= 1.0f;
    float r = phase - whole;
    // fold onto [-0.25, 0.25]: sin (pi - a) = sin a
    if (r > 0.25f)
        r = 0.5f - r;
    else if (r < -0.25f)
        r = -0.5f - r;

    const float x = 6.2831855f * r; // |x| <= pi / 2
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f + x2 * (1.0f / 362880.0f + x2 * (-1.0f / 39916800.0f))))));
}

} // namespace hvn::dsp
