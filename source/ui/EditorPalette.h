#pragma once

// The editor's fixed colours (ARGB). Everything the editor, its look-and-feel and its panels draw
// takes its colours from here, so the whole window keeps one consistent dark palette.

#include <cstdint>

namespace hvn::EditorPalette
{

inline constexpr std::uint32_t windowBackground = 0xff0b0d14;
inline constexpr std::uint32_t panel            = 0xff13161f;
inline constexpr std::uint32_t controlFill      = 0xff1b1f2c;
inline constexpr std::uint32_t trackDark        = 0xff242838;
inline constexpr std::uint32_t outline          = 0xff323850;
inline constexpr std::uint32_t outlineBright    = 0xff4a5270;
inline constexpr std::uint32_t faintText        = 0xff5a6480;
inline constexpr std::uint32_t dimText          = 0xff8a95b8;
inline constexpr std::uint32_t textLight        = 0xffe8edf8;
inline constexpr std::uint32_t accent           = 0xffffdf5e;
inline constexpr std::uint32_t accentDark       = 0xff8c7a33;

// The wet-EQ display: response curve and live spectrum.
inline constexpr std::uint32_t curveLine        = 0xffcad2e8;
inline constexpr std::uint32_t curveFill        = 0x10cad2e8;
inline constexpr std::uint32_t spectrumLine     = 0xff4499dd;
inline constexpr std::uint32_t spectrumFill     = 0x221e6aaa;

// The three wet-EQ bands (1 low, 2 mid, 3 high).
inline constexpr std::uint32_t bandLow          = 0xff6f9fcc;
inline constexpr std::uint32_t bandMid          = 0xffd08a5e;
inline constexpr std::uint32_t bandHigh         = 0xff7fbfa6;

} // namespace hvn::EditorPalette
