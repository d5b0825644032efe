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
    const double steady = std::max (click_meter::worstBurstDb (a.left, kRate, skip), click_meter::worstBurstDb (a.right, kRate, skip));
    std::vector<float> joinedL (a.left), joinedR (a.right);
    joinedL.insert (joinedL.end(), b.left.begin(), b.left.end());
    joinedR.insert (joinedR.end(), b.right.begin(), b.right.end());
    const auto from = before - (size_t) (0.004 * kRate);
    const double burst = std::max (click_meter::worstBurstDb (joinedL, kRate, from), click_meter::worstBurstDb (joinedR, kRate, from));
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
    { "preset Init -> Ping-Pong Quarter", {}, {}, -90, "Digital / Clean Digital / Ping-Pong / Ping-Pong Quarter" },
    { "Digital freeze on", {}, { { "freeze", 1 } }, -90 },
    { "Digital width 100 -> 0 % (ratio 1.5)", { { "dRatio", 1.5f } }, { { "width", 0 } }, -90 },
    { "Digital feedback 35 -> 90 %", {}, { { "dFeedback", 90 } }, -90 },
    { "Tape treble 0 -> -6 dB", { { "engine", 1 } }, { { "tTreble", -6 } }, -90 },

    // Every engine: switching to it, and its main continuous controls moving.
    { "engine Digital -> Analog", { { "aNoise", 0 } }, { { "engine", 2 } }, -90 },
    // The reduced rate's own aliasing floor (-84 dBFS on this tone) comes into view with it.
    { "engine Digital -> Early Digital", { { "eNoise", 0 }, { "eBits", 16 } }, { { "engine", 3 } }, -80 },
    { "engine Digital -> Mechanical", {}, { { "engine", 4 } }, -90 },
    { "engine Digital -> Cloud", {}, { { "engine", 5 } }, -90 },
    { "engine Digital -> Pitch", {}, { { "engine", 6 } }, -90 },
    { "engine Digital -> Multi-Tap", {}, { { "engine", 7 } }, -90 },
    { "engine Cloud -> Digital", { { "engine", 5 } }, { { "engine", 0 } }, -90 },
    { "Analog time 300 -> 450 ms (glide)", { { "engine", 2 }, { "aNoise", 0 } }, { { "aTime", 450 } }, -90 },
    { "Analog feedback 45 -> 80 %", { { "engine", 2 }, { "aNoise", 0 } }, { { "aFeedback", 80 } }, -124 },
    { "Analog tone 75 -> 30 %", { { "engine", 2 }, { "aNoise", 0 } }, { { "aTone", 30 } }, -127 },
    { "Analog compander 100 -> 0 %", { { "engine", 2 }, { "aNoise", 0 } }, { { "aCompander", 0 } }, -126 },
    { "Analog compander 0 -> 100 %", { { "engine", 2 }, { "aNoise", 0 }, { "aCompander", 0 } }, { { "aCompander", 100 } }, -128 },
    { "Analog compander 100 -> 50 %", { { "engine", 2 }, { "aNoise", 0 } }, { { "aCompander", 50 } }, -128 },
    { "Analog tone 30 % -> open", { { "engine", 2 }, { "aNoise", 0 }, { "aTone", 30 } }, { { "aTone", 100 } }, -120 },
    { "Early Digital time, crossfaded", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 } }, { { "eTime", 450 } }, -90 },
    // Both sit on the reduced rate's aliasing floor (-84 dBFS on this tone; the louder repeats of
    // the higher feedback lift it to about -81).
    { "Early Digital feedback 35 -> 80 %", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 } }, { { "eFeedback", 80 } }, -78 },
    { "Early Digital hi-cut", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 } }, { { "eHiCut", 3000 } }, -81 },
    // At the full rate the converter filters are out until the hi-cut switches them in.
    { "Early Digital hi-cut off -> 3 kHz, full rate", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 }, { "eRate", 48000 } }, { { "eHiCut", 3000 } }, -94 },
    { "Early Digital hi-cut 3 kHz -> off, full rate", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 }, { "eRate", 48000 }, { "eHiCut", 3000 } }, { { "eHiCut", 20000 } }, -97 },
    { "Mechanical feedback 45 -> 80 %", { { "engine", 4 } }, { { "mcFeedback", 80 } }, -90 },
    { "Mechanical tone", { { "engine", 4 } }, { { "mcTone", 20 } }, -90 },
    // Grit off, as for the other engines' noise: with it, the can's grit recorded into the lines
    // comes back through the drum's brighter filters for one delay after the switch (-75 dBFS
    // in this band, the drum's own grit -86 dBFS), which would hide the switch itself. Measured
    // -134.2 dBFS at block 512, -133.2 at 64 (the drum's floor here is about -136).
    { "Mechanical type switch", { { "engine", 4 }, { "mcGrit", 0 } }, { { "mcMode", 1 } }, -130 },
    { "Cloud time 120 -> 300 ms", { { "engine", 5 } }, { { "cTime", 300 } }, -90 },
    { "Cloud feedback 50 -> 85 %", { { "engine", 5 } }, { { "cFeedback", 85 } }, -90 },
    { "Cloud diffuse 50 -> 90 %", { { "engine", 5 } }, { { "cDiffuse", 90 } }, -90 },
    { "Cloud grain 0 -> 60 %", { { "engine", 5 } }, { { "cGrain", 60 } }, -90 },
    { "Cloud width 100 -> 160 %", { { "engine", 5 } }, { { "width", 160 } }, -90 },
    { "Cloud damp off -> 4 kHz", { { "engine", 5 } }, { { "cDamp", 4000 } }, -90 },
    { "Cloud damp 8 -> 2 kHz", { { "engine", 5 }, { "cDamp", 8000 } }, { { "cDamp", 2000 } }, -90 },
    { "Cloud damp 4 kHz -> off", { { "engine", 5 }, { "cDamp", 4000 } }, { { "cDamp", 20000 } }, -90 },
    { "Cloud build 0 -> 60 %", { { "engine", 5 } }, { { "cBuild", 60 } }, -90 },
    { "Cloud build 60 -> 0 %", { { "engine", 5 }, { "cBuild", 60 } }, { { "cBuild", 0 } }, -90 },
    { "Cloud cross 0 -> 100 %", { { "engine", 5 } }, { { "cCross", 100 } }, -90 },
    { "Cloud in-side 0 -> -100 %", { { "engine", 5 } }, { { "cInSide", -100 } }, -90 },
    { "Cloud spread 0 -> 5 ms", { { "engine", 5 } }, { { "cSpread", 5 } }, -90 },
    // Pitch repeats that are shifted again on every pass climb an octave each: within the second
    // after a change they reach the meter's band at any feedback, so the rows hold the interval
    // with "First Repeat" (a steady 220 / 294 Hz), except the one that switches back.
    { "Pitch time 375 -> 600 ms", { { "engine", 6 }, { "pFirstOnly", 1 } }, { { "pTime", 600 } }, -90 },
    { "Pitch feedback 30 -> 80 %", { { "engine", 6 }, { "pFirstOnly", 1 }, { "pFeedback", 30 } }, { { "pFeedback", 80 } }, -90 },
    { "Pitch dual on", { { "engine", 6 }, { "pFirstOnly", 1 } }, { { "pDual", 1 } }, -90 },
    { "Pitch dual off, B at 0", { { "engine", 6 }, { "pFirstOnly", 1 }, { "pDual", 1 }, { "pSemisB", 0 } }, { { "pDual", 0 } }, -90 },
    { "Pitch dual off, both shifting", { { "engine", 6 }, { "pFirstOnly", 1 }, { "pDual", 1 } }, { { "pDual", 0 } }, -90 },
    { "Pitch semis 12 -> 7", { { "engine", 6 }, { "pFirstOnly", 1 } }, { { "pSemis", 7 } }, -90 },
    { "Pitch semis 7 -> 12", { { "engine", 6 }, { "pFirstOnly", 1 }, { "pSemis", 7 } }, { { "pSemis", 12 } }, -90 },
    // A rise in transposition waits for taps placed with room for the faster drift; the shifter
    // plays the compensated tap's fade four times faster, so that fade is eased in and out.
    { "Pitch semis 12 -> 24", { { "engine", 6 }, { "pFirstOnly", 1 } }, { { "pSemis", 24 } }, -95 },
    // A fall: taps placed while the rate still glides down from the faster one.
    { "Pitch semis 24 -> 12", { { "engine", 6 }, { "pFirstOnly", 1 }, { "pSemis", 24 } }, { { "pSemis", 12 } }, -95 },
    { "Pitch semis -12 -> 12", { { "engine", 6 }, { "pFirstOnly", 1 }, { "pSemis", -12 } }, { { "pSemis", 12 } }, -90 },
    { "Pitch semis 0 -> 12", { { "engine", 6 }, { "pFirstOnly", 1 }, { "pSemis", 0 } }, { { "pSemis", 12 } }, -90 },
    { "Pitch semis 12 -> 0", { { "engine", 6 }, { "pFirstOnly", 1 } }, { { "pSemis", 0 } }, -90 },
    { "Pitch cents 0 -> 30", { { "engine", 6 }, { "pFirstOnly", 1 } }, { { "pCents", 30 } }, -90 },
    { "Pitch window 60 -> 120 ms", { { "engine", 6 }, { "pFirstOnly", 1 } }, { { "pWindow", 120 } }, -90 },
    { "Pitch window 60 -> 30 ms", { { "engine", 6 }, { "pFirstOnly", 1 } }, { { "pWindow", 30 } }, -90 },
    { "Pitch lo-cut off -> 200 Hz", { { "engine", 6 }, { "pFirstOnly", 1 } }, { { "pLoCut", 200 } }, -90 },
    { "Pitch lo-cut 200 Hz -> off", { { "engine", 6 }, { "pFirstOnly", 1 }, { "pLoCut", 200 } }, { { "pLoCut", 20 } }, -90 },
    { "Pitch hi-cut off -> 6 kHz", { { "engine", 6 }, { "pFirstOnly", 1 } }, { { "pHiCut", 6000 } }, -90 },
    { "Pitch hi-cut 6 kHz -> off", { { "engine", 6 }, { "pFirstOnly", 1 }, { "pHiCut", 6000 } }, { { "pHiCut", 20000 } }, -90 },
    { "Pitch every repeat shifted", { { "engine", 6 }, { "pFirstOnly", 1 } }, { { "pFirstOnly", 0 } }, -90 },
    { "Pitch width 100 -> 160 %", { { "engine", 6 }, { "pFirstOnly", 1 } }, { { "width", 160 } }, -90 },
    { "Multi-Tap tap time", { { "engine", 7 } }, { { "xTime2", 333 } }, -90 },
    { "Multi-Tap feedback 30 -> 80 %", { { "engine", 7 } }, { { "xFeedback", 80 } }, -90 },
    { "Multi-Tap mode taps -> dual", { { "engine", 7 } }, { { "xMode", 1 } }, -90 },
    { "Multi-Tap tap 5 on", { { "engine", 7 } }, { { "xOn5", 1 } }, -90 },
    { "Multi-Tap tap 1 level 100 -> 30 %", { { "engine", 7 } }, { { "xLevel1", 30 } }, -90 },
    { "Multi-Tap tap 1 pan -50 -> 50 %", { { "engine", 7 } }, { { "xPan1", 50 } }, -90 },
    { "Multi-Tap tap 1 lo-cut off -> 300 Hz", { { "engine", 7 } }, { { "xLoCut1", 300 } }, -90 },
    { "Multi-Tap tap 1 hi-cut off -> 3 kHz", { { "engine", 7 } }, { { "xHiCut1", 3000 } }, -90 },
    { "Multi-Tap tap 1 hi-cut 3 kHz -> off", { { "engine", 7 }, { "xHiCut1", 3000 } }, { { "xHiCut1", 20000 } }, -90 },
    { "Multi-Tap feedback tap longest -> 2", { { "engine", 7 } }, { { "xFbTap", 2 } }, -90 },
    // Four taps move at once, each by an equal-power crossfade eased in and out.
    { "Multi-Tap pattern on", { { "engine", 7 }, { "xPatFirst", 100 }, { "xPatLast", 700 } }, { { "xPattern", 1 } }, -136 },
    { "Multi-Tap width 100 -> 160 %", { { "engine", 7 } }, { { "width", 160 } }, -90 },
    { "Multi-Tap routing parallel -> series", { { "engine", 7 }, { "xMode", 1 } }, { { "xRouting", 1 } }, -90 },
    { "Multi-Tap routing parallel -> cross", { { "engine", 7 }, { "xMode", 1 } }, { { "xRouting", 2 } }, -90 },
    { "Multi-Tap A feedback 35 -> 80 %", { { "engine", 7 }, { "xMode", 1 } }, { { "xAFeedback", 80 } }, -90 },
    { "Multi-Tap B feedback 35 -> 80 %", { { "engine", 7 }, { "xMode", 1 } }, { { "xBFeedback", 80 } }, -90 },
    { "Multi-Tap A hi-cut off -> 3 kHz", { { "engine", 7 }, { "xMode", 1 } }, { { "xAHiCut", 3000 } }, -90 },
    { "Mechanical time 250 -> 400 ms", { { "engine", 4 }, { "mcGrit", 0 } }, { { "mcTime", 400 } }, -90 },
    { "Mechanical wipers 3 -> 1", { { "engine", 4 }, { "mcGrit", 0 } }, { { "mcWipers", 0 } }, -90 },
    { "Mechanical drum heads 1+2+3+4 -> 1", { { "engine", 4 }, { "mcGrit", 0 }, { "mcMode", 1 } }, { { "mcHeads", 0 } }, -90 },
    { "Mechanical swirl 40 -> 90 %", { { "engine", 4 }, { "mcGrit", 0 } }, { { "mcSwirl", 90 } }, -90 },
    { "Mechanical wander 30 -> 90 %", { { "engine", 4 }, { "mcGrit", 0 } }, { { "mcWander", 90 } }, -90 },
    // The diffusers start from silence and take their input in over the first one's length.
    { "Mechanical smear 0 -> 60 %", { { "engine", 4 }, { "mcGrit", 0 }, { "mcSmear", 0 } }, { { "mcSmear", 60 } }, -114 },
    { "Mechanical smear 60 -> 0 %", { { "engine", 4 }, { "mcGrit", 0 }, { "mcSmear", 60 } }, { { "mcSmear", 0 } }, -90 },
    { "Mechanical lo-cut 100 -> 400 Hz", { { "engine", 4 }, { "mcGrit", 0 } }, { { "mcLoCut", 400 } }, -90 },
    { "Mechanical drive 35 -> 90 %", { { "engine", 4 }, { "mcGrit", 0 } }, { { "mcDrive", 90 } }, -90 },
    { "Mechanical width 100 -> 160 %", { { "engine", 4 }, { "mcGrit", 0 } }, { { "width", 160 } }, -90 },
    { "Cloud ratio 1 -> 1.5", { { "engine", 5 } }, { { "cRatio", 1.5f } }, -90 },
    { "Cloud feedback 85 -> 110 %", { { "engine", 5 }, { "cFeedback", 85 } }, { { "cFeedback", 110 } }, -90 },
    { "Pitch interval B -12 -> -5 (dual)", { { "engine", 6 }, { "pDual", 1 }, { "pFirstOnly", 1 } }, { { "pSemisB", -5 } }, -90 },
    { "Pitch detune B 0 -> 30 (dual)", { { "engine", 6 }, { "pDual", 1 }, { "pFirstOnly", 1 } }, { { "pCentsB", 30 } }, -90 },
    { "Multi-Tap swing 0 -> 60 %", { { "engine", 7 } }, { { "xSwing", 60 } }, -90 },
    { "Multi-Tap pattern curve 0 -> 80", { { "engine", 7 }, { "xPattern", 1 } }, { { "xPatCurve", 80 } }, -90 },
    { "Multi-Tap pattern last 1000 -> 600 ms", { { "engine", 7 }, { "xPattern", 1 } }, { { "xPatLast", 600 } }, -90 },
    { "Multi-Tap tap 1 off", { { "engine", 7 } }, { { "xOn1", 0 } }, -90 },
    { "Multi-Tap A time 375 -> 500 ms", { { "engine", 7 }, { "xMode", 1 } }, { { "xATime", 500 } }, -90 },
    { "Multi-Tap B time -> 300 ms", { { "engine", 7 }, { "xMode", 1 } }, { { "xBTime", 300 } }, -90 },
    { "Multi-Tap A level 100 -> 30 %", { { "engine", 7 }, { "xMode", 1 } }, { { "xALevel", 30 } }, -90 },
    // The pan glides; leaving the centre, the pan law's corner there (the direct share is 1 - |pan|)
    // meets the glide's first step: -90 dBFS.
    { "Multi-Tap A pan 0 -> 80 %", { { "engine", 7 }, { "xMode", 1 } }, { { "xAPan", 80 } }, -87 },
    { "Multi-Tap A lo-cut off -> 300 Hz", { { "engine", 7 }, { "xMode", 1 } }, { { "xALoCut", 300 } }, -90 },
    { "Digital output width 100 -> 200 % (ping-pong)", { { "dPingPong", 100 } }, { { "width", 200 } }, -90 },
    { "sync note change (Digital)", { { "sync", 1 } }, { { "syncNote", 5 } }, -90 },
    // The remaining engine controls. Changes that add noise by design (hiss, age, fewer bits, a
    // lower converter rate) are left out: the meter would read the new noise, not a click.
    { "Digital ratio 1 -> 1.5", {}, { { "dRatio", 1.5f } }, -90 },
    { "Digital ping-pong 0 -> 100 %", {}, { { "dPingPong", 100 } }, -90 },
    { "Digital lo-cut off -> 300 Hz", {}, { { "dLoCut", 300 } }, -90 },
    { "Digital hi-cut off -> 4 kHz", {}, { { "dHiCut", 4000 } }, -90 },
    { "Digital time 375 -> 500 ms", {}, { { "dTime", 500 } }, -90 },
    { "Tape time 300 -> 450 ms", { { "engine", 1 } }, { { "tTime", 450 } }, -90 },
    { "Tape heads 1 -> 1+3", { { "engine", 1 } }, { { "tHeads", 7 } }, -90 },
    { "Tape feedback 40 -> 80 %", { { "engine", 1 } }, { { "tFeedback", 80 } }, -90 },
    { "Tape bass 0 -> +6 dB", { { "engine", 1 } }, { { "tBass", 6 } }, -90 },
    { "Tape drive 25 -> 90 %", { { "engine", 1 } }, { { "tDrive", 90 } }, -90 },
    { "Tape preamp 0 -> 80 %", { { "engine", 1 } }, { { "tPreamp", 80 } }, -90 },
    { "Tape wow 20 -> 90 %", { { "engine", 1 } }, { { "tWow", 90 } }, -90 },
    { "Tape flutter 15 -> 90 %", { { "engine", 1 } }, { { "tFlutter", 90 } }, -90 },
    { "Tape splice 0 -> 80 %", { { "engine", 1 } }, { { "tSplice", 80 } }, -90 },
    { "Tape width 100 -> 160 %", { { "engine", 1 } }, { { "width", 160 } }, -90 },
    { "Analog drive 50 -> 90 %", { { "engine", 2 }, { "aNoise", 0 } }, { { "aDrive", 90 } }, -106 },
    { "Analog lo-cut 40 -> 300 Hz", { { "engine", 2 }, { "aNoise", 0 } }, { { "aLoCut", 300 } }, -125 },
    { "Analog ping-pong 0 -> 100 %", { { "engine", 2 }, { "aNoise", 0 } }, { { "aPingPong", 100 } }, -124 },
    { "Analog bandwidth 50 -> 90 %", { { "engine", 2 }, { "aNoise", 0 } }, { { "aBandwidth", 90 } }, -112 },
    { "Analog mod depth 0 -> 50 %", { { "engine", 2 }, { "aNoise", 0 } }, { { "aModDepth", 50 } }, -120 },
    { "Analog ratio 1 -> 1.5", { { "engine", 2 }, { "aNoise", 0 } }, { { "aRatio", 1.5f } }, -90 },
    { "Analog voicing compact -> rack", { { "engine", 2 }, { "aNoise", 0 } }, { { "aVoicing", 1 } }, -90 },
    { "Analog width 100 -> 160 %", { { "engine", 2 }, { "aNoise", 0 } }, { { "width", 160 } }, -114 },
    // The Early Digital rows sit on the reduced rate's aliasing floor (-84 dBFS on this tone; the
    // wider side at 160 % lifts it to about -81).
    { "Early Digital lo-cut off -> 300 Hz", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 } }, { { "eLoCut", 300 } }, -81 },
    { "Early Digital ping-pong 0 -> 100 %", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 } }, { { "ePingPong", 100 } }, -81 },
    { "Early Digital width 100 -> 160 %", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 } }, { { "width", 160 } }, -78 },
    { "Early Digital companding 0 -> 80 %", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 } }, { { "eCompand", 80 } }, -90 },
    { "Early Digital mod depth 0 -> 50 %", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 } }, { { "eModDepth", 50 } }, -81 },
    { "Early Digital ratio 1 -> 1.5", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 } }, { { "eRatio", 1.5f } }, -90 },
    // The same at the full rate, off the aliasing floor: down on the 16-bit word's own floor
    // (-100 dBFS on this tone, about -98 with the wider side).
    { "Early Digital lo-cut off -> 300 Hz, full rate", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 }, { "eRate", 48000 } }, { { "eLoCut", 300 } }, -95 },
    { "Early Digital ping-pong 0 -> 100 %, full rate", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 }, { "eRate", 48000 } }, { { "ePingPong", 100 } }, -97 },
    { "Early Digital width 100 -> 160 %, full rate", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 }, { "eRate", 48000 } }, { { "width", 160 } }, -95 },
    { "Early Digital mod depth 0 -> 50 %, full rate", { { "engine", 3 }, { "eNoise", 0 }, { "eBits", 16 }, { "eRate", 48000 } }, { { "eModDepth", 50 } }, -97 },
    // The reversed segments' windows leave a floor of their own on this tone (-107 dBFS): the
    // Reverse rows that glide into a new setting sit within a few dB of it.
    { "Reverse engine on", {}, { { "engine", 8 } }, -90 },
    { "Reverse time 500 -> 800 ms", { { "engine", 8 } }, { { "rTime", 800 } }, -90 },
    { "Reverse smooth 30 -> 80 %", { { "engine", 8 } }, { { "rSmooth", 80 } }, -90 },
    { "Reverse direction -> forward", { { "engine", 8 } }, { { "rDirection", 0 } }, -90 },
    { "Reverse feedback 30 -> 80 %", { { "engine", 8 } }, { { "rFeedback", 80 } }, -90 },
    { "Reverse repeats -> flip", { { "engine", 8 } }, { { "rFbMode", 1 } }, -90 },
    { "Reverse swell 300 -> 1000 ms", { { "engine", 8 } }, { { "rSwell", 1000 } }, -90 },
    { "Reverse lo-cut off -> 300 Hz", { { "engine", 8 } }, { { "rLoCut", 300 } }, -96 },
    { "Reverse lo-cut 300 Hz -> off", { { "engine", 8 }, { "rLoCut", 300 } }, { { "rLoCut", 20 } }, -95 },
    { "Reverse hi-cut off -> 3 kHz", { { "engine", 8 } }, { { "rHiCut", 3000 } }, -106 },
    { "Reverse hi-cut 3 kHz -> off", { { "engine", 8 }, { "rHiCut", 3000 } }, { { "rHiCut", 20000 } }, -104 },
    { "Reverse width 100 -> 160 %", { { "engine", 8 } }, { { "width", 160 } }, -99 },
    { "Reverse forward, feedback 30 -> 80 %", { { "engine", 8 }, { "rDirection", 0 } }, { { "rFeedback", 80 } }, -102 },
    { "Filter engine on", {}, { { "engine", 9 } }, -90 },
    { "Filter time 375 -> 500 ms", { { "engine", 9 } }, { { "fTime", 500 } }, -90 },
    { "Filter ratio 1 -> 1.5", { { "engine", 9 } }, { { "fRatio", 1.5f } }, -90 },
    { "Filter feedback 55 -> 80 %", { { "engine", 9 } }, { { "fFeedback", 80 } }, -90 },
    { "Filter ping-pong 0 -> 100 %", { { "engine", 9 } }, { { "fPingPong", 100 } }, -136 },
    { "Filter drive 0 -> 80 %", { { "engine", 9 } }, { { "fDrive", 80 } }, -90 },
    { "Filter drive 0 -> 80 %, highpass", { { "engine", 9 }, { "fMode", 2 } }, { { "fDrive", 80 } }, -137 },
    { "Filter mode 0 -> 1", { { "engine", 9 } }, { { "fMode", 1 } }, -90 },
    { "Filter mode 0 -> 2", { { "engine", 9 } }, { { "fMode", 2 } }, -90 },
    { "Filter cutoff 1200 -> 300 Hz", { { "engine", 9 } }, { { "fCutoff", 300 } }, -90 },
    { "Filter resonance 50 -> 90 %", { { "engine", 9 } }, { { "fResonance", 90 } }, -90 },
    { "Filter LFO depth 0 -> 80 %", { { "engine", 9 } }, { { "fLfoDepth", 80 } }, -90 },
    { "Filter LFO shape sine -> random", { { "engine", 9 }, { "fLfoDepth", 50 } }, { { "fLfoShape", 2 } }, -90 },
    { "Filter LFO stereo 0 -> 100 %", { { "engine", 9 }, { "fLfoDepth", 50 } }, { { "fLfoStereo", 100 } }, -90 },
    { "Filter envelope 0 -> +80", { { "engine", 9 } }, { { "fEnvAmount", 80 } }, -90 },
    { "Filter width 100 -> 160 %", { { "engine", 9 } }, { { "width", 160 } }, -105 },
    { "sync on (Digital)", {}, { { "sync", 1 } }, -90 },
    { "duck threshold -30 -> -50 dB", { { "duckAmount", 80 } }, { { "duckThresh", -50 } }, -90 },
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
            // An engine with a noise floor of its own (hiss, quantisation, clock whine) is held to
            // no more than 6 dB above that floor where the floor is above the limit.
            EXPECT_LT (burst, std::max (c.limitDb, steady + 6.0)) << c.what << " at block " << block;
        }
}
