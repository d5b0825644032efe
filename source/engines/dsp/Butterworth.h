#pragma once

// Butterworth lowpasses of order 4 and 8 as cascades of second-order sections. Each section is an
// RBJ lowpass at the common cutoff with its own Q (the Qs place the poles on the Butterworth
// circle), so the cascade is maximally flat and exactly -3 dB at the cutoff. The design is
// computed once per cutoff and copied into as many cascades as share it.

#include "Biquad.h"
#include "DenormalFlush.h"

#include <array>
#include <cstddef>

namespace hvn::dsp
{

template <int Order>
struct ButterworthQ;

template <>
struct ButterworthQ<4>
{
    static constexpr std::array<double, 2> q { 0.5411961, 1.306563 };
};

template <>
struct ButterworthQ<8>
{
    static constexpr std::array<double, 4> q { 0.5097956, 0.6013449, 0.8999762, 2.5629153 };
};

template <int Order>
struct ButterworthLowpass
{
    static constexpr std::size_t numSections = static_cast<std::size_t> (Order / 2);
    static_assert (Order % 2 == 0 && ButterworthQ<Order>::q.size() == numSections);

    using Design = std::array<BiquadCoefficients<float>, numSections>;

    /** Sections in order of rising Q, at hz (limited to 0.45 sr like every biquad lowpass). */
    static Design design (float hz, float sr) noexcept
    {
        Design d;
        for (std::size_t k = 0; k < numSections; ++k)
            d[k] = BiquadCoefficients<float>::lowpass (hz, sr, ButterworthQ<Order>::q[k]);
        return d;
    }

    std::array<BiquadSection<float>, numSections> sections;

    /** New coefficients; the states carry on. */
    void setDesign (const Design& d) noexcept
    {
        for (std::size_t k = 0; k < numSections; ++k)
            sections[k].setCoefficients (d[k]);
    }

    float process (float x) noexcept
    {
        for (auto& s : sections)
            x = s.process (x);
        return x;
    }

    void reset() noexcept
    {
        for (auto& s : sections)
            s.reset();
    }

    /** End of block: states below 1e-20 become 0. */
    void flushDenormals() noexcept
    {
        for (auto& s : sections)
        {
            DenormalFlush::state (s.s1);
            DenormalFlush::state (s.s2);
        }
    }
};

} // namespace hvn::dsp
