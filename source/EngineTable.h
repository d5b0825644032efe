#pragma once

// The ten engines in engine-index order: the names are the choice list of "engine", the first
// part of every program name and the items of the editor's engine selector.

#include <array>
#include <cstdint>

namespace hvn
{

struct EngineInfo
{
    const char* name;
    std::uint32_t colour; // ARGB
    const char* description;
};

inline constexpr int kNumEngines = 10;

inline constexpr std::array<EngineInfo, kNumEngines> kEngineTable { {
    { "Digital", 0xffffdf5e, "Clean stereo delay with ping-pong -- repeats are exact copies until you shape them" },
    { "Tape", 0xffffdf5e, "Tape echo -- single-head slap to '70s multi-head, wow, flutter, saturation, worn tape" },
    { "Analog", 0xffffdf5e, "'70s/'80s bucket-brigade analog delay -- dark, breathing repeats that glide and self-oscillate" },
    { "Early Digital", 0xffffdf5e, "'80s rack and pedal digital delays -- reduced rate and bits, companding, lo-fi crunch" },
    { "Mechanical", 0xffffdf5e, "'50s/'60s oil-can and magnetic drum echoes -- swirling, smeared, valve-warm repeats" },
    { "Cloud", 0xffffdf5e, "Diffused delay network -- repeats that smear, swell and bloom into washes" },
    { "Pitch", 0xffffdf5e, "Pitch-shifted repeats -- cascading octaves, fifths, detuned doubles" },
    { "Multi-Tap", 0xffffdf5e, "Rhythmic multi-tap patterns, bouncing-ball taps, swing, and '80s-style dual delays" },
    { "Reverse", 0xffffdf5e, "Reverse echoes and volume-swell repeats" },
    { "Filter", 0xffffdf5e, "Resonant filter in the loop, swept by LFO or by your playing" },
} };

} // namespace hvn
