/*
 * Turns the text of the command line into table indices and plain values, and prints the tables a
 * user can pick from. resolveSettings drives the work: it settles the preset, then the engine,
 * then sends each --set through resolveAssignment, which finds the table row and hands the text to
 * the converter for the row's kind. Text that cannot be understood throws CliError. A float or
 * choice index out of range is corrected with a warning, but an engine or preset number out of
 * range throws.
 */
#include "ParamSettings.h"

#include "EngineTable.h"
#include "FactoryPresets.h"
#include "ParamTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace hvn::render
{

namespace
{

using params::Kind;
using params::Mapping;
using params::ParamRow;

std::string lower (std::string s)
{
    // std::tolower is undefined for negative arguments, which bytes above 127 become where char is
    // signed, hence the cast.
    for (auto& c : s)
        c = (char) std::tolower ((unsigned char) c);
    return s;
}

/** Lower case, letters and digits only: "Multi-Tap", "multitap" and "multi tap" compare equal. */
std::string folded (const std::string& s)
{
    // Text made of punctuation alone folds to an empty string, so callers test for that before
    // they take two folded texts as equal.
    std::string out;
    for (char c : s)
        if (std::isalnum ((unsigned char) c))
            out += (char) std::tolower ((unsigned char) c);
    return out;
}

std::string num (double v)
{
    char buf[48];
    // Six significant digits without trailing zeros: 0.5 stays 0.5, 1234567 becomes 1.23457e+06.
    // Good enough for messages, not for carrying values.
    std::snprintf (buf, sizeof (buf), "%g", v);
    return buf;
}

std::string withUnit (double v, const ParamRow& s)
{
    return num (v) + (s.label.empty() ? "" : " " + s.label);
}

/** A whole number with nothing else in the text, or nullopt. */
std::optional<int> wholeNumber (const std::string& text)
{
    double v = 0.0;
    // The limit of a million keeps the cast to int in range. 2.5 differs from its floor and gives
    // nullopt, which lets callers go on to try the text as a name.
    if (! parseNumber (text, v) || v != std::floor (v) || std::abs (v) > 1.0e6)
        return std::nullopt;
    return (int) v;
}

std::string choiceList (const ParamRow& s)
{
    std::string out;
    for (size_t i = 0; i < s.choices.size(); ++i)
        out += (i ? ", " : "") + std::to_string (i) + " \"" + s.choices[i] + "\"";
    return out;
}

// The row needs at least one choice, or the bounds given to std::clamp would be reversed. With
// four choices, index 7 becomes 3. The typed text is passed along so that the warning quotes it
// unchanged.
float clampIndex (const ParamRow& s, int index, const std::string& text)
{
    const int last = (int) s.choices.size() - 1;
    if (index < 0 || index > last)
    {
        const int clamped = std::clamp (index, 0, last);
        warn (s.id + "=" + text + " is outside choice indices 0 to " + std::to_string (last) + "; using "
              + std::to_string (clamped) + " (" + s.choices[(size_t) clamped] + ")");
        index = clamped;
    }
    return (float) index;
}

float choiceValue (const ParamRow& s, const std::string& text)
{
    // Engine names and numbers follow the same rules here as in --engine, so a number outside the
    // table throws instead of being clamped.
    if (s.id == "engine")
        return (float) resolveEngine (text);

    // A name first: for choices named by numbers ("1", "1+3") the name is what people mean.
    for (size_t i = 0; i < s.choices.size(); ++i)
        if (lower (s.choices[i]) == lower (text))
            return (float) i;

    // A leading # asks for the index where a name would win: if a choice called 1 sits at index 0,
    // the text 1 gives 0 and #1 gives 1. A lone # is too short to count as an index.
    const bool forcedIndex = text.size() > 1 && text[0] == '#';
    if (const auto index = wholeNumber (forcedIndex ? text.substr (1) : text))
        return clampIndex (s, *index, text);

    // Folding drops signs, so it comes after the number test: 1+3 folds to 13, yet the text 13 has
    // to count as an index. The empty test stops pure punctuation from matching a name that also
    // folds to nothing.
    if (! forcedIndex && ! folded (text).empty())
        for (size_t i = 0; i < s.choices.size(); ++i)
            if (folded (s.choices[i]) == folded (text))
                return (float) i;

    throw CliError ("'" + text + "' is not a choice of " + s.id + " (" + choiceList (s) + ")");
}

float boolValue (const ParamRow& s, const std::string& text)
{
    // Only these words pass; a number such as 2 or 0.5 is refused, not rounded to a state.
    const auto t = lower (text);
    if (t == "on" || t == "1" || t == "true" || t == "yes")
        return 1.0f;
    if (t == "off" || t == "0" || t == "false" || t == "no")
        return 0.0f;
    throw CliError (s.id + " is a switch: give on/off, 1/0 or true/false, not '" + text + "'");
}

float floatValue (const ParamRow& s, const std::string& text)
{
    double v = 0.0;
    if (! parseNumber (text, v))
        throw CliError (s.id + " expects a number" + (s.label.empty() ? "" : " in " + s.label) + ", not '" + text + "'");

    // Compared in double against the parsed value, so the warning appears exactly when clamping
    // changed it.
    double clamped = std::clamp (v, (double) s.min, (double) s.max);
    if (clamped != v)
        warn (s.id + "=" + text + " is outside " + num (s.min) + " to " + withUnit (s.max, s) + "; using " + num (clamped));
    // Rounding follows the clamp: in a row that ends at 5, 7.6 becomes 5 and needs no second
    // warning. Halves go away from zero, so 2.5 becomes 3.
    if (s.mapping == Mapping::Step && clamped != std::round (clamped))
    {
        const double rounded = std::round (clamped);
        warn (s.id + " moves in whole steps; " + num (clamped) + " becomes " + num (rounded));
        clamped = rounded;
    }
    return (float) clamped;
}

ParamValue resolveAssignment (const Assignment& a)
{
    const int index = params::indexOf (a.id);
    if (index < 0)
    {
        // The ID list is built only on this failure path, to feed the spelling suggestion.
        std::vector<std::string> ids;
        for (const auto& row : params::table())
            ids.push_back (row.id);
        const auto guess = nearest (a.id, ids);
        throw CliError ("unknown parameter ID '" + a.id + "'"
                        + (guess.empty() ? "" : " (did you mean '" + guess + "'?)") + "; see --list-params");
    }
    const auto& row = params::table()[(size_t) index];
    // Caught before the switch so that the converters never see empty text.
    if (a.value.empty())
        throw CliError ("--set " + a.id + "= has no value");

    switch (row.kind)
    {
        case Kind::Bool:
            return { index, boolValue (row, a.value) };
        case Kind::Choice:
            return { index, choiceValue (row, a.value) };
        case Kind::Float:
            // Float leaves the switch for the final return, which also gives the function a result
            // for a kind without a case.
            break;
    }
    return { index, floatValue (row, a.value) };
}

std::string normalisedPresetText (const std::string& s)
{
    // Case-insensitive, and "Tape/Init" equals "Tape / Init".
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        // Spaces already copied before the slash are taken back and those after it are skipped, so
        // "Tape  / Init" ends as "tape/init". Spaces elsewhere are kept and have to match.
        if (s[i] == '/')
        {
            while (! out.empty() && out.back() == ' ')
                out.pop_back();
            out += '/';
            while (i + 1 < s.size() && s[i + 1] == ' ')
                ++i;
            continue;
        }
        out += (char) std::tolower ((unsigned char) s[i]);
    }
    return out;
}

int resolvePreset (const std::string& text)
{
    const auto& presets = factoryPresets();
    // Numbers are tried before names. A preset whose whole name is a number can still be reached
    // by putting its engine in front.
    if (const auto number = wholeNumber (text))
    {
        if (*number < 0 || *number >= (int) presets.size())
            throw CliError ("preset number " + text + " is outside 0 to " + std::to_string (presets.size() - 1)
                            + "; see --list-presets");
        return *number;
    }

    const auto wanted = normalisedPresetText (text);
    std::vector<int> matches;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& p = presets[i];
        const std::string engineName = kEngineTable[(size_t) p.engine].name;
        const std::string name (p.name);
        // The three spellings are joined by "or", so a preset is added once even if several fit,
        // and the size of matches counts presets.
        if (normalisedPresetText (programName (p)) == wanted || normalisedPresetText (name) == wanted
            || normalisedPresetText (engineName + " / " + name) == wanted)
            matches.push_back ((int) i);
    }
    if (matches.size() == 1)
        return matches.front();
    if (matches.empty())
        throw CliError ("no factory preset named '" + text + "'; see --list-presets");

    std::string list;
    // Six matches print as the first four followed by an ellipsis.
    for (size_t i = 0; i < matches.size() && i < 4; ++i)
        list += (i ? "; " : "") + std::to_string (matches[i]) + " " + programName (presets[(size_t) matches[i]]);
    throw CliError ("preset name '" + text + "' is ambiguous (" + list + (matches.size() > 4 ? "; ..." : "")
                    + "): give its number or 'Engine / Name'");
}

} // namespace

