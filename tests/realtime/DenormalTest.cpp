// Denormals: a loop that decays towards silence passes through the subnormal range, where most
// CPUs compute many times slower. Each engine is driven directly (no processor, so no scoped
// flush-to-zero around it): full-scale noise, then silence while its repeats die away. The engine's
// own flushing (tiny line writes and filter states set to 0) must keep every part of that tail as
// cheap as the signal was, and must bring the output to exactly 0.0f. Engines that switch the CPU
// to flush-to-zero for their block must hand the floating-point state back unchanged.
//
// Timing: every block is timed in five identical runs and the fastest of the five kept, which
// removes the scheduler's noise; blocks are then summed into windows of 4096 samples. The ratio
// is the slowest window of the silent tail over the median window of the signal.

#include "EngineLimits.h"
#include "EngineReaders.h"
#include "ParamTable.h"
#include "engines/Engines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
  #include <xmmintrin.h>
  #define BRIMVALE_HAS_MXCSR 1
#else
  #define BRIMVALE_HAS_MXCSR 0
#endif

namespace
{
using namespace engine_limits;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocksPerWindow = 8;
constexpr int kRuns = 5;
constexpr int kSignalBlocks = 6 * kBlocksPerWindow;                   // about 0.5 s of noise
constexpr int kZeroBlocks = (int) (kRate / kBlock) + 1;               // a second of exact zeros ends the tail
constexpr int kMaxQuietBlocks = (int) (30.0 * kRate / kBlock);        // give up after 30 s of silence
constexpr double kMaxRatio = 3.0;

/** The floating-point control word, with flush-to-zero and denormals-are-zero cleared for the test. */
struct FpState
{
#if BRIMVALE_HAS_MXCSR
    static unsigned int get() noexcept { return _mm_getcsr(); }
    static void clearFlushModes() noexcept { _mm_setcsr (_mm_getcsr() & ~0x8040u); }
#else
    static unsigned int get() noexcept { return 0; }
    static void clearFlushModes() noexcept {}
#endif
};

struct Measurement
{
    double ratio = 0.0;
    double signalNsPerSample = 0.0;
    double worstQuietNsPerSample = 0.0;
    double secondsToZero = -1.0; // -1: never exactly zero
    long subnormalOutputs = 0;   // output samples in the subnormal range, first run
    bool fpStateKept = true;
};

/** Runs `engine` through noise and silence kRuns times; returns the timing and the tail figures. */
template <class Engine, class Settings>
Measurement measure (Engine& engine, const Settings& settings)
{
    using Clock = std::chrono::steady_clock;
    Measurement m;
    std::vector<float> left ((size_t) kBlock), right ((size_t) kBlock);
    std::vector<double> fastest;
    int quietBlocks = kMaxQuietBlocks;
    int zeroFrom = -1;

    for (int run = 0; run < kRuns; ++run)
    {
        engine.prepare (kRate, settings);
        std::minstd_rand rng (12345u);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const int total = kSignalBlocks + quietBlocks;
        fastest.resize ((size_t) total, 1e300);

        int zeros = 0;
        for (int b = 0; b < total; ++b)
        {
            const bool signal = b < kSignalBlocks;
            for (int i = 0; i < kBlock; ++i)
            {
                left[(size_t) i] = signal ? noise (rng) : 0.0f;
                right[(size_t) i] = signal ? noise (rng) : 0.0f;
            }

            const unsigned int fpBefore = FpState::get();
            const auto t0 = Clock::now();
            engine.process (left.data(), right.data(), kBlock);
            const auto t1 = Clock::now();
            m.fpStateKept = m.fpStateKept && FpState::get() == fpBefore;
            fastest[(size_t) b] = std::min (fastest[(size_t) b], std::chrono::duration<double, std::nano> (t1 - t0).count());

            if (run == 0)
                for (int i = 0; i < kBlock; ++i)
                    m.subnormalOutputs += (std::fpclassify (left[(size_t) i]) == FP_SUBNORMAL)
                                          + (std::fpclassify (right[(size_t) i]) == FP_SUBNORMAL);

            if (run == 0 && ! signal)
            {
                const bool silent = std::all_of (left.begin(), left.end(), [] (float x) { return x == 0.0f; })
                                    && std::all_of (right.begin(), right.end(), [] (float x) { return x == 0.0f; });
                zeros = silent ? zeros + 1 : 0;
                if (zeros == kZeroBlocks)
                {
                    zeroFrom = b - kZeroBlocks + 1;
                    quietBlocks = b + 1 - kSignalBlocks;
                    break;
                }
            }
        }
        if (run == 0)
            fastest.resize ((size_t) (kSignalBlocks + quietBlocks));
    }

    if (zeroFrom >= 0)
        m.secondsToZero = (zeroFrom - kSignalBlocks) * kBlock / kRate;

    std::vector<double> signalWindows, quietWindows;
    for (size_t w = 0; (w + 1) * kBlocksPerWindow <= fastest.size(); ++w)
    {
        double t = 0.0;
        for (size_t b = w * kBlocksPerWindow; b < (w + 1) * kBlocksPerWindow; ++b)
            t += fastest[b];
        const size_t first = w * kBlocksPerWindow;
        if (first >= kBlocksPerWindow && first + kBlocksPerWindow <= (size_t) kSignalBlocks)
            signalWindows.push_back (t); // the first window is skipped: caches and branch predictors warm up
        else if (first >= (size_t) kSignalBlocks)
            quietWindows.push_back (t);
    }

    std::sort (signalWindows.begin(), signalWindows.end());
    const double signalTypical = signalWindows[signalWindows.size() / 2];
    const double quietWorst = quietWindows.empty() ? 0.0 : *std::max_element (quietWindows.begin(), quietWindows.end());
    const double samplesPerWindow = kBlocksPerWindow * kBlock;
    m.ratio = quietWorst / signalTypical;
    m.signalNsPerSample = signalTypical / samplesPerWindow;
    m.worstQuietNsPerSample = quietWorst / samplesPerWindow;
    return m;
}

/** The engine's settings at its defaults, with every delay time at its minimum (so the tail runs
    through the whole range down to zero within a few seconds) and its noise sources off. */
template <class Settings>
Settings tailSettings (int engine)
{
    auto view = hvn::ParamView::defaults();
    const auto& rows = hvn::params::table();
    for (size_t i = 0; i < rows.size(); ++i)
        if (hvn::params::engineOf (rows[i].id) == engine && rows[i].label == "ms"
            && rows[i].id.find ("Time") != std::string::npos)
            view.values[i] = rows[i].min;
    for (const auto& s : kNoiseSources)
        if (engineByName (s.engine) == engine)
            view.values[(size_t) hvn::params::require (s.param)] = 0.0f;

    Settings settings {};
    hvn::EngineReaders().read (view, false, settings);
    return settings;
}

/** A bank of one-pole lowpasses with no flushing: what a filter state left to itself costs here.
    After the input stops, every state decays into the subnormal range and, rounding, stays there. */
struct UnflushedBank
{
    struct Settings
    {
        int unused = 0;
    };
    std::vector<float> state = std::vector<float> (24, 0.0f);

