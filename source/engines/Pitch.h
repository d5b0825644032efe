#pragma once

// Pitch engine: stereo delay whose repeats are transposed. Each channel has a plain delay line;
// the delayed signal passes a two-tap crossfading pitch shifter that places every new tap by a
// correlation search, so the grain joins stay smooth. One transposition serves both channels
// with shared tap positions (linked), or voice A shifts the left and voice B the right (dual).
// The feedback takes either the shifted output (every repeat climbs once more) or the plain
// delay (every repeat carries the same interval). The shifter's latency is taken off the line's
// tap, so the first repeat arrives at the set time.

#include "engines/EngineContract.h"
#include "engines/dsp/Biquad.h"
#include "engines/dsp/CrossfadeTap.h"
#include "engines/dsp/DelayLine.h"
#include "engines/dsp/GlidingCut.h"
#include "engines/dsp/OnePole.h"
#include "engines/dsp/Smoothing.h"

#include <array>
#include <vector>

namespace hvn
{

// Settings as built once per block from the parameters: percent values arrive divided by 100,
// times in milliseconds, frequencies in hertz, choices as their index. Defaults are the
// parameters' defaults read the same way.
struct PitchSettings
{
    float timeMs = 375.0f;     // 10 ... 2000 ms
    float semis = 12.0f;       // -24 ... 24 semitones
    float cents = 0.0f;        // -100 ... 100 cents
    float semisB = -12.0f;     // -24 ... 24 semitones
    float centsB = 0.0f;       // -100 ... 100 cents
    int dual = 0;              // non-zero: voice A left, voice B right
    int firstOnly = 0;         // non-zero: only the first repeat is shifted
    float feedback = 0.4f;     // 0 ... 1.1
    float windowMs = 60.0f;    // 20 ... 200 ms
    float loCutHz = 20.0f;     // 20 ... 2000 Hz
    float hiCutHz = 20000.0f;  // 500 ... 20000 Hz
    float width = 1.0f;        // stereo width, 0 ... 2
};

/** The correlation search that places a shifter tap at a grain join. Among the positions
    m = g ... g + range it finds the first with the strictly greatest score
    w(m) N / sqrt (D + 1e-20): N correlates the samples at delays m - t with those at the
    reference delays max (1, c - t) over t = 0 ... corrLength - 1, D is the energy of the former,
    and w leans up to 15 % towards the middle of the range. A coarse pass scores every step-th
    position over every step-th pair; a fine pass around its best scores each position over all
    pairs. Several lines are searched as one (N and D summed over them).

    A search can also run ahead of its join. Every sample it reads was pushed some time before
    the join: at a join k samples ahead, delay d reads now at d - k what it will read then, once
    d > k. plan() names a join expected later, advance() scores a share of what the lines already
    hold each time it is called, and place() at the join finishes the planned search when the join
    is the one planned, or searches afresh when it is not. Both ways read the same samples and
    sum them in the same order, so they place the same tap. */
class TapSearch
{
public:
    // Sized for the smallest constants, as an engine that was never prepared has them.
    TapSearch() { prepare (4, 4, 1); }

    void prepare (int corrLength, int searchRange, int coarseStep);

    /** One tap placement: the lines searched (at most two), the other tap's delay rounded (c),
        the shortest delay (g), and when it happens: `at` counts the samples pushed into the first
        line, `epoch` changes whenever one of the lines is cleared. */
    struct Join
    {
        std::array<const dsp::DelayLine*, 2> lines { nullptr, nullptr };
        int numLines = 0;
        int c = 0, g = 0;
        long long at = 0;
        unsigned epoch = 0;

        bool operator== (const Join&) const = default;
    };

    /** The best position for lines[0 ... numLines - 1] (at most two), or -1 when the reference
        is silent (its energy over the coarse pairs at most 1e-12): nothing to match. Searched
        now, from the start; a plan under way is dropped. */
    int find (const dsp::DelayLine* const* lines, int numLines, int c, int g) noexcept;

    /** Starts the search for a join expected later (kept going if it is the one already planned). */
    void plan (const Join& join) noexcept;

    /** Scores what the lines hold `now` (the first line's count of samples pushed): the work left
        spread over the samples until the join, `samples` of them to the next call. A plan whose
        lines were cleared, or whose join has passed, is dropped. */
    void advance (long long now, unsigned epoch, int samples) noexcept;

    /** find() for the join happening now, finishing the plan when it is this join. */
    int place (const Join& join) noexcept;

