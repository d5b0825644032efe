// Analog engine cost per stereo frame at 48 kHz: default settings, and the heaviest: Rack, the
// compander between 0 and 100 % (power form), modulation, noise with clock whine, and the time
// gliding back and forth so the clock filters keep being recomputed.

#include "engines/Analog.h"

#include "EngineBench.h"

namespace
{
using namespace bench;

void AnalogDefault (benchmark::State& state)
{
    runEngine<hvn::AnalogEngine> (state, hvn::AnalogSettings {});
}

hvn::AnalogSettings heaviest (float timeMs)
{
    hvn::AnalogSettings s;
    s.voicing = 1;
    s.timeMs = timeMs;
    s.ratio = 0.75f;
    s.feedback = 0.8f;
    s.pingPong = 0.5f;
    s.bandwidth = 0.3f;
    s.tone = 0.6f;
    s.loCutHz = 120.0f;
    s.compander = 0.6f;
    s.drive = 0.8f;
    s.noise = 0.6f;
    s.modDepth = 0.5f;
    s.modRateHz = 1.5f;
    s.glideMs = 200.0f;
    s.width = 1.4f;
    return s;
}

void AnalogHeaviest (benchmark::State& state)
{
    // Clock at 600 / 800 ms with 6200 stages: 3.9 to 5.2 kHz, whine at full level.
    runEngineSwitching<hvn::AnalogEngine> (state, heaviest (600.0f), heaviest (800.0f), 24000);
}
} // namespace

BENCHMARK (AnalogDefault)->Arg (512)->Arg (32);
BENCHMARK (AnalogHeaviest)->Arg (512)->Arg (32);
