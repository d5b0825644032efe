/*
 * Describes the multi-tap engine to the contract suite through settings records, with the time of
 * the clean repeat written into tap 1 because this engine's times are kept per tap.
 */
#pragma once

#include "ContractCase.h"
#include "engines/MultiTap.h"

namespace contract
{

template <>
struct ContractCase<hvn::MultiTapEngine> : CaseDefaults<hvn::MultiTapSettings>
{
    using S = hvn::MultiTapSettings;

    // Tap 1 alone at the time, full level, centred (a centred tap stays stereo).
    static S oneRepeat (float ms)
    {
        S s;
        s.tapOn = { 1, 0, 0, 0, 0, 0, 0, 0 };
        s.tapTimeMs[0] = ms;
        s.tapLevel[0] = 1.0f;
        s.tapPan[0] = 0.0f;
        s.feedback = 0.0f;
        return s;
    }
    static constexpr double arrivalToleranceMs = 0.0; // integer taps: to the sample

    static S quiet()
    {
        S s; // taps 1 ... 4, the longest feeding back
        s.feedback = 0.6f;
        return s;
    }
    static S busy()
    {
        S s = quiet();
        s.tapOn = { 1, 1, 1, 1, 1, 1, 1, 1 };
        s.pattern = 1.0f;
        s.patternFirstMs = 90.0f;
        s.patternLastMs = 700.0f;
        s.patternCurve = -0.4f;
        s.swing = 0.6f;
        // Gives each of the eight taps its own filter band: the low cut climbs from 60 Hz to 340
        // Hz while the high cut falls from 12000 Hz to 5000 Hz, so the two never cross.
        for (size_t n = 0; n < 8; ++n)
        {
            s.tapLoCutHz[n] = 60.0f + 40.0f * (float) n;
            s.tapHiCutHz[n] = 12000.0f - 1000.0f * (float) n;
        }
        s.feedbackTap = 4.0f;
        s.width = 1.5f;
        return s;
    }
    static S variant()
    {
        S s = quiet();
        s.tapPan = { 0.5f, -0.5f, 0.0f, 1.0f, 0, 0, 0, 0 };
        s.tapHiCutHz[1] = 3000.0f;
        s.tapLoCutHz[2] = 300.0f;
        return s;
    }
};

} // namespace contract
