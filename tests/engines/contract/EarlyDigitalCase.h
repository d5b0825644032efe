#pragma once

#include "ContractCase.h"
#include "engines/EarlyDigital.h"

namespace contract
{

template <>
struct ContractCase<hvn::EarlyDigitalEngine> : PlaceholderCase<hvn::EarlyDigitalEngine>
{
};

} // namespace contract
