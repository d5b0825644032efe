#pragma once

#include "ContractCase.h"
#include "engines/Analog.h"

namespace contract
{

template <>
struct ContractCase<hvn::AnalogEngine> : CaseDefaults<hvn::AnalogSettings>
{
    using S = hvn::AnalogSettings;

    static S oneRepeat (float ms)
    {
        S s;
        s.timeMs = ms;
        s.feedback = 0.0f;
        s.noise = 0.0f;
        s.modDepth = 0.0f;
        return s;
    }
    // The two fourth-order Butterworth lowpasses at the clock cutoff (at 40 ms and half
    // bandwidth: 0.3 x 102 kHz limited to the 9 kHz ceiling) delay the impulse's peak by about
    // 0.1 ms; the lo-cut and tone one-poles add a sample.
    static constexpr double arrivalToleranceMs = 0.25;

    static S quiet()
    {
        S s;
        s.timeMs = 250.0f;
        s.feedback = 0.6f;
        s.noise = 0.0f;
        return s;
    }
    static S busy()
    {
        S s = quiet();
        s.voicing = 1;
        s.ratio = 0.75f;
        s.feedback = 0.8f;
        s.pingPong = 0.4f;
        s.bandwidth = 0.2f;
        s.tone = 0.6f;
        s.loCutHz = 120.0f;
        s.compander = 0.7f;
        s.drive = 0.8f;
        s.noise = 0.6f;
        s.modDepth = 0.5f;
        s.modRateHz = 1.3f;
        s.glideMs = 80.0f;
        s.width = 1.4f;
        return s;
    }
    static S variant()
    {
        S s = quiet();
        s.tone = 0.4f;
        s.drive = 0.7f;
        s.compander = 0.5f;
        return s;
    }
    static S noisy()
    {
        S s = oneRepeat (300.0f);
        s.noise = 1.0f;
        return s;
    }
    static constexpr bool hasNoiseFloor = true;
    static constexpr float noiseFloorLow = 0.0005f, noiseFloorHigh = 0.0065f;
};

} // namespace contract
