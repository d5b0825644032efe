// The contract every engine keeps, run for every engine type the processor holds.

#include "EngineTestKit.h"
#include "engines/Engines.h"

#include "contract/AnalogCase.h"
#include "contract/CloudCase.h"
#include "contract/DigitalCase.h"
#include "contract/EarlyDigitalCase.h"
#include "contract/FilterCase.h"
#include "contract/MechanicalCase.h"
#include "contract/MultiTapCase.h"
#include "contract/PitchCase.h"
#include "contract/ReverseCase.h"
#include "contract/TapeCase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>

using namespace engine_kit;

namespace
{

// Runs one set of typed tests against each engine type in hvn::EngineTypes: the tuple is unpacked
// into a GoogleTest type list, and the fixture and its tests are instantiated once per type.
// Settings, tolerances and exemptions come from the engine's ContractCase, so the test bodies hold
// no engine-specific numbers. Engines are built already prepared, since prepare() has to come
// before any processing. The kit's run() works in place, so a buffer passed in as input holds the
// output afterwards.
template <class Tuple>
struct AsTestTypes;
template <class... E>
struct AsTestTypes<std::tuple<E...>>
{
    using type = ::testing::Types<E...>;
};

// The suite is a template, so test bodies have to reach these members through TestFixture::.
template <class Engine>
class EngineContract : public ::testing::Test
{
protected:
    using Case = contract::ContractCase<Engine>;
    using Settings = typename Engine::Settings;

    void SetUp() override
    {
        // This is the bare test name; the engine type is part of the suite name, so one skip text
        // serves all of an engine's tests.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A substring search: a listed name also skips a test whose whole name is contained in it.
        // Skipping in SetUp keeps the test body from running.
        if (Case::skip.find (name) != std::string_view::npos)
            GTEST_SKIP() << Engine::kName << " does not keep \"" << name << "\"";
    }

