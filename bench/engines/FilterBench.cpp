// Filter engine cost per stereo frame at 48 kHz (the bare delay-loop floor is in DigitalBench).

#include "engines/Filter.h"

#include "EngineBench.h"

namespace
{
using namespace bench;

void FilterDefault (benchmark::State& state)
{
    runEngine<hvn::FilterEngine> (state, hvn::FilterSettings {});
}

// Drive, the smoothed-random LFO with a stereo offset (each channel its own cutoff every
// sample), the envelope, ping-pong and width.
void FilterHeaviest (benchmark::State& state)
{
    hvn::FilterSettings s;
    s.ratio = 1.5f;
    s.feedback = 0.8f;
    s.pingPong = 0.5f;
    s.drive = 0.7f;
    s.mode = 0.8f;
    s.resonance = 0.8f;
    s.lfoRateHz = 2.0f;
    s.lfoDepth = 0.6f;
    s.lfoShape = 2.0f;
    s.lfoStereo = 0.8f;
    s.envAmount = 0.6f;
    s.width = 1.3f;
    runEngine<hvn::FilterEngine> (state, s);
}
} // namespace

BENCHMARK (FilterDefault)->Arg (512)->Arg (32);
BENCHMARK (FilterHeaviest)->Arg (512)->Arg (32);
