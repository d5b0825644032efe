#pragma once

#include "ContractCase.h"
#include "engines/Filter.h"

namespace contract
{

template <>
struct ContractCase<hvn::FilterEngine> : CaseDefaults<hvn::FilterSettings>
{
    using S = hvn::FilterSettings;

    // Bandpass without resonance would smear the impulse over several milliseconds; the open
    // lowpass at low resonance keeps its peak within a few samples of the set time.
    static S oneRepeat (float ms)
    {
        S s;
        s.timeMs = ms;
        s.feedback = 0.0f;
        s.cutoffHz = 15000.0f;
        s.resonance = 0.0f;
        return s;
    }
    // Group delay of a Q 0.5 lowpass at 15 kHz (at most 18 kHz, 0.45 of the rate): under 3 samples
    // at 44.1 kHz.
    static constexpr double arrivalToleranceMs = 0.07;

    static S quiet()
    {
        S s;
        s.timeMs = 250.0f;
        s.feedback = 0.6f;
        s.resonance = 0.3f; // a resonant peak above 1 inside the loop: loop gain 0.78
        return s;
    }
    static S busy()
    {
        S s = quiet();
        s.ratio = 1.37f;
        s.pingPong = 0.5f;
        s.drive = 0.6f;
        s.mode = 0.7f;
        s.resonance = 0.8f;
        s.lfoDepth = 0.6f;
        s.lfoShape = 2.0f;
        s.lfoStereo = 0.7f;
        s.lfoRateHz = 3.0f;
        s.envAmount = -0.5f;
        s.envAttackMs = 2.0f;
        s.width = 1.5f;
        return s;
    }
    static S variant()
    {
        S s = quiet();
        s.mode = 1.4f;
        s.cutoffHz = 800.0f;
        s.pingPong = 1.0f;
        return s;
    }
};

} // namespace contract
