#pragma once

#include "ContractCase.h"
#include "engines/Reverse.h"

namespace contract
{

template <>
struct ContractCase<hvn::ReverseEngine> : PlaceholderCase<hvn::ReverseEngine>
{
};

} // namespace contract
