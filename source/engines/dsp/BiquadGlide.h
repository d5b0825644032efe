#pragma once

// Retuning a biquad while audio runs: its coefficients glide to the new ones instead of jumping
// (a jump in a transposed direct form leaves its states out of step with the new coefficients,
// a step in the output). Every set between two stable lowpasses is stable too: the region of
// stable denominators is convex. The identity (b0 = 1, the rest 0, the default coefficients)
// passes its input exactly, so a filter can be switched in and out by gliding from and to it.

#include "Biquad.h"
#include "Smoothing.h"

#include <utility>

namespace hvn::dsp
{

/** One glide step (coefficient a) of every coefficient towards its target, each landing exactly as
    ParamSmoother::glide does. True once all five have landed. */
inline bool glideTowards (BiquadCoefficients<float>& c, const BiquadCoefficients<float>& target, float a) noexcept
{
    bool landed = true;
    for (auto [value, goal] : { std::pair { &c.b0, target.b0 }, std::pair { &c.b1, target.b1 }, std::pair { &c.b2, target.b2 },
                                std::pair { &c.a1, target.a1 }, std::pair { &c.a2, target.a2 } })
    {
        ParamSmoother p { *value, goal };
        *value = p.settle (a);
        landed = landed && *value == goal;
    }
    return landed;
}

} // namespace hvn::dsp
