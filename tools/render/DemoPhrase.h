#pragma once

// The built-in test signal: a short plucked melody with a couple of wood-block clicks, stereo,
// so a setting can be heard without having a file at hand.

#include <juce_audio_basics/juce_audio_basics.h>

namespace hvn::render
{

/** Two bars of eighth notes at `bpm` (about 4 s at 120 BPM) followed by a second of silence
    for the first repeats; peaks near -6 dBFS. Deterministic for a given rate and tempo. */
juce::AudioBuffer<float> makeDemoPhrase (double sampleRate, double bpm);

} // namespace hvn::render
