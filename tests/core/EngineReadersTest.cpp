#include "EngineReaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>

using namespace hvn;

namespace
{

using Pairs = std::initializer_list<std::pair<const char*, float>>;

ParamView view (Pairs pairs, double bpm = 120.0)
{
    ParamView p = ParamView::defaults();
    p.hostBpm = bpm;
    for (const auto& [id, value] : pairs)
        p.values[(size_t) params::require (id)] = value;
    return p;
}

// Calls f with a default record of every engine, in engine order.
template <class F>
void forEachRecord (F&& f)
{
    [&]<class... E> (std::tuple<E...>*) { (f (typename E::Settings {}), ...); }((EngineTypes*) nullptr);
}

template <class S>
void pinFeedback (S& s)
{
    s.feedback = 1.0f;
    if constexpr (requires { s.feedbackA; s.feedbackB; })
        s.feedbackA = s.feedbackB = 1.0f;
    if constexpr (requires { s.frozen; }) // an engine told of the freeze, besides its feedback
        s.frozen = 1;
}

// One reader case: set one parameter, expect one field of the record.
template <class S>
struct FieldCase
{
    const char* id;
    float value;
    float (*field) (const S&);
    float expected;
};

template <class S>
void expectFields (std::initializer_list<FieldCase<S>> cases)
{
    const EngineReaders readers;
    for (const auto& c : cases)
    {
        S s;
        readers.read (view ({ { c.id, c.value } }), false, s);
        EXPECT_FLOAT_EQ (c.field (s), c.expected) << c.id << " = " << c.value;
    }
}

} // namespace

TEST (EngineReaders, SyncedTime)
{
    const int dTime = params::require ("dTime");
    struct Case
    {
        float sync, note;
        double bpm;
        float expected;
    };
    const Case cases[] = {
        { 1, 9, 120, 375.0f },     // "1/8D": 0.75 quarter notes
        { 1, 19, 60, 8000.0f },    // "2/1", longer than any engine's range: the engine clamps it
        { 1, 9.9f, 120, 375.0f },  // truncated, not rounded
        { 1, -3, 120, 31.25f },    // clamped to "1/64"
        { 1, 40, 120, 4000.0f },   // clamped to "2/1"
        { 1, 10, 90, 444.44446f }, // "1/4T", a third stored as float, worked out in double
        { 0.4f, 9, 120, 432.0f },  // sync off: the time parameter itself
    };
    for (const auto& c : cases)
    {
        const auto p = view ({ { "sync", c.sync }, { "syncNote", c.note }, { "dTime", 432.0f } }, c.bpm);
        EXPECT_FLOAT_EQ (p.syncedTimeMs (dTime), c.expected) << c.note << " at " << c.bpm;
    }
}

TEST (EngineReaders, DefaultsReproduceEveryRecordsDefaults)
{
    const EngineReaders readers;
    const auto p = ParamView::defaults();
    EXPECT_EQ (p.hostBpm, 120.0);
    EXPECT_EQ (readers.engineIndex (p), 0);

    int engine = 0;
    forEachRecord ([&] (auto expected) {
        auto s = expected;
        std::memset (static_cast<void*> (&s), 0xff, sizeof (s)); // every field must be written
        readers.read (p, false, s);
        EXPECT_TRUE (sameBytes (s, expected)) << "engine " << engine;
        ++engine;
    });
}

TEST (EngineReaders, FrozenPinsOnlyTheFeedback)
{
    const EngineReaders readers;
    ParamView p = ParamView::defaults();
    for (const auto& row : params::table())
        if (row.id.find ("Feedback") != std::string::npos)
            p.values[(size_t) params::require (row.id)] = 50.0f;

    int engine = 0;
    forEachRecord ([&] (auto free) {
        auto frozen = free;
        readers.read (p, false, free);
        readers.read (p, true, frozen);
        EXPECT_FLOAT_EQ (free.feedback, 0.5f) << "engine " << engine;
        pinFeedback (free);
        EXPECT_TRUE (sameBytes (free, frozen)) << "engine " << engine;
        ++engine;
    });
}

