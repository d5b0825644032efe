#pragma once

#include "PlaceholderEngine.h"

// Filter engine: ping-pong delay with a swept, resonant state-variable filter in the loop.

namespace hvn
{

// Settings as built once per block from the parameters: percent values arrive divided by 100,
// times in milliseconds, frequencies in hertz, choices as their index. Defaults are the
// parameters' defaults read the same way.
struct FilterSettings
{
    float timeMs = 375.0f;        // 1 ... 2000 ms
    float ratio = 1.0f;           // right time / left time, 0.25 ... 4
    float feedback = 0.55f;       // 0 ... 1.1
    float pingPong = 0.0f;        // 0 ... 1
    float drive = 0.0f;           // 0 ... 1
    float mode = 0.0f;            // 0 lowpass, 1 bandpass, 2 highpass, continuous
    float cutoffHz = 1200.0f;     // 50 ... 15000 Hz
    float resonance = 0.5f;       // 0 ... 1
    float lfoRateHz = 0.5f;       // 0.02 ... 20 Hz
    float lfoDepth = 0.0f;        // 0 ... 1
    float lfoShape = 0.0f;        // 0 Sine, 1 Triangle, 2 Random
    float lfoStereo = 0.0f;       // 0 ... 1
    float envAmount = 0.0f;       // -1 ... 1
    float envAttackMs = 10.0f;    // 0.1 ... 500 ms
    float envReleaseMs = 200.0f;  // 5 ... 2000 ms
    float width = 1.0f;           // stereo width, 0 ... 2
};

// The engine's DSP is still to come; until then it passes the wet signal through.
inline constexpr char kFilterName[] = "Filter";
using FilterEngine = PlaceholderEngine<FilterSettings, 9, kFilterName>;

} // namespace hvn
