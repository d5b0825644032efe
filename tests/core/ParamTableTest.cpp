/*
 * Checks the parameter table and its conversion functions against hand-written expectations. The
 * tests read the shared table, either walking every row or fetching one by id through the row
 * helper. From a row they then check its metadata, its display text, or the mapping between
 * normalised and plain values. Engine ownership is tested on the id string alone, then against the
 * order of the rows. No test changes the table, so the order in which they run does not matter.
 */
#include "ParamTable.h"

#include <gtest/gtest.h>

#include <set>

using namespace hvn::params;

namespace
{
const ParamRow& row (const char* id)
{
    // The result refers into the table itself, so it stays valid only because table() hands out
    // lasting storage rather than a temporary.
    return table()[(size_t) require (id)];
}
} // namespace

TEST (ParamTable, CountOrderAndUniqueIds)
{
    const auto& rows = table();
    ASSERT_EQ ((int) rows.size(), 198);
    // The size assertion above aborts the test on a mismatch, so front() and back() are never
    // reached on an empty table.
    EXPECT_EQ (rows.front().id, "engine");
    EXPECT_EQ (rows.back().id, "eq3_q");

    std::set<std::string> ids;
    for (const auto& r : rows)
    {
        // insert() reports false in second when the id is already in the set, which is how a
        // duplicate shows up.
        EXPECT_TRUE (ids.insert (r.id).second) << r.id;
        EXPECT_LE (r.min, r.def) << r.id;
        EXPECT_GE (r.max, r.def) << r.id;
    }
    // Spot checks of the generated groups: names formed by concatenation, per-tap defaults.
    EXPECT_EQ (row ("xLevel3").name, "Tap 3 Level");
    EXPECT_EQ (row ("xBPan").name, "Line B Pan");
    EXPECT_EQ (row ("eq2_gain").name, "EQ 2 Gain");
    EXPECT_EQ (row ("xOn4").def, 1.0f);
    EXPECT_EQ (row ("xOn5").def, 0.0f);
    EXPECT_EQ (row ("xTime8").def, 1000.0f);
    // A choice parameter's value is its index in this list, so reordering the choices would change
    // what a stored number means.
    EXPECT_EQ (row ("mcHeads").choices[9], "1+2+4");
    EXPECT_EQ (row ("mcHeads").choices[12], "1+2+3+4");
    EXPECT_EQ (row ("eq2_type").def, 0.0f);
    EXPECT_EQ (row ("eq3_type").def, 1.0f);
}