    // Placements finished from a plan, and all placements (for tests and tools).
    long long plannedPlacements() const noexcept { return fromPlan; }
    long long placements() const noexcept { return placed; }

private:
    enum class Stage { idle, reference, coarse, ranked, fine, fineScore, done };

    // One pass: `count` candidates from `first` in steps of `step`, their samples gathered from
    // delay `last` down (candidate k meets pair q at run index k + q).
    struct Pass
    {
        int first = 0, count = 0, step = 1, last = 0;
        int pairs = 0, paddedPairs = 0, gathered = 0, paddedCount = 0;
        bool chained = false; // energies from a running sum (many candidates), or slid (few)
        int quarter = 0;
        int have = 0;   // run samples gathered so far
        int scored = 0; // leading candidates whose numerators are summed (whole blocks)
        int pairsScored = 0; // pairs summed over all blocks
        std::array<int, 4> chainDone {};
        std::array<double, 4> chainSum {};
    };

    void start (const Join& join) noexcept;
    bool work (int ahead, int budget) noexcept;
    int unitsLeft() const noexcept;
    bool gatherReference (int step, int ahead) noexcept;
    float referenceEnergy() const noexcept;
    void beginPass (int first, int count, int step) noexcept;
    int heldRun (int ahead) const noexcept;
    void gatherRun (int upTo, int ahead) noexcept;
    void extendChains (int upTo) noexcept;
    int scoreBlocks (int ahead, int budget) noexcept;
    int rank() noexcept;

    int corrLength = 4, searchRange = 4, coarseStep = 1;
    int refStride = 0, candStride = 0;
    // Per line, the samples gathered contiguously (candidate k and pair q meet at
    // candidates[k + q] x reference[q]); per candidate its numerator (summed per line, in blocks
    // of candidates that can stop and resume between pairs); the running sum of the
    // samples' squares over the lines; per candidate the two terms its score ranks by.
    std::vector<float> reference, candidates, numerators;
    std::vector<float> partialSums; // per line and block of candidates, their lanes' sums so far
    std::vector<int> pairsDone;     // per block, the pairs summed so far
    std::vector<double> runningEnergy, ranks;

    Join key;
    Stage stage = Stage::idle;
    Pass pass;
    int coarseBest = 0, result = -1;
    long long fromPlan = 0, placed = 0;
};

class PitchEngine
{
public:
    using Settings = PitchSettings;
    static constexpr int kIndex = 6;
    static constexpr const char* kName = "Pitch";

    void prepare (double sampleRate, const Settings& s);
    void configure (const Settings& s) noexcept;
    void process (float* left, float* right, int n) noexcept;
    void reset() noexcept;
    static double tailSeconds (const Settings& s) noexcept;

    /** sin^2 (pi phase) for phase in [0, 1]: how much of tap d0 the shifter hears. */
    static float grainWeight (float phase) noexcept;

    // Read-only views for tests and tools.
    int corrLengthSamples() const noexcept { return corrLength; }
    int searchRangeSamples() const noexcept { return searchRange; }
    int coarseStepSamples() const noexcept { return coarseStep; }
    int shifterLineLength() const noexcept { return lineLength; }
    int compensatedDelaySamples (int channel) const noexcept { return compTap[(size_t) channel].target; }
    int plainDelaySamples() const noexcept { return plainTap[0].target; }
    float ratio (int voice) const noexcept { return voices[(size_t) voice].ratio; }
    bool antiAliasActive (int voice) const noexcept { return voices[(size_t) voice].antiAlias; }
    bool voiceIsActive (int channel) const noexcept { return voiceActive[(size_t) channel]; }
    float wetRampOf (int channel) const noexcept { return wetRamp[(size_t) channel]; }

