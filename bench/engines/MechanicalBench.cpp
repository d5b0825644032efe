// Mechanical engine cost per stereo frame at 48 kHz: defaults, and the heaviest setting (the drum
// with all four heads, smear, grit, swirl and wander).

#include "engines/Mechanical.h"

#include "EngineBench.h"

namespace
{
using namespace bench;

void MechanicalDefault (benchmark::State& state)
{
    runEngine<hvn::MechanicalEngine> (state, hvn::MechanicalSettings {});
}

void MechanicalHeaviest (benchmark::State& state)
{
    hvn::MechanicalSettings s;
    s.mode = 1;
    s.timeMs = 500.0f;
    s.heads = 12; // 1+2+3+4
    s.feedback = 0.8f;
    s.swirl = 1.0f;
    s.wander = 1.0f;
    s.smear = 1.0f;
    s.drive = 1.0f;
    s.grit = 1.0f;
    s.width = 1.5f;
    runEngine<hvn::MechanicalEngine> (state, s);
}
} // namespace

BENCHMARK (MechanicalDefault)->Arg (512)->Arg (32);
BENCHMARK (MechanicalHeaviest)->Arg (512)->Arg (32);