TEST (ParamTable, ValueToText)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Values are plain, not normalised. Many cases sit near a formatting boundary: 99.94 keeps one
    // decimal but 100.4 gives "100", fMode 1.02 still counts as "BP" while 1.5 reads as a blend,
    // and output at -0.04 must round to "0.0" without a minus sign.
    const Case cases[] = {
        { "dTime", 99.94f, "99.9" },   { "dTime", 100.4f, "100" },     { "dLoCut", 20.0f, "Off" },
        { "dLoCut", 150.0f, "150" },   { "dHiCut", 19500.0f, "Open" }, { "dHiCut", 8000.0f, "8000" },
        { "aLoCut", 20.5f, "Off" },    { "aLoCut", 41.0f, "41" },      { "mcLoCut", 30.0f, "30" },
        { "pHiCut", 12000.0f, "12.0k" }, { "pHiCut", 19500.0f, "Open" }, { "eq2_freq", 1234.0f, "1.23k" },
        { "eq2_freq", 150.0f, "150" }, { "xPan1", -50.0f, "L50" },     { "xPan1", 0.3f, "C" },
        { "xPan1", 75.0f, "R75" },     { "cInSide", 20.0f, "R 20" },   { "cInSide", -0.4f, "Both" },
        { "tBass", 3.0f, "+3.0" },     { "tBass", -2.5f, "-2.5" },     { "tBass", 0.0f, "0.0" },
        { "pSemis", 0.0f, "0" },       { "pSemis", 7.0f, "+7" },       { "pSemis", -12.0f, "-12" },
        { "fMode", 0.0f, "LP" },       { "fMode", 0.5f, "LP>BP" },     { "fMode", 1.02f, "BP" },
        { "fMode", 1.5f, "BP>HP" },    { "fMode", 2.0f, "HP" },        { "rSwell", 0.0f, "Off" },
        { "rSwell", 350.0f, "350" },   { "eRate", 32000.0f, "32.0" },  { "dRatio", 1.0f, "1.00" },
        { "eBits", 12.0f, "12.0" },    { "engine", 7.0f, "Multi-Tap" }, { "syncNote", 9.0f, "1/8D" },
        { "tHeads", 7.0f, "1+3" },     { "output", -0.04f, "0.0" },    { "duckRelease", 250.0f, "250" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (toText (row (c.id), c.value), c.text) << c.id << " at " << c.value;
}

TEST (ParamTable, MappingsAndSnapping)
{
    // The midpoint of a logarithmic range is its geometric mean: for 1 to 2000, sqrt(1 * 2000) is
    // about 44.72.
    EXPECT_NEAR (fromNormalised (row ("dTime"), 0.5f), 44.72f, 0.01f);
    EXPECT_NEAR (fromNormalised (row ("duckRelease"), 0.5f), 200.0f, 0.01f);
    EXPECT_NEAR (fromNormalised (row ("eq1_freq"), 0.5f), 632.46f, 0.01f);
    EXPECT_NEAR (fromNormalised (row ("cSpread"), 0.5f), 3.0f, 1e-4f);
    EXPECT_NEAR (fromNormalised (row ("rSwell"), 0.5f), 300.0f, 1e-2f);
    EXPECT_NEAR (toNormalised (row ("rSwell"), 300.0f), 0.5f, 1e-6f);

    // Only the two semitone parameters snap to whole values.
    for (const auto& r : table())
    {
        if (r.kind != Kind::Float)
            continue;
        // An odd fraction of the range avoids landing on a whole number, and since it lies inside
        // the limits, clamping cannot be mistaken for snapping.
        const float v = r.min + (r.max - r.min) * 0.3141f;
        const bool snaps = snap (r, v) != v;
        EXPECT_EQ (snaps, r.id == "pSemis" || r.id == "pSemisB") << r.id;
    }
    // Out-of-range input is clamped to the nearest limit: 0.2 rises to 1 and 5000 drops to 2000.
    EXPECT_EQ (snap (row ("dTime"), 0.2f), 1.0f);
    EXPECT_EQ (snap (row ("dTime"), 5000.0f), 2000.0f);
}

TEST (ParamTable, EnginePrefixRule)
{
    struct Case
    {
        const char* id;
        int engine;
    };
    // The first letters alone do not decide: "dTime" belongs to engine 0, yet "duckAmount" and a
    // bare "d" give -1, the result for ids no engine owns.
    const Case cases[] = {
        { "dTime", 0 },  { "tHeads", 1 },   { "aVoicing", 2 }, { "eRate", 3 },    { "mcTime", 4 },
        { "cSpread", 5 }, { "pSemisB", 6 }, { "xOn8", 7 },     { "xATime", 7 },   { "rSwell", 8 },
        { "fMode", 9 },  { "eq1_on", -1 },  { "engine", -1 },  { "duckAmount", -1 }, { "presetTrim", -1 },
        { "freeze", -1 }, { "width", -1 },  { "mix", -1 },     { "output", -1 },  { "d", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (engineOf (c.id), c.engine) << c.id;

    // Every engine parameter sits in one contiguous block of the table in engine order.
    int last = -1;
    for (const auto& r : table())
    {
        const int e = engineOf (r.id);
        if (e >= 0)
        {
            // Equal values continue a block and larger ones start the next; a sequence such as 0,
            // 1, 0 fails at the last row.
            EXPECT_GE (e, last) << r.id;
            last = e;
        }
    }
}
