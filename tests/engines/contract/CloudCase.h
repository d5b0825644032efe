#pragma once

#include "ContractCase.h"
#include "engines/Cloud.h"

namespace contract
{

template <>
struct ContractCase<hvn::CloudEngine> : CaseDefaults<hvn::CloudSettings>
{
    using S = hvn::CloudSettings;

    // Diffuse 0 leaves the input allpasses at gain 0.1 and the network allpasses at 0: pure delays.
    static S oneRepeat (float ms)
    {
        S s;
        s.timeMs = ms;
        s.feedback = 0.0f;
        s.diffuse = 0.0f;
        return s;
    }
    // The repeat arrives after the line plus the input diffuser chain (left 1.9 + 3.7 + 6.1 ms,
    // right 2.3 + 3.3 + 5.3 ms) and the line's four allpasses (left 0.31 + 0.53 + 0.79 + 1.13 ms,
    // right 0.37 + 0.61 + 0.83 + 1.07 ms): left 14.46 ms, right 13.78 ms after the set time. One
    // figure for both channels: their mean, with half the difference and the rounding of the
    // allpass delays as tolerance.
    static double arrivalMs (float ms) { return ms + 14.12; }
    static constexpr double arrivalToleranceMs = 0.4;

    static S quiet()
    {
        S s;
        s.timeMs = 150.0f;
        s.feedback = 0.6f;
        s.dampHz = 6000.0f;
        return s;
    }
    static S busy()
    {
        S s;
        s.timeMs = 180.0f;
        s.ratio = 1.3f;
        s.feedback = 0.8f;
        s.diffuse = 0.9f;
        s.dampHz = 7000.0f;
        s.grain = 0.6f;
        s.build = 0.5f;
        s.spreadMs = 6.0f;
        s.cross = 0.4f;
        s.inSide = 0.3f;
        s.width = 1.4f;
        return s;
    }
    static S variant()
    {
        S s = quiet();
        s.diffuse = 0.8f;
        s.dampHz = 3000.0f;
        return s;
    }
    static S noisy() { return {}; }
    static constexpr bool hasNoiseFloor = false; // no generator sounds on silence
    static constexpr float noiseFloorLow = 0.0f, noiseFloorHigh = 0.0f;
};

} // namespace contract
