#pragma once

// Level follower with separate attack and release: a one-pole that moves towards its input with
// one coefficient while the input is above the value (attack) and with another otherwise
// (release). Two arithmetic forms of the same one-pole are offered because callers differ in the
// form they are defined by, and a follower must reproduce its caller bit for bit:
//
//   step form   value += (x - value) * c      c = stepCoefficient (tau): the share of the distance
//                                             covered per sample; 1 - e^(-1/tau)
//   pole form   value = x + c * (value - x)   c = poleCoefficient (tau): the share of the distance
//                                             kept per sample; e^(-1/tau). A coefficient of 0 is an
//                                             instant move that lands exactly on x.
//
// tau is the time constant in samples, formed by the caller (for instance 0.05f * sr, or
// samplesPerMs * ms), so that each caller keeps its own rounding of it. The follower does not
// rectify: callers pass a level (|x|, max of both channels) or any other target.

#include <cmath>

namespace hvn::dsp
{

struct EnvelopeFollower
{
    float value = 0.0f;
    float attack = 1.0f;  // coefficient while the input is above the value
    float release = 1.0f; // coefficient while the input is at or below the value

    /** 1 - e^(-1/tau), tau in samples: the step-form coefficient. */
    static float stepCoefficient (float tauSamples) noexcept { return 1.0f - std::exp (-1.0f / tauSamples); }

    /** e^(-1/tau), tau in samples: the pole-form coefficient. */
    static float poleCoefficient (float tauSamples) noexcept { return std::exp (-1.0f / tauSamples); }

    void setCoefficients (float attackCoefficient, float releaseCoefficient) noexcept
    {
        attack = attackCoefficient;
        release = releaseCoefficient;
    }

    /** One sample in the step form. */
    float step (float x) noexcept
    {
        const float c = x > value ? attack : release;
        value = value + (x - value) * c;
        return value;
    }

    /** One sample in the pole form. */
    float pole (float x) noexcept
    {
        const float c = x > value ? attack : release;
        value = x + c * (value - x);
        return value;
    }

    /** Sets the value to 0 when it has fallen below `limit` (callers state their threshold). */
    void flush (float limit) noexcept
    {
        if (std::abs (value) < limit)
            value = 0.0f;
    }

    void reset (float v = 0.0f) noexcept { value = v; }
};

} // namespace hvn::dsp
