#pragma once

// What the processor needs from a delay engine. Engines are plain classes without virtual
// functions; the processor holds them by value and this concept checks their interface at
// compile time.
//
//   Settings          plain record of 32-bit floats/ints, default-constructed to the engine's
//                     defaults, compared and copied bytewise by the processor.
//   prepare(sr, s)    allocate for sample rate sr, reset, configure with s, snap smoothers.
//   configure(s)      apply a settings record (clamps every field); never clears audio.
//   process(l, r, n)  process n samples of the two wet channels in place.
//   reset()           clear audio history and filter states; keep settings and allocations.

#include <concepts>
#include <cstring>
#include <type_traits>

namespace hvn
{

template <class S>
concept SettingsRecord = std::is_trivially_copyable_v<S> && std::is_standard_layout_v<S>
                         && std::is_default_constructible_v<S> && (sizeof (S) % 4 == 0);

template <class E>
concept DelayEngine = SettingsRecord<typename E::Settings>
                      && requires (E e, const typename E::Settings& s, float* l, float* r, int n, double sr) {
                             { e.prepare (sr, s) } -> std::same_as<void>;
                             { e.configure (s) } -> std::same_as<void>;
                             { e.process (l, r, n) } -> std::same_as<void>;
                             { e.reset() } -> std::same_as<void>;
                         };

template <SettingsRecord S>
inline bool sameBytes (const S& a, const S& b) noexcept
{
    return std::memcmp (&a, &b, sizeof (S)) == 0;
}

} // namespace hvn
