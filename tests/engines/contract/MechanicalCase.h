#pragma once

#include "ContractCase.h"
#include "engines/Mechanical.h"

namespace contract
{

template <>
struct ContractCase<hvn::MechanicalEngine> : PlaceholderCase<hvn::MechanicalEngine>
{
};

} // namespace contract
