#pragma once

// The complete parameter set, as plain data: one row per parameter in host order. Everything
// else (the JUCE layout, the readers, the presets, the editor) looks parameters up here.
// Free of JUCE so that the readers and the preset table build and test without the framework.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace hvn::params
{

enum class Kind
{
    Float,
    Choice,
    Bool
};

enum class Mapping
{
    Linear,     // continuous, skew 1
    Log,        // v = a * (b / a)^p
    Step,       // linear with interval 1
    CentreSkew  // linear with skew putting `centre` at the middle
};

enum class Text
{
    None,         // bools: the framework's own text
    Integer,
    Decimals1,
    Decimals2,
    Milliseconds,
    Signed,
    SignedDb,
    Hertz,        // with the row's cutOff / cutOpen flags
    LowCut,
    HighCut,
    Kilohertz,
    EqFrequency,
    Pan,
    Side,
    OffOrInteger,
    FilterMode,
    Choice
};

/** One row of the parameter table: a parameter's ID, name, kind, range, default, mapping and text form. */
struct ParamRow
{
    std::string id;
    std::string name;
    Kind kind = Kind::Float;
    float min = 0.0f, max = 1.0f; // choices: 0 .. n-1, bools: 0 .. 1
    float def = 0.0f;             // real units; choices: the index; bools: 0 or 1
    Mapping mapping = Mapping::Linear;
    float centre = 0.0f;          // CentreSkew only
    std::string label;
    Text text = Text::Integer;
    bool cutOff = false, cutOpen = false;
    std::vector<std::string> choices;
};

inline constexpr int kCount = 198;

/** All parameters in host order (first "engine", last "eq3_q"). Built once, read-only. */
const std::vector<ParamRow>& table();

/** Index of a parameter ID in table(), or -1. */
int indexOf (std::string_view id) noexcept;

/** Like indexOf, but a missing ID is a programming error: aborts with a message. */
int require (std::string_view id);

/** The row's value-to-text form (the unit label is not part of it). */
std::string toText (const ParamRow& row, float value);

/** Normalised <-> plain conversions of the row's range, and snapping into it. */
float fromNormalised (const ParamRow& row, float normalised) noexcept;
float toNormalised (const ParamRow& row, float value) noexcept;
float snap (const ParamRow& row, float value) noexcept;

/** Strict number text, as in a saved state or on a command line: the whole text is one finite
    decimal number (no leading space, nothing after it). */
bool parseNumber (std::string_view text, double& out) noexcept;

/** Skew that places `centre` at the middle of a linear range a..b. */
float centreSkew (float a, float b, float centre) noexcept;

/** Engine parameter prefixes by engine index. */
inline constexpr std::array<std::string_view, 10> kEnginePrefixes { "d", "t", "a", "e", "mc", "c", "p", "x", "r", "f" };

/** The engine (0..9) a parameter ID belongs to by the prefix rule, or -1 for shared ones:
    the first prefix, in engine order, that the ID starts with and that is followed by an
    upper-case letter or a digit. */
int engineOf (std::string_view id) noexcept;

/** Tempo-sync note lengths in quarter notes, in the choice order of "syncNote". */
struct SyncNote
{
    const char* name;
    float quarterNotes;
};
extern const std::array<SyncNote, 20> kSyncNotes;

} // namespace hvn::params
