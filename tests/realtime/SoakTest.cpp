// Soak: every engine at 44.1, 48, 96 and 192 kHz, a mix of block sizes (1, 7, 32, 512, 4096, random
// up to the prepared maximum, and now and then one above it), test signals from silence to a 0 dBFS
// square, and random automation of every parameter between blocks: jumps between the extremes,
// engine switches, freeze and sync toggles, tempo changes, program changes and state save/restore
// (sometimes of a damaged blob), all as a host does them. Checked on every block: every output
// sample is finite and inside the bound of the settings in force (below), the ducker's gain is within
// 0 ... 1, every wet-EQ band runs with stable coefficients, and processBlock does not touch the heap (except the
// wet buffer's growth on a block longer than any before it since prepare). At the end of each rate,
// the input goes silent and the output must reach exact zero, or stay under the engine's noise
// floor while a noise source is on.
//
// Run time is a wall-clock budget, so it is the same on a slow machine (which simply gets through
// less audio): BRIMVALE_SOAK_SECONDS for the whole soak (default 60), split evenly over the engines
// and the rates. BRIMVALE_SOAK_SEED changes the random sequence (default 1); a failure names the
// engine, rate, seed, block and segment count: BRIMVALE_SOAK_SEGMENTS runs exactly that many
// segments per rate instead of a time budget, which replays the same sequence.

#include "AllocationCounter.h"
#include "EngineLimits.h"
#include "FactoryPresets.h"
#include "ParamTable.h"
#include "StageBounds.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace testing_support;

namespace
{
using namespace engine_limits;

// Each block's output is checked against the bound of the settings in force (StageBounds.h):
//   wet bound  W = EQ3 (EQ2 (EQ1 (engine ceiling x largest trim gain in force)))   (ducker gain 0 ... 1)
//   |wet_i|   <= W
//   |out_i|   <= largest output gain in force x max (|dry_i|, |wet_i|)   (the mix is a convex blend)
// The wet signal of the block (the processor's wet buffer, which holds the last chunk of a block
// longer than the prepared size) makes the last check exact per sample; where it is not available,
// W stands in for |wet_i|. The relative margins cover float rounding.
constexpr float kRounding = 1.0001f;

float decibelsToGain (float db)
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

// ---- Set-up --------------------------------------------------------------------------------

constexpr double kRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr int kMaxBlock = 4096;
constexpr int kMaxOversize = 2000; // a block above the maximum is up to this much longer

double envSeconds (const char* name, double fallback)
{
    if (const char* v = std::getenv (name))
    {
        char* end = nullptr;
        const double d = std::strtod (v, &end);
        if (end != v && d > 0.0 && std::isfinite (d))
            return d;
    }
    return fallback;
}

std::uint32_t envSeed()
{
    if (const char* v = std::getenv ("BRIMVALE_SOAK_SEED"))
        return (std::uint32_t) std::strtoul (v, nullptr, 10);
    return 1u;
}

std::string engineTestName (int engine)
{
    std::string s;
    for (const char* c = hvn::kEngineTable[(size_t) engine].name; *c != 0; ++c)
        if (std::isalnum ((unsigned char) *c))
            s.push_back (*c);
    return s;
}

/** The test signals, generated block by block into the host buffer. */
class Signal
{
public:
    enum Kind
    {
        silence,
        impulses,
        noise,
        sine,
        square,
        numKinds
    };

    void start (Kind k, double sr, std::mt19937& rng)
    {
        kind = k;
        rate = sr;
        std::uniform_real_distribution<double> u (0.0, 1.0);
        frequency = kind == square ? 20.0 * std::pow (100.0, u (rng))          // 20 Hz .. 2 kHz
                                   : 20.0 * std::pow (0.45 * sr / 20.0, u (rng)); // 20 Hz .. 0.45 sr
        stereoOffset = u (rng) < 0.5 ? 0.0 : u (rng);
        phase = 0.0;
        untilImpulse = 0;
        generator.seed (rng());
    }

