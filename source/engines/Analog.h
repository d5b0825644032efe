#pragma once

#include "PlaceholderEngine.h"

// Analog engine: bucket-brigade delay with clock-dependent filtering, compander and glide.

namespace hvn
{

// Settings as built once per block from the parameters: percent values arrive divided by 100,
// times in milliseconds, frequencies in hertz, choices as their index. Defaults are the
// parameters' defaults read the same way.
struct AnalogSettings
{
    int voicing = 0;         // 0 Compact, 1 Rack
    float timeMs = 300.0f;   // 20 ... voicing's maximum ms
    float ratio = 1.0f;      // right time = left time x ratio, 0.25 ... 4
    float feedback = 0.45f;  // 0 ... 1.1
    float pingPong = 0.0f;   // 0 ... 1
    float bandwidth = 0.5f;  // bucket count, 0 ... 1
    float tone = 0.75f;      // 0 ... 1
    float loCutHz = 40.0f;   // 20 ... 500 Hz
    float compander = 1.0f;  // 0 ... 1
    float drive = 0.5f;      // 0 ... 1
    float noise = 0.3f;      // 0 ... 1
    float modDepth = 0.0f;   // 0 ... 1
    float modRateHz = 0.6f;  // 0.05 ... 8 Hz
    float glideMs = 150.0f;  // 10 ... 1000 ms
    float width = 1.0f;      // stereo width, 0 ... 2
};

// The engine's DSP is still to come; until then it passes the wet signal through.
inline constexpr char kAnalogName[] = "Analog";
using AnalogEngine = PlaceholderEngine<AnalogSettings, 2, kAnalogName>;

} // namespace hvn
