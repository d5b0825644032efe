// Resident memory of one prepared instance: the growth of the process's resident set when
// instances are created and prepared at 48 kHz, per instance, after every engine has run a block
// (so every line has been touched). Linux only (reads /proc/self/statm); elsewhere it reports 0.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#if defined(__linux__)
    #include <unistd.h>
#endif

namespace
{

double residentMegabytes()
{
#if defined(__linux__)
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
#else
    return 0.0;
#endif
}

void instanceMemory (benchmark::State& state)
{
    constexpr int instances = 4;
    const double rate = (double) state.range (0);
    double perInstance = 0.0;
    for (auto _ : state)
    {
        const double before = residentMegabytes();
        std::vector<std::unique_ptr<BrimvaleProcessor>> procs;
        for (int i = 0; i < instances; ++i)
        {
            auto p = std::make_unique<BrimvaleProcessor>();
            p->setPlayConfigDetails (2, 2, rate, 512);
            p->prepareToPlay (rate, 512);
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            auto* engine = p->tree().getParameter ("engine");
            for (int e = 0; e < hvn::kNumEngines; ++e)
            {
                engine->setValueNotifyingHost (engine->convertTo0to1 ((float) e));
                buffer.clear();
                p->processBlock (buffer, midi);
            }
            procs.push_back (std::move (p));
        }
        perInstance = (residentMegabytes() - before) / instances;
    }
    state.counters["resident_MB_per_instance"] = perInstance;
}

} // namespace

BENCHMARK (instanceMemory)->Arg (48000)->Arg (192000)->Iterations (1)->Unit (benchmark::kMillisecond);