TEST (EngineReaders, FieldMappings)
{
    expectFields<DigitalSettings> ({
        { "dPingPong", 25, [] (const DigitalSettings& s) { return s.pingPong; }, 0.25f },
        { "dHiCut", 8000, [] (const DigitalSettings& s) { return s.hiCutHz; }, 8000.0f },
        { "width", 150, [] (const DigitalSettings& s) { return s.width; }, 1.5f },
    });
    expectFields<TapeSettings> ({
        { "tHeads", 13.6f, [] (const TapeSettings& s) { return (float) s.heads; }, 13.0f },
        { "tHeads", 30, [] (const TapeSettings& s) { return (float) s.heads; }, 14.0f },
        { "tBass", -6, [] (const TapeSettings& s) { return s.bassDb; }, -6.0f },
        { "tAge", 80, [] (const TapeSettings& s) { return s.age; }, 0.8f },
    });
    expectFields<AnalogSettings> ({
        { "aVoicing", 1.7f, [] (const AnalogSettings& s) { return (float) s.voicing; }, 1.0f },
        { "aVoicing", 5, [] (const AnalogSettings& s) { return (float) s.voicing; }, 1.0f },
        { "aBandwidth", 20, [] (const AnalogSettings& s) { return s.bandwidth; }, 0.2f },
        { "aGlide", 500, [] (const AnalogSettings& s) { return s.glideMs; }, 500.0f },
    });
    expectFields<EarlyDigitalSettings> ({
        { "eFilters", 1, [] (const EarlyDigitalSettings& s) { return (float) s.filters; }, 1.0f },
        { "eTimeMode", -2, [] (const EarlyDigitalSettings& s) { return (float) s.timeMode; }, 0.0f },
        { "eTimeVsBw", 1, [] (const EarlyDigitalSettings& s) { return (float) s.memory; }, 1.0f },
        { "eBits", 8, [] (const EarlyDigitalSettings& s) { return s.bits; }, 8.0f },
        { "eCompand", 50, [] (const EarlyDigitalSettings& s) { return s.compand; }, 0.5f },
    });
    expectFields<MechanicalSettings> ({
        { "mcWipers", 0, [] (const MechanicalSettings& s) { return (float) s.wipers; }, 1.0f },
        { "mcWipers", 9, [] (const MechanicalSettings& s) { return (float) s.wipers; }, 4.0f },
        { "mcHeads", 14, [] (const MechanicalSettings& s) { return (float) s.heads; }, 12.0f },
        { "mcMode", 1, [] (const MechanicalSettings& s) { return (float) s.mode; }, 1.0f },
        { "mcGrit", 60, [] (const MechanicalSettings& s) { return s.grit; }, 0.6f },
    });
    expectFields<CloudSettings> ({
        { "cInSide", -50, [] (const CloudSettings& s) { return s.inSide; }, -0.5f },
        { "cSpread", 3, [] (const CloudSettings& s) { return s.spreadMs; }, 3.0f },
        { "cDamp", 8000, [] (const CloudSettings& s) { return s.dampHz; }, 8000.0f },
    });
    expectFields<PitchSettings> ({
        { "pSemisB", -7, [] (const PitchSettings& s) { return s.semisB; }, -7.0f },
        { "pCents", 35, [] (const PitchSettings& s) { return s.cents; }, 35.0f },
        { "pDual", 1, [] (const PitchSettings& s) { return (float) s.dual; }, 1.0f },
        { "pFirstOnly", 1, [] (const PitchSettings& s) { return (float) s.firstOnly; }, 1.0f },
        { "pWindow", 100, [] (const PitchSettings& s) { return s.windowMs; }, 100.0f },
    });
    expectFields<MultiTapSettings> ({
        { "xFbTap", 0, [] (const MultiTapSettings& s) { return s.feedbackTap; }, -1.0f },
        { "xFbTap", 3, [] (const MultiTapSettings& s) { return s.feedbackTap; }, 2.0f },
        { "xFbTap", 20, [] (const MultiTapSettings& s) { return s.feedbackTap; }, 7.0f },
        { "xOn6", 1, [] (const MultiTapSettings& s) { return s.tapOn[5]; }, 1.0f },
        { "xPan3", -25, [] (const MultiTapSettings& s) { return s.tapPan[2]; }, -0.25f },
        { "xTime7", 1234, [] (const MultiTapSettings& s) { return s.tapTimeMs[6]; }, 1234.0f },
        { "xHiCut8", 5000, [] (const MultiTapSettings& s) { return s.tapHiCutHz[7]; }, 5000.0f },
        { "xPatCurve", -100, [] (const MultiTapSettings& s) { return s.patternCurve; }, -1.0f },
        { "xBLevel", 40, [] (const MultiTapSettings& s) { return s.levelB; }, 0.4f },
        { "xRouting", 2.9f, [] (const MultiTapSettings& s) { return s.routing; }, 2.0f },
        { "xMode", 1, [] (const MultiTapSettings& s) { return s.mode; }, 1.0f },
    });
    expectFields<ReverseSettings> ({
        { "rDirection", 0, [] (const ReverseSettings& s) { return s.direction; }, 0.0f },
        { "rFbMode", 1, [] (const ReverseSettings& s) { return s.feedbackMode; }, 1.0f },
        { "rSwell", 300, [] (const ReverseSettings& s) { return s.swellMs; }, 300.0f },
    });
    expectFields<FilterSettings> ({
        { "fLfoShape", 7, [] (const FilterSettings& s) { return s.lfoShape; }, 2.0f },
        { "fEnvAmount", -40, [] (const FilterSettings& s) { return s.envAmount; }, -0.4f },
        { "fMode", 1.5f, [] (const FilterSettings& s) { return s.mode; }, 1.5f },
        { "fEnvAttack", 0.5f, [] (const FilterSettings& s) { return s.envAttackMs; }, 0.5f },
    });
}

