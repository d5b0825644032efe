/*
 * Checks that programs and saved states put the parameters where they should and leave the rest
 * alone. Most tests follow one pattern: bring a processor to values that differ from the expected
 * result, apply a program or a state blob, then compare plain parameter values and the reported
 * program number. Blobs come either from a processor's own getStateInformation or from
 * makeStateBlob around handwritten XML, some of them damaged on purpose. The last tests look at
 * side effects instead: how often the engine is reconfigured, and on which thread the host is told
 * of changes.
 */
#include "FactoryPresets.h"
#include "ParamTable.h"
#include "StateXml.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testing_support;

namespace
{
// The values come in table order, so index i of the result belongs to table()[i], and two
// snapshots can be compared directly.
std::vector<float> allValues (const BrimvaleProcessor& p)
{
    std::vector<float> v;
    for (const auto& row : hvn::params::table())
        v.push_back (p.paramValue (row.id));
    return v;
}

juce::MemoryBlock stateOf (BrimvaleProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Cuts the XML out of a blob: 4 bytes of magic and 4 bytes of length in front, one zero byte
// behind, 9 in all. The blob must hold at least those 9 bytes, or the subtraction wraps around.
std::string xmlOf (const juce::MemoryBlock& blob)
{
    return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
}
} // namespace

TEST (Programs, NamesAndBounds)
{
    BrimvaleProcessor p;
    // Valid program numbers run from 0 to 140, so 141 and -1 below are the first ones outside at
    // either end.
    EXPECT_EQ (p.getNumPrograms(), 141);
    EXPECT_EQ (p.getProgramName (20), "Tape / 70s Tape Echo / Multi-Head / Heads 1+3");
    EXPECT_EQ (p.getProgramName (0), "Digital / " + juce::String (std::string (hvn::factoryPresets()[0].category)) + " / Init");
    EXPECT_FALSE (p.getProgramName (140).isEmpty());
    EXPECT_TRUE (p.getProgramName (141).isEmpty());
    EXPECT_TRUE (p.getProgramName (-1).isEmpty());
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // A program number out of range must be ignored, not clamped to the nearest preset.
    const auto before = allValues (p);
    p.setCurrentProgram (-1);
    p.setCurrentProgram (141);
    EXPECT_EQ (allValues (p), before);
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST (Programs, InitResetsTheEngineAndKeepsTheSharedStages)
{
    BrimvaleProcessor p;
    // The edits cover three groups: engine 0's own parameters, shared ones that a program resets,
    // and values a program must not touch, including tTime, which does not belong to engine 0.
    const std::pair<const char*, float> edits[] = {
        { "dTime", 900 }, { "dFeedback", 80 }, { "dHiCut", 3000 }, { "sync", 1 },  { "duckAmount", 50 },
        { "freeze", 1 },  { "presetTrim", 5 }, { "mix", 70 },      { "output", -3 }, { "width", 150 },
        { "eq1_gain", 6 }, { "eq2_on", 0 },    { "syncNote", 3 },  { "tTime", 700 },
    };
    for (const auto& [id, v] : edits)
        setParam (p, id, v);

    p.setCurrentProgram (0);
    // Goes through the whole table instead of the edited ids, so an engine parameter that Init
    // fails to reset is found even if it is not in the list above.
    for (const auto& row : hvn::params::table())
        if (hvn::params::engineOf (row.id) == 0)
        {
            EXPECT_FLOAT_EQ (p.paramValue (row.id), row.def) << row.id;
        }
    EXPECT_EQ (p.paramValue ("sync"), 0.0f);
    EXPECT_EQ (p.paramValue ("duckAmount"), 0.0f);
    EXPECT_EQ (p.paramValue ("freeze"), 0.0f);
    EXPECT_EQ (p.paramValue ("presetTrim"), 0.0f);
    // Not the preset's business:
    EXPECT_FLOAT_EQ (p.paramValue ("mix"), 70.0f);
    EXPECT_FLOAT_EQ (p.paramValue ("output"), -3.0f);
    EXPECT_FLOAT_EQ (p.paramValue ("width"), 150.0f);
    EXPECT_FLOAT_EQ (p.paramValue ("eq1_gain"), 6.0f);
    EXPECT_EQ (p.paramValue ("eq2_on"), 0.0f);
    EXPECT_EQ (p.paramValue ("syncNote"), 3.0f);
    EXPECT_FLOAT_EQ (p.paramValue ("tTime"), 700.0f);
}

TEST (Programs, EveryPresetLandsExactlyAndLeavesNothingBehind)
{
    BrimvaleProcessor p;
    setParam (p, "mcTime", 77.0f);
    setParam (p, "eq1_on", 0.0f);
    const auto& presets = hvn::factoryPresets();
    // One processor steps through the presets in order, so a setting that a preset fails to clear
    // shows up as a wrong value in a later one of the same engine.
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        const auto& preset = presets[(size_t) i];
        p.setCurrentProgram (i);
        ASSERT_EQ (p.getCurrentProgram(), i);
        ASSERT_EQ ((int) p.paramValue ("engine"), preset.engine) << preset.name;
        EXPECT_NEAR (p.paramValue ("presetTrim"), preset.trimDb, 1e-4f) << preset.name;

        // Every parameter of the engine is its default unless the preset names it.
        for (const auto& row : hvn::params::table())
        {
            if (hvn::params::engineOf (row.id) != preset.engine)
                continue;
            // Starts from the table's default and lets the preset's setting replace it; if an id
            // were listed twice, the last entry would count.
            float expected = row.def;
            for (const auto& s : preset.settings)
                if (s.id == row.id)
                    expected = s.value;
            // A relative part plus a fixed one: at 1000 the allowed error is 0.0101, and at 0 it
            // is still 0.0001.
            EXPECT_NEAR (p.paramValue (row.id), expected, std::abs (expected) * 1e-5f + 1e-4f) << preset.name << " " << row.id;
        }
        // Shared parameters the preset names land too.
        for (const auto& s : preset.settings)
            if (hvn::params::engineOf (s.id) < 0)
            {
                EXPECT_NEAR (p.paramValue (std::string (s.id)), s.value, 1e-4f) << preset.name << " " << s.id;
            }
    }
    // The prefix rule: "mc" is not "c", "eq1_on" is not an Early Digital parameter.
    if (hvn::factoryPresets()[(size_t) hvn::findFactoryPreset ("Swirl Echo")].engine == 4)
        SUCCEED();
    // A second processor loads only presets of engines other than 4, so the two values set here
    // have to survive all of them.
    BrimvaleProcessor q;
    setParam (q, "mcTime", 77.0f);
    setParam (q, "eq1_on", 0.0f);
    for (int i = 0; i < (int) presets.size(); ++i)
        if (presets[(size_t) i].engine != 4)
            q.setCurrentProgram (i);
    EXPECT_FLOAT_EQ (q.paramValue ("mcTime"), 77.0f);
    EXPECT_EQ (q.paramValue ("eq1_on"), 0.0f);
}

TEST (State, RoundTripRestoresEveryParameterAndTheProgram)
{
    BrimvaleProcessor a;
    const auto fresh = stateOf (a);
    // A new processor saves -1, meaning that no program was chosen, yet reports program 0 to the
    // host. The two must not be confused when reading the checks below.
    EXPECT_NE (xmlOf (fresh).find ("program=\"-1\""), std::string::npos);
    EXPECT_EQ (a.getCurrentProgram(), 0);

    a.setCurrentProgram (20);
    // Edits made after the program move values away from the preset, so a restore that only
    // applied program 20 again would fail the comparison.
    setParam (a, "mix", 44.0f);
    setParam (a, "xTime7", 1234.5f);
    setParam (a, "eq3_q", 2.5f);
    const auto blob = stateOf (a);
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (blob.getData(), "VC2!", 4), 0);
    EXPECT_EQ (xmlOf (blob).find ('\n'), std::string::npos); // one line
    EXPECT_EQ (static_cast<const char*> (blob.getData())[blob.getSize() - 1], 0);