int resolveEngine (const std::string& text)
{
    for (int e = 0; e < kNumEngines; ++e)
        if (folded (kEngineTable[(size_t) e].name) == folded (text) && ! folded (text).empty())
            return e;
    // An index outside the table falls through to the error below.
    if (const auto index = wholeNumber (text); index && *index >= 0 && *index < kNumEngines)
        return *index;

    std::string names;
    for (int e = 0; e < kNumEngines; ++e)
        names += (e ? ", " : "") + std::string (kEngineTable[(size_t) e].name);
    throw CliError ("unknown engine '" + text + "' (engines: " + names + ", or 0 to 9)");
}

SettingsPlan resolveSettings (const Options& options)
{
    SettingsPlan plan;
    // Tracks the engine that will be in force, in the order applySettings uses: preset, then
    // --engine, then --set. With none of them it stays 0.
    int engine = 0;
    if (options.preset)
    {
        plan.preset = resolvePreset (*options.preset);
        engine = factoryPresets()[(size_t) plan.preset].engine;
    }
    if (options.engine)
    {
        plan.engine = resolveEngine (*options.engine);
        // The preset test matters because without a preset the engine still holds the initial 0,
        // which nobody chose.
        if (plan.preset >= 0 && *plan.engine != engine)
            warn (std::string ("--engine ") + kEngineTable[(size_t) *plan.engine].name + " replaces the preset's engine "
                  + kEngineTable[(size_t) engine].name + "; the preset's engine settings stay but are not heard");
        engine = *plan.engine;
    }

    const int engineRow = params::indexOf ("engine");
    for (const auto& a : options.sets)
    {
        plan.values.push_back (resolveAssignment (a));
        // The value is an index from resolveEngine, so the cast back is exact. With several engine
        // assignments the last one counts.
        if (plan.values.back().index == engineRow)
            engine = (int) plan.values.back().plain;
    }

    // A setting for an engine that is not running is almost always a typo in the engine choice.
    for (const auto& v : plan.values)
    {
        const auto& id = params::table()[(size_t) v.index].id;
        // Done in a second pass because an engine assignment may come after the settings it
        // affects. A negative owner means the ID is not tied to an engine. The value stays in the
        // plan either way.
        const int owner = params::engineOf (id);
        if (owner >= 0 && owner != engine)
            warn (id + " belongs to the " + kEngineTable[(size_t) owner].name + " engine but " + kEngineTable[(size_t) engine].name
                  + " is selected; it has no effect (add --engine " + folded (kEngineTable[(size_t) owner].name) + ")");
    }
    return plan;
}

