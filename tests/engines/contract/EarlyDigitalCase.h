#pragma once

#include "ContractCase.h"
#include "engines/EarlyDigital.h"

namespace contract
{

template <>
struct ContractCase<hvn::EarlyDigitalEngine> : CaseDefaults<hvn::EarlyDigitalSettings>
{
    using S = hvn::EarlyDigitalSettings;

    static S oneRepeat (float ms)
    {
        S s;
        s.timeMs = ms;
        s.feedback = 0.0f;
        s.noise = 0.0f;
        s.modDepth = 0.0f;
        return s;
    }
    // The input and output eighth-order Butterworth lowpasses at 12.8 kHz (0.4 x the 32 kHz
    // emulated rate) each delay the impulse's peak by about 0.1 ms, the hold by up to a sample.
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
        s.ratio = 1.5f;
        s.feedback = 0.8f;
        s.pingPong = 0.4f;
        s.rateHz = 11000.0f;
        s.bits = 9.5f;
        s.compand = 0.6f;
        s.hiCutHz = 6000.0f;
        s.loCutHz = 90.0f;
        s.memory = 1;
        s.noise = 0.7f;
        s.modDepth = 0.5f;
        s.modRateHz = 1.7f;
        s.width = 1.4f;
        return s;
    }
    static S variant()
    {
        S s = quiet();
        s.bits = 8.0f;
        s.rateHz = 20000.0f;
        s.hiCutHz = 7000.0f;
        return s;
    }
    static S noisy()
    {
        S s = oneRepeat (300.0f);
        s.noise = 1.0f;
        return s;
    }
    static constexpr bool hasNoiseFloor = true;
    static constexpr float noiseFloorLow = 0.001f, noiseFloorHigh = 0.014f;
};

} // namespace contract
