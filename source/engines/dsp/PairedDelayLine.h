#pragma once

// Two signals that travel through the same delay (the two channels of a stereo line, or a signal
// and its envelope), interleaved frame by frame in one power-of-two buffer: one push, one address
// computation and one 8-byte load per kernel point serve both, as the two lanes of a FloatPair.
// Each lane behaves exactly as a DelayLine (DelayLine.h) fed with that signal: reads before the
// push, the same Catmull-Rom kernel, constant-time clear with its written-since-clear count. A pair
// of DelayLines that were always pushed and read together can become one of these without a
// change in what they return.

#include "Inline.h"
#include "StereoLanes.h"

#include <cstddef>
#include <vector>

namespace hvn::dsp
{

struct PairedDelayLine
{
    std::vector<float> samples = std::vector<float> (32, 0.0f); // 16 frames until allocated
    int mask = 15;
    int writeIndex = 0;
    int filled = 0; // frames pushed since the last clear, at most size()

    /** Length in frames = smallest power of two >= 16 and >= minLength; zeroed; write position 0. */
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

    int size() const noexcept { return mask + 1; }

    bool holds (int d) const noexcept { return static_cast<unsigned> (d - 1) < static_cast<unsigned> (filled); }

    void push (FloatPair x) noexcept
    {
        x.store (frame (writeIndex));
        writeIndex = (writeIndex + 1) & mask;
        filled += filled <= mask ? 1 : 0;
    }

    FloatPair readInteger (int d) const noexcept
    {
        return holds (d) ? FloatPair::load (frame ((writeIndex - d) & mask)) : FloatPair {};
    }

    /** DelayLine::readCubic on both lanes at the same fractional delay (keep d >= 2). */
    HVN_FORCE_INLINE FloatPair readCubic (float d) const noexcept
    {
        const int i = static_cast<int> (d);
        const float f = d - static_cast<float> (i);
        const int base = writeIndex - i;
        FloatPair ym1, y0, y1, y2;
        if (i + 2 <= filled) // the whole kernel is recent: the usual case
        {
            ym1 = FloatPair::load (frame ((base + 1) & mask));
            y0 = FloatPair::load (frame (base & mask));
            y1 = FloatPair::load (frame ((base - 1) & mask));
            y2 = FloatPair::load (frame ((base - 2) & mask));
        }
        else
        {
            ym1 = readInteger (i - 1);
            y0 = readInteger (i);
            y1 = readInteger (i + 1);
            y2 = readInteger (i + 2);
        }
        const FloatPair c1 = (y1 - ym1) * 0.5f;
        const FloatPair c2 = ym1 - y0 * 2.5f + y1 * 2.0f - y2 * 0.5f;
        const FloatPair c3 = (y0 - y1) * 1.5f + (y2 - ym1) * 0.5f;
        return ((c3 * f + c2) * f + c1) * f + y0;
    }

private:
    float* frame (int index) noexcept { return samples.data() + 2 * static_cast<std::size_t> (index); }
    const float* frame (int index) const noexcept { return samples.data() + 2 * static_cast<std::size_t> (index); }
};

} // namespace hvn::dsp