    void fill (float* left, float* right, int n)
    {
        std::uniform_real_distribution<float> bipolar (-1.0f, 1.0f);
        for (int i = 0; i < n; ++i)
        {
            float l = 0.0f, r = 0.0f;
            switch (kind)
            {
                case impulses:
                    if (--untilImpulse <= 0)
                    {
                        l = r = bipolar (generator) < 0.0f ? -1.0f : 1.0f;
                        untilImpulse = 1 + (int) (std::uniform_real_distribution<double> (0.0, 0.5) (generator) * rate);
                    }
                    break;
                case noise:
                    l = bipolar (generator);
                    r = bipolar (generator);
                    break;
                case sine:
                    l = (float) std::sin (6.283185307179586 * phase);
                    r = (float) std::sin (6.283185307179586 * (phase + stereoOffset));
                    break;
                case square:
                    l = phase < 0.5 ? 1.0f : -1.0f;
                    r = std::fmod (phase + stereoOffset, 1.0) < 0.5 ? 1.0f : -1.0f;
                    break;
                default:
                    break;
            }
            phase += frequency / rate;
            phase -= std::floor (phase);
            left[i] = l;
            right[i] = r;
        }
    }

    static const char* name (Kind k)
    {
        static const char* names[] = { "silence", "impulses", "noise", "sine", "square" };
        return names[k];
    }

    Kind kind = silence;

private:
    double rate = 48000.0, frequency = 440.0, phase = 0.0, stereoOffset = 0.0;
    int untilImpulse = 0;
    std::minstd_rand generator;
};

struct EngineReport
{
    double wallSeconds = 0.0;
    double audioSeconds = 0.0;
    long long frames = 0, blocks = 0, programs = 0, restores = 0, switches = 0;
    float peakAny = 0.0f;     // largest |output| with every stage automated
    float boundAny = 0.0f;    // largest bound applied with every stage automated
    float boundAtPeak = 0.0f; // the bound of the block where peakAny was measured
    float closest = 0.0f;     // largest ratio of a block's peak to its bound
    float peakNeutral = 0.0f; // largest |output| with the shared gain stages neutral
    std::vector<double> secondsToZero;
    float noisePeak = 0.0f; // largest output of a noise source at 100 % after the input fell silent
};

class SoakRun
{
public:
    SoakRun (int engineUnderTest, double sampleRate, std::uint32_t seed, EngineReport& reportTo)
        : engine (engineUnderTest), sr (sampleRate), rng (seed), seedUsed (seed), report (reportTo)
    {
        proc.setPlayHead (&playHead);
        playHead.bpm = 120.0;

        for (const auto& spec : hvn::params::table())
        {
            auto* p = proc.tree().getParameter (spec.id);
            if (spec.id == "engine")
                enginePar = p;
            else if (hvn::params::engineOf (spec.id) == engine)
                ownParams.push_back (p);
            else if (hvn::params::engineOf (spec.id) < 0)
                (isNeutralised (spec.id) ? gainStages : safeShared).push_back (p);
        }
        for (int e = 0; e < hvn::kNumEngines; ++e)
            limits[(size_t) e] = wetCeilingOf (e);

        for (const auto& p : hvn::factoryPresets())
            (p.engine == engine ? ownPrograms : otherPrograms).push_back ((int) (&p - hvn::factoryPresets().data()));

        io.setSize (2, kMaxBlock + kMaxOversize);
        for (auto& d : dryAbs)
            d.resize ((size_t) (kMaxBlock + kMaxOversize));
    }

    /** Random automation until the budget is spent (at least a few segments). */
    void soak (std::chrono::duration<double> budget)
    {
        const auto t0 = std::chrono::steady_clock::now();
        prepare();
        setEngine (engine);
        oversizeAt = std::uniform_int_distribution<long long> (5, 60) (rng);

        const long long fixedSegments = (long long) envSeconds ("BRIMVALE_SOAK_SEGMENTS", 0.0);
        while (! failed
               && (fixedSegments > 0 ? segments < fixedSegments
                                     : (segments < 4 || std::chrono::steady_clock::now() - t0 < budget)))
        {
            ++segments;
            runSegment();
        }
        if (! oversizeDone && ! failed)
        {
            oversizeAt = blockCount; // make sure the soak saw one block above the maximum
            ++segments;
            runSegment();
        }
        report.wallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }

