// Reverse engine cost per stereo frame at 48 kHz (the bare delay-loop floor is in DigitalBench).

#include "engines/Reverse.h"

#include "EngineBench.h"

namespace
{
using namespace bench;

void ReverseDefault (benchmark::State& state)
{
    runEngine<hvn::ReverseEngine> (state, hvn::ReverseSettings {});
}

hvn::ReverseSettings heavy()
{
    hvn::ReverseSettings s;
    s.timeMs = 50.0f;
    s.smooth = 1.0f;
    s.feedback = 0.6f;
    s.feedbackMode = 1.0f;
    s.swellMs = 150.0f;
    s.loCutHz = 120.0f;
    s.hiCutHz = 6000.0f;
    s.width = 1.4f;
    return s;
}

// Flip feedback, swell, both cuts, width, and the most voices the scheduler can reach. A steady
// time runs at most two (a voice lasts at most one and a half periods). A cut from 2000 to 50 ms
// takes effect at the next voice start, while the last long voice has a second to play: from
// then on the short voices overlap beside it, three at once.
void ReverseHeaviest (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    hvn::ReverseSettings longer = heavy();
    longer.timeMs = 2000.0f;
    hvn::ReverseEngine engine;
    NoiseBuffers b;
    constexpr int timed = 24000; // half a second, inside the last long voice's final second

    for (auto _ : state)
    {
        state.PauseTiming();
        engine.prepare (kSampleRate, longer);
        for (int pass = 0; pass < 4; ++pass) // 4.1 s: the cut took effect at 4 s
        {
            if (pass == 2) // after the second long voice started at 2 s
                engine.configure (heavy());
            b.refill();
            for (int start = 0; start + block <= kFrames; start += block)
                engine.process (b.l.data() + start, b.r.data() + start, block);
        }
        b.refill();
        state.ResumeTiming();
        for (int start = 0; start + block <= timed; start += block)
            engine.process (b.l.data() + start, b.r.data() + start, block);
        benchmark::DoNotOptimize (b.l.data());
        benchmark::DoNotOptimize (b.r.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame (state, timed / block * block);
}

// The same flip loop driven into its clipper (feedback 90 %): the shared soft knee's tanh then
// runs on every write.
void ReverseFlipClipping (benchmark::State& state)
{
    hvn::ReverseSettings s = heavy();
    s.feedback = 0.9f;
    runEngine<hvn::ReverseEngine> (state, s);
}
} // namespace

BENCHMARK (ReverseDefault)->Arg (512)->Arg (32);
BENCHMARK (ReverseHeaviest)->Arg (512)->Arg (32);
BENCHMARK (ReverseFlipClipping)->Arg (512)->Arg (32);
