#pragma once

// Rendering and measuring helpers shared by the engine tests: a stereo signal, block-wise
// processing as the processor does it, test signals and a few measurements.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine_kit
{

struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo (std::size_t n = 0) : l (n, 0.0f), r (n, 0.0f) {}
    std::size_t size() const { return l.size(); }
};

/** Processes io[from, to) in place in blocks of `block` samples (the last one shorter). */
template <class Engine>
void run (Engine& e, Stereo& io, int block = 256, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    to = std::min (to, io.size());
    for (std::size_t i = from; i < to; i += static_cast<std::size_t> (block))
    {
        const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (block), to - i));
        e.process (io.l.data() + i, io.r.data() + i, n);
    }
}

/** Processes io in place in the given sequence of block sizes, repeated as needed. */
template <class Engine>
void runPartitioned (Engine& e, Stereo& io, const std::vector<int>& blocks)
{
    std::size_t i = 0, k = 0;
    while (i < io.size())
    {
        const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blocks[k++ % blocks.size()]), io.size() - i));
        e.process (io.l.data() + i, io.r.data() + i, n);
        i += static_cast<std::size_t> (n);
    }
}

/** Uniform white noise in [-amplitude, amplitude), independent on the two channels. */
inline Stereo noise (std::size_t n, float amplitude, std::uint32_t seed = 1)
{
    Stereo s (n);
    std::uint32_t state = seed;
    auto draw = [&state, amplitude] {
        state = state * 1664525u + 1013904223u;
        return (static_cast<float> (state >> 8) * 5.9604645e-8f * 2.0f - 1.0f) * amplitude;
    };
    for (std::size_t i = 0; i < n; ++i)
    {
        s.l[i] = draw();
        s.r[i] = draw();
    }
    return s;
}

/** A unit impulse at sample `at` on both channels. */
inline Stereo impulse (std::size_t n, std::size_t at = 0, float height = 1.0f)
{
    Stereo s (n);
    s.l[at] = s.r[at] = height;
    return s;
}

/** A sine on both channels (right phase-shifted by `rightPhase` radians). */
inline Stereo sine (std::size_t n, double hz, double sampleRate, float amplitude, double rightPhase = 0.0)
{
    Stereo s (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double w = 6.283185307179586 * hz * static_cast<double> (i) / sampleRate;
        s.l[i] = amplitude * static_cast<float> (std::sin (w));
        s.r[i] = amplitude * static_cast<float> (std::sin (w + rightPhase));
    }
    return s;
}

inline double rms (const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    to = std::min (to, x.size());
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / static_cast<double> (to - from));
}

inline float peak (const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    to = std::min (to, x.size());
    float m = 0.0f;
    for (std::size_t i = from; i < to; ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}

/** Index of the largest |x| in [from, to). */
inline std::size_t peakIndex (const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    to = std::min (to, x.size());
    std::size_t at = from;
    for (std::size_t i = from; i < to; ++i)
        if (std::abs (x[i]) > std::abs (x[at]))
            at = i;
    return at;
}

inline bool allFinite (const Stereo& s)
{
    for (std::size_t i = 0; i < s.size(); ++i)
        if (! std::isfinite (s.l[i]) || ! std::isfinite (s.r[i]))
            return false;
    return true;
}

inline bool bitIdentical (const Stereo& a, const Stereo& b)
{
    return a.l == b.l && a.r == b.r;
}

inline double toDb (double x) { return 20.0 * std::log10 (std::max (x, 1e-30)); }

/** `in` through a fresh engine prepared with `from` and configured with `to` at sample `at`, in
    the given block sizes (repeated; restarted after the change, so every sequence has a block
    boundary there). Glides must step per sample: the result must not depend on the blocks. */
template <class Engine, class Settings>
Stereo renderChange (const Settings& from, const Settings& to, const Stereo& in, std::size_t at, const std::vector<int>& blocks,
                     double sampleRate = 48000.0)
{
    Engine e;
    e.prepare (sampleRate, from);
    Stereo io = in;
    const auto part = [&] (std::size_t begin, std::size_t end) {
        for (std::size_t i = begin, k = 0; i < end;)
        {
            const auto n = std::min<std::size_t> (static_cast<std::size_t> (blocks[k++ % blocks.size()]), end - i);
            e.process (io.l.data() + i, io.r.data() + i, static_cast<int> (n));
            i += n;
        }
    };
    part (0, at);
    e.configure (to);
    part (at, io.size());
    return io;
}

/** `in` through a fresh engine prepared with `a`, configured with `b` at sample `there` and with
    `a` again at `back`, in the given block sizes (repeated): for engines whose glides report
    themselves (gliding()). Returns the output; `glidingAfterChange` tells whether a glide ran 100
    samples after the first change, `glidingAtEnd` whether one still runs after the last sample. */
template <class Engine, class Settings>
Stereo renderThereAndBack (const Settings& a, const Settings& b, const Stereo& in, std::size_t there, std::size_t back,
                           const std::vector<int>& blocks, bool& glidingAfterChange, bool& glidingAtEnd, double sampleRate = 48000.0)
{
    Engine e;
    e.prepare (sampleRate, a);
    Stereo io = in;
    std::size_t i = 0, k = 0;
    const auto part = [&] (std::size_t end) {
        while (i < end)
        {
            const auto n = std::min<std::size_t> (static_cast<std::size_t> (blocks[k++ % blocks.size()]), end - i);
            e.process (io.l.data() + i, io.r.data() + i, static_cast<int> (n));
            i += n;
        }
    };
    part (there);
    e.configure (b);
    part (there + 100);
    glidingAfterChange = e.gliding();
    part (back);
    e.configure (a);
    part (io.size());
    glidingAtEnd = e.gliding();
    return io;
}

/** What a there-and-back glide did (see renderThereAndBack), rendered in blocks of 512, of 1 and
    of a mixed sequence: the glide ran after the change, landed by the end, and the three renders
    are bit-identical. */
struct GlideCheck
{
    bool glidingAfterChange = false, landed = false, sameInBlocksOf1 = false, sameInMixedBlocks = false;
};

template <class Engine, class Settings>
GlideCheck checkThereAndBack (const Settings& a, const Settings& b, const Stereo& in, std::size_t there, std::size_t back)
{
    GlideCheck c;
    bool after = false, atEnd = true;
    const Stereo whole = renderThereAndBack<Engine> (a, b, in, there, back, { 512 }, c.glidingAfterChange, atEnd);
    c.landed = ! atEnd;
    c.sameInBlocksOf1 = bitIdentical (whole, renderThereAndBack<Engine> (a, b, in, there, back, { 1 }, after, atEnd));
    c.sameInMixedBlocks = bitIdentical (whole, renderThereAndBack<Engine> (a, b, in, there, back, { 37, 300, 64, 5 }, after, atEnd));
    return c;
}

} // namespace engine_kit
