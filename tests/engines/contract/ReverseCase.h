#pragma once

#include "ContractCase.h"
#include "engines/Reverse.h"

#include <algorithm>

namespace contract
{

template <>
struct ContractCase<hvn::ReverseEngine> : CaseDefaults<hvn::ReverseSettings>
{
    using S = hvn::ReverseSettings;

    static S oneRepeat (float ms)
    {
        S s;
        s.timeMs = std::max (ms, 50.0f);
        s.feedback = 0.0f;
        return s;
    }
    // Reversed, the first repeat is the engine's own: an impulse on the first sample after a
    // reset reaches the recorder after the 5 ms look-ahead; the voice that starts one segment
    // later plays it as far after its start as it was recorded before it, one sample late (a
    // voice's first read is one period old): 2 T - 5 ms - 1 sample. (40 ms is held at 50.)
    static double arrivalMs (float ms) { return 2.0 * std::max (ms, 50.0f) - 5.0; }
    // The rounding of the 5 ms look-ahead and the one sample: within 1.5 samples at 44.1 kHz.
    static constexpr double arrivalToleranceMs = 0.03;

    static S quiet()
    {
        S s;
        s.timeMs = 250.0f;
        s.feedback = 0.6f;
        s.feedbackMode = 1.0f; // flip: the repeats run through the reversing recorder
        s.smooth = 1.0f;       // and overlap the most
        return s;
    }
    static S busy()
    {
        S s = quiet();
        s.swellMs = 120.0f;
        s.loCutHz = 150.0f;
        s.hiCutHz = 5000.0f;
        s.width = 1.5f;
        s.feedback = 0.9f;
        return s;
    }
    static S variant()
    {
        S s = quiet();
        s.feedbackMode = 0.0f;
        s.hiCutHz = 3000.0f;
        return s;
    }
};

} // namespace contract
