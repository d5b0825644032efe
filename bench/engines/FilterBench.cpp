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
// sample), the envelope, ping-pong and width, with the loop below its resonant runaway (peak
// loop gain 0.88).
hvn::FilterSettings heavy()
{
    hvn::FilterSettings s;
    s.ratio = 1.5f;
    s.feedback = 0.5f;
    s.pingPong = 0.5f;
    s.drive = 0.7f;
    s.mode = 0.8f;
    s.resonance = 0.6f;
    s.lfoRateHz = 2.0f;
    s.lfoDepth = 0.6f;
    s.lfoShape = 2.0f;
    s.lfoStereo = 0.8f;
    s.envAmount = 0.6f;
    s.width = 1.3f;
    return s;
}

void FilterHeaviest (benchmark::State& state)
{
    runEngine<hvn::FilterEngine> (state, heavy());
}

// The same driven past its runaway (feedback 80 %, resonance 80 %: the loop self-oscillates into
// its clippers): the shared soft knee's tanh then runs on every write and output.
void FilterRunaway (benchmark::State& state)
{
    hvn::FilterSettings s = heavy();
    s.feedback = 0.8f;
    s.resonance = 0.8f;
    runEngine<hvn::FilterEngine> (state, s);
}
} // namespace

BENCHMARK (FilterDefault)->Arg (512)->Arg (32);
BENCHMARK (FilterHeaviest)->Arg (512)->Arg (32);
BENCHMARK (FilterRunaway)->Arg (512)->Arg (32);
