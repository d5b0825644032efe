#pragma once

#include "ContractCase.h"
#include "engines/Cloud.h"

namespace contract
{

template <>
struct ContractCase<hvn::CloudEngine> : PlaceholderCase<hvn::CloudEngine>
{
};

} // namespace contract
