#pragma once

#include "ContractCase.h"
#include "engines/Mechanical.h"

namespace contract
{

template <>
struct ContractCase<hvn::MechanicalEngine> : CaseDefaults<hvn::MechanicalSettings>
{
    using S = hvn::MechanicalSettings;

    // One wiper of the oil can reads at exactly the base delay; no rotation, wander, smear, grit
    // or drive.
    static S oneRepeat (float ms)
    {
        S s;
        s.mode = 0;
        s.timeMs = ms;
        s.feedback = 0.0f;
        s.wipers = 1;
        s.swirl = 0.0f;
        s.wander = 0.0f;
        s.smear = 0.0f;
        s.drive = 0.0f;
        s.grit = 0.0f;
        return s;
    }
    // The high-pass, the resonant low-pass and the one-pole low-pass smear the impulse by a few
    // samples (at the default tone the low-pass sits at 2.2 kHz).
    static constexpr double arrivalToleranceMs = 0.25;

    static S quiet()
    {
        S s;
        s.timeMs = 250.0f;
        s.feedback = 0.6f;
        s.grit = 0.0f;
        return s;
    }
    static S busy()
    {
        S s;
        s.mode = 1;
        s.timeMs = 300.0f;
        s.feedback = 0.7f;
        s.heads = 12; // all four
        s.swirl = 0.8f;
        s.wander = 0.7f;
        s.smear = 0.6f;
        s.tone = 0.3f;
        s.loCutHz = 150.0f;
        s.drive = 0.8f;
        s.grit = 0.6f;
        s.width = 1.4f;
        return s;
    }
    static S variant()
    {
        S s = quiet();
        s.wipers = 4;
        s.tone = 0.8f;
        s.smear = 0.2f;
        return s;
    }
    static S noisy() { return {}; }
    // Grit scales with the record envelope: silence makes no noise.
    static constexpr bool hasNoiseFloor = false;
    static constexpr float noiseFloorLow = 0.0f, noiseFloorHigh = 0.0f;
};

} // namespace contract