void listParameters (std::FILE* out)
{
    // The column widths are repeated in the row format below; change both together.
    std::fprintf (out, "%-12s %-22s %-6s %-26s %-10s %s\n", "ID", "Name", "Kind", "Range", "Default", "Unit / choices");
    for (const auto& s : params::table())
    {
        std::string kind, range, def, unit;
        switch (s.kind)
        {
            case Kind::Bool:
                kind = "switch";
                range = "off/on";
                def = s.def > 0.5f ? "on" : "off";
                break;
            case Kind::Choice:
                kind = "choice";
                range = "0 to " + std::to_string (s.choices.size() - 1);
                // For a choice row the default is itself an index and has to lie within its
                // choices.
                def = num (s.def) + " (" + s.choices[(size_t) s.def] + ")";
                unit = choiceList (s);
                break;
            case Kind::Float:
                kind = "float";
                range = num (s.min) + " to " + num (s.max);
                if (s.mapping == Mapping::Log)
                    range += " (log)";
                else if (s.mapping == Mapping::Step)
                    range += " (steps of 1)";
                else if (s.mapping == Mapping::CentreSkew)
                    range += " (mid " + num (s.centre) + ")";
                def = num (s.def);
                unit = s.label;
                break;
        }
        std::fprintf (out, "%-12s %-22s %-6s %-26s %-10s %s\n", s.id.c_str(), s.name.c_str(), kind.c_str(), range.c_str(),
                      def.c_str(), unit.c_str());
    }
}

void listPresets (std::FILE* out)
{
    const auto& presets = factoryPresets();
    // The number printed is the one resolvePreset accepts.
    for (size_t i = 0; i < presets.size(); ++i)
        std::fprintf (out, "%3zu  %s  (trim %+.2f dB)\n", i, programName (presets[i]).c_str(), (double) presets[i].trimDb);
}

void listEngines (std::FILE* out)
{
    for (int e = 0; e < kNumEngines; ++e)
        std::fprintf (out, "%d  %-14s %s\n", e, kEngineTable[(size_t) e].name, kEngineTable[(size_t) e].description);
}

} // namespace hvn::render
