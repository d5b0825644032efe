#pragma once

#include "ContractCase.h"
#include "engines/Filter.h"

namespace contract
{

template <>
struct ContractCase<hvn::FilterEngine> : PlaceholderCase<hvn::FilterEngine>
{
};

} // namespace contract
