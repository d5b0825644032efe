#pragma once

#include "ContractCase.h"
#include "engines/MultiTap.h"

namespace contract
{

template <>
struct ContractCase<hvn::MultiTapEngine> : PlaceholderCase<hvn::MultiTapEngine>
{
};

} // namespace contract
