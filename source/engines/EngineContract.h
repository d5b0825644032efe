#pragma once

// What the processor needs from a delay engine. Engines are plain classes without virtual
// functions; the processor holds them by value and this concept checks their interface at
// compile time.
//
//   Settings          plain record of 32-bit floats/ints, default-constructed to the engine's
//                     defaults, compared and copied bytewise by the processor.
//   kIndex, kName     the engine's row in the engine table (checked in Engines.h).
//   prepare(sr, s)    allocate for sample rate sr, reset, configure with s, snap smoothers.
//   configure(s)      apply a settings record (clamps every field); never clears audio.
//   process(l, r, n)  process n samples of the two wet channels in place.
//   reset()           clear audio history and filter states; keep settings and allocations.
//                     Constant time (or bounded well below a block): the processor resets the
//                     engine it switches to on the audio thread.
//   tailSeconds(s)    how long the output can go on sounding after the input stops, with the
//                     record s applied: never shorter than the time the output takes to fall
//                     60 dB below its peak, kMaxTailSeconds for a loop that can sustain itself.

#include <algorithm>
#include <cmath>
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
                      && requires {
                             { E::kIndex } -> std::convertible_to<int>;
                             { E::kName } -> std::convertible_to<const char*>;
                         }
                      && requires (E e, const typename E::Settings& s, float* l, float* r, int n, double sr) {
                             { e.prepare (sr, s) } -> std::same_as<void>;
                             { e.configure (s) } noexcept -> std::same_as<void>;
                             { e.process (l, r, n) } noexcept -> std::same_as<void>;
                             { e.reset() } noexcept -> std::same_as<void>;
                             { E::tailSeconds (s) } noexcept -> std::same_as<double>;
                         };

template <SettingsRecord S>
inline bool sameBytes (const S& a, const S& b) noexcept
{
    return std::memcmp (&a, &b, sizeof (S)) == 0;
}

/** The longest tail reported to a host. */
inline constexpr double kMaxTailSeconds = 60.0;

/** Tail of a recirculating loop: the longest path through the engine (ms) repeated until the
    loop's largest gain at any frequency has brought it 60 dB down, plus extraMs of anything that
    rings on after the last repeat (diffusers, filters). A loop gain of 1 or more never decays. */
inline double loopTailSeconds (double longestDelayMs, double peakLoopGain, double extraMs = 0.0) noexcept
{
    if (! (peakLoopGain < 1.0)) // NaN too
        return kMaxTailSeconds;
    const double repeats = peakLoopGain > 0.001 ? std::ceil (std::log (0.001) / std::log (peakLoopGain)) : 1.0;
    const double seconds = (std::max (0.0, longestDelayMs) * (repeats + 1.0) + std::max (0.0, extraMs)) * 0.001;
    return std::min (seconds, kMaxTailSeconds);
}

} // namespace hvn