    /** Silence after the soak's history: exact zero with the noise sources off, and each source's
        floor with it on. */
    void decay()
    {
        if (failed)
            return;
        const auto t0 = std::chrono::steady_clock::now();

        // The gain stages go neutral, but without a prepare: whatever the soak left ringing in the
        // EQ must die away too, so the bound stays the one for automated stages.
        neutral = false;
        setEngine (engine);
        for (auto* p : safeShared) // freeze, sync and the ducker off, width 100 %
            p->setValueNotifyingHost (p->getDefaultValue());
        applyNeutral();
        for (auto* p : ownParams)
        {
            p->setValueNotifyingHost (p->getDefaultValue());
            if (p->getParameterID().contains ("Feedback"))
                p->setValueNotifyingHost (0.0f);
        }
        for (const auto& s : kNoiseSources)
            if (engineByName (s.engine) == engine)
                setPlain (s.param, 0.0f);

        signal.start (Signal::noise, sr, rng);
        render (secondsToFrames (0.25));

        // An EQ band left ringing by the soak (Q 10 at 20 Hz rings with a 0.16 s time constant)
        // needs up to about 17 s to fall from the bound to below the smallest normal float.
        const double tail = proc.getTailLengthSeconds();
        const double limit = tail + 20.0;
        const double toZero = secondsUntilSilent (limit);
        report.secondsToZero.push_back (toZero);
        EXPECT_GE (toZero, 0.0) << where() << ": output did not reach exact zero within " << limit
                                << " s of silence (tail " << tail << " s), last peak " << lastPeak;

        for (const auto& s : kNoiseSources)
        {
            if (engineByName (s.engine) != engine || failed)
                continue;
            setPlain (s.param, 100.0f);
            if (s.floor > 0.0f)
            {
                render (secondsToFrames (1.0));
                peakWindow = 0.0f;
                render (secondsToFrames (1.0));
                EXPECT_LE (peakWindow, s.floor) << where() << ": " << s.param << " at 100 % exceeds its floor";
                report.noisePeak = std::max (report.noisePeak, peakWindow);
            }
            else
            {
                EXPECT_GE (secondsUntilSilent (limit), 0.0) << where() << ": " << s.param
                                                            << " at 100 % keeps sounding without input";
            }
            setPlain (s.param, 0.0f);
        }
        report.wallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }

    bool hasFailed() const { return failed; }

private:
    static bool isNeutralised (const std::string& id)
    {
        return id == "presetTrim" || id == "mix" || id == "output" || id == "eq1_gain" || id == "eq2_gain" || id == "eq3_gain";
    }

    std::string where() const
    {
        std::ostringstream s;
        s << hvn::kEngineTable[(size_t) engine].name << " at " << sr << " Hz, seed " << seedUsed << ", block " << blockCount
          << " (replay: BRIMVALE_SOAK_SEED=" << envSeed() << " BRIMVALE_SOAK_SEGMENTS=" << segments << ")";
        return s.str();
    }

    long long secondsToFrames (double s) const { return (long long) std::llround (s * sr); }

    void prepare()
    {
        proc.setPlayConfigDetails (2, 2, sr, kMaxBlock);
        proc.prepareToPlay (sr, kMaxBlock);
        capacity = kMaxBlock;
        trimHull.prepare (decibelsToGain (plain ("presetTrim")), (int) std::floor (sr * 0.02));
        outputHull.prepare (decibelsToGain (plain ("output")), (int) std::floor (sr * 0.05));
        for (auto& b : bands)
            b.reset();
        framesSinceSwitch = 1 << 30;
        lastActive = proc.engineIndex();
    }

    /** A parameter's plain value as a block reads it (a non-finite value reads as the default). */
    float plain (const char* id) const
    {
        const float v = proc.paramValue (id);
        return std::isfinite (v) ? v : hvn::params::table()[(size_t) hvn::params::require (id)].def;
    }

    stage_bounds::BandTracker::Setting bandTarget (int b) const
    {
        const std::string p = "eq" + std::to_string (b + 1);
        const bool on = plain ((p + "_on").c_str()) > 0.5f;
        return { hvn::WetEqBand::shapeFor (b, plain ((p + "_type").c_str()) > 0.5f), plain ((p + "_freq").c_str()),
                 on ? plain ((p + "_gain").c_str()) : 0.0f, plain ((p + "_q").c_str()) };
    }

    void setPlain (const char* id, float plain) { setParam (proc, id, plain); }

