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

// Four segment voices: a running 2 s segment fading over 1 s keeps its voice while the short
// segments start every 50 ms, so the scheduler fills all four. Flip feedback, swell and both cuts.
void ReverseHeaviest (benchmark::State& state)
{
    hvn::ReverseSettings s;
    s.timeMs = 50.0f;
    s.smooth = 1.0f;
    s.feedback = 0.9f;
    s.feedbackMode = 1.0f;
    s.swellMs = 150.0f;
    s.loCutHz = 120.0f;
    s.hiCutHz = 6000.0f;
    s.width = 1.4f;
    runEngine<hvn::ReverseEngine> (state, s);
}
} // namespace

BENCHMARK (ReverseDefault)->Arg (512)->Arg (32);
BENCHMARK (ReverseHeaviest)->Arg (512)->Arg (32);
