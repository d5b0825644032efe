/*
 * Holds the built-in preset table to its rules in two ways. Some tests walk the whole table and
 * check each entry against general rules: grouping by engine, distinct program names, and settings
 * that the parameter table accepts. Others compare chosen presets with literal numbers, names,
 * trims and settings written out here. A preset's number is its position in the table, so
 * inserting or removing one shifts the numbers after it, and the counts, landmarks and listed
 * presets below must be updated together. The tests share only constants, so they can run in any
 * order.
 */
#include "FactoryPresets.h"

#include "EngineTable.h"
#include "ParamTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

using hvn::factoryPresets;
using hvn::Preset;
using hvn::PresetSetting;

// The shared parameters a preset may name besides its engine's own.
constexpr std::array<std::string_view, 5> kSharedAllowed { "sync", "syncNote", "duckAmount", "duckThresh", "duckRelease" };

// Finds a preset by its bare name. An unknown name gives -1, which is reported as a failure and
// then raised to 0, so the caller still gets a valid reference (to the first preset) instead of an
// exception from at(). EXPECT is used because the fatal ASSERT macros cannot be used in a function
// that returns a value.
const Preset& byName (std::string_view name)
{
    const int i = hvn::findFactoryPreset (name);
    EXPECT_GE (i, 0) << name;
    return factoryPresets().at ((size_t) std::max (i, 0));
}

TEST (FactoryPresets, CountOrderAndGrouping)
{
    const auto& table = factoryPresets();
    // The table is held both to the declared constant and to a literal, so changing the constant
    // and the table together still fails until the figure here is changed on purpose.
    ASSERT_EQ ((int) table.size(), hvn::kNumFactoryPresets);
    ASSERT_EQ (table.size(), 141u);

    std::array<int, hvn::kNumEngines> counts {};
    int previousEngine = 0;
    for (const auto& p : table)
    {
        // Both bounds are fatal because the engine number indexes counts a few lines down; a value
        // outside them would write past the array.
        ASSERT_GE (p.engine, 0);
        ASSERT_LT (p.engine, hvn::kNumEngines);
        EXPECT_GE (p.engine, previousEngine) << p.name << ": engines must stand together, in ascending order";
        previousEngine = p.engine;
        ++counts[(size_t) p.engine];

        // "<era or family> / <group>" with non-empty halves.
        const auto slash = p.category.find (" / ");
        // This check has to stand on its own: npos is greater than 0, and npos + 3 wraps round to
        // 2, so a category without the separator could pass both checks that follow.
        EXPECT_NE (slash, std::string_view::npos) << p.category;
        EXPECT_GT (slash, 0u) << p.category;
        // The separator is three characters long, so slash + 3 is where the second half starts. In
        // "A / B" the separator is found at 1, and 4 is less than the length 5; in "A / " 4 equals
        // the length, so the empty half fails.
        EXPECT_LT (slash + 3, p.category.size()) << p.category;
        EXPECT_FALSE (p.name.empty());
    }
    // The counts add up to 141. Together with the ascending order checked above they fix which
    // numbers each engine owns: engine 0 has 0 to 15, engine 1 has 16 to 48, and so on up to
    // engine 9 with 136 to 140.
    EXPECT_EQ (counts, (std::array<int, 10> { 16, 33, 19, 26, 9, 13, 8, 7, 5, 5 }));
}

TEST (FactoryPresets, ProgramNamesAreDistinct)
{
    // insert() reports false for a name already present. The composed program name is compared, so
    // two presets may share a bare name as long as the rest of their program names differs.
    std::set<std::string> seen;
    for (const auto& p : factoryPresets())
        EXPECT_TRUE (seen.insert (hvn::programName (p)).second) << hvn::programName (p);
}

