#pragma once

// Every engine, in engine-index order. The processor holds one of each.

#include "EngineContract.h"

#include "Analog.h"
#include "Cloud.h"
#include "Digital.h"
#include "EarlyDigital.h"
#include "Filter.h"
#include "Mechanical.h"
#include "MultiTap.h"
#include "Pitch.h"
#include "Reverse.h"
#include "Tape.h"

#include <tuple>

namespace hvn
{

using EngineTypes = std::tuple<DigitalEngine, TapeEngine, AnalogEngine, EarlyDigitalEngine, MechanicalEngine,
                               CloudEngine, PitchEngine, MultiTapEngine, ReverseEngine, FilterEngine>;

static_assert (std::tuple_size_v<EngineTypes> == 10);
static_assert (DelayEngine<DigitalEngine> && DelayEngine<TapeEngine> && DelayEngine<AnalogEngine>
               && DelayEngine<EarlyDigitalEngine> && DelayEngine<MechanicalEngine> && DelayEngine<CloudEngine>
               && DelayEngine<PitchEngine> && DelayEngine<MultiTapEngine> && DelayEngine<ReverseEngine>
               && DelayEngine<FilterEngine>);

} // namespace hvn
