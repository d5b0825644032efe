#pragma once

// Turns --preset, --engine and --set into checked, plain parameter values, and prints the
// listings. Works on the JUCE-free parameter and preset tables only, so every mistake in the
// settings is reported before any file is opened.

#include "CliOptions.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace hvn::render
{

struct ParamValue
{
    int index = 0;       // row in hvn::params::table()
    float plain = 0.0f;  // real units, already clamped into the row's range
};

struct SettingsPlan
{
    int preset = -1;                 // program number, or -1 for none
    std::optional<int> engine;       // from --engine
    std::vector<ParamValue> values;  // from --set, in order
};

/** Checks every setting; throws CliError for unknown IDs, names and unparsable values, and
    warns about clamped values and settings that the selected engine ignores. */
SettingsPlan resolveSettings (const Options& options);

/** Engine index from a name (case-insensitive, punctuation ignored) or an index. */
int resolveEngine (const std::string& text);

void listParameters (std::FILE* out);
void listPresets (std::FILE* out);
void listEngines (std::FILE* out);

} // namespace hvn::render
