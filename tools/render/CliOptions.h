#pragma once

#include "ParamTable.h"

// Command line of brimvale-render: what the user asked for, as parsed text. Values of --set,
// --engine and --preset are checked against the parameter table later (ParamSettings.h).

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hvn::render
{

/** A failure reported to the user as one line on stderr; `exitCode` 2 for a bad command line,
    1 for everything that goes wrong while reading, rendering or writing. */
struct CliError : std::runtime_error
{
    CliError (const std::string& message, int code = 2) : std::runtime_error (message), exitCode (code) {}
    int exitCode;
};

/** Prints "brimvale-render: warning: ..." on stderr. */
void warn (const std::string& message);

struct Assignment
{
    std::string id;
    std::string value;
};

struct Options
{
    std::string input;  // empty: the built-in demo phrase
    std::string output;
    std::vector<Assignment> sets; // in command-line order, later ones win
    std::optional<std::string> engine;
    std::optional<std::string> preset;
    std::optional<double> rate;
    std::optional<double> bpm;
    std::optional<double> tail;
    int block = 512;
    bool floatOutput = false;
    bool progress = false;

    bool help = false;
    bool listParams = false;
    bool listPresets = false;
    bool listEngines = false;
};

/** Parses argv; throws CliError on unknown options, missing or malformed option values and
    stray arguments. Does not require -o (the listing options do without it). */
Options parseArguments (int argc, const char* const* argv);

std::string helpText();

using hvn::params::parseNumber; // whole-text strict number parse: nothing after it, finite

/** The candidate closest to `word` by edit distance (case-insensitive), or empty when none
    is close enough to be a plausible typo. */
std::string nearest (const std::string& word, const std::vector<std::string>& candidates);

} // namespace hvn::render