TEST (EngineReaders, MultiTapSyncedTimes)
{
    const EngineReaders readers;
    MultiTapSettings s;

    // "1/8D" at 120 BPM: 375 ms per note; four taps on by default.
    readers.read (view ({ { "sync", 1 }, { "xATime", 300 }, { "xBTime", 450 } }), false, s);
    for (size_t n = 0; n < 8; ++n)
        EXPECT_FLOAT_EQ (s.tapTimeMs[n], 375.0f * (float) (n + 1)) << n;
    EXPECT_FLOAT_EQ (s.patternFirstMs, 375.0f);
    EXPECT_FLOAT_EQ (s.patternLastMs, 1500.0f);
    EXPECT_FLOAT_EQ (s.timeAMs, 375.0f);
    EXPECT_FLOAT_EQ (s.timeBMs, 562.5f); // B keeps its 1.5 ratio to A

    // No tap on: the pattern still spans one note; B's ratio is capped at the line length.
    readers.read (view ({ { "sync", 1 }, { "xOn1", 0 }, { "xOn2", 0 }, { "xOn3", 0 }, { "xOn4", 0 },
                          { "xATime", 1 }, { "xBTime", 4000 } }),
                  false, s);
    EXPECT_FLOAT_EQ (s.patternLastMs, 375.0f);
    EXPECT_FLOAT_EQ (s.timeBMs, 4000.0f);

    // Sync off: every time parameter as it is.
    readers.read (view ({ { "xTime2", 333 }, { "xPatLast", 900 }, { "xBTime", 450 } }), false, s);
    EXPECT_FLOAT_EQ (s.tapTimeMs[1], 333.0f);
    EXPECT_FLOAT_EQ (s.patternLastMs, 900.0f);
    EXPECT_FLOAT_EQ (s.timeBMs, 450.0f);
}

TEST (EngineReaders, EngineIndexIsClamped)
{
    const EngineReaders readers;
    const std::pair<float, int> cases[] = { { -3, 0 }, { 0, 0 }, { 7.9f, 7 }, { 9, 9 }, { 42, 9 } };
    for (const auto& [value, index] : cases)
        EXPECT_EQ (readers.engineIndex (view ({ { "engine", value } })), index) << value;
}

