// Multi-Tap engine cost per stereo frame at 48 kHz: defaults, all eight taps with their filters
// and pans, and both modes at once (the dual section running beside the taps, as during a mode
// crossfade).

#include "engines/MultiTap.h"

#include "EngineBench.h"

namespace
{
using namespace bench;

hvn::MultiTapSettings eightTaps()
{
    hvn::MultiTapSettings s;
    s.tapOn = { 1, 1, 1, 1, 1, 1, 1, 1 };
    for (size_t n = 0; n < 8; ++n)
    {
        s.tapLoCutHz[n] = 80.0f + 30.0f * (float) n;
        s.tapHiCutHz[n] = 12000.0f - 900.0f * (float) n;
    }
    s.feedback = 0.6f;
    s.swing = 0.3f;
    s.width = 1.4f;
    s.loCutAHz = s.loCutBHz = 100.0f;
    s.hiCutAHz = s.hiCutBHz = 8000.0f;
    s.routing = 2.0f;
    return s;
}

void MultiTapDefault (benchmark::State& state)
{
    runEngine<hvn::MultiTapEngine> (state, hvn::MultiTapSettings {});
}

void MultiTapEightTaps (benchmark::State& state)
{
    runEngine<hvn::MultiTapEngine> (state, eightTaps());
}

// Mode crossfade: the mode moves between 0 and 1 every 2048 frames, so most of the time both
// sections run (the 20 ms glide never settles).
void MultiTapModeCrossfade (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    hvn::MultiTapEngine engine;
    auto s = eightTaps();
    engine.prepare (kSampleRate, s);
    NoiseBuffers b;

    const auto pass = [&] {
        for (int start = 0; start < kFrames; start += block)
        {
            if (start % 2048 == 0)
            {
                s.mode = s.mode < 0.5f ? 0.6f : 0.4f; // flips the target each time
                engine.configure (s);
            }
            engine.process (b.l.data() + start, b.r.data() + start, block);
        }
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
}
} // namespace

BENCHMARK (MultiTapDefault)->Arg (512)->Arg (32);
BENCHMARK (MultiTapEightTaps)->Arg (512)->Arg (32);
BENCHMARK (MultiTapModeCrossfade)->Arg (512)->Arg (32);
