/*
 * Holds the single description of the plugin's parameters and the arithmetic that goes with it. On
 * first use, table() has buildTable() append the rows through Builder and then keeps the result
 * for good. Lookup, text display, snapping and the conversions between plain and normalised values
 * read their limits and rules from those rows. A row's position is the index that indexOf() and
 * require() return, so the order of the builder calls matters.
 */
#include "ParamTable.h"

#include "EngineTable.h"
#include "engines/Mechanical.h"
#include "engines/Tape.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace hvn::params
{

// Lengths count quarter notes: a dotted note is 1.5 times the plain one, a triplet two thirds of
// it. At 120 BPM a quarter lasts 500 ms, so "1/8D" (0.75) is 375 ms. The order groups triplet,
// plain and dotted, so it does not rise strictly: "1/32D" (0.1875) stands before "1/16T" (0.1667).
// The position here is the value of "syncNote", so inserting an entry shifts the meaning of stored
// indices.
const std::array<SyncNote, 20> kSyncNotes { {
    { "1/64", 0.0625f }, { "1/32T", 1.0f / 12.0f }, { "1/32", 0.125f },  { "1/32D", 0.1875f },
    { "1/16T", 1.0f / 6.0f }, { "1/16", 0.25f }, { "1/16D", 0.375f }, { "1/8T", 1.0f / 3.0f },
    { "1/8", 0.5f }, { "1/8D", 0.75f }, { "1/4T", 2.0f / 3.0f }, { "1/4", 1.0f },
    { "1/4D", 1.5f }, { "1/2T", 4.0f / 3.0f }, { "1/2", 2.0f }, { "1/2D", 3.0f },
    { "1/1T", 8.0f / 3.0f }, { "1/1", 4.0f }, { "1/1D", 6.0f }, { "2/1", 8.0f },
} };

namespace
{

// Builders for the recurring shapes; each row of the table below is one parameter.
struct Builder
{
    std::vector<ParamRow> rows;

    // The returned reference lasts only until the next row is added, since the vector may then
    // move its storage.
    ParamRow& add (ParamRow s)
    {
        rows.push_back (std::move (s));
        return rows.back();
    }

    // Base of all the float builders. Fields it does not take, such as centre and the cut flags,
    // keep their defaults; centred() and cut() fill them in afterwards through rows.back().
    void flt (std::string id, std::string name, Mapping m, float a, float b, float def, std::string label, Text text)
    {
        ParamRow s;
        s.id = std::move (id);
        s.name = std::move (name);
        s.kind = Kind::Float;
        s.min = a;
        s.max = b;
        s.def = def;
        s.mapping = m;
        s.label = std::move (label);
        s.text = text;
        add (std::move (s));
    }
    void lin (std::string id, std::string name, float a, float b, float def, std::string label, Text text)
    {
        flt (std::move (id), std::move (name), Mapping::Linear, a, b, def, std::move (label), text);
    }
    void log (std::string id, std::string name, float a, float b, float def, std::string label, Text text)
    {
        flt (std::move (id), std::move (name), Mapping::Log, a, b, def, std::move (label), text);
    }
    // c is the plain value that sits at the middle of the control's travel. It must lie strictly
    // between a and b, because centreSkew() takes the logarithm of its relative position and
    // divides by it.
    void centred (std::string id, std::string name, float a, float b, float c, float def, std::string label, Text text)
    {
        flt (std::move (id), std::move (name), Mapping::CentreSkew, a, b, def, std::move (label), text);
        rows.back().centre = c;
    }
    void percent (std::string id, std::string name, float def) { lin (std::move (id), std::move (name), 0, 100, def, "%", Text::Integer); }
    void feedback (std::string id, std::string name, float def) { lin (std::move (id), std::move (name), 0, 110, def, "%", Text::Integer); }
    // On a logarithmic scale from 0.25 to 4 the neutral 1.0 falls exactly in the middle: log(4) /
    // log(16) = 0.5.
    void ratio (std::string id, std::string name) { log (std::move (id), std::move (name), 0.25f, 4.0f, 1.0f, "x", Text::Decimals2); }
    void time (std::string id, std::string name, float a, float b, float def) { log (std::move (id), std::move (name), a, b, def, "ms", Text::Milliseconds); }
    // The flags steer how toText() shows the ends of the range: off gives "Off" near the minimum,
    // open gives "Open" from 19500 Hz upwards. They leave the value itself alone.
    void cut (std::string id, std::string name, float a, float b, float def, bool off, bool open)
    {
        log (std::move (id), std::move (name), a, b, def, "Hz", Text::Hertz);
        rows.back().cutOff = off;
        rows.back().cutOpen = open;
    }
    void lowCut (std::string id, std::string name) { cut (std::move (id), std::move (name), 20, 1000, 20, true, false); }
    void highCut (std::string id, std::string name) { cut (std::move (id), std::move (name), 1000, 20000, 20000, false, true); }
    void toneDb (std::string id, std::string name) { lin (std::move (id), std::move (name), -12, 12, 0, "dB", Text::SignedDb); }
    // The Step mapping makes snap() round to whole semitones, giving 49 values from -24 to 24.
    void semitones (std::string id, std::string name, float def)
    {
        flt (std::move (id), std::move (name), Mapping::Step, -24, 24, def, "st", Text::Signed);
    }
    void cents (std::string id, std::string name) { lin (std::move (id), std::move (name), -100, 100, 0, "ct", Text::Signed); }
    void bipolar (std::string id, std::string name) { lin (std::move (id), std::move (name), -100, 100, 0, "%", Text::Signed); }
    void pan (std::string id, std::string name, float def) { lin (std::move (id), std::move (name), -100, 100, def, "", Text::Pan); }
    // The value is an index, so the range runs from 0 to the number of entries less one. The list
    // must not be empty, or max would fall to -1, below min. def is an index into the same list.
    void choice (std::string id, std::string name, std::vector<std::string> choices, int def)
    {
        ParamRow s;
        s.id = std::move (id);
        s.name = std::move (name);
        s.kind = Kind::Choice;
        s.min = 0;
        // The size has to be read before the list is moved into the row below.
        s.max = (float) choices.size() - 1.0f;
        s.def = (float) def;
        s.text = Text::Choice;
        s.choices = std::move (choices);
        add (std::move (s));
    }
    void offOn (std::string id, std::string name, int def) { choice (std::move (id), std::move (name), { "Off", "On" }, def); }
    // Only the default and the text rule are set here; range and mapping stay as a new ParamRow
    // has them.
    void boolean (std::string id, std::string name, bool def)
    {
        ParamRow s;
        s.id = std::move (id);
        s.name = std::move (name);
        s.kind = Kind::Bool;
        s.def = def ? 1.0f : 0.0f;
        s.text = Text::None;
        add (std::move (s));
    }
};

// Names the set bits of a four-bit mask, counting heads from 1. Mask 5 (binary 0101) gives "1+3",
// and mask 0 gives an empty string.
std::string headMaskName (int mask)
{
    std::string out;
    for (int bit = 0; bit < 4; ++bit)
        if ((mask >> bit) & 1)
            out += (out.empty() ? "" : "+") + std::to_string (bit + 1);
    return out;
}

// Appends the rows in their final order. Choice defaults are indices and choice texts are matched
// by position, so reordering a list changes what its default and any preset values select.
std::vector<ParamRow> buildTable()
{
    Builder b;

    std::vector<std::string> engineNames;
    for (const auto& e : kEngineTable)
        engineNames.emplace_back (e.name);
    // This row comes first, so "engine" has index 0. Its entries follow kEngineTable, and the
    // default is the first engine.
    b.choice ("engine", "Engine", engineNames, 0);

    // Digital
    b.time ("dTime", "Time", 1, 2000, 375);
    b.ratio ("dRatio", "L/R");
    b.feedback ("dFeedback", "Feedback", 35);
    b.percent ("dPingPong", "Ping-Pong", 0);
    // These two rows use their own text rules instead of cut(): the thresholds are fixed and no
    // "k" is used, so 5000 Hz reads "5000" here but "5.0k" on a row made by highCut().
    b.log ("dLoCut", "Low Cut", 20, 1000, 20, "Hz", Text::LowCut);
    b.log ("dHiCut", "High Cut", 1000, 20000, 20000, "Hz", Text::HighCut);

    // Tape
    b.time ("tTime", "Tape Time", 5, 1000, 300);
    {
        // The engines' own head combinations, named after the heads that play.
        std::vector<std::string> heads;
        // The choice index is passed straight to headMask(), so the entries keep the engine's
        // numbering and each name is derived from its mask.
        for (int c = 0; c < TapeEngine::numHeadCombinations; ++c)
            heads.push_back (headMaskName (TapeEngine::headMask (c)));
        b.choice ("tHeads", "Tape Heads", std::move (heads), 0);
    }
    b.feedback ("tFeedback", "Tape Feedback", 40);
    b.toneDb ("tBass", "Tape Bass");
    b.toneDb ("tTreble", "Tape Treble");
    b.percent ("tDrive", "Tape Drive", 25);
    b.percent ("tPreamp", "Tape Preamp", 0);
    b.percent ("tWow", "Tape Wow", 20);
    b.percent ("tFlutter", "Tape Flutter", 15);
    b.percent ("tHiss", "Tape Hiss", 0);
    b.percent ("tSplice", "Tape Splice", 0);
    b.percent ("tAge", "Tape Age", 0);

    // Analog
    b.choice ("aVoicing", "Analog Voicing", { "Compact", "Rack" }, 0);
    b.time ("aTime", "Analog Time", 20, 1000, 300);
    b.ratio ("aRatio", "Analog L/R");
    b.feedback ("aFeedback", "Analog Feedback", 45);
    b.percent ("aPingPong", "Analog Ping-Pong", 0);
    b.percent ("aBandwidth", "Analog Bandwidth", 50);
    b.percent ("aTone", "Analog Tone", 75);
    b.cut ("aLoCut", "Analog Low Cut", 20, 500, 40, true, false);
    b.percent ("aCompander", "Analog Compander", 100);
    b.percent ("aDrive", "Analog Drive", 50);
    b.percent ("aNoise", "Analog Noise", 30);
    b.percent ("aModDepth", "Analog Mod Depth", 0);
    b.log ("aModRate", "Analog Mod Rate", 0.05f, 8, 0.6f, "Hz", Text::Decimals2);
    b.time ("aGlide", "Analog Glide", 10, 1000, 150);

    // Early Digital
    b.time ("eTime", "Early Time", 1, 2000, 375);
    b.ratio ("eRatio", "Early L/R");
    b.feedback ("eFeedback", "Early Feedback", 35);
    b.percent ("ePingPong", "Early Ping-Pong", 0);
    b.log ("eRate", "Early Sample Rate", 4000, 48000, 32000, "kHz", Text::Kilohertz);
    b.lin ("eBits", "Early Bits", 4, 16, 12, "bit", Text::Decimals1);
    b.percent ("eCompand", "Early Companding", 0);
    b.choice ("eFilters", "Early Filters", { "Filtered", "Raw" }, 0);
    b.cut ("eHiCut", "Early High Cut", 1000, 20000, 20000, false, true);
    b.cut ("eLoCut", "Early Low Cut", 20, 1000, 20, true, false);
    b.choice ("eTimeMode", "Early Time Change", { "Crossfade", "Stepped" }, 0);
    b.choice ("eTimeVsBw", "Early Memory", { "Full Rate", "Fixed Memory" }, 0);
    b.percent ("eNoise", "Early Noise", 0);
    b.percent ("eModDepth", "Early Mod Depth", 0);
    b.log ("eModRate", "Early Mod Rate", 0.05f, 10, 0.5f, "Hz", Text::Decimals2);

    // Mechanical
    b.choice ("mcMode", "Mech Type", { "Oil Can", "Magnetic Drum" }, 0);
    b.time ("mcTime", "Mech Time", 30, 600, 250);
    b.feedback ("mcFeedback", "Mech Feedback", 45);
    b.choice ("mcWipers", "Mech Wipers", { "1", "2", "3", "4" }, 2);
    {
        std::vector<std::string> heads;
        for (int c = 0; c < MechanicalEngine::numHeadCombinations; ++c)
            heads.push_back (headMaskName (MechanicalEngine::headMask (c)));
        // The default is index 12, so the engine must offer at least 13 combinations.
        b.choice ("mcHeads", "Mech Heads", std::move (heads), 12);
    }
    b.percent ("mcSwirl", "Mech Swirl", 40);
    b.percent ("mcWander", "Mech Wander", 30);
    b.percent ("mcSmear", "Mech Smear", 50);
    b.percent ("mcTone", "Mech Tone", 50);
    // With neither flag set, both ends of the range are shown as plain frequencies.
    b.cut ("mcLoCut", "Mech Low Cut", 30, 600, 100, false, false);
    b.percent ("mcDrive", "Mech Drive", 35);
    b.percent ("mcGrit", "Mech Grit", 30);

    // Cloud
    b.time ("cTime", "Cloud Time", 10, 2000, 120);
    b.ratio ("cRatio", "Cloud L/R");
    b.feedback ("cFeedback", "Cloud Feedback", 50);
    b.percent ("cDiffuse", "Cloud Diffuse", 50);
    b.cut ("cDamp", "Cloud Damp", 500, 20000, 20000, false, true);
    b.percent ("cGrain", "Cloud Grain", 0);
    b.percent ("cBuild", "Cloud Build", 0);
    // Half of the travel covers 0..3 ms and the other half 3..20 ms, which gives small spreads a
    // finer resolution. A logarithmic mapping could not start at 0.
    b.centred ("cSpread", "Cloud Spread", 0, 20, 3, 0, "ms", Text::Decimals1);
    b.percent ("cCross", "Cloud Cross", 0);
    b.lin ("cInSide", "Cloud In Side", -100, 100, 0, "%", Text::Side);

    // Pitch
    b.time ("pTime", "Pitch Time", 10, 2000, 375);
    b.semitones ("pSemis", "Pitch Interval", 12);
    b.cents ("pCents", "Pitch Detune");
    b.semitones ("pSemisB", "Pitch Interval B", -12);
    b.cents ("pCentsB", "Pitch Detune B");
    b.choice ("pDual", "Pitch Voices", { "One", "Dual L/R" }, 0);
    b.choice ("pFirstOnly", "Pitch Shift", { "Every Repeat", "First Repeat" }, 0);
    b.feedback ("pFeedback", "Pitch Feedback", 40);
    b.time ("pWindow", "Pitch Window", 20, 200, 60);
    b.lowCut ("pLoCut", "Pitch Low Cut");
    b.highCut ("pHiCut", "Pitch High Cut");

    // Multi-Tap: global part, eight taps, two dual lines, routing
    b.choice ("xMode", "Taps Mode", { "Multi-Tap", "Dual" }, 0);
    b.feedback ("xFeedback", "Taps Feedback", 30);
    // Index 0 is "Longest", so index n stands for tap n without an offset.
    b.choice ("xFbTap", "Taps Feedback Tap", { "Longest", "1", "2", "3", "4", "5", "6", "7", "8" }, 0);
    b.offOn ("xPattern", "Taps Pattern", 0);
    b.time ("xPatFirst", "Taps Pattern First", 1, 4000, 125);
    b.time ("xPatLast", "Taps Pattern Last", 1, 4000, 1000);
    b.bipolar ("xPatCurve", "Taps Pattern Curve");
    b.percent ("xSwing", "Taps Swing", 0);
    {
        const float levels[8] = { 100, 80, 65, 50, 40, 30, 25, 20 };
        const float pans[8] = { -50, 50, -25, 25, -75, 75, -100, 100 };
        // n is the number used in IDs and names, while the two arrays start at 0, hence n - 1. The
        // default times are 125 ms apart, so tap 1 starts at 125 ms and tap 8 at 1000 ms, the same
        // ends as the pattern defaults above. Taps 1 to 4 start switched on.
        for (int n = 1; n <= 8; ++n)
        {
            const auto num = std::to_string (n);
            const auto tap = "Tap " + num + " ";
            b.offOn ("xOn" + num, tap + "On", n <= 4 ? 1 : 0);
            b.time ("xTime" + num, tap + "Time", 1, 4000, 125.0f * (float) n);
            b.percent ("xLevel" + num, tap + "Level", levels[n - 1]);
            b.pan ("xPan" + num, tap + "Pan", pans[n - 1]);
            b.lowCut ("xLoCut" + num, tap + "Low Cut");
            b.highCut ("xHiCut" + num, tap + "High Cut");
        }
    }
    // The letter goes directly after the "x", giving IDs such as "xATime". The capital letter
    // matters, because engineOf() accepts a prefix only before a capital or a digit.
    for (const char* letter : { "A", "B" })
    {
        const bool isA = letter[0] == 'A';
        const std::string id = std::string ("x") + letter;
        const std::string line = std::string ("Line ") + letter + " ";
        b.time (id + "Time", line + "Time", 1, 4000, isA ? 375.0f : 500.0f);
        b.lin (id + "Feedback", line + "Feedback", 0, 110, 35, "%", Text::Integer);
        b.lowCut (id + "LoCut", line + "Low Cut");
        b.highCut (id + "HiCut", line + "High Cut");
        b.percent (id + "Level", line + "Level", 100);
        b.pan (id + "Pan", line + "Pan", isA ? -50.0f : 50.0f);
    }
    b.choice ("xRouting", "Taps Routing", { "Parallel", "Series", "Cross" }, 0);

    // Reverse
    b.time ("rTime", "Reverse Time", 50, 2000, 500);
    b.percent ("rSmooth", "Reverse Smooth", 30);
    b.choice ("rDirection", "Reverse Direction", { "Forward", "Reverse" }, 1);
    b.feedback ("rFeedback", "Reverse Feedback", 30);
    b.choice ("rFbMode", "Reverse Repeats", { "Stay Reversed", "Flip" }, 0);
    // Zero has its own meaning and is shown as "Off", so the range must include it; the centred
    // mapping allows that and still puts 300 ms at mid-travel.
    b.centred ("rSwell", "Reverse Swell", 0, 2000, 300, 0, "ms", Text::OffOrInteger);
    b.lowCut ("rLoCut", "Reverse Low Cut");
    b.highCut ("rHiCut", "Reverse High Cut");

    // Filter
    b.time ("fTime", "Filter Time", 1, 2000, 375);
    b.ratio ("fRatio", "Filter L/R");
    b.feedback ("fFeedback", "Filter Feedback", 55);
    b.percent ("fPingPong", "Filter Ping-Pong", 0);
    b.percent ("fDrive", "Filter Drive", 0);
    // A continuous float rather than a choice, so positions between the named modes exist. 0 reads
    // as LP, 1 as BP and 2 as HP.
    b.lin ("fMode", "Filter Mode", 0, 2, 0, "", Text::FilterMode);
    b.cut ("fCutoff", "Filter Cutoff", 50, 15000, 1200, false, false);
    b.percent ("fResonance", "Filter Resonance", 50);
    b.log ("fLfoRate", "Filter LFO Rate", 0.02f, 20, 0.5f, "Hz", Text::Decimals2);
    b.percent ("fLfoDepth", "Filter LFO Depth", 0);
    b.choice ("fLfoShape", "Filter LFO Shape", { "Sine", "Triangle", "Random" }, 0);
    b.percent ("fLfoStereo", "Filter LFO Stereo", 0);
    b.bipolar ("fEnvAmount", "Filter Envelope");
    b.time ("fEnvAttack", "Filter Env Attack", 0.1f, 500, 10);
    b.time ("fEnvRelease", "Filter Env Release", 5, 2000, 200);

    // Shared stages
    b.boolean ("sync", "Sync", false);
    b.boolean ("freeze", "Freeze", false);
    {
        std::vector<std::string> notes;
        for (const auto& n : kSyncNotes)
            notes.emplace_back (n.name);
        // Index 9 is "1/8D", counted from 0 in kSyncNotes.
        b.choice ("syncNote", "Note", std::move (notes), 9);
    }
    b.percent ("duckAmount", "Duck", 0);
    b.lin ("duckThresh", "Duck Threshold", -60, 0, -30, "dB", Text::Integer);
    b.log ("duckRelease", "Duck Release", 20, 2000, 250, "ms", Text::Integer);
    b.lin ("presetTrim", "Preset Trim", -24, 24, 0, "dB", Text::Decimals1);
    b.lin ("width", "Width", 0, 200, 100, "%", Text::Integer);
    b.percent ("mix", "Mix", 30);
    b.lin ("output", "Output", -24, 12, 0, "dB", Text::Decimals1);

    // Wet EQ
    const float eqFreq[3] = { 150, 1200, 7000 };
    // Bands 1 and 3 default to shelves and band 2 to a bell. All gains start at 0 dB, although the
    // bands are switched on.
    for (int n = 1; n <= 3; ++n)
    {
        const auto id = "eq" + std::to_string (n);
        const auto name = "EQ " + std::to_string (n) + " ";
        b.boolean (id + "_on", name + "On", true);
        b.choice (id + "_type", name + "Type", { "Bell", "Shelf" }, n == 2 ? 0 : 1);
        b.log (id + "_freq", name + "Freq", 20, 20000, eqFreq[n - 1], "Hz", Text::EqFrequency);
        b.lin (id + "_gain", name + "Gain", -18, 18, 0, "dB", Text::SignedDb);
        b.log (id + "_q", name + "Q", 0.1f, 10, 0.707f, "", Text::Decimals2);
    }

    // Adding or removing a row requires the same change to kCount. A mismatch stops the program on
    // the first use of the table instead of letting indices drift unnoticed.
    if (b.rows.size() != (size_t) kCount)
    {
        std::fprintf (stderr, "parameter table has %zu rows, expected %d\n", b.rows.size(), kCount);
        std::abort();
    }
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // table would be copied.
    return std::move (b.rows);
}

// Prints with a fixed number of decimals and drops the sign of a rounded-away negative: -0.04 with
// one decimal would print "-0.0" and becomes "0.0". The check covers up to two decimals, so a
// caller that needs more must extend it.
std::string fixed (double v, int decimals)
{
    char buf[64];
    std::snprintf (buf, sizeof (buf), "%.*f", decimals, v);
    std::string s (buf);
    if (s == "-0" || s == "-0.0" || s == "-0.00")
        s.erase (0, 1);
    return s;
}

// std::lround rounds halves away from zero: 2.5 becomes "3" and -2.5 becomes "-3".
std::string integer (double v) { return std::to_string (std::lround (v)); }

} // namespace

// The local static is built once, on the first call, and C++ makes that initialisation
// thread-safe. The vector is const afterwards, so pointers to rows stay valid and can be kept, as
// the layout's text callbacks do.
const std::vector<ParamRow>& table()
{
    static const std::vector<ParamRow> rows = buildTable();
    return rows;
}

// A linear, case-sensitive search that returns the first match, or -1. Callers that need an index
// often should look it up once and keep it.
int indexOf (std::string_view id) noexcept
{
    const auto& rows = table();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
            return (int) i;
    return -1;
}

// For IDs that are expected to exist: an unknown one is printed and ends the program, so the
// result is a valid index and needs no check. Use indexOf() where a miss is acceptable.
int require (std::string_view id)
{
    const int i = indexOf (id);
    if (i < 0)
    {
        // The length is passed explicitly because a string_view need not end in a null character.
        std::fprintf (stderr, "unknown parameter ID '%.*s'\n", (int) id.size(), id.data());
        std::abort();
    }
    return i;
}

// Returns the position of the first matching prefix in kEnginePrefixes, or -1 for an ID that
// belongs to no engine. The character after the prefix must be a capital or a digit. With a prefix
// "e", "eTime" matches, while "engine" and "eq1_on" do not, because a lower-case letter follows.
// New engine parameters have to keep to this spelling.
int engineOf (std::string_view id) noexcept
{
    for (size_t e = 0; e < kEnginePrefixes.size(); ++e)
    {
        const auto prefix = kEnginePrefixes[e];
        if (id.size() > prefix.size() && id.substr (0, prefix.size()) == prefix)
        {
            const char next = id[prefix.size()];
            if ((next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9'))
                return (int) e;
        }
    }
    return -1;
}

// Formats a plain value by the row's text rule. The unit is not part of the result; it stays in
// the row's label, apart from the "k" used for large frequencies.
std::string toText (const ParamRow& spec, float value)
{
    const double v = value;
    switch (spec.text)
    {
        case Text::None:
            return v > 0.5 ? "On" : "Off";
        case Text::Integer:
            return integer (v);
        case Text::Decimals1:
            return fixed (v, 1);
        case Text::Decimals2:
            return fixed (v, 2);
        case Text::Milliseconds:
            // One decimal below 100 ms, whole numbers from there on: 62.5 gives "62.5" and 375
            // gives "375".
            return v < 100.0 ? fixed (v, 1) : integer (v);
        case Text::Signed:
            return (v > 0.0 ? "+" : "") + integer (v);
        case Text::SignedDb:
            return (v > 0.0 ? "+" : "") + fixed (v, 1);
        case Text::Hertz:
            // The margin is 2.5 % of the minimum, so a cut starting at 20 Hz reads "Off" up to
            // about 20.5 Hz. This test comes before the number formatting, which would otherwise
            // show "20".
            if (spec.cutOff && value <= spec.min * 1.025f)
                return "Off";
            if (spec.cutOpen && value >= 19500.0f)
                return "Open";
            return v >= 1000.0 ? fixed (v / 1000.0, 1) + "k" : integer (v);
        case Text::LowCut:
            return value <= 20.5f ? "Off" : integer (v);
        case Text::HighCut:
            return value >= 19500.0f ? "Open" : integer (v);
        case Text::Kilohertz:
            return fixed (v / 1000.0, 1);
        case Text::EqFrequency:
            return v >= 1000.0 ? fixed (v / 1000.0, 2) + "k" : integer (v);
        case Text::Pan:
            // Values that would round to 0 are shown as centre, so "L0" and "R0" cannot appear.
            // -50 gives "L50".
            if (std::abs (v) < 0.5)
                return "C";
            return (v < 0.0 ? "L" : "R") + integer (std::abs (v));
        case Text::Side:
            if (std::abs (v) < 0.5)
                return "Both";
            return (v < 0.0 ? "L " : "R ") + integer (std::abs (v));
        case Text::OffOrInteger:
            return v < 0.5 ? "Off" : integer (v);
        case Text::FilterMode:
            // Each named mode has a tolerance of 0.05 around 0, 1 and 2. Values between them name
            // the pair being crossed: 0.5 gives "LP>BP" and 1.4 gives "BP>HP".
            if (v < 0.05)
                return "LP";
            if (v > 1.95)
                return "HP";
            if (std::abs (v - 1.0) <= 0.05)
                return "BP";
            return v < 1.0 ? "LP>BP" : "BP>HP";
        case Text::Choice:
        {
            if (spec.choices.empty())
                return {};
            // The cast drops any fraction, so 2.7 selects entry 2; snap the value first if
            // rounding is wanted. Indices beyond either end show the first or last entry.
            const int i = std::clamp ((int) value, 0, (int) spec.choices.size() - 1);
            return spec.choices[(size_t) i];
        }
    }
    return {};
}

// Accepts the text only if all of it is one finite number. "12ms", " 12", "inf" and an empty
// string are refused, and out is left unchanged on failure. Range is not checked here.
bool parseNumber (std::string_view text, double& out) noexcept
{
    // strtod would skip leading white space, so it is refused here. The limit of 64 characters
    // leaves room for the terminator in the buffer.
    if (text.empty() || text.size() > 64 || std::isspace ((unsigned char) text.front()))
        return false;
    char buffer[65];
    std::memcpy (buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    // strtod sets errno on overflow but does not clear it on success, so an old error would
    // otherwise be taken for a new one.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod (buffer, &end);
    if (errno != 0 || end != buffer + text.size() || ! std::isfinite (v))
        return false;
    out = v;
    return true;
}

// Returns the exponent that maps the centre's relative position to 0.5. For 0..2000 with centre
// 300 the position is 0.15, and log(0.5) / log(0.15) is about 0.365; 0.15^0.365 is 0.5 again. It
// is the same formula as JUCE's setSkewForCentre, which keeps both sides in step.
float centreSkew (float a, float b, float centre) noexcept
{
    return (float) (std::log (0.5) / std::log ((double) (centre - a) / (double) (b - a)));
}

// Turns a position, limited to 0..1, into a plain value. Stepped, choice and switch rows are
// snapped, so a three-entry choice at 0.6 gives 1.2 and then index 1.
float fromNormalised (const ParamRow& s, float p) noexcept
{
    p = std::clamp (p, 0.0f, 1.0f);
    switch (s.mapping)
    {
        case Mapping::Log:
            return s.min * std::pow (s.max / s.min, p);
        case Mapping::CentreSkew:
        {
            const float skew = centreSkew (s.min, s.max, s.centre);
            // Computes p^(1 / skew), the inverse of the power in toNormalised(). Position 0 is
            // handled apart because its logarithm is not finite.
            const float q = p > 0.0f ? std::exp (std::log (p) / skew) : 0.0f;
            return s.min + (s.max - s.min) * q;
        }
        case Mapping::Step:
            return snap (s, s.min + (s.max - s.min) * p);
        case Mapping::Linear:
            break;
    }
    if (s.kind != Kind::Float)
        return snap (s, s.min + (s.max - s.min) * p);
    return s.min + (s.max - s.min) * p;
}

// Inverse of fromNormalised(). The value is clamped but not snapped, so a fractional semitone
// keeps its in-between position. max must be greater than min, since their difference or ratio
// ends up in the divisor.
float toNormalised (const ParamRow& s, float v) noexcept
{
    v = std::clamp (v, s.min, s.max);
    switch (s.mapping)
    {
        case Mapping::Log:
            return std::log (v / s.min) / std::log (s.max / s.min);
        case Mapping::CentreSkew:
        {
            const float q = (v - s.min) / (s.max - s.min);
            return q > 0.0f ? std::pow (q, centreSkew (s.min, s.max, s.centre)) : 0.0f;
        }
        case Mapping::Step:
        case Mapping::Linear:
            break;
    }
    return (v - s.min) / (s.max - s.min);
}

// Brings a value to one the parameter can hold: clamped to its range and, for rows with discrete
// values, rounded to a whole step counted from min.
float snap (const ParamRow& s, float v) noexcept
{
    // Logarithmic rows have no steps, so limiting them is enough; the range from logRange() snaps
    // the same way.
    if (s.mapping == Mapping::Log)
        return v < s.min ? s.min : std::min (v, s.max);
    v = std::clamp (v, s.min, s.max);
    // Choices round halves to even, as the framework's choice parameters do (a host may send
    // exactly the middle between two entries); stepped floats round halves up, as its ranges do.
    if (s.kind == Kind::Choice)
        v = s.min + std::nearbyint (v - s.min);
    else if (s.mapping == Mapping::Step || s.kind != Kind::Float)
        v = s.min + std::floor (v - s.min + 0.5f);
    // Linear and centre-skewed floats arrive here clamped but not rounded.
    return v;
}

} // namespace hvn::params
