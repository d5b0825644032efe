#pragma once

// Runs work at a fixed fraction of the sample rate: due() is true on the first sample after a
// reset and then on every Period-th sample.

namespace hvn::dsp
{

template <int Period>
struct SubRateCounter
{
    static_assert (Period > 0);
    static constexpr int period = Period;

    int count = 0;

    /** Call once per sample; true when the sub-rate work is due before this sample. */
    bool due() noexcept
    {
        const bool now = count == 0;
        count = count + 1 == Period ? 0 : count + 1;
        return now;
    }

    /** The next due() is true (after a snap or a reset). */
    void reset() noexcept { count = 0; }

    /** Samples until the work is next due (0: at the next sample). A block can run this many
        samples without asking, then call due() once. */
    int samplesUntilDue() const noexcept { return count == 0 ? 0 : Period - count; }
};

} // namespace hvn::dsp
