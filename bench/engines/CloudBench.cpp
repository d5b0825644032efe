// Cloud engine cost per stereo frame at 48 kHz: defaults, and the heaviest setting (grain 100 %:
// a 12 ms kernel on both channels, with the stereo network, damping and width all running).

#include "engines/Cloud.h"

#include "EngineBench.h"

namespace
{
using namespace bench;

void CloudDefault (benchmark::State& state)
{
    runEngine<hvn::CloudEngine> (state, hvn::CloudSettings {});
}

void CloudHeaviest (benchmark::State& state)
{
    hvn::CloudSettings s;
    s.timeMs = 400.0f;
    s.ratio = 1.5f;
    s.feedback = 0.9f;
    s.diffuse = 1.0f;
    s.dampHz = 6000.0f;
    s.grain = 1.0f;
    s.build = 0.7f;
    s.spreadMs = 12.0f;
    s.cross = 0.5f;
    s.inSide = 0.2f;
    s.width = 1.5f;
    runEngine<hvn::CloudEngine> (state, s);
}
} // namespace

BENCHMARK (CloudDefault)->Arg (512)->Arg (32);
BENCHMARK (CloudHeaviest)->Arg (512)->Arg (32);