TEST (EngineReaders, TailLength)
{
    const EngineReaders readers;
    struct Case
    {
        const char* what;
        Pairs pairs;
        double seconds;
    };
    // Ten whole repeats at half gain bring a repeat 60 dB down; it arrives one period later.
    const double halfRepeats = 1.0 + std::ceil (std::log (0.001) / std::log (0.5));
    const Case cases[] = {
        { "digital", { { "dTime", 500 }, { "dRatio", 2 }, { "dFeedback", 50 } }, halfRepeats },
        { "digital at unity", { { "dTime", 500 }, { "dRatio", 2 }, { "dFeedback", 100 } }, 60 },
        { "digital frozen", { { "dTime", 500 }, { "dRatio", 2 }, { "dFeedback", 50 }, { "freeze", 1 } }, 60 },
        { "digital no feedback", { { "dTime", 500 }, { "dRatio", 2 }, { "dFeedback", 0 } }, 2.0 },
        { "ratio below 1", { { "dTime", 500 }, { "dRatio", 0.5f }, { "dFeedback", 0 } }, 1.0 },
        { "synced 1/4", { { "sync", 1 }, { "syncNote", 11 }, { "dFeedback", 0 } }, 1.0 },
        { "capped", { { "dTime", 2000 }, { "dRatio", 4 }, { "dFeedback", 99 } }, 60 },
        // Tape: the longest head's path (4 x 300 ms plus the default modulation's largest offset,
        // 0.185 ms) twice (one pass at feedback 0), plus 100 ms of filter ringing.
        { "tape 1+2+4", { { "engine", 1 }, { "tTime", 300 }, { "tHeads", 12 }, { "tFeedback", 0 } }, 2.50037 },
        // Heads 2+3 at 50 %: the tone chain peaks at 1.18 at 74 Hz (the head-bump bell; 1.19 with
        // the grid margin), so the loop decays by 1 / u per 300 ms with
        // 0.5 x 1.19 x (u^2 + u^3) / 2 = 1, not by a plain 0.5 per 900 ms as 0.9 x halfRepeats
        // assumed (a bound the measured tail exceeds).
        { "tape 2+3", { { "engine", 1 }, { "tTime", 300 }, { "tHeads", 5 }, { "tFeedback", 50 } }, 11.80241 },
        // The right line (200 ms) plus the spread and its allpasses (3.3 ms), twice, and the ring of
        // the diffusers at diffuse 50 %: 7 passes of the 11.7 ms input chain and of the 3.3 ms
        // network chain.
        { "cloud", { { "engine", 5 }, { "cTime", 100 }, { "cRatio", 2 }, { "cSpread", 10 }, { "cFeedback", 0 } },
          (2.0 * 213.3 + 7.0 * 11.7 + 7.0 * 3.3) * 0.001 },
        // The longest reversed path is two segments plus the 5 ms look-ahead: 1005 ms, twice.
        { "reverse", { { "engine", 8 }, { "rTime", 500 }, { "rFeedback", 0 } }, 2.01 },
        { "taps", { { "engine", 7 }, { "xFeedback", 0 } }, 1.0 },
        { "taps, none on",
          { { "engine", 7 }, { "xFeedback", 50 }, { "xOn1", 0 }, { "xOn2", 0 }, { "xOn3", 0 }, { "xOn4", 0 } },
          0.0 },
        // The pattern lays the four taps out up to "last", whatever their own times say.
        { "taps, pattern", { { "engine", 7 }, { "xFeedback", 0 }, { "xPattern", 1 }, { "xPatLast", 1000 } }, 2.0 },
        // Full swing moves the fourth tap half the gap from the third later: 500 + 62.5 ms.
        { "taps, swing", { { "engine", 7 }, { "xFeedback", 0 }, { "xSwing", 100 } }, 1.125 },
        // In series B repeats what A sends it and rings on by its own loop once A has died away:
        // A's 375 ms without feedback (0.75 s), then B's 500 ms loop at half gain (5.5 s).
        { "dual series",
          { { "engine", 7 }, { "xMode", 1 }, { "xRouting", 1 }, { "xATime", 375 }, { "xBTime", 500 },
            { "xAFeedback", 0 }, { "xBFeedback", 50 } },
          0.75 + 0.5 * halfRepeats },
        { "dual parallel",
          { { "engine", 7 }, { "xMode", 1 }, { "xATime", 375 }, { "xBTime", 500 }, { "xAFeedback", 0 },
            { "xBFeedback", 0 }, { "xFeedback", 100 } },
          1.0 },
        // After the repeat the resonant filter rings on: 60 dB (6.91 time constants of 2Q / w0)
        // of the default resonance (Q = 1 / (2 x 0.025^0.5)) at the default 1200 Hz cutoff.
        { "engine clamped to filter", { { "engine", 42 }, { "fTime", 400 }, { "fFeedback", 0 } },
          0.8 + 6.91 * 2.0 / (2.0 * std::sqrt (0.025)) / (6.283185307179586 * 1200.0) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (readers.tailLengthSeconds (view (c.pairs)), c.seconds, 1e-4) << c.what;
}
