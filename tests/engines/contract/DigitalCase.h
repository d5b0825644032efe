/*
 * Gives the contract suite its settings records for the digital engine, built on quiet() so that
 * busy() and variant() keep its 250 ms time.
 */
#pragma once

#include "ContractCase.h"
#include "engines/Digital.h"

namespace contract
{

// The arrival rule is inherited from CaseDefaults: the repeat belongs at exactly ms, with no noise
// floor to measure.
template <>
struct ContractCase<hvn::DigitalEngine> : CaseDefaults<hvn::DigitalSettings>
{
    using S = hvn::DigitalSettings;

    static S oneRepeat (float ms)
    {
        S s;
        s.timeMs = ms;
        s.feedback = 0.0f;
        return s;
    }
    static constexpr double arrivalToleranceMs = 0.0; // integer taps: to the sample

    static S quiet()
    {
        S s;
        s.timeMs = 250.0f;
        s.feedback = 0.6f;
        return s;
    }
    static S busy()
    {
        S s = quiet();
        s.ratio = 1.37f;
        s.pingPong = 0.5f;
        s.loCutHz = 150.0f;
        s.hiCutHz = 4000.0f;
        s.width = 1.5f;
        return s;
    }
    static S variant()
    {
        S s = quiet();
        s.hiCutHz = 3000.0f;
        s.pingPong = 1.0f;
        return s;
    }
};

} // namespace contract
