#pragma once

#include "engines/dsp/DenormalFlush.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace hvn::dsp
{

/** Transparent up to |x| = threshold, then bends smoothly towards threshold + range (never beyond
    it). The sign of x is kept bit for bit. SoftKnee (x, 1, 1) is the unit clipper used on what
    engines write into their delay lines; it costs a compare until the signal gets hot. */
inline float SoftKnee (float x, float threshold, float range) noexcept
{
    const float a = std::abs (x);
    if (a <= threshold) [[likely]]
        return x;
    return std::copysign (threshold + range * std::tanh ((a - threshold) / range), x);
}

/** DenormalFlush::value (SoftKnee (x, 1, 1)), what an engine writes into a line, with one range
    test for the usual case: a magnitude up to the knee passes unchanged, or as 0 below the flush
    threshold (silence takes the same path as signal). On the bit patterns of |x| both are one
    unsigned compare. */
inline float UnitKneeFlushed (float x) noexcept
{
    constexpr std::uint32_t lo = std::bit_cast<std::uint32_t> (DenormalFlush::threshold);
    constexpr std::uint32_t hi = std::bit_cast<std::uint32_t> (1.0f);
    const std::uint32_t bits = std::bit_cast<std::uint32_t> (x) & 0x7fffffffu;
    if (bits <= hi) [[likely]]
        return bits < lo ? 0.0f : x;
    return DenormalFlush::value (SoftKnee (x, 1.0f, 1.0f));
}

} // namespace hvn::dsp
