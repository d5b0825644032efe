// Digital engine cost per stereo frame at 48 kHz, against a bare two-line delay loop.

#include "engines/Digital.h"
#include "engines/dsp/DelayLine.h"

#include "EngineBench.h"

#include <vector>

namespace
{
using namespace bench;

// The bare loop, timed as the engines are: `step` takes one frame in place (read, feed back,
// write) and keeps its own lines.
template <class Step>
void runBareLoop (benchmark::State& state, Step step)
{
    const int block = static_cast<int> (state.range (0));
    const int n = kFrames;
    NoiseBuffers b;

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
                step (l[i], r[i]);
        }
        benchmark::DoNotOptimize (b.l.data());
        benchmark::DoNotOptimize (b.r.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame (state, n);
}

constexpr int kBareDelay = 18000;

// Lower bound: read at an integer delay, feed back, write. No filters, no clipper, no fades, and
// raw power-of-two buffers (no cleared-line bookkeeping): the floor every engine is measured
// against.
void BareStereoDelay (benchmark::State& state)
{
    constexpr int size = 262144; // 4 s at 48 kHz, rounded up to a power of two
    constexpr int mask = size - 1;
    std::vector<float> lineL (size, 0.0f), lineR (size, 0.0f);
    int write = 0;
    runBareLoop (state, [&] (float& l, float& r) {
        const int read = (write - kBareDelay) & mask;
        const float yL = lineL[static_cast<std::size_t> (read)];
        const float yR = lineR[static_cast<std::size_t> (read)];
        lineL[static_cast<std::size_t> (write)] = l + 0.35f * yL;
        lineR[static_cast<std::size_t> (write)] = r + 0.35f * yR;
        write = (write + 1) & mask;
        l = yL;
        r = yR;
    });
}

// The same loop on two of the project's delay lines (with their written-since-clear count): the
// floor the engine budgets were first stated against, kept beside the raw one so that ratios to
// either can be read off one run.
void BareDelayLines (benchmark::State& state)
{
    hvn::dsp::DelayLine lineL, lineR;
    lineL.allocate (4 * 48000);
    lineR.allocate (4 * 48000);
    runBareLoop (state, [&] (float& l, float& r) {
        const float yL = lineL.readInteger (kBareDelay);
        const float yR = lineR.readInteger (kBareDelay);
        lineL.push (l + 0.35f * yL);
        lineR.push (r + 0.35f * yR);
        l = yL;
        r = yR;
    });
}

void DigitalDefault (benchmark::State& state)
{
    runEngine<hvn::DigitalEngine> (state, hvn::DigitalSettings {});
}

void DigitalSilence (benchmark::State& state)
{
    runEngine<hvn::DigitalEngine> (state, hvn::DigitalSettings {}, Input::silence);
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
    runEngine<hvn::DigitalEngine> (state, s);
}
} // namespace

BENCHMARK (BareStereoDelay)->Arg (512)->Arg (32);
BENCHMARK (BareDelayLines)->Arg (512)->Arg (32);
BENCHMARK (DigitalDefault)->Arg (512)->Arg (32);
BENCHMARK (DigitalSilence)->Arg (512);
BENCHMARK (DigitalBusy)->Arg (512)->Arg (32);
