#pragma once

// Circular delay buffer, power-of-two sized so that wrapping is a bitwise AND.
// Within one sample period, reads come before the push: readInteger (d) returns the sample pushed
// d periods earlier.
//
// clear() takes constant time: the line counts the samples pushed since, and every read further
// back than that returns 0, exactly as if the buffer had been zeroed. An engine switch resets a
// line of several seconds at 192 kHz on the audio thread, which zeroing would turn into a dropout.

#include "Inline.h"

#include <algorithm>
#include <cstddef>
#include <vector>


namespace hvn::dsp
{

struct DelayLine
{
    // A default-constructed line already holds the smallest length allocate() gives, so a line that
    // was never prepared reads silence instead of indexing an empty buffer.
    std::vector<float> samples = std::vector<float> (16, 0.0f);
    int mask = 15;
    int writeIndex = 0;
    int filled = 0; // samples pushed since the last clear, at most size()

    /** Length = smallest power of two >= 16 and >= minLength; zeroed; write position 0. */
    void allocate (int minLength)
    {
        int length = 16;
        while (length < minLength)
            length *= 2;

        samples.assign (static_cast<std::size_t> (length), 0.0f);
        mask = length - 1;
        writeIndex = 0;
        filled = 0;
    }

    /** Silences the line in constant time; length and write position stay. */
    void clear() noexcept { filled = 0; }

    /** True when a read at delay d (1 ... size()) sees a sample pushed since the last clear. */
    bool holds (int d) const noexcept
    {
        return static_cast<unsigned> (d - 1) < static_cast<unsigned> (filled);
    }

    int size() const noexcept { return mask + 1; }

    void push (float x) noexcept
    {
        samples[static_cast<std::size_t> (writeIndex)] = x;
        writeIndex = (writeIndex + 1) & mask;
        filled += filled <= mask ? 1 : 0;
    }

    /** What n calls of push() do to the position and the count, for a loop that has written the n
        samples straight into `samples` from the write position on (wrapping at the mask). */
    void advance (int n) noexcept
    {
        writeIndex = (writeIndex + n) & mask;
        filled = std::min (filled + n, size());
    }

    /** readInteger (d) for a d already known to hold (holds (d) stays true until the next
        clear: a loop may check it once and then read without the test). */
    float readHeld (int d) const noexcept { return samples[static_cast<std::size_t> ((writeIndex - d) & mask)]; }

    float readInteger (int d) const noexcept
    {
        const float x = samples[static_cast<std::size_t> ((writeIndex - d) & mask)];
        return holds (d) ? x : 0.0f;
    }

    /** Catmull-Rom read at a fractional delay. Keep d >= 2 so that the newest tap is never the
        slot about to be written. At integer d the result is exactly readInteger (d). */
    // Forced inline: engines call it several times per sample, and the call costs as much as the read.
    HVN_FORCE_INLINE float readCubic (float d) const noexcept
    {
        const int i = static_cast<int> (d);
        const float f = d - static_cast<float> (i);
        const int base = writeIndex - i;

        float ym1, y0, y1, y2;
        if (i + 2 <= filled) // the whole kernel is recent: the usual case
        {
            ym1 = samples[static_cast<std::size_t> ((base + 1) & mask)];
            y0 = samples[static_cast<std::size_t> (base & mask)];
            y1 = samples[static_cast<std::size_t> ((base - 1) & mask)];
            y2 = samples[static_cast<std::size_t> ((base - 2) & mask)];
        }
        else
        {
            ym1 = readInteger (i - 1);
            y0 = readInteger (i);
            y1 = readInteger (i + 1);
            y2 = readInteger (i + 2);
        }

        const float c1 = 0.5f * (y1 - ym1);
        const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
        return ((c3 * f + c2) * f + c1) * f + y0;
    }
};

} // namespace hvn::dsp
