// Tape engine cost per stereo frame at 48 kHz: default settings, and everything switched on.

#include "engines/Tape.h"

#include "EngineBench.h"

namespace
{
using namespace bench;

void TapeDefault (benchmark::State& state)
{
    runEngine<hvn::TapeEngine> (state, hvn::TapeSettings {});
}

void TapeSilence (benchmark::State& state)
{
    runEngine<hvn::TapeEngine> (state, hvn::TapeSettings {}, Input::silence);
}

hvn::TapeSettings heaviest()
{
    hvn::TapeSettings s;
    s.timeMs = 400.0f;
    s.heads = 14; // all four heads
    s.feedback = 0.8f;
    s.bassDb = 4.0f;
    s.trebleDb = -3.0f;
    s.drive = 1.0f;
    s.preamp = 1.0f;
    s.wow = 1.0f;
    s.flutter = 1.0f;
    s.hiss = 1.0f;
    s.splice = 1.0f;
    s.age = 1.0f;
    return s;
}

void TapeHeaviest (benchmark::State& state)
{
    runEngine<hvn::TapeEngine> (state, heaviest());
}
} // namespace

BENCHMARK (TapeDefault)->Arg (512)->Arg (32);
BENCHMARK (TapeSilence)->Arg (512);
BENCHMARK (TapeHeaviest)->Arg (512)->Arg (32);
