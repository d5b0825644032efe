// Digital engine cost per stereo frame at 48 kHz, against a bare two-line delay loop.

#include "engines/Digital.h"
#include "engines/dsp/DelayLine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double kSr = 48000.0;
constexpr int kFrames = 512 * 96; // about one second, a whole number of blocks of 512 and of 32

struct Buffers
{
    std::vector<float> l, r, srcL, srcR;

    explicit Buffers (int n) : l (static_cast<std::size_t> (n)), r (l.size()), srcL (l.size()), srcR (l.size())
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

// Seconds per stereo frame (shown with an SI prefix, e.g. "6.3ns").
void setFrameRate (benchmark::State& state, int framesPerIteration)
{
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations()) * framesPerIteration,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Lower bound: read at an integer delay, feed back, push. No filters, no clipper, no fades.
void BareStereoDelay (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    const int n = kFrames;
    hvn::dsp::DelayLine lineL, lineR;
    lineL.allocate (static_cast<int> (4 * kSr) + 24);
    lineR.allocate (static_cast<int> (4 * kSr) + 24);
    const int d = 18000;
    Buffers b (n);

    for (auto _ : state)
    {
        state.PauseTiming();
        b.refill();
        state.ResumeTiming();
        for (int start = 0; start < n; start += block)
        {
            float* l = b.l.data() + start;
            float* r = b.r.data() + start;
            for (int i = 0; i < block; ++i)
            {
                const float yL = lineL.readInteger (d);
                const float yR = lineR.readInteger (d);
                lineL.push (l[i] + 0.35f * yL);
                lineR.push (r[i] + 0.35f * yR);
                l[i] = yL;
                r[i] = yR;
            }
        }
        benchmark::DoNotOptimize (b.l.data());
        benchmark::DoNotOptimize (b.r.data());
        benchmark::ClobberMemory();
    }
    setFrameRate (state, n);
}

void runEngine (benchmark::State& state, const hvn::DigitalSettings& s)
{
    const int block = static_cast<int> (state.range (0));
    const int n = kFrames;
    hvn::DigitalEngine e;
    e.prepare (kSr, s);
    Buffers b (n);

    for (auto _ : state)
    {
        state.PauseTiming();
        b.refill();
        state.ResumeTiming();
        for (int start = 0; start < n; start += block)
            e.process (b.l.data() + start, b.r.data() + start, block);
        benchmark::DoNotOptimize (b.l.data());
        benchmark::ClobberMemory();
    }
    setFrameRate (state, n);
}

void DigitalDefault (benchmark::State& state)
{
    runEngine (state, hvn::DigitalSettings {});
}

void DigitalBusy (benchmark::State& state)
{
    hvn::DigitalSettings s;
    s.ratio = 0.75f;
    s.feedback = 0.9f;
    s.pingPong = 1.0f;
    s.loCutHz = 150.0f;
    s.hiCutHz = 4000.0f;
    s.width = 1.4f;
    runEngine (state, s);
}
} // namespace

BENCHMARK (BareStereoDelay)->Arg (512)->Arg (32);
BENCHMARK (DigitalDefault)->Arg (512)->Arg (32);
BENCHMARK (DigitalBusy)->Arg (512)->Arg (32);
