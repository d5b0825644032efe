// The spectrum analyser on its own, fed 64-sample stereo blocks of noise at 48 kHz:
//   analysisFeedAmortised  ns per stereo frame over a long run (frames included)
//   analysisFeedWorstBlock the costliest of the 64 blocks of each 4096-sample frame: one of the
//                          two that run the analysis (a transform each; the second also the
//                          2049 levels and the publication)

#include "ui/AnalysisFeed.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

namespace
{

constexpr int kBlock = 64;

struct Fixture
{
    std::unique_ptr<AnalysisFeed> feed = std::make_unique<AnalysisFeed>();
    juce::AudioBuffer<float> block { 2, kBlock };

    Fixture()
    {
        feed->prepare (48000.0, kBlock);
        std::minstd_rand rng (5);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                block.setSample (c, i, noise (rng));
    }
};

void analysisFeedAmortised (benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
    {
        f.feed->push (f.block, kBlock);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * kBlock,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void analysisFeedWorstBlock (benchmark::State& state)
{
    Fixture f;
    constexpr int blocksPerFrame = AnalysisFeed::frameSize / kBlock;
    for (auto _ : state)
    {
        double worst = 0.0;
        for (int b = 0; b < blocksPerFrame; ++b)
        {
            const auto t0 = std::chrono::steady_clock::now();
            f.feed->push (f.block, kBlock);
            const auto t1 = std::chrono::steady_clock::now();
            worst = std::max (worst, std::chrono::duration<double> (t1 - t0).count());
        }
        state.SetIterationTime (worst);
    }
}

} // namespace

BENCHMARK (analysisFeedAmortised);
BENCHMARK (analysisFeedWorstBlock)->UseManualTime()->Iterations (2000)->Unit (benchmark::kMicrosecond);