    BrimvaleProcessor b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (b.getCurrentProgram(), 20);
    const auto va = allValues (a), vb = allValues (b);
    for (size_t i = 0; i < va.size(); ++i)
        EXPECT_NEAR (vb[i], va[i], std::abs (va[i]) * 1e-6f + 1e-6f) << hvn::params::table()[i].id;

    // A blob without the program attribute restores -1.
    BrimvaleProcessor c;
    // Program 5 is selected first, so a restore that kept the old number would report 5 instead of
    // 0.
    c.setCurrentProgram (5);
    const auto noProgram = hvn::makeStateBlob (R"(<?xml version="1.0" encoding="UTF-8"?><Brimvale><PARAM id="mix" value="12"/></Brimvale>)");
    c.setStateInformation (noProgram.data(), (int) noProgram.size());
    EXPECT_EQ (c.getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (c.paramValue ("mix"), 12.0f);
    EXPECT_NE (xmlOf (stateOf (c)).find ("program=\"-1\""), std::string::npos);

    // A program number that names no preset is "none".
    BrimvaleProcessor d;
    // 9999 is far beyond the last program, but the parameters in the same blob must still be
    // restored.
    const auto bogus = hvn::makeStateBlob (R"(<Brimvale program="9999"><PARAM id="mix" value="13"/></Brimvale>)");
    d.setStateInformation (bogus.data(), (int) bogus.size());
    EXPECT_EQ (d.getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (d.paramValue ("mix"), 13.0f);
    EXPECT_NE (xmlOf (stateOf (d)).find ("program=\"-1\""), std::string::npos);
}

TEST (State, BadBlobsChangeNothing)
{
    BrimvaleProcessor p;
    // Program 30 and mix 55 differ from the program 3 and mix 1 carried by the blobs, so even a
    // partly applied blob is noticed.
    p.setCurrentProgram (30);
    setParam (p, "mix", 55.0f);
    const auto before = allValues (p);

    const std::string goodXml = R"(<?xml version="1.0" encoding="UTF-8"?><Brimvale program="3"><PARAM id="mix" value="1"/></Brimvale>)";
    // Builds a sound blob and overwrites only the length field, the 4 bytes after the magic, so
    // the length is the one thing wrong with it.
    auto withLength = [&] (int32_t length) {
        auto b = hvn::makeStateBlob (goodXml);
        std::memcpy (b.data() + 4, &length, 4);
        return b;
    };
    // Covers a header without the text it promises, a wrong magic, a zero and a negative length,
    // broken or cut XML, a foreign root element, invalid UTF-8 and an empty blob. The first entry
    // passes its size explicitly because the literal contains zero bytes. The backslash before the
    // question mark keeps the compiler from reading a trigraph.
    const std::vector<std::string> blobs = {
        std::string ("VC2!\x05\0\0\0", 8),
        "VC2?" + hvn::makeStateBlob (goodXml).substr (4),
        withLength (0),
        withLength (-5),
        hvn::makeStateBlob ("<Brimvale program=\"3\"><PARAM id=\"mix\" value=\"1\"></Brimvale>"),
        hvn::makeStateBlob ("<Other program=\"3\"><PARAM id=\"mix\" value=\"1\"/></Other>"),
        hvn::makeStateBlob ("<B><?\?>B"),
        hvn::makeStateBlob ("<Brimvale><PARAM id=\"mix\" value=\"&#x"),
        hvn::makeStateBlob ("<Brimvale a=\"\xc0\xaf\"/>"),
        std::string(),
    };
    for (size_t i = 0; i < blobs.size(); ++i)
    {
        p.setStateInformation (blobs[i].data(), (int) blobs[i].size());
        EXPECT_EQ (allValues (p), before) << "blob " << i;
        EXPECT_EQ (p.getCurrentProgram(), 30) << "blob " << i;
    }
    // A null pointer must be refused even when the size claims 100 bytes.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (allValues (p), before);
}

TEST (State, LengthCutUnknownAndMissingParameters)
{
    BrimvaleProcessor p;
    setParam (p, "dTime", 123.0f);

    // Length field far beyond the blob: cut to the bytes present.
    auto blob = hvn::makeStateBlob (R"(<Brimvale program="7"><PARAM id="mix" value="66"/><PARAM id="nonsense" value="5"/><PARAM id="output" value="abc"/><PARAM id="width" value="1e9"/></Brimvale>)");
    // About a billion bytes are claimed, so trusting the field would read far past the end of the
    // blob.
    const int32_t huge = 1 << 30;
    std::memcpy (blob.data() + 4, &huge, 4);
    p.setStateInformation (blob.data(), (int) blob.size());
    // Bad entries are skipped one at a time: the unknown id and the value that is no number do not
    // stop width, which comes last, from being applied.
    EXPECT_EQ (p.getCurrentProgram(), 7);
    EXPECT_FLOAT_EQ (p.paramValue ("mix"), 66.0f);
    EXPECT_FLOAT_EQ (p.paramValue ("dTime"), 123.0f); // missing: kept
    EXPECT_FLOAT_EQ (p.paramValue ("output"), 0.0f);  // not a number: kept
    EXPECT_FLOAT_EQ (p.paramValue ("width"), 200.0f); // out of range: clamped
}

TEST (State, RestoringEqualValuesStillReconfiguresTheActiveEngineOnce)
{
    BrimvaleProcessor p;
    p.prepareToPlay (48000.0, 256);
    render (p, Stereo (256), 256);
    // The baseline is taken after a first block, so configuring done at the start is not counted.
    // The block after it shows that rest adds nothing.
    const int before = p.getEngineConfigureCount();
    render (p, Stereo (256), 256);
    EXPECT_EQ (p.getEngineConfigureCount(), before);

    const auto blob = stateOf (p);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    render (p, Stereo (256), 256);
    // No value differs, so the extra configure comes from the restore itself. It happens once, and
    // the following block must not repeat it.
    EXPECT_EQ (p.getEngineConfigureCount(), before + 1);
    render (p, Stereo (256), 256);
    EXPECT_EQ (p.getEngineConfigureCount(), before + 1);
}

// Whichever thread applies a program, the host hears of every parameter it wrote from the message
// thread, and the blocks after it announce nothing themselves; a parameter the host moved after
// the program and before the next block is announced with the host's newer value.
TEST (Programs, ProgramChangesAreAnnouncedFromTheMessageThreadWithTheHostsNewerValues)
{
    struct Recorder : juce::AudioProcessorListener
    {
        // Normalised values lie between 0 and 1, so -1 marks a parameter that was never announced
        // and cannot match a real value.
        std::vector<float> last = std::vector<float> ((size_t) hvn::params::kCount, -1.0f);
        int offMessageThread = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++offMessageThread;
            if (index >= 0 && index < hvn::params::kCount)
                last[(size_t) index] = value;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } recorder;

    BrimvaleProcessor p;
    p.prepareToPlay (48000.0, 256);
    // Keeps the normalised values from before the program, to find out later which parameters
    // really moved.
    const auto before = [&] {
        std::vector<float> v;
        for (auto* param : p.getParameters())
            v.push_back (param->getValue());
        return v;
    }();

    // The program and the blocks on another thread, as a host's audio thread would run them
    // (the program's own writes notify there, as the host's automation does; what the host is
    // told afterwards comes from the message thread).
    std::thread ([&] { p.setCurrentProgram (20); }).join();
    setParam (p, "tFeedback", 77.0f); // the host, before the next block
    // Added only now, so the notifications sent by the program's own writes and by the host's
    // change are not recorded; what arrives from here on is the later announcement.
    p.addListener (&recorder);
    std::thread ([&] {
        render (p, Stereo (256), 256);
        render (p, Stereo (256), 256);
    }).join();
    // The announcements are delivered by the message loop, so it has to run for a while before the
    // results are read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    p.removeListener (&recorder);

    EXPECT_EQ (recorder.offMessageThread, 0);
    const int tFeedback = hvn::params::indexOf ("tFeedback");
    // The program also writes this engine's parameters, so 77 arriving here shows that the
    // announcement carries the current value and not the one the program set.
    EXPECT_NEAR (recorder.last[(size_t) tFeedback], p.tree().getParameter ("tFeedback")->convertTo0to1 (77.0f), 1e-6f);
    int moved = 0;
    for (int i = 0; i < hvn::params::kCount; ++i)
    {
        const float now = p.getParameters()[i]->getValue();
        // Only parameters that ended up different are checked; one that was written with its old
        // value is not required to be announced.
        if (now != before[(size_t) i])
        {
            ++moved;
            EXPECT_EQ (recorder.last[(size_t) i], now) << hvn::params::table()[(size_t) i].id << " was not announced";
        }
    }
    // Guards against an empty pass: if the program had changed nothing, the loop above would have
    // had almost nothing to check.
    EXPECT_GT (moved, 3);
}
