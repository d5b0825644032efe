// The framework's parameter ranges and the table's own conversions (used by the readers, the
// host tests and the renderer) are two implementations of one mapping: they must agree for
// every parameter.

#include "ParamLayout.h"
#include "ParamTable.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace params = hvn::params;

TEST (ParamLayout, RangesAgreeWithTheTableBothWaysForEveryParameter)
{
    BrimvaleProcessor p;
    const auto& rows = params::table();
    ASSERT_EQ ((int) rows.size(), params::kCount);

    // The list holds the ends 0 and 1 and points just inside them, 0.001 and 0.999, so an offset
    // at a range limit shows up as well as a wrong curve.
    const float points[] = { 0.0f, 0.001f, 0.05f, 0.1f, 0.2f, 0.25f, 0.3333f, 0.5f, 0.6f, 0.75f, 0.9f, 0.999f, 1.0f };
    for (const auto& row : rows)
    {
        auto* param = p.tree().getParameter (row.id);
        ASSERT_NE (param, nullptr) << row.id;
        const auto& range = param->getNormalisableRange();

        for (const float n : points)
        {
            const float framework = range.convertFrom0to1 (n);
            const float table = params::fromNormalised (row, n);
            if (row.kind == params::Kind::Float && row.mapping != params::Mapping::Step)
            {
                // The tolerance grows with the value: at 2000 the two may differ by 0.02, while
                // below 1 the limit stays at 1e-5.
                EXPECT_NEAR (framework, table, 1e-5f * std::max (1.0f, std::abs (table))) << row.id << " at " << n;
                // Both inverses start from the table's value, so a small difference left by the
                // forward step does not enter this comparison.
                const float back = range.convertTo0to1 (table);
                EXPECT_NEAR (back, params::toNormalised (row, table), 1e-5f) << row.id << " at " << n;
            }
            else
            {
                // Stepped values: the framework snaps after converting.
                EXPECT_EQ (range.snapToLegalValue (framework), table) << row.id << " at " << n;
            }
        }

        // Walks the legal steps from min to max inclusive, because the fixed points above can skip
        // entries of a long list.
        if (row.kind != params::Kind::Float)
            for (int i = (int) row.min; i <= (int) row.max; ++i)
            {
                const float n = params::toNormalised (row, (float) i);
                EXPECT_EQ (range.snapToLegalValue (range.convertFrom0to1 (n)), (float) i) << row.id << " index " << i;
                EXPECT_NEAR (param->convertTo0to1 ((float) i), n, 1e-6f) << row.id << " index " << i;
                // The value itself is the index into row.choices, so a choice row has to count
                // from 0.
                if (row.kind == params::Kind::Choice && row.id != "engine")
                    EXPECT_EQ (param->getText (n, 100), juce::String (row.choices[(size_t) i])) << row.id;
            }
    }
}
