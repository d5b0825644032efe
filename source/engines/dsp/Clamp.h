#pragma once

// Clamping of settings fields when an engine applies a record.

namespace hvn::dsp
{

/** Like std::clamp, but a NaN lands on the lower bound instead of passing through into the loop. */
inline float clampSetting (float v, float lo, float hi) noexcept
{
    return v >= lo ? (v <= hi ? v : hi) : lo;
}

/** A choice field read as an index: truncated, NaN to 0, clamped to 0 ... count - 1. */
inline int clampChoice (float v, int count) noexcept
{
    const float c = clampSetting (v, 0.0f, static_cast<float> (count - 1));
    return static_cast<int> (c);
}

} // namespace hvn::dsp
