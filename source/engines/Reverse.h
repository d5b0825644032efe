#pragma once

#include "PlaceholderEngine.h"

// Reverse engine: overlapping backwards segments, forward mode, flip repeats and attack-triggered swells.

namespace hvn
{

// Settings as built once per block from the parameters: percent values arrive divided by 100,
// times in milliseconds, frequencies in hertz, choices as their index. Defaults are the
// parameters' defaults read the same way.
struct ReverseSettings
{
    float timeMs = 500.0f;      // 50 ... 2000 ms
    float smooth = 0.3f;        // 0 ... 1
    float direction = 1.0f;     // reverse when >= 0.5
    float feedback = 0.3f;      // 0 ... 1.1
    float feedbackMode = 0.0f;  // flip when >= 0.5
    float swellMs = 0.0f;       // off at 0, at most 2000 ms
    float loCutHz = 20.0f;      // 20 ... 2000 Hz
    float hiCutHz = 20000.0f;   // 500 ... 20000 Hz
    float width = 1.0f;         // stereo width, 0 ... 2
};

// The engine's DSP is still to come; until then it passes the wet signal through.
inline constexpr char kReverseName[] = "Reverse";
using ReverseEngine = PlaceholderEngine<ReverseSettings, 8, kReverseName>;

} // namespace hvn