TEST (FactoryPresets, LookupsAndLandmarks)
{
    const auto* p20 = hvn::factoryPreset (20);
    ASSERT_NE (p20, nullptr);
    EXPECT_EQ (hvn::programName (*p20), "Tape / 70s Tape Echo / Multi-Head / Heads 1+3");
    EXPECT_EQ (hvn::factoryPreset (-1), nullptr);
    EXPECT_EQ (hvn::factoryPreset (141), nullptr);
    // Comparing addresses shows that the lookup points into the table itself, not at a copy, and
    // that repeated calls return the same table.
    EXPECT_EQ (&hvn::factoryPresets()[140], hvn::factoryPreset (140));

    const auto& init = factoryPresets()[0];
    EXPECT_EQ (init.engine, 0);
    EXPECT_EQ (init.name, "Init");
    EXPECT_EQ (init.trimDb, 0.0f);
    EXPECT_TRUE (init.settings.empty());

    EXPECT_EQ (hvn::findFactoryPreset ("Dub Siren"), 138);
    EXPECT_EQ (hvn::findFactoryPreset ("Underwater"), 95);
    EXPECT_EQ (hvn::findFactoryPreset ("No Such Preset"), -1);

    // The extremes of the trims, and every trim inside the range of "presetTrim".
    float lo = 1e9f, hi = -1e9f;
    for (const auto& p : factoryPresets())
    {
        lo = std::min (lo, p.trimDb);
        hi = std::max (hi, p.trimDb);
    }
    // Exact comparison works here because the trim and the literal are both floats rounded from
    // the same decimal.
    EXPECT_EQ (lo, -15.99f);
    EXPECT_EQ (hi, 7.75f);
    EXPECT_EQ (byName ("Dub Siren").trimDb, lo);
    EXPECT_EQ (byName ("Underwater").trimDb, hi);
    const auto& trimRow = hvn::params::table()[(size_t) hvn::params::require ("presetTrim")];
    // Once the lowest and the highest trim are inside the range, so is every trim between them.
    EXPECT_GE (lo, trimRow.min);
    EXPECT_LE (hi, trimRow.max);
}

// Every pair names a parameter of the preset's own engine (or one of the shared ones a preset may
// set), once, with a value the parameter can hold. A slip here would be skipped or clamped
// silently when the preset is applied, so the preset would not sound as designed.
TEST (FactoryPresets, EveryPairIsAValidParameterValue)
{
    const auto& rows = hvn::params::table();
    for (const auto& p : factoryPresets())
    {
        // Starts empty for each preset, since different presets may well set the same parameter.
        std::set<std::string_view> ids;
        for (const auto& s : p.settings)
        {
            SCOPED_TRACE (hvn::programName (p) + ": " + std::string (s.id));
            EXPECT_TRUE (ids.insert (s.id).second) << "named twice";

            const int index = hvn::params::indexOf (s.id);
            // Fatal, because a negative index would be used to read the row below. It ends the
            // whole test, so later presets go unchecked until this one is corrected.
            ASSERT_GE (index, 0) << "no such parameter";
            const int owner = hvn::params::engineOf (s.id);
            // A negative owner marks a parameter that belongs to no engine; only the five shared
            // ones listed at the top are accepted.
            if (owner < 0)
            {
                EXPECT_NE (std::find (kSharedAllowed.begin(), kSharedAllowed.end(), s.id), kSharedAllowed.end())
                    << "shared parameter a preset may not set";
            }
            else
            {
                EXPECT_EQ (owner, p.engine) << "parameter of another engine";
            }

            const auto& row = rows[(size_t) index];
            EXPECT_TRUE (std::isfinite (s.value));
            EXPECT_GE (s.value, row.min);
            EXPECT_LE (s.value, row.max);
            // A Float row with Step mapping counts as whole too, so the kind alone does not decide
            // it. A value of 12 equals its rounding and passes; 12.5 rounds to 13 and fails.
            const bool whole = row.kind != hvn::params::Kind::Float || row.mapping == hvn::params::Mapping::Step;
            if (whole)
            {
                EXPECT_EQ (s.value, std::round (s.value)) << "choices, switches and semitones take whole values";
            }
            if (row.kind == hvn::params::Kind::Choice)
            {
                // A choice is stored as a zero-based index, so with five choices 4 is the last
                // valid value. This also catches a row whose maximum reaches beyond its own list.
                EXPECT_LT (s.value, (float) row.choices.size());
            }
        }
    }
}

// One expected preset, written out separately from the table so that an accidental edit there
// shows up as a difference. The number is the position to look up, and the order of the settings
// counts.
struct Listed
{
    int number;
    const char* name;
    int engine;
    float trimDb;
    std::vector<PresetSetting> settings;
};

