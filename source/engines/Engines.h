#pragma once

// Every engine, in engine-index order. The processor holds one of each.

#include "EngineContract.h"
#include "EngineTable.h"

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

#include <string_view>
#include <tuple>
#include <utility>

namespace hvn
{

using EngineTypes = std::tuple<DigitalEngine, TapeEngine, AnalogEngine, EarlyDigitalEngine, MechanicalEngine,
                               CloudEngine, PitchEngine, MultiTapEngine, ReverseEngine, FilterEngine>;

inline constexpr int kNumEngineTypes = static_cast<int> (std::tuple_size_v<EngineTypes>);

namespace detail
{
template <std::size_t... I>
consteval bool enginesMatchTable (std::index_sequence<I...>)
{
    return ((DelayEngine<std::tuple_element_t<I, EngineTypes>>) && ...)
           && ((std::tuple_element_t<I, EngineTypes>::kIndex == static_cast<int> (I)) && ...)
           && ((std::string_view (std::tuple_element_t<I, EngineTypes>::kName) == std::string_view (kEngineTable[I].name)) && ...);
}
} // namespace detail

static_assert (kNumEngineTypes == kNumEngines, "one engine type per engine-table row");
static_assert (detail::enginesMatchTable (std::make_index_sequence<kNumEngines> {}),
               "every engine fulfils the contract and sits at its own index and name of the engine table");

/** Calls f.template operator()<Engine>() for every engine type, in engine-index order. */
template <class F>
constexpr void forEachEngineType (F&& f)
{
    [&]<std::size_t... I> (std::index_sequence<I...>) {
        (f.template operator()<std::tuple_element_t<I, EngineTypes>>(), ...);
    }(std::make_index_sequence<kNumEngines> {});
}

/** Calls f.template operator()<Engine>() for the engine type at index (nothing when out of range). */
template <class F>
constexpr void withEngineType (int index, F&& f)
{
    [&]<std::size_t... I> (std::index_sequence<I...>) {
        ((index == static_cast<int> (I) ? (f.template operator()<std::tuple_element_t<I, EngineTypes>>(), 0) : 0), ...);
    }(std::make_index_sequence<kNumEngines> {});
}

} // namespace hvn
