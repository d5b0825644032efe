// Pitch engine cost per stereo frame: defaults and the heaviest setting at 48 and 96 kHz, and
// the worst single block (the correlation searches come in bursts, twice per window and voice).

#include "engines/Pitch.h"

#include "EngineBench.h"

#include <algorithm>
#include <chrono>

namespace
{
using namespace bench;

// Dual voices each searching their own line, both anti-aliased, every repeat shifted, the
// shortest window (the most searches per second), both filters and the width on.
hvn::PitchSettings heaviest()
{
    hvn::PitchSettings s;
    s.dual = 1;
    s.semis = 12.0f;
    s.semisB = 7.0f;
    s.cents = 10.0f;
    s.feedback = 0.7f;
    s.windowMs = 20.0f;
    s.loCutHz = 120.0f;
    s.hiCutHz = 9000.0f;
    s.width = 1.4f;
    return s;
}

/** Like runEngine, at any rate, also reporting the slowest block as ns per frame of that block. */
void runPitch (benchmark::State& state, const hvn::PitchSettings& settings, double sampleRate)
{
    const int block = static_cast<int> (state.range (0));
    hvn::PitchEngine engine;
    engine.prepare (sampleRate, settings);
    NoiseBuffers b;

    double worst = 0.0;
    const auto pass = [&] (bool timeBlocks) {
        for (int start = 0; start < kFrames; start += block)
        {
            const auto t0 = std::chrono::steady_clock::now();
            engine.process (b.l.data() + start, b.r.data() + start, block);
            if (timeBlocks)
                worst = std::max (worst, std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - t0).count());
        }
    };
    b.refill();
    pass (false);

    for (auto _ : state)
    {
        state.PauseTiming();
        b.refill();
        state.ResumeTiming();
        pass (false);
        benchmark::DoNotOptimize (b.l.data());
        benchmark::DoNotOptimize (b.r.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame (state, kFrames);

    // The slowest block, timed block by block in a pass of its own.
    b.refill();
    pass (true);
    state.counters["worst_block_ns_per_frame"] = worst / block;
}

void PitchDefault (benchmark::State& state) { runPitch (state, hvn::PitchSettings {}, 48000.0); }
void PitchHeaviest (benchmark::State& state) { runPitch (state, heaviest(), 48000.0); }
void PitchDefault96k (benchmark::State& state) { runPitch (state, hvn::PitchSettings {}, 96000.0); }
void PitchHeaviest96k (benchmark::State& state) { runPitch (state, heaviest(), 96000.0); }
} // namespace

BENCHMARK (PitchDefault)->Arg (512)->Arg (32);
BENCHMARK (PitchHeaviest)->Arg (512)->Arg (32);
BENCHMARK (PitchDefault96k)->Arg (512)->Arg (32);
BENCHMARK (PitchHeaviest96k)->Arg (512)->Arg (32);
