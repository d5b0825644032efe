// Changes a host makes at block boundaries must not click: a low stereo tone runs through the
// processor at mix 100 %, a change is made, and the high-frequency burst it leaves is measured.
// One row per change; every engine adds its own continuous parameters and switches.

#include "support/ClickMeter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace testing_support;

namespace
{

using Pairs = std::vector<std::pair<const char*, float>>;

struct ClickCase
{
    const char* what;
    Pairs setup;  // before the tone starts
    Pairs change; // at a block boundary, 1.5 s in
    double limitDb;
    const char* program = nullptr; // a factory preset chosen with the change, by its full name
};

int programNamed (BrimvaleProcessor& p, const char* name)
{
    for (int i = 0; i < p.getNumPrograms(); ++i)
        if (p.getProgramName (i) == juce::String (name))
            return i;
    throw std::runtime_error (std::string ("no program ") + name);
}

constexpr double kRate = 48000.0;

// 110 Hz left, 147 Hz right, -12 dBFS peak, faded in over 100 ms so that its start leaves no
// click of its own to recirculate.
Stereo lowTone (size_t n)
{
    Stereo s (n);
    const double fade = 0.1 * kRate;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / kRate;
        const double g = i < fade ? 0.5 - 0.5 * std::cos (3.141592653589793 * (double) i / fade) : 1.0;
        s.left[i] = (float) (g * 0.2512 * std::sin (6.283185307179586 * 110.0 * t));
        s.right[i] = (float) (g * 0.2512 * std::sin (6.283185307179586 * 147.0 * t));
    }
    return s;
}

/** The worst burst after the change, in dBFS, and the steady level before it. */
std::pair<double, double> measure (const ClickCase& c, int block)
{
    BrimvaleProcessor p;
    setParam (p, "mix", 100.0f);
    for (const auto& [id, v] : c.setup)
        setParam (p, id, v);
    p.prepareToPlay (kRate, block);

    const size_t before = (size_t) (1.5 * kRate) / (size_t) block * (size_t) block;
    const size_t after = (size_t) (1.0 * kRate);
    const Stereo tone = lowTone (before + after);

    Stereo first (before), second (after);
    std::copy (tone.left.begin(), tone.left.begin() + (long) before, first.left.begin());
    std::copy (tone.right.begin(), tone.right.begin() + (long) before, first.right.begin());
    std::copy (tone.left.begin() + (long) before, tone.left.end(), second.left.begin());
    std::copy (tone.right.begin() + (long) before, tone.right.end(), second.right.begin());

    const Stereo a = render (p, first, block);
    if (c.program != nullptr)
    {
        p.setCurrentProgram (programNamed (p, c.program));
        setParam (p, "mix", 100.0f);
    }
    for (const auto& [id, v] : c.change)
        setParam (p, id, v);
    const Stereo b = render (p, second, block);

    // Skip the first 20 ms of the steady part: the filters of the meter settle there.
    const auto skip = (size_t) (0.02 * kRate);
    const double steady = std::max (click_meter::worstBurst (a.left, kRate, skip), click_meter::worstBurst (a.right, kRate, skip));
    std::vector<float> joinedL (a.left), joinedR (a.right);
    joinedL.insert (joinedL.end(), b.left.begin(), b.left.end());
    joinedR.insert (joinedR.end(), b.right.begin(), b.right.end());
    const auto from = before - (size_t) (0.004 * kRate);
    const double burst = std::max (click_meter::worstBurst (joinedL, kRate, from), click_meter::worstBurst (joinedR, kRate, from));
    return { burst, steady };
}

const ClickCase kCases[] = {
    { "engine Digital -> Tape", {}, { { "engine", 1 } }, -90 },
    { "engine Tape -> Digital", { { "engine", 1 } }, { { "engine", 0 } }, -90 },
    { "preset trim +6 dB", {}, { { "presetTrim", 6 } }, -90 },
    { "wet-EQ band 3 on, +12 dB shelf", { { "eq3_type", 1 }, { "eq3_gain", 12 }, { "eq3_on", 0 } }, { { "eq3_on", 1 } }, -90 },
    { "wet-EQ band 3 off, +12 dB shelf", { { "eq3_type", 1 }, { "eq3_gain", 12 }, { "eq3_on", 1 } }, { { "eq3_on", 0 } }, -90 },
    { "wet-EQ band 1 on, +12 dB shelf", { { "eq1_type", 1 }, { "eq1_gain", 12 }, { "eq1_on", 0 } }, { { "eq1_on", 1 } }, -90 },
    { "mix 100 -> 30 %", {}, { { "mix", 30 } }, -90 },
    { "output 0 -> -12 dB", {}, { { "output", -12 } }, -90 },
    { "freeze on (Tape)", { { "engine", 1 } }, { { "freeze", 1 } }, -90 },
    { "ducking on", {}, { { "duckAmount", 80 } }, -90 },
    { "preset Init -> Tape", {}, {}, -90, "Tape / 50s Studio Slap / Classic / Vocal Slap" },
};

} // namespace

TEST (ClickTable, ChangesAtBlockBoundariesStayBelowTheirLimits)
{
    const bool report = std::getenv ("BRIMVALE_CLICK_REPORT") != nullptr;
    for (const int block : { 512, 64 })
        for (const auto& c : kCases)
        {
            const auto [burst, steady] = measure (c, block);
            if (report)
                std::printf ("%-40s block %3d  burst %7.1f dBFS  steady %7.1f\n", c.what, block, burst, steady);
            EXPECT_LT (burst, c.limitDb) << c.what << " at block " << block;
        }
}
