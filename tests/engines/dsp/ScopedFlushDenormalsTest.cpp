#include "engines/dsp/ScopedFlushDenormals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using hvn::dsp::ScopedFlushDenormals;

namespace
{
// Kept out of the optimiser's reach so the products are formed at run time, under the mode.
volatile float smallest = std::numeric_limits<float>::min(); // 1.18e-38, the smallest normal
volatile float half = 0.5f;

float subnormalProduct() { return smallest * half; }
} // namespace

TEST (ScopedFlushDenormals, FlushesInsideTheScopeAndRestoresTheModeAfterIt)
{
    if constexpr (! ScopedFlushDenormals::supported)
        GTEST_SKIP() << "no floating-point mode to switch on this CPU";
    else
    {
        ASSERT_FALSE (ScopedFlushDenormals::active()) << "tests start in the default mode";
        EXPECT_EQ (std::fpclassify (subnormalProduct()), FP_SUBNORMAL);
        {
            const ScopedFlushDenormals guard;
            EXPECT_TRUE (ScopedFlushDenormals::active());
            EXPECT_EQ (subnormalProduct(), 0.0f); // flush to zero
            {
                const ScopedFlushDenormals nested; // nesting restores the outer mode, not the default
            }
            EXPECT_TRUE (ScopedFlushDenormals::active());
        }
        EXPECT_FALSE (ScopedFlushDenormals::active());
        EXPECT_EQ (std::fpclassify (subnormalProduct()), FP_SUBNORMAL);

        // A host that set one of the two modes, or both, gets exactly its own mode back (the
        // control bits; the exception flags below bit 6 only ever record what was computed).
        const unsigned int hostMode = _mm_getcsr();
        for (const unsigned int set : { 0x8000u, 0x0040u, 0x8040u }) // FTZ only, DAZ only, both
        {
            SCOPED_TRACE (set);
            _mm_setcsr (hostMode | set);
            {
                const ScopedFlushDenormals guard;
                EXPECT_TRUE (ScopedFlushDenormals::active());
                EXPECT_EQ (subnormalProduct(), 0.0f);
            }
            EXPECT_EQ (_mm_getcsr() & ~0x3fu, (hostMode | set) & ~0x3fu);
        }
        _mm_setcsr (hostMode);
    }
}

TEST (ScopedFlushDenormals, TreatsSubnormalInputsAsZero)
{
    if constexpr (! ScopedFlushDenormals::supported)
        GTEST_SKIP() << "no floating-point mode to switch on this CPU";
    else
    {
        volatile float sub = subnormalProduct(); // formed in the default mode
        ASSERT_EQ (std::fpclassify (sub), FP_SUBNORMAL);
        volatile float big = 1.0e30f;
        float product;
        {
            const ScopedFlushDenormals guard;
            product = sub * big; // 5.9e-9 in the default mode; 0 with denormals-are-zero
        }
        EXPECT_EQ (product, 0.0f);
        EXPECT_GT (sub * big, 0.0f);
    }
}
