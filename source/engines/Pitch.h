#pragma once

#include "PlaceholderEngine.h"

// Pitch engine: stereo delay whose repeats pass a correlation-searched two-tap pitch shifter.

namespace hvn
{

// Settings as built once per block from the parameters: percent values arrive divided by 100,
// times in milliseconds, frequencies in hertz, choices as their index. Defaults are the
// parameters' defaults read the same way.
struct PitchSettings
{
    float timeMs = 375.0f;     // 10 ... 2000 ms
    float semis = 12.0f;       // -24 ... 24 semitones
    float cents = 0.0f;        // -100 ... 100 cents
    float semisB = -12.0f;     // -24 ... 24 semitones
    float centsB = 0.0f;       // -100 ... 100 cents
    int dual = 0;              // non-zero: voice A left, voice B right
    int firstOnly = 0;         // non-zero: only the first repeat is shifted
    float feedback = 0.4f;     // 0 ... 1.1
    float windowMs = 60.0f;    // 20 ... 200 ms
    float loCutHz = 20.0f;     // 20 ... 2000 Hz
    float hiCutHz = 20000.0f;  // 500 ... 20000 Hz
    float width = 1.0f;        // stereo width, 0 ... 2
};

// The engine's DSP is still to come; until then it passes the wet signal through.
inline constexpr char kPitchName[] = "Pitch";
using PitchEngine = PlaceholderEngine<PitchSettings, 6, kPitchName>;

} // namespace hvn
