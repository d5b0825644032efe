#pragma once

// What the engine contract suite needs to know of each engine. Every engine specialises
// ContractCase in a header of its own beside this one (included by EngineContractTest.cpp):
//
//   oneRepeat (ms)      a record that gives one clean repeat at `ms` on both channels: feedback 0,
//                       every generator (noise, modulation) off, width 1
//   arrivalMs (ms)      where that repeat's peak lands (the set time unless the engine documents
//                       another arrival), and arrivalToleranceMs how far it may sit from it (the
//                       group delay of the engine's filters)
//   quiet()             a record with feedback but nothing that sounds by itself: it must decay
//                       to exact zero after the input stops, within the reported tail
//   busy()              a record with everything running (modulation, generators, filters): the
//                       output must not depend on how the samples are split into blocks
//   variant()           another record of the same times as quiet(), to apply mid-stream
//   noisy(), noiseFloor a record whose generators sound on silence, and the range the peak of
//                       that sound must fall in (hasNoiseFloor false when the engine has none)
//   skip                contract tests the engine cannot keep, by name, each with its reason

#include <string_view>

namespace contract
{

template <class Engine>
struct ContractCase;

/** What most engines share: arrival at the set time, no generator sounding on silence, nothing
    skipped. A case derives from it and states only what differs. */
template <class Settings>
struct CaseDefaults
{
    static double arrivalMs (float ms) { return ms; }
    static Settings noisy() { return {}; }
    static constexpr bool hasNoiseFloor = false;
    static constexpr float noiseFloorLow = 0.0f, noiseFloorHigh = 0.0f;
    static constexpr std::string_view skip = "";
};

} // namespace contract
