#pragma once

// Keeps tiny values out of delay lines and filter states: a decaying loop would otherwise spend
// its tail computing subnormals, which are very slow on most CPUs.

#include <cmath>

namespace hvn::dsp
{

struct DenormalFlush
{
    static constexpr float threshold = 1.0e-20f;
    static constexpr float envelopeThreshold = 1.0e-12f; // envelope followers

    /** x, or 0 when |x| < limit (for values about to be written into a line). */
    template <typename T>
    static T value (T x, T limit = static_cast<T> (threshold)) noexcept
    {
        return std::abs (x) < limit ? static_cast<T> (0) : x;
    }

    /** Zeroes a filter state below the limit (at the end of a block). */
    template <typename T>
    static void state (T& s, T limit = static_cast<T> (threshold)) noexcept
    {
        if (std::abs (s) < limit)
            s = static_cast<T> (0);
    }
};

} // namespace hvn::dsp