    /** Whether tap searches run ahead of their placements (on by default; off for comparisons:
        the output is the same either way). */
    void setEarlySearch (bool on) noexcept { earlySearch = on; }
    // Tap placements so far, and those whose search had run ahead (for tests and tools).
    long long tapPlacements() const noexcept { return voices[0].search.placements() + voices[1].search.placements(); }
    long long plannedTapPlacements() const noexcept
    {
        return voices[0].search.plannedPlacements() + voices[1].search.plannedPlacements();
    }

private:
    struct Voice
    {
        dsp::DelayLine line;
        float ratio = 1.0f;
        dsp::ParamSmoother rate; // the ratio the taps move at, gliding to a new one over 20 ms
        float drift = 0.0f;    // samples the taps move over one window
        float minDelay = 0.0f; // shortest delay a repositioned tap may take
        float phase = 0.0f;    // 0 ... 1 over one window
        // The window the phase runs at. A new window length waits until both taps have been placed
        // with room for the drift over either window, then starts at a wrap of the phase: sooner,
        // a tap placed for a shorter window would drift into the end of its line while heard.
        float window = 16.0f;
        int windowWait = 0; // 2: for the next placement of d1, 1: for the next wrap, 0: none
        // A rise in transposition speeds the taps up towards the newest end of the line: it
        // waits in the same way until both taps have been placed with room for the faster drift
        // (while the rate still glides to `ratio`, its target is the ratio it leaves).
        int rateWait = 0;
        float d0 = 0.0f, d1 = 0.0f;
        bool antiAlias = false;
        std::array<dsp::BiquadSection<float>, 2> aa;
        float aaRatio = 0.0f; // the ratio the anti-alias sections were designed for
        // The sections glide to their design (the identity when the filter is off), and run while
        // the filter is on or still gliding out.
        std::array<dsp::BiquadCoefficients<float>, 2> aaTarget {};
        bool aaRunning = false, aaSettled = true;
        int onset = 0; // samples pushed since the shifter started, while they fade in
        long long pushed = 0; // samples pushed into the line, ever: the clock its searches are planned by
        TapSearch search; // for this voice's taps (voice B's also for the taps leaving dual mode)
        bool replan = true; // the next placement is to be foreseen again
    };

    struct ToneFilters
    {
        std::array<dsp::OnePoleLowpass, 2> hiCut;
        std::array<dsp::OnePoleHighpass, 2> loCut;
    };

    void startVoice (int j) noexcept;
    void initialiseTaps (Voice& v) const noexcept;
    void feed (Voice& v, float x) noexcept;
    void stepShifter (Voice& v, int lines) noexcept;
    void updateWaits (Voice& v, float before) noexcept;
    void stepTaps (Voice& owner, float& phase, float& d0, float& d1, float ratio, float minDelay, float window, int lines) noexcept;
    void updateDrift (Voice& v) const noexcept;
    TapSearch::Join joinOf (const Voice& v, int lines, float other, float minDelay, long long ahead) const noexcept;
    float reposition (Voice& v, float other, float minDelay, int lines) noexcept;
    void planNext (Voice& v, int lines) noexcept;
    void linesCleared() noexcept;
    static float shifterOutput (float s2, float d0, float d1, const dsp::DelayLine& line) noexcept;
    float tone (ToneFilters& f, int j, float x, bool loOn, bool hiOn) const noexcept;
    float antiAliased (Voice& v, float x) noexcept;
    float onsetFaded (Voice& v, float x) const noexcept;

    Settings applied;
    float sr = 44100.0f;
    float samplesPerMs = 44.1f;

    std::array<dsp::DelayLine, 2> mainLines;
    std::array<dsp::CrossfadeTap, 2> compTap; // delay minus the shifter latency of the channel's voice
    std::array<dsp::CrossfadeTap, 2> plainTap; // the set delay
    int fadeLength = 1;

    ToneFilters outputSet, feedbackSet;
    float hiCutCoef = 0.0f, loCutCoef = 0.0f;
    float hiCutCache = -1.0f, loCutCache = -1.0f;

    // Feedback, width and the cuts glide over 20 ms; the cuts switch in and out from a state
    // that passes the signal unchanged.
    float glideCoef = 1.0f;
    dsp::ParamSmoother feedback, width;
    dsp::GlidingHiCut hiCut;
    dsp::GlidingLoCut loCut;
    bool quietStart = true; // the main lines were just cleared: a shifter starting now needs no fade-in

    std::array<bool, 2> voiceActive { false, false };
    std::array<bool, 2> shifterRunning { false, false };
    std::array<float, 2> wetRamp { 0.0f, 0.0f };
    float fbMix = 1.0f;

    // Shifter constants (set in prepare) and state.
    int corrLength = 4, searchRange = 4, coarseStep = 1, lineLength = 16;
    float windowSamples = 16.0f;
    bool linked = true;
    std::array<Voice, 2> voices;

    // Voice B's own taps, faded out over fadeLength samples after leaving dual mode.
    struct TapPositions
    {
        float phase = 0.0f, d0 = 0.0f, d1 = 0.0f;
        float ratio = 1.0f; // they go on at the transposition they had
    } joining;
    int joinLeft = 0;

    unsigned lineEpoch = 0; // counts the clears of the shifter lines (and resets, and mode switches)
    bool earlySearch = true;
};

} // namespace hvn
