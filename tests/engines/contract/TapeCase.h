/*
 * Supplies the tape engine's settings records to the contract suite. The records build on one
 * another: busy() and variant() start from quiet(), noisy() from oneRepeat(), so a changed value
 * in a base record reaches those derived from it.
 */
#pragma once

#include "ContractCase.h"
#include "engines/Tape.h"

namespace contract
{

template <>
struct ContractCase<hvn::TapeEngine> : CaseDefaults<hvn::TapeSettings>
{
    using S = hvn::TapeSettings;

    static S oneRepeat (float ms)
    {
        S s;
        s.timeMs = ms;
        s.feedback = 0.0f;
        s.wow = 0.0f;
        s.flutter = 0.0f;
        return s;
    }
    // The record emphasis, the head-bump highpass and the tape lowpass smear the impulse by a
    // few samples.
    static constexpr double arrivalToleranceMs = 0.25;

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
        s.heads = 14; // all four
        s.bassDb = 4.0f;
        s.trebleDb = -3.0f;
        s.drive = 0.8f;
        s.preamp = 0.5f;
        s.wow = 0.7f;
        s.flutter = 0.6f;
        s.hiss = 0.5f;
        s.splice = 0.6f;
        s.age = 0.7f;
        s.width = 1.4f;
        return s;
    }
    static S variant()
    {
        S s = quiet();
        s.trebleDb = -4.0f;
        s.drive = 0.6f;
        return s;
    }
    static S noisy()
    {
        // Hiss is the one setting raised over the clean record, with feedback, wow and flutter
        // still at zero, so the peak on silence can be held between 0.002 and 0.0171.
        S s = oneRepeat (300.0f);
        s.hiss = 1.0f;
        return s;
    }
    static constexpr bool hasNoiseFloor = true;
    static constexpr float noiseFloorLow = 0.002f, noiseFloorHigh = 0.0171f;
};

} // namespace contract
