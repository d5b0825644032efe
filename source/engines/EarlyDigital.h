#pragma once

#include "PlaceholderEngine.h"

// Early Digital engine: reduced-rate, reduced-word-length delay with companding and steep converter filters.

namespace hvn
{

// Settings as built once per block from the parameters: percent values arrive divided by 100,
// times in milliseconds, frequencies in hertz, choices as their index. Defaults are the
// parameters' defaults read the same way.
struct EarlyDigitalSettings
{
    float timeMs = 375.0f;     // 1 ... 2000 ms
    float ratio = 1.0f;        // right time = left time x ratio, 0.25 ... 4
    float feedback = 0.35f;    // 0 ... 1.1
    float pingPong = 0.0f;     // 0 ... 1
    float rateHz = 32000.0f;   // emulated sample rate, 4000 ... 48000 Hz
    float bits = 12.0f;        // word length, 4 ... 16
    float compand = 0.0f;      // 0 ... 1
    int filters = 0;           // 0 Filtered, 1 Raw
    float hiCutHz = 20000.0f;  // on below 19500 Hz
    float loCutHz = 20.0f;     // on above 20.5 Hz
    int timeMode = 0;          // 0 Crossfade, 1 Stepped
    int memory = 0;            // 0 Full Rate, 1 Fixed Memory
    float noise = 0.0f;        // 0 ... 1
    float modDepth = 0.0f;     // 0 ... 1
    float modRateHz = 0.5f;    // 0.05 ... 10 Hz
    float width = 1.0f;        // stereo width, 0 ... 2
};

// The engine's DSP is still to come; until then it passes the wet signal through.
inline constexpr char kEarlyDigitalName[] = "Early Digital";
using EarlyDigitalEngine = PlaceholderEngine<EarlyDigitalSettings, 3, kEarlyDigitalName>;

} // namespace hvn
