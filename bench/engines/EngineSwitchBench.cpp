// What an engine change costs the audio thread: resetting the engine switched to, at 192 kHz
// (the largest lines), after it has run. The goal is under 5 % of a 64-sample block there
// (16.7 us).

#include "engines/Engines.h"

#include "EngineBench.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

template <class Engine>
void ResetAt192k (benchmark::State& state)
{
    auto engine = std::make_unique<Engine>();
    engine->prepare (192000.0, typename Engine::Settings {});
    std::vector<float> l (4096, 0.25f), r (4096, -0.25f);
    engine->process (l.data(), r.data(), 4096);

    for (auto _ : state)
    {
        engine->reset();
        benchmark::ClobberMemory();
    }
}

const bool registered = [] {
    hvn::forEachEngineType ([]<class Engine>() {
        benchmark::RegisterBenchmark ((std::string ("EngineReset192k/") + Engine::kName).c_str(), ResetAt192k<Engine>)
            ->Unit (benchmark::kMicrosecond);
    });
    return true;
}();

} // namespace
