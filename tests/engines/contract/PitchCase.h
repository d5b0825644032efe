#pragma once

#include "ContractCase.h"
#include "engines/Pitch.h"

namespace contract
{

template <>
struct ContractCase<hvn::PitchEngine> : CaseDefaults<hvn::PitchSettings>
{
    using S = hvn::PitchSettings;

    // At 0 semitones and 0 cents both voices are off and the engine is a plain filtered delay
    // whose taps carry no compensation: the impulse returns at the set time to the sample. A
    // shifted impulse comes back where the grain that reads it happens to sit (up to half a
    // window either side); the shifted arrival is measured in PitchTest on tone bursts instead.
    static S oneRepeat (float ms)
    {
        S s;
        s.timeMs = ms;
        s.semis = 0.0f;
        s.feedback = 0.0f;
        return s;
    }
    static constexpr double arrivalToleranceMs = 0.0;

    static S quiet()
    {
        S s; // an octave up on every repeat
        s.timeMs = 250.0f;
        s.feedback = 0.6f;
        return s;
    }
    static S busy()
    {
        S s = quiet();
        s.dual = 1;
        s.semis = 7.0f;
        s.cents = 12.0f;
        s.semisB = -5.0f;
        s.windowMs = 45.0f;
        s.loCutHz = 150.0f;
        s.hiCutHz = 6000.0f;
        s.width = 1.5f;
        return s;
    }
    static S variant()
    {
        S s = quiet();
        s.firstOnly = 1;
        s.semis = -12.0f;
        s.hiCutHz = 3000.0f;
        return s;
    }
};

} // namespace contract
