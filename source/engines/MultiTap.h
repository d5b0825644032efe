#pragma once

#include "PlaceholderEngine.h"

#include <algorithm>
#include <array>
#include <cmath>

// Multi-Tap engine: eight taps on one line pair with pattern and swing layout, or two delays
// A and B routed in parallel, in series or crossed.

#include <array>

namespace hvn
{

// Seventy floats, as built once per block from the parameters: percent values arrive divided
// by 100, times in milliseconds, frequencies in hertz, choices as their index. Defaults are
// the parameters' defaults read the same way.
struct MultiTapSettings
{
    float mode = 0.0f; // 0 Multi-Tap, 1 Dual

    std::array<float, 8> tapOn { 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }; // on when >= 0.5
    std::array<float, 8> tapTimeMs { 125.0f, 250.0f, 375.0f, 500.0f, 625.0f, 750.0f, 875.0f, 1000.0f };
    std::array<float, 8> tapLevel { 1.0f, 0.8f, 0.65f, 0.5f, 0.4f, 0.3f, 0.25f, 0.2f };
    std::array<float, 8> tapPan { -0.5f, 0.5f, -0.25f, 0.25f, -0.75f, 0.75f, -1.0f, 1.0f }; // -1 left ... +1 right
    std::array<float, 8> tapLoCutHz { 20.0f, 20.0f, 20.0f, 20.0f, 20.0f, 20.0f, 20.0f, 20.0f };
    std::array<float, 8> tapHiCutHz { 20000.0f, 20000.0f, 20000.0f, 20000.0f,
                                      20000.0f, 20000.0f, 20000.0f, 20000.0f };

    float feedback = 0.3f;           // 0 ... 1.1
    float feedbackTap = -1.0f;       // -1 the longest tap on, else 0 ... 7
    float pattern = 0.0f;            // lay the taps out between first and last when >= 0.5
    float patternFirstMs = 125.0f;
    float patternLastMs = 1000.0f;
    float patternCurve = 0.0f;       // -1 ... 1
    float swing = 0.0f;              // 0 ... 1

    float timeAMs = 375.0f;
    float feedbackA = 0.35f;
    float loCutAHz = 20.0f;
    float hiCutAHz = 20000.0f;
    float levelA = 1.0f;
    float panA = -0.5f;

    float timeBMs = 500.0f;
    float feedbackB = 0.35f;
    float loCutBHz = 20.0f;
    float hiCutBHz = 20000.0f;
    float levelB = 1.0f;
    float panB = 0.5f;

    float routing = 0.0f;            // 0 Parallel, 1 Series, 2 Cross
    float width = 1.0f;              // stereo width, 0 ... 2
};

static_assert (sizeof (MultiTapSettings) == 70 * sizeof (float));

// The engine's DSP is still to come; until then it passes the wet signal through.
// The longest delay of the Multi-Tap section, with the taps where the engine puts them: the
// pattern and swing move the taps away from their own time parameters.
inline float longestTapMs (const MultiTapSettings& s) noexcept
{
    std::array<float, 8> t {};
    std::array<int, 8> onList {};
    int count = 0;

    for (size_t n = 0; n < t.size(); ++n)
    {
        t[n] = std::clamp (s.tapTimeMs[n], 1.0f, 4000.0f);
        if (s.tapOn[n] >= 0.5f)
            onList[(size_t) count++] = (int) n;
    }

    if (count == 0)
        return 0.0f;

    if (s.pattern >= 0.5f)
    {
        const float first = std::clamp (s.patternFirstMs, 1.0f, 4000.0f);
        const float last = std::clamp (s.patternLastMs, 1.0f, 4000.0f);
        const float base = std::pow (2.0f, std::clamp (s.patternCurve, -1.0f, 1.0f));

        if (count == 1)
            t[(size_t) onList[0]] = first;
        else
            for (int i = 0; i < count; ++i)
            {
                const float g = std::abs (base - 1.0f) > 1e-4f
                                    ? (std::pow (base, (float) i) - 1.0f)
                                          / (std::pow (base, (float) (count - 1)) - 1.0f)
                                    : (float) i / (float) (count - 1);
                t[(size_t) onList[(size_t) i]] = first + (last - first) * g;
            }
    }

    const float swing = std::clamp (s.swing, 0.0f, 1.0f);
    if (swing > 0.0f && count > 1)
    {
        const auto before = t;
        auto at = [&] (int i) { return before[(size_t) onList[(size_t) i]]; };

        for (int i = 1; i < count; i += 2)
        {
            const float gap = i + 1 < count ? at (i + 1) - at (i) : at (i) - at (i - 1);
            t[(size_t) onList[(size_t) i]] = std::clamp (at (i) + swing * 0.5f * std::max (gap, 0.0f), 1.0f, 4000.0f);
        }
    }

    float longest = 0.0f;
    for (int i = 0; i < count; ++i)
        longest = std::max (longest, t[(size_t) onList[(size_t) i]]);
    return longest;
}


inline constexpr char kMultiTapName[] = "Multi-Tap";
using MultiTapEngine = PlaceholderEngine<MultiTapSettings, 7, kMultiTapName>;

} // namespace hvn
