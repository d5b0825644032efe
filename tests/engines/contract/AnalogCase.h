#pragma once

#include "ContractCase.h"
#include "engines/Analog.h"

namespace contract
{

template <>
struct ContractCase<hvn::AnalogEngine> : PlaceholderCase<hvn::AnalogEngine>
{
};

} // namespace contract
