#pragma once

// Renders an engine and its reference copy on the same programme so a test can hold the two to
// each other: noise, settings switching between two sets every quarter second (so glides,
// crossfades and filter recomputation keep running), blocks of uneven sizes.

#include "../EngineTestKit.h"

#include <cmath>
#include <vector>

namespace engine_kit
{

template <class Engine, class Settings>
Stereo renderSwitching (const Settings& a, const Settings& b, double sampleRate, std::size_t frames)
{
    Engine e;
    e.prepare (sampleRate, a);
    Stereo io = noise (frames, 0.5f, 7);
    const std::vector<int> blocks { 512, 37, 128, 1, 300, 64 };
    const auto period = static_cast<std::size_t> (sampleRate / 4.0);
    std::size_t i = 0, k = 0, switches = 0;
    while (i < io.size())
    {
        const std::size_t n = std::min<std::size_t> (static_cast<std::size_t> (blocks[k++ % blocks.size()]), io.size() - i);
        if ((i + n) / period != switches)
        {
            switches = (i + n) / period;
            e.configure (switches % 2 == 1 ? b : a);
        }
        e.process (io.l.data() + i, io.r.data() + i, static_cast<int> (n));
        i += n;
    }
    return io;
}

/** RMS of the difference relative to the RMS of `reference`, in dB (both channels). */
inline double differenceDb (const Stereo& x, const Stereo& reference)
{
    double diff = 0.0, ref = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double dl = static_cast<double> (x.l[i]) - reference.l[i];
        const double dr = static_cast<double> (x.r[i]) - reference.r[i];
        diff += dl * dl + dr * dr;
        ref += static_cast<double> (reference.l[i]) * reference.l[i] + static_cast<double> (reference.r[i]) * reference.r[i];
    }
    return 10.0 * std::log10 (std::max (diff, 1e-300) / std::max (ref, 1e-300));
}

} // namespace engine_kit
