// Tape engine cost per stereo frame at 48 kHz in blocks of 512: default settings, and everything
// switched on.

#include "engines/Tape.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr double tapeSr = 48000.0;
constexpr int tapeBlock = 512;

std::vector<float> tapeNoise (std::size_t n, unsigned seed)
{
    std::vector<float> x (n);
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float> (seed >> 8) * 5.9604645e-8f - 0.5f;
    }
    return x;
}

void runTape (benchmark::State& state, const hvn::TapeSettings& settings)
{
    hvn::TapeEngine engine;
    engine.prepare (tapeSr, settings);

    const auto srcL = tapeNoise (tapeBlock, 12345u);
    const auto srcR = tapeNoise (tapeBlock, 54321u);
    std::vector<float> l (tapeBlock), r (tapeBlock);

    // Fill the line and let every smoother settle before timing.
    for (int i = 0; i < 200; ++i)
    {
        std::copy (srcL.begin(), srcL.end(), l.begin());
        std::copy (srcR.begin(), srcR.end(), r.begin());
        engine.process (l.data(), r.data(), tapeBlock);
    }

    for (auto _ : state)
    {
        std::copy (srcL.begin(), srcL.end(), l.begin());
        std::copy (srcR.begin(), srcR.end(), r.begin());
        engine.process (l.data(), r.data(), tapeBlock);
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
        benchmark::ClobberMemory();
    }

    // Frames as an inverted rate: seconds per stereo frame, shown with an SI prefix (e.g. "200ns").
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations()) * tapeBlock,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void TapeDefault (benchmark::State& state)
{
    runTape (state, hvn::TapeSettings {});
}

void TapeHeaviest (benchmark::State& state)
{
    hvn::TapeSettings s;
    s.timeMs = 400.0f;
    s.heads = 14; // all four heads
    s.feedback = 0.8f;
    s.bassDb = 4.0f;
    s.trebleDb = -3.0f;
    s.drive = 1.0f;
    s.preamp = 1.0f;
    s.wow = 1.0f;
    s.flutter = 1.0f;
    s.hiss = 1.0f;
    s.splice = 1.0f;
    s.age = 1.0f;
    runTape (state, s);
}
} // namespace

BENCHMARK (TapeDefault);
BENCHMARK (TapeHeaviest);
