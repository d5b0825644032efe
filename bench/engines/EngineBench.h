#pragma once

// Shared harness for the engine benchmarks: one engine at 48 kHz on about a second of noise,
// processed in blocks of the benchmark's argument, reported as ns per stereo frame.

#include "engines/EngineContract.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench
{

inline constexpr double kSampleRate = 48000.0;
inline constexpr int kFrames = 512 * 96; // a whole number of blocks of 512 and of 32

struct NoiseBuffers
{
    std::vector<float> l, r, srcL, srcR;

    NoiseBuffers() : l (kFrames), r (kFrames), srcL (kFrames), srcR (kFrames)
    {
        unsigned s = 12345;
        for (std::size_t i = 0; i < srcL.size(); ++i)
        {
            s = s * 1664525u + 1013904223u;
            srcL[i] = static_cast<float> (s >> 8) * 5.9604645e-8f - 0.5f;
            s = s * 1664525u + 1013904223u;
            srcR[i] = static_cast<float> (s >> 8) * 5.9604645e-8f - 0.5f;
        }
    }

    void refill()
    {
        l = srcL;
        r = srcR;
    }
};

/** Seconds per stereo frame (shown with an SI prefix, e.g. "6.3ns"). */
inline void reportPerFrame (benchmark::State& state, int framesPerIteration)
{
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations()) * framesPerIteration,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

enum class Input
{
    noise,
    silence
};

/** Times `process` over kFrames in blocks of state.range (0), after one untimed pass that fills
    the lines and lets the smoothers settle. Besides ns per frame it reports worst_block: the
    slowest block position against the average block, each position's time being its fastest over
    five extra passes (so that the figure shows the engine's own uneven blocks, such as a sub-rate
    update landing in one block, rather than the machine's interruptions). */
template <hvn::DelayEngine Engine>
void runEngine (benchmark::State& state, const typename Engine::Settings& settings, Input input = Input::noise)
{
    using Clock = std::chrono::steady_clock;
    const int block = static_cast<int> (state.range (0));
    Engine engine;
    engine.prepare (kSampleRate, settings);
    NoiseBuffers b;
    if (input == Input::silence)
    {
        std::fill (b.srcL.begin(), b.srcL.end(), 0.0f);
        std::fill (b.srcR.begin(), b.srcR.end(), 0.0f);
    }

    const int blocks = kFrames / block;
    const auto pass = [&] {
        for (int k = 0; k < blocks; ++k)
            engine.process (b.l.data() + k * block, b.r.data() + k * block, block);
    };
    b.refill();
    pass();

    for (auto _ : state)
    {
        state.PauseTiming();
        b.refill();
        state.ResumeTiming();
        pass();
        benchmark::DoNotOptimize (b.l.data());
        benchmark::DoNotOptimize (b.r.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame (state, kFrames);

    // Block by block, outside the timed loop (the clock reads would weigh on small blocks).
    std::vector<double> fastest (static_cast<std::size_t> (blocks), 1.0e30);
    for (int repeat = 0; repeat < 5; ++repeat)
    {
        b.refill();
        for (int k = 0; k < blocks; ++k)
        {
            const auto t0 = Clock::now();
            engine.process (b.l.data() + k * block, b.r.data() + k * block, block);
            const double ns = std::chrono::duration<double, std::nano> (Clock::now() - t0).count();
            auto& f = fastest[static_cast<std::size_t> (k)];
            f = std::min (f, ns);
        }
    }
    double sum = 0.0, worst = 0.0;
    for (double f : fastest)
    {
        sum += f;
        worst = std::max (worst, f);
    }
    state.counters["worst_block"] = sum > 0.0 ? worst / (sum / blocks) : 0.0;
}

/** Like runEngine, but the settings switch between `a` and `b` every `period` frames (rounded to
    whole blocks), so the engine's time-change machinery (glides, crossfades, steps) keeps running. */
template <hvn::DelayEngine Engine>
void runEngineSwitching (benchmark::State& state, const typename Engine::Settings& a, const typename Engine::Settings& b,
                         int period)
{
    const int block = static_cast<int> (state.range (0));
    Engine engine;
    engine.prepare (kSampleRate, a);
    NoiseBuffers buffers;
    long long frame = 0;
    bool onA = true;

    const auto pass = [&] {
        for (int start = 0; start < kFrames; start += block)
        {
            if (frame / period != (frame + block) / period)
            {
                onA = ! onA;
                engine.configure (onA ? a : b);
            }
            frame += block;
            engine.process (buffers.l.data() + start, buffers.r.data() + start, block);
        }
    };
    buffers.refill();
    pass();

    for (auto _ : state)
    {
        state.PauseTiming();
        buffers.refill();
        state.ResumeTiming();
        pass();
        benchmark::DoNotOptimize (buffers.l.data());
        benchmark::DoNotOptimize (buffers.r.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame (state, kFrames);
}

} // namespace bench
