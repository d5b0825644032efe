/*
 * Turns the command line into an Options value and supplies the help text. parseArguments walks
 * the arguments once: it separates the input file from options, looks each option up in a table to
 * learn whether it needs a value, then checks and stores that value. Errors leave as CliError with
 * a message for the user, so a caller gets either a complete Options or none. Preset, engine and
 * parameter names are kept as text and not checked here.
 */
#include "CliOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hvn::render
{

void warn (const std::string& message)
{
    std::fprintf (stderr, "brimvale-render: warning: %s\n", message.c_str());
}

namespace
{

std::string lower (std::string s)
{
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    for (auto& c : s)
        c = (char) std::tolower ((unsigned char) c);
    return s;
}

// Levenshtein distance: the least number of single-character insertions, deletions and
// substitutions, so "tap" to "tape" is 1 and two swapped letters cost 2. One row of the table is
// kept and overwritten for each character of a.
size_t editDistance (const std::string& a, const std::string& b)
{
    std::vector<size_t> row (b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
    {
        // diagonal holds the previous row's value for j - 1, which the loop has already
        // overwritten in row; above saves the next one before it is lost.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
        {
            const size_t above = row[j];
            row[j] = std::min ({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[b.size()];
}

struct OptionInfo
{
    const char* name;
    bool takesValue;
};

// A new option needs an entry here and a branch in parseArguments. With the entry alone it would
// reach the final else there and be taken as a request for help.
constexpr OptionInfo kOptions[] = {
    { "--set", true },          { "--engine", true },       { "--preset", true },     { "--rate", true },
    { "--block", true },        { "--bpm", true },          { "--tail", true },       { "--output", true },
    { "-o", true },             { "--float", false },       { "--progress", false },  { "--list-params", false },
    { "--list-presets", false }, { "--list-engines", false }, { "--help", false },     { "-h", false },
};

// Both limits are inclusive. The option name is passed in so that the message shows the spelling
// the user typed, without any "=value" part.
double numberOption (const std::string& option, const std::string& text, double lo, double hi)
{
    double v = 0.0;
    if (! parseNumber (text, v))
        throw CliError (option + " expects a number, got '" + text + "'");
    if (v < lo || v > hi)
    {
        char range[96];
        std::snprintf (range, sizeof (range), "%g to %g", lo, hi);
        throw CliError (option + " " + text + " is outside " + range);
    }
    return v;
}

} // namespace

// Ignores case and returns an empty string when nothing is close enough. On a tie the earlier
// candidate wins, because only a strictly smaller distance replaces it.
std::string nearest (const std::string& word, const std::vector<std::string>& candidates)
{
    const auto w = lower (word);
    std::string best;
    // One more than the largest distance accepted: 2 for short words, a third of the length for
    // longer ones. "--ouptut" has 8 characters, so up to 2 edits pass and "--output" is suggested;
    // a word of 12 characters may differ by 4.
    size_t bestDistance = std::max<size_t> (2, w.size() / 3) + 1;
    for (const auto& c : candidates)
    {
        const size_t d = editDistance (w, lower (c));
        if (d < bestDistance)
        {
            bestDistance = d;
            best = c;
        }
    }
    return best;
}

// When an option is repeated the last value wins, except that each --set is added to the list. A
// second input file is an error.
Options parseArguments (int argc, const char* const* argv)
{
    Options o;
    bool optionsEnded = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // A lone "-" is taken as a file name, and after "--" so is everything else, which allows
        // input names that begin with a dash.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-')
        {
            if (! o.input.empty())
                throw CliError ("more than one input file given ('" + o.input + "' and '" + arg + "')");
            o.input = arg;
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        // "--name=value" is the same as "--name value".
        std::string name = arg, value;
        bool inlineValue = false;
        // Only the first "=" splits, so "--set=mix=50" becomes the name "--set" and the value
        // "mix=50". The short form has no such syntax: "-o=x.wav" is looked up whole and rejected
        // as unknown.
        if (arg.rfind ("--", 0) == 0)
            if (const auto eq = arg.find ('='); eq != std::string::npos)
            {
                name = arg.substr (0, eq);
                value = arg.substr (eq + 1);
                inlineValue = true;
            }

        const auto* info = std::find_if (std::begin (kOptions), std::end (kOptions),
                                         [&] (const OptionInfo& s) { return name == s.name; });
        if (info == std::end (kOptions))
        {
            std::vector<std::string> names;
            for (const auto& s : kOptions)
                names.emplace_back (s.name);
            const auto guess = nearest (name, names);
            throw CliError ("unknown option '" + name + "'" + (guess.empty() ? "" : " (did you mean '" + guess + "'?)")
                            + "; see --help");
        }

        if (info->takesValue && ! inlineValue)
        {
            // A following word that starts with two dashes is treated as the next option, so
            // "--output --float" reports a missing value instead of writing to a file called
            // "--float". A single dash is let through, so "--tail -1" reaches the number check. A
            // value that does begin with "--" can be given after "=".
            if (i + 1 >= argc || std::string (argv[i + 1]).rfind ("--", 0) == 0)
                throw CliError (name + " needs a value; see --help");
            value = argv[++i];
        }
        else if (! info->takesValue && inlineValue)
        {
            // Without this, "--float=0" would switch float output on.
            throw CliError (name + " takes no value");
        }

        if (name == "--set")
        {
            // The ID must not be empty, but the value may be: "mix=" is accepted here and "=50" is
            // not. Any further "=" stays in the value.
            const auto eq = value.find ('=');
            if (eq == std::string::npos || eq == 0)
                throw CliError ("--set expects ID=VALUE, got '" + value + "'");
            // Order and duplicates are kept, so settings can be applied in the sequence they were
            // typed.
            o.sets.push_back ({ value.substr (0, eq), value.substr (eq + 1) });
        }
        else if (name == "--engine")
            o.engine = value;
        else if (name == "--preset")
            o.preset = value;
        else if (name == "--rate")
            o.rate = numberOption (name, value, 8000.0, 384000.0);
        else if (name == "--block")
        {
            // Read as a double so that 512.5 is reported instead of being cut to 512. The range
            // check has already limited it to 65536, so the cast to int is exact.
            const double b = numberOption (name, value, 1.0, 65536.0);
            if (b != std::floor (b))
                throw CliError ("--block expects a whole number of samples, got '" + value + "'");
            o.block = (int) b;
        }
        else if (name == "--bpm")
            o.bpm = numberOption (name, value, 20.0, 999.0);
        else if (name == "--tail")
            o.tail = numberOption (name, value, 0.0, 3600.0);
        else if (name == "-o" || name == "--output")
        {
            // Catches "--output=" and an empty quoted argument, both of which count as a value up
            // to this point.
            if (value.empty())
                throw CliError (name + " needs a file name");
            o.output = value;
        }
        else if (name == "--float")
            o.floatOutput = true;
        else if (name == "--progress")
            o.progress = true;
        else if (name == "--list-params")
            o.listParams = true;
        else if (name == "--list-presets")
            o.listPresets = true;
        else if (name == "--list-engines")
            o.listEngines = true;
        else
            o.help = true;
    }
    return o;
}

// The text is fixed, not built from kOptions or the limits above, so a change to an option, a
// default or the number of presets must be made here by hand as well.
std::string helpText()
{
    return R"(Usage: brimvale-render [options] [input.wav] -o output.wav

Runs audio through the Brimvale delay processor and writes the result, followed by
a tail long enough for the repeats. Without an input file a short stereo demo phrase
(plucks and clicks) is rendered instead.

Input and output
  input.wav             WAV or AIFF, mono or stereo; processed at its own sample rate
  -o, --output FILE     the .wav file to write (written via a temporary file, then renamed)
  --float               write 32-bit float samples (default: 24-bit integer)
  --rate HZ             sample rate for the demo phrase (default 48000); with an input
                        file it must equal the file's rate: no resampling is done
  --block N             processing block size in samples (default 512)
  --bpm X               host tempo seen by the processor (default 120); also the
                        tempo of the demo phrase
  --tail SECONDS        length of the tail after the input (default: the processor's
                        tail length, at least 1 s and at most 20 s)
  --progress            show progress on stderr (shown by default on a terminal for
                        long renders)

Settings (applied in this order: --preset, then --engine, then each --set)
  --preset N|NAME       factory program by number (0-140), by name ("Heads 1+3"),
                        by "Engine / Name" or by its full program name
  --engine NAME|N       engine by name (case-insensitive, e.g. tape, multi-tap) or index
  --set ID=VALUE        a parameter by ID in its real units (repeatable), e.g.
                          --set dTime=250 --set dFeedback=60 --set mix=50
                        choices take their name or their index (--set tHeads=1+3,
                        --set syncNote=1/8D); where names are numbers the name wins,
                        write #N to give an index (--set tHeads=#7); switches take
                        on/off, 1/0, true/false. Values outside the range are clamped
                        with a warning.

Information
  --list-params         all parameters: ID, name, kind, range, default, unit
  --list-presets        the factory programs with their numbers
  --list-engines        the engines with their indices
  -h, --help            this text

Exit status: 0 on success (warnings included), 1 when reading, rendering or writing
fails, 2 for a bad command line. A failed run leaves no output file behind.
)";
}

} // namespace hvn::render
