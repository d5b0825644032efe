#pragma once

#include "PlaceholderEngine.h"

// Cloud engine: diffusers and a four-line feedback network that smear repeats into a wash.

namespace hvn
{

// Settings as built once per block from the parameters: percent values arrive divided by 100,
// times in milliseconds, frequencies in hertz, choices as their index. Defaults are the
// parameters' defaults read the same way.
struct CloudSettings
{
    float timeMs = 120.0f;    // 10 ... 2000 ms
    float ratio = 1.0f;       // 0.25 ... 4
    float feedback = 0.5f;    // 0 ... 1.1
    float diffuse = 0.5f;     // 0 ... 1
    float dampHz = 20000.0f;  // 500 ... 20000 Hz
    float grain = 0.0f;       // 0 ... 1
    float build = 0.0f;       // 0 ... 1
    float spreadMs = 0.0f;    // 0 ... 20 ms
    float cross = 0.0f;       // 0 ... 1
    float inSide = 0.0f;      // -1 ... 1
    float width = 1.0f;       // stereo width, 0 ... 2
};

// The engine's DSP is still to come; until then it passes the wet signal through.
inline constexpr char kCloudName[] = "Cloud";
using CloudEngine = PlaceholderEngine<CloudSettings, 5, kCloudName>;

} // namespace hvn