    static std::unique_ptr<Engine> make (double sr, const Settings& s)
    {
        auto e = std::make_unique<Engine>();
        e->prepare (sr, s);
        return e;
    }
};

struct EngineName
{
    // GoogleTest wants only letters, digits and underscores here, so an engine whose kName has a
    // space or hyphen needs its own mapping.
    template <class Engine>
    static std::string GetName (int) { return std::string (Engine::kName) == "Multi-Tap" ? "MultiTap"
                                              : std::string (Engine::kName) == "Early Digital" ? "EarlyDigital"
                                                                                                : Engine::kName; }
};

TYPED_TEST_SUITE (EngineContract, AsTestTypes<hvn::EngineTypes>::type, EngineName);

TYPED_TEST (EngineContract, FirstRepeatArrivesAtTheSetTimeAtEveryRate)
{
    using Case = typename TestFixture::Case;
    for (const double sr : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const float ms : { 40.0f, 250.0f })
        {
            auto e = TestFixture::make (sr, Case::oneRepeat (ms));
            // Leaves 0.2 s after the expected arrival: an arrival at 40 ms at 48 kHz gives (0.04 +
            // 0.2) * 48000 = 11520 samples.
            Stereo io = impulse (static_cast<std::size_t> (sr * (Case::arrivalMs (ms) * 0.001 + 0.2)));
            run (*e, io, 64);

            const double expected = Case::arrivalMs (ms) * 0.001 * sr;
            // The extra half sample covers rounding the expected time to a whole index.
            const double tolerance = Case::arrivalToleranceMs * 0.001 * sr + 0.5;
            const auto from = static_cast<std::size_t> (sr * 0.005); // past any direct sound
            EXPECT_NEAR ((double) peakIndex (io.l, from), expected, tolerance) << "left at " << sr << " Hz, " << ms << " ms";
            EXPECT_NEAR ((double) peakIndex (io.r, from), expected, tolerance) << "right at " << sr << " Hz, " << ms << " ms";
            // On silence peakIndex just returns its start index, so the level is checked as well.
            EXPECT_GT (peak (io.l, from), 0.01f) << sr; // filters may spread the impulse
        }
}

TYPED_TEST (EngineContract, ResetGivesExactSilence)
{
    using Case = typename TestFixture::Case;
    // Exact zero can only hold with settings that make no sound of their own.
    auto e = TestFixture::make (48000.0, Case::quiet());
    Stereo loud = noise (24000, 0.8f, 7);
    run (*e, loud);

    e->reset();
    Stereo after (48000);
    run (*e, after);
    EXPECT_EQ (peak (after.l), 0.0f);
    EXPECT_EQ (peak (after.r), 0.0f);
}

TYPED_TEST (EngineContract, ResetTakesConstantTime)
{
    // Resetting an engine of several seconds of lines at 192 kHz must not cost a block.
    using Case = typename TestFixture::Case;
    auto e = TestFixture::make (192000.0, Case::busy());
    Stereo loud = noise (19200, 0.5f, 3);
    run (*e, loud);
    e->reset(); // warm caches and code

    const auto start = std::chrono::steady_clock::now();
    constexpr int rounds = 20;
    for (int i = 0; i < rounds; ++i)
        e->reset();
    // The mean of 20 rounds dilutes a single interruption: a 400 us stall adds 20 us to the
    // result.
    const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count() / rounds;
    // 5 % of a 64-sample block at 192 kHz is 16.7 us; allow a slow, shared test machine twice that.
    EXPECT_LT (us, 33.0) << "one reset took " << us << " us";
}

TYPED_TEST (EngineContract, ConfiguringTheSameRecordAgainChangesNothing)
{
    using Case = typename TestFixture::Case;
    const auto s = Case::quiet();
    const auto v = Case::variant();
    Stereo in = noise (24000, 0.5f, 11);

    auto a = TestFixture::make (48000.0, s);
    auto b = TestFixture::make (48000.0, s);
    Stereo outA = in, outB = in;
    // 6000 is no multiple of 128, so the last block has 112 samples; both engines get the same
    // split, leaving the configure calls as the only difference.
    run (*a, outA, 128, 0, 6000);
    run (*b, outB, 128, 0, 6000);
    a->configure (s); // the record already applied: nothing to do, and nothing cleared
    run (*a, outA, 128, 6000, 12000);
    run (*b, outB, 128, 6000, 12000);
    a->configure (v); // a new record once, or twice: the same
    b->configure (v);
    b->configure (v);
    run (*a, outA, 128, 12000);
    run (*b, outB, 128, 12000);
    EXPECT_TRUE (bitIdentical (outA, outB));
    EXPECT_GT (rms (outA.l, 12000, 13000), 1e-4) << "configure must not clear the lines";
}

TYPED_TEST (EngineContract, NonFiniteFieldsGiveFiniteOutput)
{
    using Case = typename TestFixture::Case;
    using Settings = typename TestFixture::Settings;
    // Treats the record as a plain row of 4-byte floats, so 40 bytes would give 10 fields. A field
    // of another size or type would break this walk.
    constexpr int fields = (int) (sizeof (Settings) / 4);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    // One engine serves all rounds, so a bad value that lodges in its state can also surface in a
    // later round.
    auto e = TestFixture::make (48000.0, Case::quiet());
    for (int f = 0; f < fields; ++f)
        for (const float x : bad)
        {
            // Starting from a fresh record keeps exactly one field bad at a time.
            Settings s = Case::busy();
            std::memcpy (reinterpret_cast<unsigned char*> (&s) + 4 * f, &x, 4);
            e->configure (s);
            Stereo io = noise (2400, 0.5f, (std::uint32_t) f + 1);
            run (*e, io, 64);
            ASSERT_TRUE (allFinite (io)) << "field " << f << " = " << x;
            ASSERT_LT (std::max (peak (io.l), peak (io.r)), 1.0e3f) << "field " << f << " = " << x;
        }
}

TYPED_TEST (EngineContract, OutputDoesNotDependOnBlockSizes)
{
    using Case = typename TestFixture::Case;
    const Stereo in = noise (48000, 0.5f, 5);
    auto render = [&] (const std::vector<int>& blocks) {
        auto e = TestFixture::make (48000.0, Case::busy());
        Stereo io = in;
        runPartitioned (*e, io, blocks);
        return io;
    };

    std::mt19937 rng (1234);
    std::vector<int> random;
    // Sizes run from 1 to 700. The fixed seed and plain modulo give the same sequence with every
    // standard library, which std::uniform_int_distribution does not promise.
    for (int i = 0; i < 400; ++i)
        random.push_back (1 + (int) (rng() % 700));

    // 512 does not divide 48000, so even the reference ends in a shorter block, of 384.
    const Stereo reference = render ({ 512 });
    EXPECT_TRUE (bitIdentical (reference, render ({ 64 }))) << "64";
    EXPECT_TRUE (bitIdentical (reference, render ({ 1 }))) << "1";
    EXPECT_TRUE (bitIdentical (reference, render (random))) << "random";
}

TYPED_TEST (EngineContract, SilenceDecaysWithinTheReportedTailToExactZero)
{
    using Engine = TypeParam;
    using Case = typename TestFixture::Case;
    const auto s = Case::quiet();
    constexpr double sr = 48000.0;
    auto e = TestFixture::make (sr, s);

    Stereo in = noise (24000, 0.5f, 9);
    run (*e, in);
    // The peak of the output, as run() has overwritten the noise.
    const float loud = std::max (peak (in.l), peak (in.r));

    // From the moment the input stops, the output falls 60 dB below its peak within the tail
    // the engine reports, and reaches exact zero within the longest tail a host is told.
    const double tail = Engine::tailSeconds (s);
    ASSERT_GT (tail, 0.0);
    // With a longer tail, tailEnd would lie past the end of the buffer, where peak() returns 0 and
    // the 60 dB check would pass without measuring anything.
    ASSERT_LT (tail, hvn::kMaxTailSeconds) << "quiet() should decay";
    Stereo rest ((std::size_t) (sr * hvn::kMaxTailSeconds));
    run (*e, rest, 512);

    const auto tailEnd = (std::size_t) (sr * tail);
    EXPECT_LT (std::max (peak (rest.l, tailEnd), peak (rest.r, tailEnd)), 1e-3f * loud) << "reported tail " << tail << " s";
    // Needs kMaxTailSeconds to be at least 1, or the unsigned subtraction wraps.
    const std::size_t lastSecond = rest.size() - (std::size_t) sr;
    EXPECT_EQ (peak (rest.l, lastSecond), 0.0f);
    EXPECT_EQ (peak (rest.r, lastSecond), 0.0f);
}

TYPED_TEST (EngineContract, GeneratorsSoundAtTheirStatedFloor)
{
    using Case = typename TestFixture::Case;
    // The discarded branch is not instantiated, so a case without a noise floor need not define
    // noisy() or the limits.
    if constexpr (! Case::hasNoiseFloor)
        GTEST_SKIP() << "no generator sounds on silence";
    else
    {
        auto e = TestFixture::make (48000.0, Case::noisy());
        Stereo io (96000);
        run (*e, io);
        // Skips the first half second, so only the settled level counts; the limits are linear
        // peaks of the louder channel.
        const float p = std::max (peak (io.l, 24000), peak (io.r, 24000));
        EXPECT_GE (p, Case::noiseFloorLow);
        EXPECT_LE (p, Case::noiseFloorHigh);
    }
}

} // namespace