    void setEngine (int e)
    {
        enginePar->setValueNotifyingHost (enginePar->convertTo0to1 ((float) e));
    }

    void applyNeutral()
    {
        setPlain ("presetTrim", 0.0f);
        setPlain ("mix", 100.0f);
        setPlain ("output", 0.0f);
        for (const char* id : { "eq1_gain", "eq2_gain", "eq3_gain" })
            setPlain (id, 0.0f);
    }

    bool chance (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (rng) < p; }
    int pick (int count) { return std::uniform_int_distribution<int> (0, count - 1) (rng); }

    float randomNormalised()
    {
        if (chance (0.3))
            return chance (0.5) ? 0.0f : 1.0f; // a jump to an extreme
        return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng);
    }

    int blockSize()
    {
        if (! oversizeDone && blockCount >= oversizeAt)
        {
            oversizeDone = true;
            return kMaxBlock + 1 + pick (kMaxOversize);
        }
        static constexpr int fixed[] = { 1, 7, 32, 512, 4096 };
        const int k = pick (6);
        return k < 5 ? fixed[k] : 1 + pick (kMaxBlock);
    }

    void runSegment()
    {
        neutral = chance (0.4);
        if (neutral)
        {
            // A host re-preparing mid-session; it also clears the EQ's ringing from earlier segments,
            // so the engine's own ceiling applies from the first block.
            applyNeutral();
            prepare();
        }
        signal.start ((Signal::Kind) pick (Signal::numKinds), sr, rng);
        const long long frames = secondsToFrames (std::uniform_real_distribution<double> (0.2, 1.2) (rng));
        long long done = 0;
        while (done < frames && ! failed)
        {
            automate();
            const int n = blockSize();
            processOne (n);
            done += n;
        }
    }

    /** What the host and the user do between two blocks. */
    void automate()
    {
        auto& pool = ownParams;
        if (chance (0.35))
        {
            const int changes = 1 + pick (6);
            for (int k = 0; k < changes; ++k)
            {
                const int which = pick ((int) (pool.size() + safeShared.size() + (neutral ? 0 : gainStages.size())));
                juce::RangedAudioParameter* p = which < (int) pool.size() ? pool[(size_t) which]
                                              : which < (int) (pool.size() + safeShared.size())
                                                  ? safeShared[(size_t) which - pool.size()]
                                                  : gainStages[(size_t) which - pool.size() - safeShared.size()];
                p->setValueNotifyingHost (randomNormalised());
            }
        }
        if (chance (0.03))
            setPlain ("freeze", proc.paramValue ("freeze") > 0.5f ? 0.0f : 1.0f);
        if (chance (0.03))
            setPlain ("sync", proc.paramValue ("sync") > 0.5f ? 0.0f : 1.0f);
        if (chance (0.03))
        {
            static constexpr double tempos[] = { 120.0, 60.0, 133.0, 20.0, 999.0, 0.0, 1.0, 1500.0, 10.0 };
            playHead.bpm = tempos[(size_t) pick ((int) std::size (tempos))];
            playHead.hasPosition = ! chance (0.1);
        }

        const int active = proc.engineIndex();
        if (active == engine && chance (0.02))
        {
            setEngine ((engine + 1 + pick (hvn::kNumEngines - 1)) % hvn::kNumEngines);
            returnAt = blockCount + 1 + pick (8);
            ++report.switches;
        }
        else if (active != engine && blockCount >= returnAt)
        {
            setEngine (engine);
        }

        if (chance (0.01))
        {
            // Mostly this engine's presets; now and then another engine's or an invalid index.
            int index = ! ownPrograms.empty() && chance (0.7) ? ownPrograms[(size_t) pick ((int) ownPrograms.size())]
                                                              : otherPrograms[(size_t) pick ((int) otherPrograms.size())];
            if (chance (0.05))
                index = chance (0.5) ? -1 : hvn::kNumFactoryPresets;
            proc.setCurrentProgram (index);
            ++report.programs;
            afterHostCall();
        }
        if (chance (0.015))
        {
            if (saved.empty() || chance (0.5))
            {
                juce::MemoryBlock blob;
                proc.getStateInformation (blob);
                if (saved.size() >= 4)
                    saved.erase (saved.begin());
                saved.push_back (std::move (blob));
            }
            else
            {
                juce::MemoryBlock blob = saved[(size_t) pick ((int) saved.size())];
                if (chance (0.2))
                    damage (blob);
                proc.setStateInformation (blob.getData(), (int) blob.getSize());
                ++report.restores;
                afterHostCall();
            }
        }
    }

