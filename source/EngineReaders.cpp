/*
 * Turns a snapshot of the plugin's parameters into the plain settings struct that one engine
 * takes. Parameter names are resolved to indices once and kept in a table that all readers share,
 * so a read only indexes the snapshot, converts units and rounds off choices. The settings type of
 * the output argument selects the read overload, and the caller passes in whether the sound is
 * frozen. The tail length runs the same path: it picks the engine type from the snapshot, fills
 * that engine's settings and asks the engine for its tail.
 */
#include "EngineReaders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>

namespace hvn
{

namespace
{

// The returned number is later used as a subscript into a ParamView, so it is valid for any
// snapshot and need not be looked up again.
int id (const std::string& name) { return params::require (name); }

// Whole percentages divided (not multiplied by 0.01f) land on the nearest float, so 40 % reads
// as exactly 0.4f and a snapshot of the defaults reproduces each record's default bytewise.
float percent (float v) noexcept { return v / 100.0f; }

} // namespace

// Each member is initialised by looking up the parameter of the same name, so building one costs a
// string lookup per parameter. That is why ix() keeps a single instance. A new engine parameter
// needs an entry here before a read overload can use it.
struct EngineReaders::Indices
{
    // These belong to no single engine. Every read overload takes width, while sync is looked at
    // directly only for the multi-tap engine and freeze only for the tail; the overloads get the
    // frozen state as an argument.
    int engine = id ("engine"), sync = id ("sync"), freeze = id ("freeze"), width = id ("width");

    int dTime = id ("dTime"), dRatio = id ("dRatio"), dFeedback = id ("dFeedback"), dPingPong = id ("dPingPong"),
        dLoCut = id ("dLoCut"), dHiCut = id ("dHiCut");

    int tTime = id ("tTime"), tHeads = id ("tHeads"), tFeedback = id ("tFeedback"), tBass = id ("tBass"),
        tTreble = id ("tTreble"), tDrive = id ("tDrive"), tPreamp = id ("tPreamp"), tWow = id ("tWow"),
        tFlutter = id ("tFlutter"), tHiss = id ("tHiss"), tSplice = id ("tSplice"), tAge = id ("tAge");

    int aVoicing = id ("aVoicing"), aTime = id ("aTime"), aRatio = id ("aRatio"), aFeedback = id ("aFeedback"),
        aPingPong = id ("aPingPong"), aBandwidth = id ("aBandwidth"), aTone = id ("aTone"), aLoCut = id ("aLoCut"),
        aCompander = id ("aCompander"), aDrive = id ("aDrive"), aNoise = id ("aNoise"),
        aModDepth = id ("aModDepth"), aModRate = id ("aModRate"), aGlide = id ("aGlide");

    int eTime = id ("eTime"), eRatio = id ("eRatio"), eFeedback = id ("eFeedback"), ePingPong = id ("ePingPong"),
        eRate = id ("eRate"), eBits = id ("eBits"), eCompand = id ("eCompand"), eFilters = id ("eFilters"),
        eHiCut = id ("eHiCut"), eLoCut = id ("eLoCut"), eTimeMode = id ("eTimeMode"),
        eTimeVsBw = id ("eTimeVsBw"), eNoise = id ("eNoise"), eModDepth = id ("eModDepth"),
        eModRate = id ("eModRate");

    int mcMode = id ("mcMode"), mcTime = id ("mcTime"), mcFeedback = id ("mcFeedback"), mcWipers = id ("mcWipers"),
        mcHeads = id ("mcHeads"), mcSwirl = id ("mcSwirl"), mcWander = id ("mcWander"), mcSmear = id ("mcSmear"),
        mcTone = id ("mcTone"), mcLoCut = id ("mcLoCut"), mcDrive = id ("mcDrive"), mcGrit = id ("mcGrit");

    int cTime = id ("cTime"), cRatio = id ("cRatio"), cFeedback = id ("cFeedback"), cDiffuse = id ("cDiffuse"),
        cDamp = id ("cDamp"), cGrain = id ("cGrain"), cBuild = id ("cBuild"), cSpread = id ("cSpread"),
        cCross = id ("cCross"), cInSide = id ("cInSide");

