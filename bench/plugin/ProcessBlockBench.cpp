// ns per stereo frame of BrimvaleProcessor::processBlock at 48 kHz: the whole chain (engine,
// trim, wet EQ, ducker, mix) for each engine, at the default settings of its parameters.
//
// The bench's thread leaves flush-to-zero and denormals-are-zero off, so the processor's guard
// switches them on and back every block. processBlockHostFlushes runs on a thread where the host
// has switched them on, as most hosts do on their audio threads; the guard then only reads the
// control register. hostCopiesOnly is the loop's own share: the copies of fresh input into the
// buffer that every iteration makes, without the processor.

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <random>

#if defined(__SSE__) || defined(_M_X64)
    #include <xmmintrin.h>
#endif

namespace
{

void setParam (BrimvaleProcessor& p, const char* id, float plain)
{
    auto* param = p.tree().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Past the analysis feed's two seconds without a reader, as in a host with the editor closed.
void warmUp (BrimvaleProcessor& proc, juce::AudioBuffer<float>& buffer, const std::vector<float>& source)
{
    juce::MidiBuffer midi;
    const int block = buffer.getNumSamples();
    for (int done = 0; done < 3 * 48000; done += block)
    {
        buffer.copyFrom (0, 0, source.data(), block);
        buffer.copyFrom (1, 0, source.data() + block, block);
        proc.processBlock (buffer, midi);
    }
}

void run (benchmark::State& state, bool hostFlushes)
{
    const int engine = (int) state.range (0);
    const int block = (int) state.range (1);
    const bool ducking = state.range (2) != 0;

    BrimvaleProcessor proc;
    setParam (proc, "engine", (float) engine);
    setParam (proc, "mix", 50.0f);
    if (ducking)
        setParam (proc, "duckAmount", 80.0f);
    proc.setPlayConfigDetails (2, 2, 48000.0, block);
    proc.prepareToPlay (48000.0, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::minstd_rand rng (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> source ((size_t) block * 2);
    for (auto& s : source)
        s = noise (rng);

    warmUp (proc, buffer, source);

#if defined(__SSE__) || defined(_M_X64)
    const unsigned int hostMode = _mm_getcsr();
    if (hostFlushes)
        _mm_setcsr (hostMode | 0x8040u);
#else
    (void) hostFlushes;
#endif
    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, source.data(), block);
        buffer.copyFrom (1, 0, source.data() + block, block);
        proc.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
#if defined(__SSE__) || defined(_M_X64)
    _mm_setcsr (hostMode);
#endif
    state.SetLabel (std::string (hvn::kEngineTable[(size_t) engine].name) + (ducking ? " + duck" : ""));
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * block,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void processBlock (benchmark::State& state) { run (state, false); }
void processBlockHostFlushes (benchmark::State& state) { run (state, true); }

void hostCopiesOnly (benchmark::State& state)
{
    const int block = (int) state.range (0);
    juce::AudioBuffer<float> buffer (2, block);
    std::vector<float> source ((size_t) block * 2, 0.25f);
    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, source.data(), block);
        buffer.copyFrom (1, 0, source.data() + block, block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * block,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void arguments (benchmark::internal::Benchmark* b)
{
    for (int e = 0; e < hvn::kNumEngines; ++e)
        for (int block : { 512, 32 })
            b->Args ({ e, block, 0 });
    b->Args ({ 0, 512, 1 });
}

} // namespace

BENCHMARK (processBlock)->Apply (arguments);
BENCHMARK (processBlockHostFlushes)->Args ({ 0, 512, 0 })->Args ({ 0, 32, 0 });
BENCHMARK (hostCopiesOnly)->Arg (512)->Arg (32);

// Fixed iteration counts for instruction counting (not for timing): the difference between the
// two counts' totals under a profiler, divided by the difference in blocks, is the cost of one
// block at rest, free of the set-up and warm-up.
void counted (benchmark::internal::Benchmark* b)
{
    for (int block : { 512, 32 })
        b->Args ({ 0, block, 0 });
    b->Args ({ 0, 512, 1 });
}
BENCHMARK (processBlock)->Name ("processBlockCounted1000")->Apply (counted)->Iterations (1000);
BENCHMARK (processBlock)->Name ("processBlockCounted3000")->Apply (counted)->Iterations (3000);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