    void damage (juce::MemoryBlock& blob)
    {
        auto* bytes = static_cast<std::uint8_t*> (blob.getData());
        if (chance (0.5))
        {
            blob.setSize ((size_t) pick ((int) blob.getSize() + 1));
            return;
        }
        for (int k = 0; k < 4 && blob.getSize() > 0; ++k)
            bytes[(size_t) pick ((int) blob.getSize())] = (std::uint8_t) pick (256);
    }

    void afterHostCall()
    {
        if (neutral)
            applyNeutral();
        if (proc.engineIndex() != engine)
            returnAt = blockCount + 1 + pick (8);
    }

    /** One block through the processor, with the allocation and output checks. */
    void processOne (int n)
    {
        const int active = proc.engineIndex();
        if (active != lastActive)
        {
            // The engine being left fades out over 15 ms while this one fades in: both sound.
            leavingCeiling = limits[(size_t) lastActive];
            framesSinceSwitch = 0;
            lastActive = active;
        }
        const float ceiling = limits[(size_t) active] + (framesSinceSwitch < std::lround (sr * 0.015) ? leavingCeiling : 0.0f);
        framesSinceSwitch += n;

        // The gain stages' targets for this block, and the state the EQ bands start it in.
        const float trimTarget = decibelsToGain (plain ("presetTrim"));
        const float outputTarget = decibelsToGain (plain ("output"));
        trimHull.include (trimTarget);
        outputHull.include (outputTarget);
        std::array<stage_bounds::BandTracker::Setting, 3> bandStart {}, bandGoal {};
        std::array<stage_bounds::FilterFigures, 3> storedStart {};
        std::array<bool, 3> transparent {};
        for (int b = 0; b < 3; ++b)
        {
            const auto& band = proc.wetEqBand (b);
            bandStart[(size_t) b] = stage_bounds::BandTracker::settingOf (band);
            bandGoal[(size_t) b] = bandTarget (b);
            storedStart[(size_t) b] = stage_bounds::BandTracker::storedFigures (band);
            transparent[(size_t) b] = band.isTransparent() && bandGoal[(size_t) b].gainDb == 0.0;
        }

        signal.fill (io.getWritePointer (0), io.getWritePointer (1), n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                dryAbs[(size_t) c][(size_t) i] = std::abs (io.getSample (c, i));
        juce::AudioBuffer<float> block (io.getArrayOfWritePointers(), 2, n);
        const long allocations = rt_alloc::count ([&] { proc.processBlock (block, midi); });
        ++blockCount;

        if (n > capacity)
            capacity = n; // the documented growth of the wet buffer
        else if (allocations != 0)
        {
            ADD_FAILURE() << where() << ": processBlock of " << n << " samples allocated " << allocations << " times";
            failed = true;
        }

        // The bounds of the stages in force: trim into the EQ bands in series, the wet signal, the
        // output. Per-channel bounds are the same for both channels (the bands share coefficients).
        std::array<stage_bounds::FilterFigures, 3> bandFigures {};
        double stage = (double) ceiling * trimHull.largest() * kRounding;
        for (int b = 0; b < 3; ++b)
        {
            auto& tracker = bands[(size_t) b];
            auto inForce = tracker.glideFigures (sr, bandStart[(size_t) b], bandGoal[(size_t) b]);
            const auto storedEnd = stage_bounds::BandTracker::storedFigures (proc.wetEqBand (b));
            for (const auto& f : { storedStart[(size_t) b], storedEnd })
                inForce = { std::max (inForce.l1, f.l1), std::max (inForce.radius, f.radius) };
            if (! std::isfinite (inForce.l1) && ! failed)
            {
                ADD_FAILURE() << where() << ": EQ band " << b + 1 << " ran with coefficients outside the stable region";
                failed = true;
            }
            bandFigures[(size_t) b] = inForce;
            stage = tracker.block (stage, inForce, n, transparent[(size_t) b]);
        }
        const float wetBound = (float) std::min (stage * kRounding, 1e30);
        const float outputGain = outputHull.largest() * kRounding;
        const float limit = outputGain * std::max (1.0f, wetBound);

        const float duck = proc.getDuckGain();
        if (! (duck >= 0.0f && duck <= 1.0f))
        {
            ADD_FAILURE() << where() << ": ducker gain " << duck << " outside 0 ... 1";
            failed = true;
        }

        // The wet buffer holds the block's last chunk.
        const auto& wet = proc.wetSignal();
        const int chunk = wet.getNumSamples();
        const int wetFrom = n - (n - 1) % chunk - 1;
        float peak = 0.0f;
        for (int c = 0; c < 2 && ! failed; ++c)
        {
            const float* x = block.getReadPointer (c);
            const float* w = wet.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                const float a = std::abs (x[i]);
                const float wetHere = i >= wetFrom ? std::abs (w[i - wetFrom]) : wetBound;
                const float bound = outputGain * std::max (dryAbs[(size_t) c][(size_t) i], wetHere) + 1e-30f;
                const char* what = nullptr;
                if (! std::isfinite (x[i]) || a > bound)
                    what = "output";
                else if (i >= wetFrom && ! (wetHere <= wetBound))
                    what = "wet signal";
                if (what != nullptr)
                {
                    ADD_FAILURE() << where() << ": " << what << " sample " << i << " of channel " << c << " of a block of " << n
                                  << " is " << (i >= wetFrom && what[0] == 'w' ? w[i - wetFrom] : x[i]) << " (bound "
                                  << (what[0] == 'w' ? wetBound : bound) << "; dry " << dryAbs[(size_t) c][(size_t) i] << ", wet "
                                  << wetHere << ", wet bound " << wetBound << ", output gain up to " << outputGain
                                  << ", trim up to " << trimHull.largest() << ", " << (neutral ? "neutral" : "all")
                                  << " stages, active engine " << hvn::kEngineTable[(size_t) active].name << ", signal "
                                  << Signal::name (signal.kind) << ")";
                    for (int k = 0; k < 3; ++k)
                    {
                        const auto& from = bandStart[(size_t) k];
                        const auto& to = bandGoal[(size_t) k];
                        ADD_FAILURE() << "EQ band " << k + 1 << (transparent[(size_t) k] ? " transparent" : "") << ": type "
                                      << from.type << " " << from.frequency << " Hz " << from.gainDb << " dB Q " << from.q
                                      << " towards type " << to.type << " " << to.frequency << " Hz " << to.gainDb << " dB Q "
                                      << to.q << "; L1 up to " << bandFigures[(size_t) k].l1 << ", pole radius "
                                      << bandFigures[(size_t) k].radius;
                    }
                    failed = true;
                    break;
                }
                peak = std::max (peak, a);
            }
        }

        const auto ramps = proc.rampValues();
        trimHull.settle (ramps.trim, trimTarget);
        outputHull.settle (ramps.output, outputTarget);

        lastPeak = peak;
        peakWindow = std::max (peakWindow, peak);
        if (active == engine)
        {
            float& p = neutral ? report.peakNeutral : report.peakAny;
            if (! neutral && peak > p)
                report.boundAtPeak = limit;
            p = std::max (p, peak);
            if (! neutral)
            {
                report.boundAny = std::max (report.boundAny, limit);
                report.closest = std::max (report.closest, peak / limit);
            }
            report.frames += n;
            report.audioSeconds += n / sr;
        }
        ++report.blocks;
    }