    int pTime = id ("pTime"), pSemis = id ("pSemis"), pCents = id ("pCents"), pSemisB = id ("pSemisB"),
        pCentsB = id ("pCentsB"), pDual = id ("pDual"), pFirstOnly = id ("pFirstOnly"),
        pFeedback = id ("pFeedback"), pWindow = id ("pWindow"), pLoCut = id ("pLoCut"), pHiCut = id ("pHiCut");

    int xMode = id ("xMode"), xFeedback = id ("xFeedback"), xFbTap = id ("xFbTap"), xPattern = id ("xPattern"),
        xPatFirst = id ("xPatFirst"), xPatLast = id ("xPatLast"), xPatCurve = id ("xPatCurve"),
        xSwing = id ("xSwing");
    // One array per tap property, all indexed by the same tap number from 0, so slot 2 of each
    // array belongs to the third tap.
    std::array<int, 8> xOn = tapIds ("xOn"), xTime = tapIds ("xTime"), xLevel = tapIds ("xLevel"),
                       xPan = tapIds ("xPan"), xLoCut = tapIds ("xLoCut"), xHiCut = tapIds ("xHiCut");
    int xATime = id ("xATime"), xAFeedback = id ("xAFeedback"), xALoCut = id ("xALoCut"),
        xAHiCut = id ("xAHiCut"), xALevel = id ("xALevel"), xAPan = id ("xAPan");
    int xBTime = id ("xBTime"), xBFeedback = id ("xBFeedback"), xBLoCut = id ("xBLoCut"),
        xBHiCut = id ("xBHiCut"), xBLevel = id ("xBLevel"), xBPan = id ("xBPan");
    int xRouting = id ("xRouting");

    int rTime = id ("rTime"), rSmooth = id ("rSmooth"), rDirection = id ("rDirection"),
        rFeedback = id ("rFeedback"), rFbMode = id ("rFbMode"), rSwell = id ("rSwell"), rLoCut = id ("rLoCut"),
        rHiCut = id ("rHiCut");

    int fTime = id ("fTime"), fRatio = id ("fRatio"), fFeedback = id ("fFeedback"), fPingPong = id ("fPingPong"),
        fDrive = id ("fDrive"), fMode = id ("fMode"), fCutoff = id ("fCutoff"), fResonance = id ("fResonance"),
        fLfoRate = id ("fLfoRate"), fLfoDepth = id ("fLfoDepth"), fLfoShape = id ("fLfoShape"),
        fLfoStereo = id ("fLfoStereo"), fEnvAmount = id ("fEnvAmount"), fEnvAttack = id ("fEnvAttack"),
        fEnvRelease = id ("fEnvRelease");

