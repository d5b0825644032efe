#pragma once

#include "PlaceholderEngine.h"

// Mechanical engine: oil-can and magnetic-drum echoes with rotating, wobbling read positions.

namespace hvn
{

// Settings as built once per block from the parameters: percent values arrive divided by 100,
// times in milliseconds, frequencies in hertz, choices as their index. Defaults are the
// parameters' defaults read the same way.
struct MechanicalSettings
{
    int mode = 0;            // 0 Oil Can, 1 Magnetic Drum
    float timeMs = 250.0f;   // Oil Can 30 ... 400 ms, Drum 40 ... 600 ms
    float feedback = 0.45f;  // 0 ... 1.1
    int wipers = 3;          // wiper count, 1 ... 4 (Oil Can)
    int heads = 12;          // head combination index, 0 ... 12 (Drum)
    float swirl = 0.4f;      // 0 ... 1
    float wander = 0.3f;     // 0 ... 1
    float smear = 0.5f;      // 0 ... 1
    float tone = 0.5f;       // 0 ... 1
    float loCutHz = 100.0f;  // 30 ... 600 Hz
    float drive = 0.35f;     // 0 ... 1
    float grit = 0.3f;       // 0 ... 1
    float width = 1.0f;      // stereo width, 0 ... 2
};

// The engine's DSP is still to come; until then it passes the wet signal through.
inline constexpr char kMechanicalName[] = "Mechanical";
using MechanicalEngine = PlaceholderEngine<MechanicalSettings, 4, kMechanicalName>;

} // namespace hvn
