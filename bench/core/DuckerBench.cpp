// The ducker alone: ns per stereo frame at 48 kHz on noise, blocks of 512 and 32. Two keys: noise
// peaking 24 dB over the threshold (full reduction: the curve is flat and the gain settles on
// it, held ducking), and noise peaking 6 dB over it (the envelope rides the curve, every target
// takes its logarithm and the gain keeps moving).

#include "../engines/EngineBench.h"

#include "Ducker.h"

namespace
{

void ducker (benchmark::State& state, float thresholdDb)
{
    const int block = static_cast<int> (state.range (0));
    bench::NoiseBuffers buffers;
    hvn::Ducker ducker;
    ducker.prepare (bench::kSampleRate);
    ducker.setParameters (0.8f, thresholdDb, 250.0f);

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

// The noise peaks at 0.5 (-6 dBFS).
void duckerOnNoise (benchmark::State& state) { ducker (state, -30.0f); }
void duckerOnTheCurve (benchmark::State& state) { ducker (state, -12.0f); }

} // namespace

BENCHMARK (duckerOnNoise)->Arg (512)->Arg (32);
BENCHMARK (duckerOnTheCurve)->Arg (512)->Arg (32);
