#pragma once

// Stereo stages shared by the engines: output width and ping-pong routing into two delay lines.

#include <algorithm>

namespace hvn::dsp
{

struct StereoFrame
{
    float left = 0.0f;
    float right = 0.0f;
};

/** Width by mid/side: 1 leaves the pair unchanged, 0 is mono, 2 doubles the side. The engine
    clamps width to 0..2. */
struct MidSideWidth
{
    static StereoFrame apply (float left, float right, float width, float gain = 1.0f) noexcept
    {
        const float mid = (left + right) * 0.5f * gain;
        const float side = (left - right) * 0.5f * gain * width;
        return { mid + side, mid - side };
    }
};

/** Cross-feed between two delay lines. At amount 0 the channels are two independent delays; at 1
    the mono sum enters only the left line and every repeat crosses to the other side. */
struct PingPongMatrix
{
    float p = 0.0f;
    float q = 1.0f;

    void setAmount (float amount) noexcept
    {
        p = std::clamp (amount, 0.0f, 1.0f);
        q = 1.0f - p;
    }

    float inputLeft (float inL, float inR) const noexcept { return (inL + inR) * 0.5f * p + inL * q; }
    float inputRight (float inR) const noexcept { return inR * q; }

    /** outL, outR: the delayed (and filtered) samples read this period. */
    float feedbackLeft (float fb, float outL, float outR) const noexcept { return fb * (outL * q + outR * p); }
    float feedbackRight (float fb, float outL, float outR) const noexcept { return fb * (outR * q + outL * p); }
};

} // namespace hvn::dsp