    void prepare (double, const Settings&) { std::fill (state.begin(), state.end(), 0.0f); }
    void process (float* left, float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float x = left[i] + right[i];
            float sum = 0.0f;
            for (auto& s : state)
            {
                s = x + (s - x) * 0.98f;
                sum += s;
            }
            left[i] = right[i] = sum;
        }
    }
};

template <class F, size_t... I>
void forEachEngineType (F&& f, std::index_sequence<I...>)
{
    (f (std::integral_constant<size_t, I> {}), ...);
}

} // namespace

TEST (Denormals, SilenceAfterATailCostsNoMoreThanSignalAndEndsInExactZero)
{
    FpState::clearFlushModes(); // the engines must cope without the processor's guard

    // What the check can see on this CPU: the same measurement of filters that never flush.
    UnflushedBank control;
    const auto reference = measure (control, UnflushedBank::Settings {});
    std::printf ("[denormal] unflushed reference filters: ratio %.2f (%.1f ns/sample in signal, %.1f worst in the tail), "
                 "%ld subnormal output samples%s\n",
                 reference.ratio, reference.signalNsPerSample, reference.worstQuietNsPerSample, reference.subnormalOutputs,
                 reference.ratio < kMaxRatio ? " -- this CPU handles subnormals without a large penalty, so "
                                               "the ratio check below has little to catch here"
                                             : "");

    forEachEngineType (
        [] (auto index) {
            constexpr int e = (int) decltype (index)::value;
            using Engine = std::tuple_element_t<(size_t) e, hvn::EngineTypes>;
            const char* name = hvn::kEngineTable[(size_t) e].name;

            auto engine = std::make_unique<Engine>();
            const auto settings = tailSettings<typename Engine::Settings> (e);
            const auto m = measure (*engine, settings);

            std::printf ("[denormal] %-13s ratio %.2f (%.1f ns/sample in signal, %.1f worst in the tail); exact zero after %.3f s; "
                         "%ld subnormal output samples\n",
                         name, m.ratio, m.signalNsPerSample, m.worstQuietNsPerSample, m.secondsToZero, m.subnormalOutputs);
            EXPECT_LT (m.ratio, kMaxRatio) << name << ": processing the decaying tail got slower than the signal";
            EXPECT_GE (m.secondsToZero, 0.0) << name << ": the output never became exactly 0.0f within 30 s of silence";
            EXPECT_TRUE (m.fpStateKept) << name << ": process() changed the floating-point control state";
        },
        std::make_index_sequence<std::tuple_size_v<hvn::EngineTypes>> {});
}
