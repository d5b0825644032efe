#pragma once

// A snapshot of every parameter's plain value, taken once per block, plus the host tempo.
// Readers turn it into settings records; nothing here touches the framework.

#include "ParamTable.h"

#include <algorithm>
#include <array>

namespace hvn
{

struct ParamView
{
    std::array<float, params::kCount> values {};
    double hostBpm = 120.0;

    float operator[] (int index) const noexcept { return values[(size_t) index]; }

    static bool on (float v) noexcept { return v > 0.5f; }

    /** Choice value read as its index: truncated, then clamped to 0 .. count-1. */
    static int choice (float v, int count) noexcept { return std::clamp ((int) v, 0, count - 1); }

    /** The engine's main time in ms: its own time parameter, or with sync on the note length
        at the host tempo. The engine clamps the result to its own range. */
    float syncedTimeMs (int timeParam) const noexcept;

    /** Defaults of every parameter, at 120 BPM. */
    static ParamView defaults();
};

} // namespace hvn