// The presets whose settings are fixed, pair for pair and in this order.
const std::vector<Listed> kListed {
    { 0, "Init", 0, 0.00f, {} },
    { 6, "Half Cross", 0, 1.71f, { { "dFeedback", 55 }, { "dPingPong", 50 }, { "dRatio", 1.5f }, { "dTime", 320 } } },
    { 15, "Ducked Vocal Echo", 0, 0.30f, { { "dFeedback", 45 }, { "dHiCut", 8000 }, { "duckAmount", 80 }, { "duckThresh", -30 }, { "duckRelease", 300 }, { "sync", 1 }, { "syncNote", 11 } } },
    { 20, "Heads 1+3", 1, 2.39f, { { "tTime", 160 }, { "tHeads", 7 }, { "tFeedback", 55 }, { "tDrive", 30 }, { "tWow", 20 }, { "tFlutter", 20 }, { "tSplice", 30 }, { "tHiss", 15 } } },
    { 23, "Dub Runaway", 1, -1.68f, { { "tTime", 330 }, { "tHeads", 0 }, { "tFeedback", 104 }, { "tDrive", 45 }, { "tWow", 25 }, { "tFlutter", 20 }, { "tHiss", 15 }, { "tTreble", -3 } } },
    { 26, "Warm Cartridge Echo", 1, 3.38f, { { "tFeedback", 53.26f }, { "tTreble", 3.2036f }, { "tBass", -5.1176f }, { "tDrive", 19.42f }, { "tWow", 33.83f }, { "tFlutter", 10.6f }, { "tAge", 29.95f }, { "tTime", 250 }, { "tHeads", 0 }, { "tHiss", 0 }, { "tSplice", 0 }, { "tPreamp", 30 } } },
    { 53, "Dark Chorused Bucket Echo", 2, 2.58f, { { "aFeedback", 59.97f }, { "aBandwidth", 37.74f }, { "aTone", 39.48f }, { "aDrive", 53.7f }, { "aModDepth", 32.48f }, { "aModRate", 0.6865f }, { "aTime", 247.3f }, { "aNoise", 5 }, { "aCompander", 100 }, { "aLoCut", 40 }, { "aVoicing", 0 } } },
    { 68, "12-Bit Rack", 3, 0.43f, { { "eRate", 32000 }, { "eBits", 12 }, { "eCompand", 60 }, { "eTimeMode", 1 }, { "eTimeVsBw", 1 }, { "eNoise", 10 }, { "eFeedback", 35 } } },
    { 81, "Crunchy Swirled Telephone Line", 3, -0.23f, { { "eFeedback", 60.87f }, { "eRate", 11009 }, { "eBits", 9.1077f }, { "eCompand", 31.41f }, { "eHiCut", 4106.7f }, { "eModDepth", 14.26f }, { "eTime", 250 }, { "eNoise", 0 }, { "eModRate", 0.5f } } },
    { 94, "Swirl Echo", 4, 6.36f, { { "mcTime", 280 }, { "mcFeedback", 45 }, { "mcWipers", 2 }, { "mcSwirl", 45 }, { "mcWander", 35 }, { "mcSmear", 50 }, { "mcTone", 45 }, { "mcLoCut", 120 }, { "mcDrive", 35 }, { "mcGrit", 25 } } },
    { 98, "Drum Gallop", 4, 1.79f, { { "mcMode", 1 }, { "mcTime", 480 }, { "mcHeads", 9 }, { "mcFeedback", 40 }, { "mcSwirl", 35 }, { "mcWander", 10 }, { "mcSmear", 0 }, { "mcTone", 60 }, { "mcLoCut", 90 }, { "mcDrive", 40 }, { "mcGrit", 10 } } },
    { 104, "Bloom Swell", 5, 2.26f, { { "cTime", 250 }, { "cFeedback", 75 }, { "cDiffuse", 80 }, { "cBuild", 60 }, { "cSpread", 4 }, { "cDamp", 8000 } } },
    { 108, "Bright Cloud 59ms", 5, -3.99f, { { "cTime", 59.27f }, { "cRatio", 1.003f }, { "cFeedback", 82.11f }, { "cDiffuse", 42.29f }, { "cDamp", 18300 }, { "cBuild", 0 }, { "cSpread", 0 }, { "cCross", 0 }, { "cInSide", 0 }, { "cGrain", 0 } } },
    { 121, "Micro Double", 6, 0.68f, { { "pTime", 18 }, { "pSemis", 0 }, { "pCents", 8 }, { "pDual", 1 }, { "pSemisB", 0 }, { "pCentsB", -8 }, { "pFeedback", 0 }, { "pWindow", 40 } } },
    { 123, "Octaves L/R", 6, 1.37f, { { "pTime", 375 }, { "pSemis", 12 }, { "pDual", 1 }, { "pSemisB", -12 }, { "pFeedback", 35 } } },
    { 124, "Bouncing Ball", 7, -3.68f, { { "xOn5", 1 }, { "xOn6", 1 }, { "xPattern", 1 }, { "xPatFirst", 80 }, { "xPatLast", 1200 }, { "xPatCurve", -60 }, { "xLevel1", 100 }, { "xLevel2", 85 }, { "xLevel3", 70 }, { "xLevel4", 55 }, { "xLevel5", 40 }, { "xLevel6", 30 },
                                         { "xPan1", -40 }, { "xPan2", 40 }, { "xPan3", -40 }, { "xPan4", 40 }, { "xPan5", -40 }, { "xPan6", 40 }, { "xFeedback", 0 } } },
    { 126, "Dotted Groove", 7, -3.04f, { { "xTime1", 187.5f }, { "xTime2", 250 }, { "xTime3", 375 }, { "xTime4", 500 }, { "xSwing", 33 }, { "xFeedback", 30 }, { "xHiCut3", 6000 }, { "xHiCut4", 6000 } } },
    { 128, "Dual Rack", 7, -2.18f, { { "xMode", 1 }, { "xATime", 500 }, { "xBTime", 375 }, { "xAFeedback", 35 }, { "xBFeedback", 35 }, { "xAHiCut", 7000 }, { "xBHiCut", 7000 }, { "xAPan", -70 }, { "xBPan", 70 } } },
    { 129, "Cross Poly", 7, -4.24f, { { "xMode", 1 }, { "xRouting", 2 }, { "xATime", 300 }, { "xBTime", 450 }, { "xAFeedback", 50 }, { "xBFeedback", 50 } } },
    { 133, "Ping-Flip", 8, -0.61f, { { "rTime", 400 }, { "rFbMode", 1 }, { "rFeedback", 50 } } },
    { 134, "Volume Swell Pad", 8, 4.39f, { { "rDirection", 0 }, { "rTime", 750 }, { "rSwell", 350 }, { "rFeedback", 50 }, { "rHiCut", 6000 } } },
    { 136, "Auto-Wah Echo", 9, 4.81f, { { "fMode", 1 }, { "fCutoff", 800 }, { "fResonance", 60 }, { "fEnvAmount", 70 }, { "fEnvAttack", 5 }, { "fEnvRelease", 250 }, { "fFeedback", 45 }, { "sync", 1 }, { "syncNote", 9 } } },
    { 138, "Dub Siren", 9, -15.99f, { { "fMode", 1 }, { "fCutoff", 600 }, { "fResonance", 90 }, { "fFeedback", 85 }, { "fDrive", 40 }, { "fLfoShape", 2 }, { "fLfoRate", 0.3f }, { "fLfoDepth", 40 } } },
};

TEST (FactoryPresets, ListedPresetsCarryExactlyTheirSettings)
{
    // Keeps an entry from being dropped from the list unnoticed, which would quietly end the check
    // of that preset.
    ASSERT_EQ (kListed.size(), 23u);
    for (const auto& want : kListed)
    {
        SCOPED_TRACE (want.name);
        const auto* p = hvn::factoryPreset (want.number);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->name, want.name);
        EXPECT_EQ (p->engine, want.engine);
        EXPECT_EQ (p->trimDb, want.trimDb);
        // The sizes must match before the loop, which uses one index for both lists; it also
        // catches extra pairs at the end of the preset.
        ASSERT_EQ (p->settings.size(), want.settings.size());
        for (size_t i = 0; i < want.settings.size(); ++i)
        {
            EXPECT_EQ (p->settings[i].id, want.settings[i].id) << "pair " << i;
            // Both sides are PresetSetting values made from the same decimals, so even a value
            // like 0.6865 compares equal without a tolerance.
            EXPECT_EQ (p->settings[i].value, want.settings[i].value) << want.settings[i].id;
        }
    }
}

} // namespace
