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

// One tap placement alone, on noise: at 48 kHz 193 coarse candidates over 128 pairs and up to 5
// fine ones over 384, per line; argument 2 searches both lines (linked), 1 one line (dual).
void PitchTapSearch (benchmark::State& state)
{
    const int numLines = static_cast<int> (state.range (0));
    hvn::PitchEngine engine;
    engine.prepare (kSampleRate, hvn::PitchSettings {});
    hvn::TapSearch search;
    search.prepare (engine.corrLengthSamples(), engine.searchRangeSamples(), engine.coarseStepSamples());

    hvn::dsp::DelayLine lines[2];
    NoiseBuffers b;
    for (int l = 0; l < 2; ++l)
    {
        lines[l].allocate (engine.shifterLineLength() + 24);
        for (int i = 0; i < engine.shifterLineLength(); ++i)
            lines[l].push ((l == 0 ? b.srcL : b.srcR)[(std::size_t) i]);
    }
    const hvn::dsp::DelayLine* searched[2] = { &lines[0], &lines[1] };

    // The default +12 semitones with a 60 ms window: the shortest tap lies the drift above the
    // correlation length; the other tap anywhere over the range and drift.
    const int g = engine.corrLengthSamples() + 2 + static_cast<int> (0.06 * kSampleRate);
    int c = g;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (search.find (searched, numLines, c, g));
        c = c < g + 2000 ? c + 37 : g;
    }
}

void PitchDefault (benchmark::State& state) { runPitch (state, hvn::PitchSettings {}, 48000.0); }
void PitchHeaviest (benchmark::State& state) { runPitch (state, heaviest(), 48000.0); }
void PitchDefault96k (benchmark::State& state) { runPitch (state, hvn::PitchSettings {}, 96000.0); }
void PitchHeaviest96k (benchmark::State& state) { runPitch (state, heaviest(), 96000.0); }
} // namespace

BENCHMARK (PitchTapSearch)->Arg (2)->Arg (1);
BENCHMARK (PitchDefault)->Arg (512)->Arg (32);
BENCHMARK (PitchHeaviest)->Arg (512)->Arg (32);
BENCHMARK (PitchDefault96k)->Arg (512)->Arg (32);
BENCHMARK (PitchHeaviest96k)->Arg (512)->Arg (32);
