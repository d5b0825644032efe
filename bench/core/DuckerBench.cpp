// The ducker alone: ns per stereo frame at 48 kHz on noise that holds it over its threshold
// (the busy case: envelope, gain curve and gain all moving), blocks of 512 and 32.

#include "../engines/EngineBench.h"

#include "Ducker.h"

namespace
{

void duckerOnNoise (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    bench::NoiseBuffers buffers;
    hvn::Ducker ducker;
    ducker.prepare (bench::kSampleRate);
    ducker.setParameters (0.8f, -30.0f, 250.0f);

    for (auto _ : state)
    {
        state.PauseTiming();
        buffers.refill();
        state.ResumeTiming();
        for (int start = 0; start < bench::kFrames; start += block)
            ducker.process (buffers.srcL.data() + start, buffers.srcR.data() + start, buffers.l.data() + start, buffers.r.data() + start, block);
        benchmark::DoNotOptimize (buffers.l.data());
    }
    bench::reportPerFrame (state, bench::kFrames);
}

} // namespace

BENCHMARK (duckerOnNoise)->Arg (512)->Arg (32);
