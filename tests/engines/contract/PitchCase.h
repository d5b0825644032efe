#pragma once

#include "ContractCase.h"
#include "engines/Pitch.h"

namespace contract
{

template <>
struct ContractCase<hvn::PitchEngine> : PlaceholderCase<hvn::PitchEngine>
{
};

} // namespace contract