    void render (long long frames)
    {
        for (long long done = 0; done < frames && ! failed; done += 512)
            processOne ((int) std::min<long long> (512, frames - done));
    }

    /** Feeds silence until half a second of exact zeros; returns when they began (s), or -1. */
    double secondsUntilSilent (double limitSeconds)
    {
        signal.start (Signal::silence, sr, rng);
        const long long needed = secondsToFrames (0.5);
        long long zeros = 0, done = 0;
        while (done < secondsToFrames (limitSeconds) && ! failed)
        {
            processOne (512);
            done += 512;
            zeros = lastPeak == 0.0f ? zeros + 512 : 0;
            if (zeros >= needed)
                return (double) (done - zeros) / sr;
        }
        return -1.0;
    }

    const int engine;
    const double sr;
    std::mt19937 rng;
    const std::uint32_t seedUsed;
    EngineReport& report;

    BrimvaleProcessor proc;
    TestPlayHead playHead;
    juce::RangedAudioParameter* enginePar = nullptr;
    std::vector<juce::RangedAudioParameter*> ownParams, safeShared, gainStages;
    std::vector<int> ownPrograms, otherPrograms;
    std::array<float, hvn::kNumEngines> limits {};
    std::vector<juce::MemoryBlock> saved;
    std::array<std::vector<float>, 2> dryAbs;
    stage_bounds::RampHull trimHull, outputHull;
    std::array<stage_bounds::BandTracker, 3> bands;
    int lastActive = 0;
    long long framesSinceSwitch = 0;
    float leavingCeiling = 0.0f;

