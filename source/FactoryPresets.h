#pragma once

// The factory presets: a fixed, read-only list of programs, grouped by engine in engine order.
// A preset names only the parameters it changes. Applying one first returns the engine's own
// parameters (and sync, duck and freeze) to their defaults, so each settings list is the
// difference from a freshly initialised engine and nothing from the previous preset survives.
// Free of JUCE so that the table can be checked against the parameter table without the framework.

#include <string>
#include <string_view>
#include <vector>

namespace hvn
{

/** One (parameter ID, plain value) pair of a preset. The value is in the parameter's real units
    (ms, %, Hz, semitones, cents, dB); a choice by its index; a switch as 0 or 1. */
struct PresetSetting
{
    std::string_view id;
    float value = 0.0f;
};

/** A factory preset. The texts point at string literals, so the record is cheap to copy and the
    views never dangle. */
struct Preset
{
    int engine = 0;                       // engine index 0..9
    std::string_view category;            // "<era or device family> / <group>"
    std::string_view name;
    float trimDb = 0.0f;                  // written to "presetTrim" after the settings
    std::vector<PresetSetting> settings;  // applied in this order
};

inline constexpr int kNumFactoryPresets = 141;

/** All factory presets in program order (program number = position). Built once when the library
    is loaded and never written afterwards; safe to read from any thread. */
const std::vector<Preset>& factoryPresets();

/** The preset at a program number, or nullptr when the number is outside 0..count-1. */
const Preset* factoryPreset (int index);

/** The program name the host sees: "<engine name> / <category> / <name>". Empty for an engine
    index outside the engine table. */
std::string programName (const Preset& preset);

/** Program number of the first preset with this name (the preset's own name, not the program
    name), or -1. */
int findFactoryPreset (std::string_view name);

} // namespace hvn
