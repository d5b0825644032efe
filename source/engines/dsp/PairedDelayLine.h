#pragma once

// Two signals that travel through the same delay, interleaved in one power-of-two buffer: one
// push, one address computation and one interpolation kernel serve both, as the two lanes of a
// StereoLanes. Reads, clear() and the written-since-clear count behave exactly as DelayLine's, per
// lane, so a pair of DelayLines that were always pushed and read together can become one of these
// without a change in what they return.

#include "Inline.h"
#include "ChannelLanes.h"

#include <cstddef>
#include <vector>

namespace hvn::dsp
{

struct PairedDelayLine
{
    std::vector<float> samples = std::vector<float> (32, 0.0f); // pairs
    int mask = 15;
    int writeIndex = 0;
    int filled = 0; // pairs pushed since the last clear, at most size()

    /** Length (in pairs) = smallest power of two >= 16 and >= minLength; zeroed; write position 0. */
    void allocate (int minLength)
    {
        int length = 16;
        while (length < minLength)
            length *= 2;

        samples.assign (2 * static_cast<std::size_t> (length), 0.0f);
        mask = length - 1;
        writeIndex = 0;
        filled = 0;
    }

    /** Silences the line in constant time; length and write position stay. */
    void clear() noexcept { filled = 0; }

    bool holds (int d) const noexcept { return static_cast<unsigned> (d - 1) < static_cast<unsigned> (filled); }

    int size() const noexcept { return mask + 1; }

    void push (StereoLanes x) noexcept
    {
        x.store (samples.data() + 2 * writeIndex);
        writeIndex = (writeIndex + 1) & mask;
        filled += filled <= mask ? 1 : 0;
    }

    StereoLanes readInteger (int d) const noexcept
    {
        const StereoLanes x = StereoLanes::load (samples.data() + 2 * ((writeIndex - d) & mask));
        return holds (d) ? x : StereoLanes::both (0.0f);
    }

    /** DelayLine::readCubic on both lanes at the same fractional delay (keep d >= 2). */
    HVN_FORCE_INLINE StereoLanes readCubic (float d) const noexcept
    {
        const int i = static_cast<int> (d);
        const StereoLanes f = StereoLanes::both (d - static_cast<float> (i));
        const int base = writeIndex - i;

        StereoLanes ym1, y0, y1, y2;
        if (i + 2 <= filled) // the whole kernel is recent: the usual case
        {
            const float* s = samples.data();
            ym1 = StereoLanes::load (s + 2 * ((base + 1) & mask));
            y0 = StereoLanes::load (s + 2 * (base & mask));
            y1 = StereoLanes::load (s + 2 * ((base - 1) & mask));
            y2 = StereoLanes::load (s + 2 * ((base - 2) & mask));
        }
        else
        {
            ym1 = readInteger (i - 1);
            y0 = readInteger (i);
            y1 = readInteger (i + 1);
            y2 = readInteger (i + 2);
        }

        const StereoLanes half = StereoLanes::both (0.5f);
        const StereoLanes c1 = half * (y1 - ym1);
        const StereoLanes c2 = ym1 - StereoLanes::both (2.5f) * y0 + StereoLanes::both (2.0f) * y1 - half * y2;
        const StereoLanes c3 = StereoLanes::both (1.5f) * (y0 - y1) + half * (y2 - ym1);
        return ((c3 * f + c2) * f + c1) * f + y0;
    }
};

} // namespace hvn::dsp