    juce::AudioBuffer<float> io;
    juce::MidiBuffer midi;
    Signal signal;
    bool neutral = false, failed = false, oversizeDone = false;
    int capacity = kMaxBlock;
    long long blockCount = 0, oversizeAt = 0, returnAt = 0, segments = 0;
    float lastPeak = 0.0f, peakWindow = 0.0f;
};

class Soak : public ::testing::TestWithParam<int>
{
};

} // namespace

TEST (SoakLimits, EveryEngineHasAWetCeilingAndNoiseSourcesNameRealParameters)
{
    for (int e = 0; e < hvn::kNumEngines; ++e)
        EXPECT_GT (wetCeilingOf (e), 0.0f) << hvn::kEngineTable[(size_t) e].name;
    for (const auto& s : kNoiseSources)
    {
        EXPECT_GE (engineByName (s.engine), 0) << s.engine;
        EXPECT_EQ (hvn::params::engineOf (s.param), engineByName (s.engine)) << s.param;
    }
}

TEST_P (Soak, RandomAutomationStaysFiniteBoundedAndAllocationFree)
{
    const int engine = GetParam();
    const double total = envSeconds ("BRIMVALE_SOAK_SECONDS", 60.0);
    const std::chrono::duration<double> perRate (total / hvn::kNumEngines / (double) std::size (kRates));
    const std::uint32_t seed = envSeed();

    EngineReport report;
    for (const double sr : kRates)
    {
        SoakRun run (engine, sr, seed * 7919u + (std::uint32_t) engine * 104729u + (std::uint32_t) sr, report);
        run.soak (perRate);
        run.decay();
        if (run.hasFailed())
            break;
    }

    std::ostringstream zero;
    for (const double s : report.secondsToZero)
        zero << (zero.tellp() > 0 ? " / " : "") << std::lround (s * 1000.0) << " ms";
    std::ostringstream noise;
    for (const auto& s : kNoiseSources)
        if (engineByName (s.engine) == engine && s.floor > 0.0f)
            noise << "; " << s.param << " 100 % peaks at " << report.noisePeak << " (floor " << s.floor << ")";
    std::printf ("[soak] %-13s %5.1f s wall, %7.1f s audio, %10lld frames (%lld blocks, %lld programs, %lld restores, "
                 "%lld switches); peak |out| %.4g with all stages (bound there %.4g, largest %.4g; a block's peak at most %.3g of its bound), "
                 "%.4g neutral (ceiling %.4g); silent after %s%s\n",
                 hvn::kEngineTable[(size_t) engine].name, report.wallSeconds, report.audioSeconds, report.frames,
                 report.blocks, report.programs, report.restores, report.switches, (double) report.peakAny, (double) report.boundAtPeak, (double) report.boundAny, (double) report.closest,
                 (double) report.peakNeutral, (double) wetCeilingOf (engine), zero.str().c_str(), noise.str().c_str());
    RecordProperty ("audioSeconds", std::to_string (report.audioSeconds));
    RecordProperty ("frames", std::to_string (report.frames));
    RecordProperty ("peakAllStages", std::to_string (report.peakAny));
    RecordProperty ("peakNeutral", std::to_string (report.peakNeutral));
    RecordProperty ("boundAtPeak", std::to_string (report.boundAtPeak));
}

INSTANTIATE_TEST_SUITE_P (AllEngines, Soak, ::testing::Range (0, hvn::kNumEngines),
                          [] (const ::testing::TestParamInfo<int>& info) { return engineTestName (info.param); });
