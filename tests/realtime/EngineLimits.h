#pragma once

// What each engine may output, in one place for the soak and the denormal tests: the ceiling of
// its wet output, and the sources that keep sounding after the input falls silent. Keyed by the
// engine table's names, so every engine in the table is covered and a missing row is an error.

#include "EngineTable.h"

#include <cstring>

namespace engine_limits
{

// ---- How large the output can get ------------------------------------------------------------
//
// Every engine soft-clips what it writes into its delay lines, so a line never holds |x| >= 2
// (SoftKnee (x, 1, 1) stays below 1 + 1). From there the engine's own output stage bounds what it
// returns. The factors used, each the largest |y| the stage can produce for |x| <= 1 (for a filter:
// the L1 norm of its impulse response, worst case over the engine's ranges at 44.1 to 192 kHz):
//   equal-power crossfading tap       |cos| + |sin| <= sqrt 2, so a tap reads below 2.83
//   Catmull-Rom read                  sum of |weights| <= 1.25
//   one-pole lowpass / highpass       1 / 2 (the highpass is x minus the lowpass)
//   width                             |mid +- side| <= max (|l|, |r|) x max (1, w) <= 2x
struct EngineLimit
{
    const char* engine;
    float wetCeiling;
};

inline constexpr EngineLimit kEngineLimits[] = {
    // tap 2.83 x lo-cut 2 x hi-cut 1 x width 2
    { "Digital", 11.4f },
    // heads: sum of g x 2.5, scaled by 1 / sqrt (max (1, sum of g)), at most 5; then the tone chain
    // as a whole (head-bump highpass, bump bell, tape lowpass, bass and treble shelves): its L1 norm,
    // computed from the chain's impulse response over base delays of 5 ms to 4 s, shelves at -12,
    // 0 and +12 dB and 44.1 to 192 kHz, is at most 8.12 (bass and treble +12 dB at a 31 ms delay,
    // 44.1 kHz), against 172 for the product of the five sections' own norms; x 1.25 for the
    // shelves' and the bell's 32-sample coefficient ramps: 10.2; plus the hiss (below 0.017)
    // through the same chain; width 2: 5 x 10.2 x 2 + 0.35
    { "Tape", 102.4f },
    // output soft knee (y, 1, 1) < 2 on each channel, width 2
    { "Analog", 4.0f },
    // output soft knee (y, 1, 1) < 2 on each channel, width 2
    { "Early Digital", 4.0f },
    // output soft knee (mid +- side, 2, 1) < 3, after the width
    { "Mechanical", 3.0f },
    // the output is line 0 or 2 after its tap, damping and four allpasses, then the width: tap 2.83
    // x damping 1 (a one-pole lowpass) x the L1 norm of the four-allpass chain x width 2. One
    // section of gain g has L1 norm 1 + 2g (2.4 at g = 0.7), but the chain as a whole stays below
    // 23.6 (computed from its impulse response for the rounded delays of lines 0 and 2 at 44.1,
    // 48, 96 and 192 kHz, g up to 0.7; largest at 192 kHz), against 2.4^4 = 33.2. There is no
    // limiter after the allpasses: at 110 % feedback and full diffusion a test drives the
    // network to 4.8 at width 1.
    { "Cloud", 134.0f },
    // compensated tap 2.83 x anti-alias pair (fourth-order Butterworth at 0.45 sr / ratio, L1 at
    // most 2.3 over ratios 1.06 ... 4 at 44.1 to 192 kHz) = 6.5 in the shifter line; the shifter's
    // two Catmull-Rom reads, weighted sin^2 and cos^2, 1.25 x 6.5 = 8.1; the wet ramp blends it
    // with the unshifted tap (2.83), so still 8.1; lo-cut 2, hi-cut 1: 16.3; width 2
    { "Pitch", 33.0f },
    // a voice: tap 2.83 x lo-cut 2 x hi-cut 1 = 5.66 per channel; the pan law gives at most
    // (1 - |p|) x 5.66 + |p| x 0.707 x (5.66 + 5.66) <= sqrt 2 x 5.66 = 8 at level 1; eight taps
    // x (1 - mode mix) plus the dual section's two voices x mode mix <= 64; width 2
    { "Multi-Tap", 128.0f },
    // the voices' windowed reads (sin + cos <= sqrt 2 of lines below 2), the forward tap 2.83 and
    // the echo tap all meet in C, which the unit soft knee bounds below 2 before it is written
    // or heard (the cuts sit before the knee); width 2
    { "Reverse", 4.0f },
    // tap 2.83 x drive (never enlarges) x input scaling x filter peak 4.5: all inside the output's
    // unit soft knee, < 2; width 2
    { "Filter", 4.0f },
};

/** Engine index of an engine-table name, or -1. */
inline int engineByName (const char* name)
{
    for (int e = 0; e < hvn::kNumEngines; ++e)
        if (std::strcmp (hvn::kEngineTable[(size_t) e].name, name) == 0)
            return e;
    return -1;
}

/** The wet ceiling of an engine by index, or -1 when the table has no row for it. */
inline float wetCeilingOf (int engine)
{
    for (const auto& l : kEngineLimits)
        if (engineByName (l.engine) == engine)
            return l.wetCeiling;
    return -1.0f;
}

// ---- What remains after the input falls silent ----------------------------------------------
//
// Sources that keep sounding without input, and the most they can give (the floor) with the engine
// at its defaults, every feedback at 0, the source at 100 % and the shared stages neutral. With its
// sources at 0 every engine must reach exact zero, and so must an engine that is not listed; a
// floor of 0 marks a source that the signal itself drives.
struct NoiseSource
{
    const char* engine;
    const char* param;
    float floor;
};

inline constexpr NoiseSource kNoiseSources[] = {
    // triangular noise of peak 0.01 x 1.7, through the hiss lowpass (L1 1); shelves flat at their
    // defaults; one head (no scaling); width 1
    { "Tape", "tHiss", 0.0171f },
    // The default time (300 ms) and bandwidth (8192 stages) clock the line at 13.65 kHz: u = 1,
    // clock cutoff 4096 Hz. Line noise: triangular peak 0.012 x the output Butterworth
    // pair (L1 1.34 at 4096 Hz) x the expander at rest (sqrt (2.5 x 0.003) = 0.087): 0.0014.
    // Clock noise: peak 0.001 x its lowpass (L1 1.3): 0.0013; the whine (0.012 x 0.48) at 13.65 kHz,
    // 3.3 times the cutoff of that Q 0.71 lowpass (gain 0.09): 0.0005. Sum 0.0032, x the lo-cut (L1 2),
    // the tone lowpass 1, width 1: 0.0065 (measured 0.0011)
    { "Analog", "aNoise", 0.0065f },
    // 0.003 x the input eighth-order lowpass at 12.8 kHz (0.4 x 32 kHz; L1 2.15), the quantiser
    // (never enlarges a sample), the output lowpass (L1 2.15): 0.014; steady reader, lo-cut off,
    // the output knee passes it, width 1 (measured 0.0033)
    { "Early Digital", "eNoise", 0.014f },
    // grit noise and crackles are scaled by the record envelope, which silence empties
    { "Mechanical", "mcGrit", 0.0f },
};

} // namespace engine_limits
