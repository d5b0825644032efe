// The worst block beside the average: every engine at its defaults through processBlock, 64-sample
// blocks at 48 kHz, on noise and on silence. A block far above the average is a dropout risk that
// an average hides (sub-rate bursts, a search, a coefficient storm). The same 6 s run fifteen
// times from a fresh prepare, and each block counts with its fastest time: a block the scheduler
// interrupted once is not slow, one that is slow every time is. (With five runs, blocks of about
// 0.15 us, as the Digital engine's, still met an interruption in every run on a shared machine.)
//
// worst_over_mean is taken once the analysis feed rests (from 2.5 s on, as in a host with the
// editor closed). While an editor shows the spectrum, one block in every 4096 samples also runs
// the feed's analysis frame (two 4096-point transforms); worst_with_spectrum_us is the worst block
// of the first two seconds, where the feed runs.

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace
{

void measureWorstBlock (benchmark::State& state, int engine, bool silence, const char* param = nullptr, float value = 0.0f)
{
    constexpr int block = 64;
    constexpr int blocks = 4500; // 6 s
    constexpr int feedRests = 1875; // 2.5 s

    BrimvaleProcessor proc;
    auto* e = proc.tree().getParameter ("engine");
    e->setValueNotifyingHost (e->convertTo0to1 ((float) engine));
    if (param != nullptr)
    {
        auto* p = proc.tree().getParameter (param);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    proc.setPlayConfigDetails (2, 2, 48000.0, block);
    proc.prepareToPlay (48000.0, block);

    std::minstd_rand rng (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> source ((size_t) block * 2 * blocks);
    for (auto& s : source)
        s = silence ? 0.0f : noise (rng);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<double> fastest ((size_t) blocks, 1e30);
    for (auto _ : state)
    {
        for (int pass = 0; pass < 15; ++pass)
        {
            proc.prepareToPlay (48000.0, block);
            for (int b = 0; b < blocks; ++b)
            {
                buffer.copyFrom (0, 0, source.data() + (size_t) b * 2 * block, block);
                buffer.copyFrom (1, 0, source.data() + (size_t) b * 2 * block + block, block);
                const auto t0 = std::chrono::steady_clock::now();
                proc.processBlock (buffer, midi);
                const double ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - t0).count();
                benchmark::DoNotOptimize (buffer.getReadPointer (0));
                fastest[(size_t) b] = std::min (fastest[(size_t) b], ns);
            }
        }
    }
    double worst = 0.0, total = 0.0, worstWithSpectrum = 0.0;
    long long count = 0;
    for (int b = 10; b < feedRests; ++b) // past the first blocks' cold caches
        worstWithSpectrum = std::max (worstWithSpectrum, fastest[(size_t) b]);
    for (int b = feedRests; b < blocks; ++b)
    {
        worst = std::max (worst, fastest[(size_t) b]);
        total += fastest[(size_t) b];
        ++count;
    }
    state.SetLabel (std::string (hvn::kEngineTable[(size_t) engine].name) + (param != nullptr ? std::string (", ") + param + " " + std::to_string ((int) value) : std::string())
                    + (silence ? ", silence" : ", noise"));
    state.counters["mean_ns_per_frame"] = total / (double) std::max (1LL, count) / block;
    state.counters["worst_block_us"] = worst * 1e-3;
    state.counters["worst_over_mean"] = worst / (total / (double) std::max (1LL, count));
    state.counters["worst_with_spectrum_us"] = worstWithSpectrum * 1e-3;
}

void worstBlock (benchmark::State& state)
{
    measureWorstBlock (state, (int) state.range (0), state.range (1) != 0);
}

// The Pitch engine shifting down an octave: its tap searches can run ahead of a placement only
// over the candidates far enough back, the rest waits for the placement's block.
void worstBlockPitchDown (benchmark::State& state)
{
    measureWorstBlock (state, 6, state.range (0) != 0, "pSemis", -12.0f);
}

void arguments (benchmark::internal::Benchmark* b)
{
    for (int e = 0; e < hvn::kNumEngines; ++e)
        for (int silence : { 0, 1 })
            b->Args ({ e, silence });
    b->Iterations (1);
}

} // namespace

BENCHMARK (worstBlock)->Apply (arguments);
BENCHMARK (worstBlockPitchDown)->Arg (0)->Arg (1)->Iterations (1);
