// Early Digital engine cost per stereo frame at 48 kHz: default settings, and the heaviest:
// eighth-order converter filters below the emulated rate, mu-law around the quantiser, noise,
// modulation, and the time switching back and forth so a crossfade (and, with fixed memory, a
// rate and cutoff glide) keeps running.

#include "engines/EarlyDigital.h"

#include "EngineBench.h"

namespace
{
using namespace bench;

void EarlyDigitalDefault (benchmark::State& state)
{
    runEngine<hvn::EarlyDigitalEngine> (state, hvn::EarlyDigitalSettings {});
}

hvn::EarlyDigitalSettings heaviest (float timeMs)
{
    hvn::EarlyDigitalSettings s;
    s.timeMs = timeMs;
    s.ratio = 1.5f;
    s.feedback = 0.7f;
    s.pingPong = 0.5f;
    s.rateHz = 24000.0f;
    s.bits = 10.0f;
    s.compand = 0.7f;
    s.hiCutHz = 8000.0f;
    s.loCutHz = 90.0f;
    s.memory = 1;
    s.noise = 0.5f;
    s.modDepth = 0.6f;
    s.modRateHz = 2.0f;
    s.width = 1.3f;
    return s;
}

void EarlyDigitalHeaviest (benchmark::State& state)
{
    // 900 / 1100 ms x 1.5: fixed memory holds the rate at 24 kHz or lowers it to 19.9 kHz; a 30 ms crossfade
    // every 60 ms.
    runEngineSwitching<hvn::EarlyDigitalEngine> (state, heaviest (900.0f), heaviest (1100.0f), 2880);
}
} // namespace

BENCHMARK (EarlyDigitalDefault)->Arg (512)->Arg (32);
BENCHMARK (EarlyDigitalHeaviest)->Arg (512)->Arg (32);