    // Static, because the member initialisers above call it while the object is still being built.
    static std::array<int, 8> tapIds (const std::string& stem)
    {
        std::array<int, 8> ids {};
        // Parameter names count from 1 and the array from 0: for the stem xOn, slot 0 holds the
        // index of xOn1 and slot 7 that of xOn8.
        for (size_t n = 0; n < ids.size(); ++n)
            ids[n] = id (stem + std::to_string (n + 1));
        return ids;
    }
};

const EngineReaders::Indices& EngineReaders::ix() const noexcept
{
    // Built on the first call and shared by all readers; the language makes that first
    // initialisation thread-safe. The constructor calls this early so that the lookups do not fall
    // into the first block.
    static const Indices indices;
    return indices;
}

EngineReaders::EngineReaders()
{
    // Resolve every parameter index now, on the constructing thread, so that reading a block
    // only indexes the snapshot. The first synced-time call resolves the shared sync indices.
    (void) ParamView {}.syncedTimeMs (ix().dTime);
}

void EngineReaders::read (const ParamView& p, bool frozen, DigitalSettings& out) const
{
    const auto& i = ix();
    out.timeMs = p.syncedTimeMs (i.dTime);
    out.ratio = p[i.dRatio];
    // Frozen, the feedback is exactly 1 whatever the knob says, so the repeats are not turned down
    // by it. The other overloads treat their feedback the same way, and the parameter itself is
    // left as it is, so its value returns on release.
    out.feedback = frozen ? 1.0f : percent (p[i.dFeedback]);
    out.pingPong = percent (p[i.dPingPong]);
    out.loCutHz = p[i.dLoCut];
    out.hiCutHz = p[i.dHiCut];
    out.width = percent (p[i.width]);
}

void EngineReaders::read (const ParamView& p, bool frozen, TapeSettings& out) const
{
    const auto& i = ix();
    out.timeMs = p.syncedTimeMs (i.tTime);
    // The number of options comes from the engine, so the reader follows when head combinations
    // are added there.
    out.heads = ParamView::choice (p[i.tHeads], TapeEngine::numHeadCombinations);
    out.feedback = frozen ? 1.0f : percent (p[i.tFeedback]);
    out.bassDb = p[i.tBass];
    out.trebleDb = p[i.tTreble];
    out.drive = percent (p[i.tDrive]);
    out.preamp = percent (p[i.tPreamp]);
    out.wow = percent (p[i.tWow]);
    out.flutter = percent (p[i.tFlutter]);
    out.hiss = percent (p[i.tHiss]);
    out.splice = percent (p[i.tSplice]);
    out.age = percent (p[i.tAge]);
    out.width = percent (p[i.width]);
    // The tape settings are the only ones here that also carry the frozen state itself; the other
    // engines see it just as a feedback of 1.
    out.frozen = frozen ? 1 : 0;
}

void EngineReaders::read (const ParamView& p, bool frozen, AnalogSettings& out) const
{
    const auto& i = ix();
    out.voicing = ParamView::choice (p[i.aVoicing], 2);
    out.timeMs = p.syncedTimeMs (i.aTime);
    out.ratio = p[i.aRatio];
    out.feedback = frozen ? 1.0f : percent (p[i.aFeedback]);
    out.pingPong = percent (p[i.aPingPong]);
    out.bandwidth = percent (p[i.aBandwidth]);
    out.tone = percent (p[i.aTone]);
    out.loCutHz = p[i.aLoCut];
    out.compander = percent (p[i.aCompander]);
    out.drive = percent (p[i.aDrive]);
    out.noise = percent (p[i.aNoise]);
    out.modDepth = percent (p[i.aModDepth]);
    out.modRateHz = p[i.aModRate];
    out.glideMs = p[i.aGlide];
    out.width = percent (p[i.width]);
}

void EngineReaders::read (const ParamView& p, bool frozen, EarlyDigitalSettings& out) const
{
    const auto& i = ix();
    out.timeMs = p.syncedTimeMs (i.eTime);
    out.ratio = p[i.eRatio];
    out.feedback = frozen ? 1.0f : percent (p[i.eFeedback]);
    out.pingPong = percent (p[i.ePingPong]);
    out.rateHz = p[i.eRate];
    // Handed on as the snapshot holds it, not through choice(), so a fractional bit depth reaches
    // the engine.
    out.bits = p[i.eBits];
    out.compand = percent (p[i.eCompand]);
    out.filters = ParamView::choice (p[i.eFilters], 2);
    out.hiCutHz = p[i.eHiCut];
    out.loCutHz = p[i.eLoCut];
    out.timeMode = ParamView::choice (p[i.eTimeMode], 2);
    // The field and its parameter have different names: memory is fed by eTimeVsBw.
    out.memory = ParamView::choice (p[i.eTimeVsBw], 2);
    out.noise = percent (p[i.eNoise]);
    out.modDepth = percent (p[i.eModDepth]);
    out.modRateHz = p[i.eModRate];
    out.width = percent (p[i.width]);
}

void EngineReaders::read (const ParamView& p, bool frozen, MechanicalSettings& out) const
{
    const auto& i = ix();
    out.mode = ParamView::choice (p[i.mcMode], 2);
    out.timeMs = p.syncedTimeMs (i.mcTime);
    out.feedback = frozen ? 1.0f : percent (p[i.mcFeedback]);
    // The choice counts from 0 but the engine takes a number of wipers, so options 0 to 3 become 1
    // to 4. The heads below stay a plain option index.
    out.wipers = ParamView::choice (p[i.mcWipers], 4) + 1;
    out.heads = ParamView::choice (p[i.mcHeads], 13);
    out.swirl = percent (p[i.mcSwirl]);
    out.wander = percent (p[i.mcWander]);
    out.smear = percent (p[i.mcSmear]);
    out.tone = percent (p[i.mcTone]);
    out.loCutHz = p[i.mcLoCut];
    out.drive = percent (p[i.mcDrive]);
    out.grit = percent (p[i.mcGrit]);
    out.width = percent (p[i.width]);
}

void EngineReaders::read (const ParamView& p, bool frozen, CloudSettings& out) const
{
    const auto& i = ix();
    out.timeMs = p.syncedTimeMs (i.cTime);
    out.ratio = p[i.cRatio];
    out.feedback = frozen ? 1.0f : percent (p[i.cFeedback]);
    out.diffuse = percent (p[i.cDiffuse]);
    out.dampHz = p[i.cDamp];
    out.grain = percent (p[i.cGrain]);
    out.build = percent (p[i.cBuild]);
    out.spreadMs = p[i.cSpread];
    out.cross = percent (p[i.cCross]);
    out.inSide = percent (p[i.cInSide]);
    out.width = percent (p[i.width]);
}

void EngineReaders::read (const ParamView& p, bool frozen, PitchSettings& out) const
{
    const auto& i = ix();
    out.timeMs = p.syncedTimeMs (i.pTime);
    // Semitones and cents stay separate and unscaled for both voices; they are not summed here.
    out.semis = p[i.pSemis];
    out.cents = p[i.pCents];
    out.semisB = p[i.pSemisB];
    out.centsB = p[i.pCentsB];
    out.dual = ParamView::choice (p[i.pDual], 2);
    out.firstOnly = ParamView::choice (p[i.pFirstOnly], 2);
    out.feedback = frozen ? 1.0f : percent (p[i.pFeedback]);
    out.windowMs = p[i.pWindow];
    out.loCutHz = p[i.pLoCut];
    out.hiCutHz = p[i.pHiCut];
    out.width = percent (p[i.width]);
}

// The longest of the overloads, because sync does more than replace one time: a single note length
// places the taps, the pattern's ends and both lines A and B. Choices and switches are stored as
// floats in these settings.
void EngineReaders::read (const ParamView& p, bool frozen, MultiTapSettings& out) const
{
    const auto& i = ix();
    const bool synced = ParamView::on (p[i.sync]);
    // With sync off this is simply xATime; with it on, the note length every synced time is built from.
    const float note = p.syncedTimeMs (i.xATime);

    out.mode = (float) ParamView::choice (p[i.xMode], 2);

    // Counted while the taps are read, because the synced pattern's length below depends on it;
    // the loop has to come first.
    int tapsOn = 0;
    for (size_t n = 0; n < 8; ++n)
    {
        out.tapOn[n] = ParamView::on (p[i.xOn[n]]) ? 1.0f : 0.0f;
        tapsOn += ParamView::on (p[i.xOn[n]]) ? 1 : 0;
        // Synced, a tap's place follows from its number, not from how many taps are on: with a
        // note of 250 ms, tap 1 falls at 250 ms and tap 3 at 750 ms, even when tap 2 is off.
        out.tapTimeMs[n] = synced ? (float) (n + 1) * note : p[i.xTime[n]];
        out.tapLevel[n] = percent (p[i.xLevel[n]]);
        out.tapPan[n] = percent (p[i.xPan[n]]);
        out.tapLoCutHz[n] = p[i.xLoCut[n]];
        out.tapHiCutHz[n] = p[i.xHiCut[n]];
    }

    out.feedback = frozen ? 1.0f : percent (p[i.xFeedback]);
    // Nine options become -1 to 7. Option 1 gives 0, the first slot of the tap arrays above, and
    // option 0 gives -1, which is no tap's slot.
    out.feedbackTap = (float) (ParamView::choice (p[i.xFbTap], 9) - 1);
    out.pattern = ParamView::on (p[i.xPattern]) ? 1.0f : 0.0f;
    out.patternFirstMs = synced ? note : p[i.xPatFirst];
    // Synced, the pattern ends as many notes in as there are taps on: five taps and a 250 ms note
    // give 1250 ms. With no tap on, the count is held at 1, so the last time equals the first
    // instead of being 0.
    out.patternLastMs = synced ? (float) std::max (1, tapsOn) * note : p[i.xPatLast];
    out.patternCurve = percent (p[i.xPatCurve]);
    out.swing = percent (p[i.xSwing]);

    // Synced, A sits on the note and B keeps its ratio to A's own time parameter.
    out.timeAMs = note;
    out.feedbackA = frozen ? 1.0f : percent (p[i.xAFeedback]);
    out.loCutAHz = p[i.xALoCut];
    out.hiCutAHz = p[i.xAHiCut];
    out.levelA = percent (p[i.xALevel]);
    out.panA = percent (p[i.xAPan]);

    // With A's parameter at 500 ms, B's at 750 ms and a note of 250 ms, B gets 750 x 250 / 500 =
    // 375 ms. The floor of 1 ms under A's time keeps the division away from zero. The clamp is
    // needed because the ratio can be large: A at 100 ms, B at 2000 ms and a note of 1000 ms would
    // give 20000 ms, which is held at 4000.
    out.timeBMs = synced ? std::clamp (p[i.xBTime] * note / std::max (p[i.xATime], 1.0f), 1.0f, 4000.0f)
                         : p[i.xBTime];
    out.feedbackB = frozen ? 1.0f : percent (p[i.xBFeedback]);
    out.loCutBHz = p[i.xBLoCut];
    out.hiCutBHz = p[i.xBHiCut];
    out.levelB = percent (p[i.xBLevel]);
    out.panB = percent (p[i.xBPan]);

    out.routing = (float) ParamView::choice (p[i.xRouting], 3);
    out.width = percent (p[i.width]);
}

void EngineReaders::read (const ParamView& p, bool frozen, ReverseSettings& out) const
{
    const auto& i = ix();
    out.timeMs = p.syncedTimeMs (i.rTime);
    out.smooth = percent (p[i.rSmooth]);
    out.direction = (float) ParamView::choice (p[i.rDirection], 2);
    out.feedback = frozen ? 1.0f : percent (p[i.rFeedback]);
    out.feedbackMode = (float) ParamView::choice (p[i.rFbMode], 2);
    out.swellMs = p[i.rSwell];
    out.loCutHz = p[i.rLoCut];
    out.hiCutHz = p[i.rHiCut];
    out.width = percent (p[i.width]);
}

void EngineReaders::read (const ParamView& p, bool frozen, FilterSettings& out) const
{
    const auto& i = ix();
    out.timeMs = p.syncedTimeMs (i.fTime);
    out.ratio = p[i.fRatio];
    out.feedback = frozen ? 1.0f : percent (p[i.fFeedback]);
    out.pingPong = percent (p[i.fPingPong]);
    out.drive = percent (p[i.fDrive]);
    // The mode goes through as a raw value, unlike the LFO shape below, which is reduced to one of
    // three options.
    out.mode = p[i.fMode];
    out.cutoffHz = p[i.fCutoff];
    out.resonance = percent (p[i.fResonance]);
    out.lfoRateHz = p[i.fLfoRate];
    out.lfoDepth = percent (p[i.fLfoDepth]);
    out.lfoShape = (float) ParamView::choice (p[i.fLfoShape], 3);
    out.lfoStereo = percent (p[i.fLfoStereo]);
    out.envAmount = percent (p[i.fEnvAmount]);
    out.envAttackMs = p[i.fEnvAttack];
    out.envReleaseMs = p[i.fEnvRelease];
    out.width = percent (p[i.width]);
}

int EngineReaders::engineIndex (const ParamView& p) const noexcept
{
    // The number of options is the length of the EngineTypes list, so the result can select a type
    // from it in withEngineType, and the order of that list has to match the engine parameter's
    // options.
    return ParamView::choice (p[ix().engine], (int) std::tuple_size_v<EngineTypes>);
}

double EngineReaders::tailLengthSeconds (const ParamView& p) const
{
    // Answered before any engine is asked: with feedback held at 1 there is no decay to compute a
    // length from, so a fixed maximum is reported.
    if (ParamView::on (p[ix().freeze]))
        return kMaxTailSeconds;

    double tail = 0.0;
    // The engine is known only at run time but its settings type at compile time, so the lambda is
    // instantiated for the engine types and the matching one runs. Each type in the list therefore
    // needs a read overload for its Settings and a static tailSeconds.
    withEngineType (engineIndex (p), [&]<class Engine>() {
        typename Engine::Settings s;
        // Freeze was ruled out above, so false lets the tail follow the real feedback setting.
        read (p, false, s);
        tail = Engine::tailSeconds (s);
    });
    return tail;
}

} // namespace hvn
