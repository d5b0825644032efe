#include "Pitch.h"

#include "engines/dsp/BiquadGlide.h"
#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/Float4.h"
#include "engines/dsp/Inline.h"
#include "engines/dsp/ScopedFlushDenormals.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>


namespace hvn
{

using dsp::clampSetting;

namespace
{

/** Transposition in cents of voice A, and of voice B (voice A's when linked). */
struct Transpositions
{
    float a, b;

    static Transpositions of (const PitchSettings& s) noexcept
    {
        const float totalA = clampSetting (s.semis, -24.0f, 24.0f) * 100.0f + clampSetting (s.cents, -100.0f, 100.0f);
        const float totalB = clampSetting (s.semisB, -24.0f, 24.0f) * 100.0f + clampSetting (s.centsB, -100.0f, 100.0f);
        return { totalA, s.dual != 0 ? totalB : totalA };
    }
};

inline float ratioOf (float cents) noexcept
{
    return cents != 0.0f ? std::exp2 (cents / 1200.0f) : 1.0f;
}

constexpr int kBlock = 8; // candidates scored together, their sums kept in registers

constexpr int roundUp (int x, int multiple) noexcept
{
    return (x + multiple - 1) / multiple * multiple;
}

/** n of the line's samples at delays max (1, d - k step), k = 0 ... n - 1: oldest first, the
    buffer's own order. */
void gather (const dsp::DelayLine& line, int d, int step, int n, float* out) noexcept
{
    if (d - (n - 1) * step >= 1 && line.holds (d))
    {
        // All held: straight out of the buffer in runs that do not wrap.
        const float* samples = line.samples.data();
        int i = (line.writeIndex - d) & line.mask;
        for (int k = 0; k < n;)
        {
            const int run = std::min (n - k, (line.mask - i) / step + 1);
            if (step == 1)
                std::copy_n (samples + i, run, out + k);
            else
                for (int j = 0; j < run; ++j)
                    out[k + j] = samples[i + j * step];
            k += run;
            i = (i + run * step) & line.mask;
        }
    }
    else
        for (int k = 0; k < n; ++k)
            out[k] = line.readInteger (std::max (1, d - k * step));
}

/** Adds pairs q0 ... q1 - 1 (multiples of 4) of one line to the sums of the kBlock candidates
    whose samples start at x (candidate j meets pair q at x[j + q]): acc holds per candidate four
    lanes, lane i summing the pairs q = i (mod 4), and starts from zero when q0 is 0. The inputs
    are readable (zero where unused) up to x[q1 + 6] and ref[q1 - 1]. Resumed where it stopped,
    the sums come out as from one call. */
void correlatePairs (const float* x, const float* ref, int q0, int q1, float* acc) noexcept
{
    using dsp::Float4;
    // The samples that candidates 4 ... 7 take at pairs q ... q + 3 are those candidates 0 ... 3
    // take at the next four pairs: kept for them, so that each step loads five vectors, not nine.
    Float4 sums[kBlock];
    for (int j = 0; j < kBlock; ++j)
        sums[j] = q0 == 0 ? Float4::zero() : Float4::load (acc + 4 * j);
    Float4 kept[4];
    for (int j = 0; j < 4; ++j)
        kept[j] = Float4::load (x + q0 + j);
    for (int q = q0; q < q1; q += 4)
    {
        const Float4 rq = Float4::load (ref + q);
        for (int j = 0; j < 4; ++j)
            sums[j] = sums[j] + kept[j] * rq;
        for (int j = 0; j < 4; ++j)
        {
            kept[j] = Float4::load (x + q + 4 + j);
            sums[j + 4] = sums[j + 4] + kept[j] * rq;
        }
    }
    for (int j = 0; j < kBlock; ++j)
        sums[j].store (acc + 4 * j);
}

/** num[j] for a block's candidates: the lines' lane sums added, then the lanes. */
void finishSums (float* const* acc, int numLines, float* num) noexcept
{
    using dsp::Float4;
    Float4 sums[kBlock];
    for (int j = 0; j < kBlock; ++j)
    {
        sums[j] = Float4::load (acc[0] + 4 * j);
        for (int l = 1; l < numLines; ++l)
            sums[j] = sums[j] + Float4::load (acc[l] + 4 * j);
    }
    for (int j = 0; j < kBlock; j += 4)
    {
        transpose (sums[j], sums[j + 1], sums[j + 2], sums[j + 3]);
        ((sums[j] + sums[j + 1]) + (sums[j + 2] + sums[j + 3])).store (num + j);
    }
}

/** Where repeated float steps x <- clamp (fl (fl (x + a) + b), lo, hi) take x, without taking
    them one by one: the shifter's phase (a = 1 / window, b = 0) and its taps (a = 1, b = -rate)
    move so. While x, x + a and x + a + b stay in one binade of ulp u and the clamp does not act,
    each rounding adds the same multiple of u every step (a tie goes to the even multiple, which
    settles after one step), so a run of steps is one multiplication; the steps across a binade's
    edge are taken one at a time, a limited number of them. */
class FloatSteps
{
public:
    FloatSteps (float a, float b, float lo, float hi) noexcept : a (a), b (b), lo (lo), hi (hi) {}

    /** The step exactly as the shifter takes it. */
    float step (float x) const noexcept { return std::clamp (x + a + b, lo, hi); }

    /** x after n steps; false when that needs too many single steps. */
    bool after (float& x, long long n) const noexcept
    {
        int singles = kSingles;
        while (n > 0)
        {
            if (const Run r = runFrom (x, std::numeric_limits<double>::infinity()); r.steps > 0)
            {
                const long long k = std::min (n, r.steps);
                x = static_cast<float> (x + static_cast<double> (k) * r.delta);
                n -= k;
                continue;
            }
            if (--singles < 0)
                return false;
            const float y = step (x);
            if (y == x)
                return true; // at rest (against the clamp): it stays
            x = y;
            --n;
        }
        return true;
    }

    /** The steps from x until x >= limit (a power of two above x), or -1. */
    long long stepsToReach (float x, float limit) const noexcept
    {
        long long n = 0;
        for (int singles = kSingles; singles > 0; --singles)
        {
            if (const Run r = runFrom (x, limit); r.steps > 0)
            {
                x = static_cast<float> (x + static_cast<double> (r.steps) * r.delta);
                n += r.steps;
            }
            const float y = step (x);
            ++n;
            if (y >= limit)
                return n;
            if (y == x)
                return -1; // never gets there
            x = y;
        }
        return -1;
    }

private:
    static constexpr int kSingles = 64;
    static constexpr long long kForever = 1LL << 40;

    struct Run
    {
        double delta = 0.0;
        long long steps = 0; // how many steps from x each add delta (0: take one alone)
    };

    /** The nearest multiple of u to base + v (base a multiple of u), a tie to the even one. */
    static double roundedOnGrid (double base, double v, double u, double perU) noexcept
    {
        const double q = v * perU;
        const double whole = std::floor (q);
        const double frac = q - whole;
        const bool up = frac > 0.5 || (frac == 0.5 && std::fmod (base * perU + whole, 2.0) != 0.0);
        return (up ? whole + 1.0 : whole) * u;
    }

    Run runFrom (float x, double below) const noexcept
    {
        // The binade [low, 2 low) of x and its ulp u, from the exponent bits (x positive, normal).
        const auto bits = std::bit_cast<std::uint32_t> (x);
        const int exponent = static_cast<int> (bits >> 23);
        if (! (x > 0.0f) || exponent == 0 || exponent == 255)
            return {};
        const double low = std::bit_cast<double> (static_cast<std::uint64_t> (exponent - 127 + 1023) << 52);
        const double high = 2.0 * low;
        const double u = std::bit_cast<double> (static_cast<std::uint64_t> (exponent - 150 + 1023) << 52);
        const double perU = 1.0 / u;
        auto deltaAt = [&] (double y) {
            const double ra = roundedOnGrid (y, a, u, perU);
            return ra + roundedOnGrid (y + ra, b, u, perU);
        };
        const double delta = deltaAt (x);
        if (deltaAt (x + delta) != delta)
            return {};
        // y steps by delta while y, y + a and y + a + b (give or take the roundings) lie in the
        // binade and the result inside the clamp and below `below`.
        const double loA = low - a + u, hiA = high - a - u, loAB = low - a - b + 2.0 * u, hiAB = high - a - b - 2.0 * u;
        auto inside = [&] (double y) {
            const double next = y + delta;
            return y >= low && y < high && y >= loA && y < hiA && y >= loAB && y < hiAB && next >= lo && next <= hi && next < below;
        };
        if (! inside (x))
            return {};
        if (delta == 0.0)
            return { 0.0, kForever };
        // The conditions bound y on one side; the count from the nearest bound, then checked.
        const double bound = delta > 0.0 ? std::min ({ high, hiA, hiAB, static_cast<double> (hi) - delta, below - delta })
                                         : std::max ({ low, loA, loAB, static_cast<double> (lo) - delta });
        const double span = std::min (static_cast<double> (kForever), std::max (0.0, (bound - x) / delta));
        long long n = static_cast<long long> (span) + 1;
        for (int tries = 0; tries < 4 && n > 1 && ! inside (x + static_cast<double> (n - 1) * delta); ++tries)
            --n;
        if (! inside (x + static_cast<double> (n - 1) * delta))
            return {};
        for (int tries = 0; tries < 4 && inside (x + static_cast<double> (n) * delta); ++tries)
            ++n;
        return { delta, n };
    }

    float a, b, lo, hi;
};

} // namespace

void TapSearch::prepare (int corr, int range, int step)
{
    corrLength = corr;
    searchRange = range;
    coarseStep = step;
    const int pairs = roundUp (corrLength, 4); // the most: at step 1
    const int count = roundUp (std::max (searchRange / coarseStep + 1, 2 * coarseStep - 1), kBlock);
    refStride = pairs;
    candStride = count + pairs;
    reference.assign (static_cast<std::size_t> (2 * refStride), 0.0f);
    candidates.assign (static_cast<std::size_t> (2 * candStride), 0.0f);
    numerators.assign (static_cast<std::size_t> (count), 0.0f);
    partialSums.assign (static_cast<std::size_t> (2 * 4 * count), 0.0f);
    pairsDone.assign (static_cast<std::size_t> (count / kBlock), 0);
    runningEnergy.assign (static_cast<std::size_t> (candStride + 4), 0.0);
    ranks.assign (static_cast<std::size_t> (2 * candStride), 0.0);
    stage = Stage::idle;
}

int TapSearch::find (const dsp::DelayLine* const* lines, int numLines, int c, int g) noexcept
{
    Join join;
    for (int l = 0; l < numLines; ++l)
        join.lines[(size_t) l] = lines[l];
    join.numLines = numLines;
    join.c = c;
    join.g = g;
    start (join);
    work (0, std::numeric_limits<int>::max());
    stage = Stage::idle;
    return result;
}

void TapSearch::plan (const Join& join) noexcept
{
    if (stage != Stage::idle && join == key)
        return; // already under way
    start (join);
}

void TapSearch::advance (long long now, unsigned epoch, int samples) noexcept
{
    if (stage == Stage::idle || stage == Stage::done)
        return;
    if (epoch != key.epoch || now >= key.at)
    {
        stage = Stage::idle; // its lines were cleared, or its join did not come when foreseen
        return;
    }
    const long long ahead = key.at - now;
    int budget = std::numeric_limits<int>::max(); // the join falls in this call's samples: all there is
    if (ahead > samples)
    {
        // The work left, spread evenly over the calls before the join's.
        const long long share = (static_cast<long long> (unitsLeft()) * samples + (ahead - samples) - 1) / (ahead - samples);
        budget = static_cast<int> (std::max (1LL, share));
    }
    work (static_cast<int> (std::min<long long> (ahead, std::numeric_limits<int>::max())), budget);
}

int TapSearch::place (const Join& join) noexcept
{
    ++placed;
    if (stage != Stage::idle && join == key)
        ++fromPlan;
    else
        start (join);
    work (0, std::numeric_limits<int>::max());
    stage = Stage::idle;
    return result;
}

void TapSearch::start (const Join& join) noexcept
{
    key = join;
    stage = Stage::reference;
    result = -1;
}

int TapSearch::unitsLeft() const noexcept
{
    // In units of one block of coarse candidates, about 150 ns: the reference two, the first
    // block two more (it gathers the run up to its last pair), the ranking two, the fine pass
    // (a block over every pair) two to gather and two to score.
    const int fine = coarseStep > 1 ? 4 : 0;
    switch (stage)
    {
        case Stage::reference:
            return 2 + roundUp (searchRange / coarseStep + 1, kBlock) / kBlock + 1 + 2 + fine;
        case Stage::coarse:
            return (pass.paddedCount / kBlock * pass.paddedPairs - pass.pairsScored) / pass.paddedPairs + (pass.have == 0 ? 1 : 0) + 2 + fine;
        case Stage::ranked:
            return 2 + fine;
        case Stage::fine:
            return fine;
        case Stage::fineScore:
            return fine / 2;
        case Stage::idle:
        case Stage::done:
            break;
    }
    return 0;
}

bool TapSearch::work (int ahead, int budget) noexcept
{
    // ahead: samples until the join (0 at the join). Each stage waits for the samples it reads.
    while (budget > 0)
        switch (stage)
        {
            case Stage::reference:
                if (! gatherReference (coarseStep, ahead))
                    return false;
                budget -= 2;
                if (referenceEnergy() <= 1.0e-12f)
                {
                    result = -1; // nothing to match
                    stage = Stage::done;
                    break;
                }
                beginPass (key.g, searchRange / coarseStep + 1, coarseStep);
                stage = Stage::coarse;
                break;

            case Stage::coarse:
                if (pass.have == 0)
                    --budget; // the first gather takes the run up to the first block's last pair
                budget = scoreBlocks (ahead, budget);
                if (pass.scored < pass.count)
                    return false;
                stage = Stage::ranked;
                break;

            case Stage::ranked:
                coarseBest = rank();
                budget -= 2;
                if (coarseStep > 1)
                    stage = Stage::fine;
                else
                {
                    result = coarseBest;
                    stage = Stage::done;
                }
                break;

            case Stage::fine:
            {
                const int lo = std::max (key.g, coarseBest - coarseStep + 1);
                const int hi = std::min (coarseBest + coarseStep - 1, key.g + searchRange);
                beginPass (lo, hi - lo + 1, 1);
                if (heldRun (ahead) < pass.gathered || ! gatherReference (1, ahead))
                    return false;
                gatherRun (pass.gathered, ahead);
                stage = Stage::fineScore;
                budget -= 2;
                break;
            }

            case Stage::fineScore:
                scoreBlocks (0, std::numeric_limits<int>::max());
                result = rank();
                stage = Stage::done;
                budget -= 2;
                break;

            case Stage::idle:
            case Stage::done:
                return stage == Stage::done;
        }
    return stage == Stage::done;
}

bool TapSearch::gatherReference (int step, int ahead) noexcept
{
    // Pair q (t = q step) sits at delay max (1, c - q step); ahead of the join only once all of
    // them are held unclamped. The padding up to a multiple of 4 pairs is zero.
    const int pairs = (corrLength + step - 1) / step;
    if (ahead > 0 && key.c - (pairs - 1) * step - ahead < 1)
        return false;
    for (int l = 0; l < key.numLines; ++l)
    {
        float* ref = reference.data() + l * refStride;
        gather (*key.lines[(size_t) l], key.c - ahead, step, pairs, ref);
        std::fill (ref + pairs, ref + roundUp (pairs, 4), 0.0f);
    }
    return true;
}

float TapSearch::referenceEnergy() const noexcept
{
    // The coarse pairs' energy, four pairs at a time (the padding is zero).
    const int pairs = (corrLength + coarseStep - 1) / coarseStep;
    dsp::Float4 sums = dsp::Float4::zero();
    for (int l = 0; l < key.numLines; ++l)
    {
        const float* ref = reference.data() + l * refStride;
        for (int q = 0; q < pairs; q += 4)
        {
            const dsp::Float4 x = dsp::Float4::load (ref + q);
            sums = sums + x * x;
        }
    }
    float lanes[4];
    sums.store (lanes);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

void TapSearch::beginPass (int first, int count, int step) noexcept
{
    // Candidates m = first, first + step, ... (count of them) against the gathered reference.
    // The samples are gathered from delay `last` on: candidate k (m = last - k step) meets pair
    // q at x[k + q], so every numerator is a dot product of contiguous runs. The unused ends of
    // the runs are zero.
    Pass& p = pass;
    p.first = first;
    p.count = count;
    p.step = step;
    p.last = first + (count - 1) * step;
    p.pairs = (corrLength + step - 1) / step;
    p.paddedPairs = roundUp (p.pairs, 4);
    p.gathered = count + p.pairs - 1;
    p.paddedCount = roundUp (count, kBlock);
    p.chained = count > p.pairs;
    p.quarter = (p.gathered + 3) / 4;
    p.have = p.scored = 0;
    p.pairsScored = 0;
    std::fill_n (pairsDone.begin(), p.paddedCount / kBlock, 0);
    p.chainDone = {};
    p.chainSum = {};
    runningEnergy[0] = 0.0;
}

int TapSearch::heldRun (int ahead) const noexcept
{
    // Run index i sits at delay last - i step at the join: held now once that exceeds `ahead`.
    if (ahead == 0)
        return pass.gathered;
    const int room = pass.last - ahead - 1;
    return room < 0 ? 0 : std::min (pass.gathered, room / pass.step + 1);
}

void TapSearch::gatherRun (int upTo, int ahead) noexcept
{
    const int from = pass.have;
    if (upTo <= from)
        return;
    for (int l = 0; l < key.numLines; ++l)
    {
        float* cand = candidates.data() + l * candStride;
        gather (*key.lines[(size_t) l], pass.last - from * pass.step - ahead, pass.step, upTo - from, cand + from);
        if (upTo == pass.gathered)
            std::fill (cand + pass.gathered, cand + pass.paddedCount + pass.paddedPairs - 1, 0.0f);
    }

    // Energies D: sums of the samples' squares over the lines, in double so that they equal the
    // direct sums to float precision.
    double* squares = runningEnergy.data() + 1;
    const float* x0 = candidates.data();
    const float* x1 = candidates.data() + candStride;
    if (key.numLines > 1)
        for (int i = from; i < upTo; ++i)
            squares[i] = static_cast<double> (x0[i]) * x0[i] + static_cast<double> (x1[i]) * x1[i];
    else
        for (int i = from; i < upTo; ++i)
            squares[i] = static_cast<double> (x0[i]) * x0[i];
    pass.have = upTo;
    if (pass.chained)
        extendChains (upTo);
}

void TapSearch::extendChains (int upTo) noexcept
{
    // Many candidates (the coarse pass): D comes from differences of a running sum of the
    // squares, formed in place in four chains over a quarter of the run each and joined when the
    // candidates are ranked (one chain of dependent additions would take about as long as the
    // correlation of a line). Chain j at step i adds the square at index j quarter + i - 1; the
    // chains advance as far as the run is gathered, together where they can.
    double* running = runningEnergy.data();
    const int q = pass.quarter;
    auto& done = pass.chainDone;
    // The sums in locals: stored through `running`, the compiler could not keep them in registers.
    double sum[4];
    for (int j = 0; j < 4; ++j)
        sum[j] = pass.chainSum[(size_t) j];
    int lim[4];
    for (int j = 0; j < 4; ++j)
        lim[j] = std::clamp (upTo - j * q, 0, q);
    auto advanceChain = [&] (int j, int to) {
        double chain = sum[j];
        for (int i = done[(size_t) j] + 1; i <= to; ++i)
        {
            chain += running[j * q + i];
            running[j * q + i] = chain;
        }
        sum[j] = chain;
        done[(size_t) j] = std::max (done[(size_t) j], to);
    };
    const int together = *std::min_element (lim, lim + 4);
    const int from = *std::max_element (done.begin(), done.end());
    if (from < together)
    {
        for (int j = 0; j < 4; ++j)
            advanceChain (j, from);
        double s0 = sum[0], s1 = sum[1], s2 = sum[2], s3 = sum[3];
        for (int i = from + 1; i <= together; ++i)
        {
            s0 += running[i];
            running[i] = s0;
            s1 += running[q + i];
            running[q + i] = s1;
            s2 += running[2 * q + i];
            running[2 * q + i] = s2;
            s3 += running[3 * q + i];
            running[3 * q + i] = s3;
        }
        sum[0] = s0;
        sum[1] = s1;
        sum[2] = s2;
        sum[3] = s3;
        done = { together, together, together, together };
    }
    for (int j = 0; j < 4; ++j)
        advanceChain (j, lim[j]);
    for (int j = 0; j < 4; ++j)
        pass.chainSum[(size_t) j] = sum[j];
}

int TapSearch::scoreBlocks (int ahead, int budget) noexcept
{
    // Each block of candidates sums its pairs as far as the run is held, a block's worth of
    // pairs per unit of budget; the rest waits for its samples (until the join, for the shortest
    // candidates of a downward shift). Returns the budget left.
    Pass& p = pass;
    const int held = heldRun (ahead);
    if (ahead == 0)
        gatherRun (p.gathered, 0); // the whole run in one go: the energy chains then advance together
    long long pairBudget = static_cast<long long> (budget) * p.paddedPairs;
    const int blocks = p.paddedCount / kBlock;
    for (int b = p.scored / kBlock; b < blocks && pairBudget > 0; ++b)
    {
        // Block b's pairs below q read the run from index k0 to k0 + q + 6.
        const int k0 = b * kBlock;
        int& done = pairsDone[(size_t) b];
        const int reach = held == p.gathered ? p.paddedPairs : std::min (p.paddedPairs, std::max (0, held - k0 - 7) / 4 * 4);
        if (reach <= done)
            continue;
        const int to = static_cast<int> (std::min<long long> (reach, done + (pairBudget + 3) / 4 * 4));
        gatherRun (std::min (k0 + to + 7, p.gathered), ahead);
        float* acc[2];
        for (int l = 0; l < key.numLines; ++l)
        {
            acc[l] = partialSums.data() + (l * blocks + b) * 4 * kBlock;
            correlatePairs (candidates.data() + l * candStride + k0, reference.data() + l * refStride, done, to, acc[l]);
        }
        pairBudget -= to - done;
        p.pairsScored += to - done;
        done = to;
        if (done == p.paddedPairs)
            finishSums (acc, key.numLines, numerators.data() + k0);
    }
    while (p.scored < p.count && pairsDone[(size_t) (p.scored / kBlock)] == p.paddedPairs)
        p.scored += kBlock;
    return static_cast<int> (std::min<long long> (pairBudget / p.paddedPairs, budget));
}

int TapSearch::rank() noexcept
{
    const Pass& p = pass;
    double* running = runningEnergy.data();
    const double* squares = running + 1;
    // Stored as the D + 1e-20 each score divides by.
    double* below = ranks.data() + candStride;
    if (! p.chained)
    {
        // Few candidates (the fine pass): the first one's sum, then slid a sample at a time.
        double part[4] = {};
        int i = 0;
        for (; i + 4 <= p.pairs; i += 4)
            for (int j = 0; j < 4; ++j)
                part[j] += squares[i + j];
        double window = (part[0] + part[1]) + (part[2] + part[3]);
        for (; i < p.pairs; ++i)
            window += squares[i];
        for (int k = 0; k < p.count; ++k)
        {
            if (k > 0)
                window += squares[k + p.pairs - 1] - squares[k - 1];
            below[k] = static_cast<float> (std::max (0.0, window)) + 1.0e-20f;
        }
    }
    else
    {
        // The chains joined: each continues from the end of the one before.
        const int q = p.quarter;
        for (int j = 1; j < 4; ++j)
        {
            const double before = running[j * q];
            const int to = std::clamp (p.gathered - j * q, 0, q);
            for (int i = 1; i <= to; ++i)
                running[j * q + i] += before;
        }
        for (int k = 0; k < p.count; ++k)
            below[k] = static_cast<float> (std::max (0.0, running[k + p.pairs] - running[k])) + 1.0e-20f;
    }

    // The first candidate (smallest m) with the strictly greatest score w N / sqrt (D + 1e-20).
    // Scores rank as score |score| = (w N) |w N| / (D + 1e-20), and a / b > c / d as a d > c b
    // for positive b and d: no square root and no division per candidate, in double, where the
    // squares of faint signals do not underflow. The terms are formed for all candidates first
    // (a loop that vectorises), then compared in order.
    const int center = key.g + searchRange / 2;
    const float bias = 0.15f / (static_cast<float> (searchRange) * 0.5f);
    double* above = ranks.data();
    for (int k = 0; k < p.count; ++k)
    {
        const int m = p.last - k * p.step;
        const float weight = 1.0f - static_cast<float> (std::abs (m - center)) * bias;
        const double wn = weight * numerators[(size_t) k];
        above[k] = wn * std::abs (wn);
    }
    int bestK = p.count - 1;
    for (int k = p.count - 2; k >= 0; --k)
        if (above[k] * below[bestK] > above[bestK] * below[k])
            bestK = k;
    return p.last - bestK * p.step;
}

void PitchEngine::prepare (double sampleRate, const Settings& s)
{
    sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? static_cast<float> (sampleRate) : 44100.0f;
    samplesPerMs = sr * 0.001f;

    // Two seconds of main line: the longest time.
    for (auto& line : mainLines)
        line.allocate (24 + static_cast<int> (2.0f * sr));

    corrLength = std::max (4, static_cast<int> (std::lround (8.0f * samplesPerMs)));
    searchRange = std::max (4, static_cast<int> (std::lround (12.0f * samplesPerMs)));
    coarseStep = std::max (1, static_cast<int> (std::lround (sr / 16000.0f)));
    lineLength = 16 + static_cast<int> (622.0f * samplesPerMs);

    for (auto& v : voices)
    {
        v.line.allocate (lineLength + 24);
        v.ratio = 1.0f;
        v.antiAlias = false;
        v.aaRatio = 0.0f;
    }
    hiCutCache = loCutCache = -1.0f;

    for (auto& v : voices)
        v.search.prepare (corrLength, searchRange, coarseStep);
    linesCleared();

    fadeLength = std::max (1, static_cast<int> (0.03f * sr));
    for (auto* tap : { &compTap[0], &compTap[1], &plainTap[0], &plainTap[1] })
        tap->setFadeLength (fadeLength);
    glideCoef = dsp::SmoothingCoefficient (0.02f, sr);

    reset();
    configure (s);
    for (auto* tap : { &compTap[0], &compTap[1], &plainTap[0], &plainTap[1] })
        tap->jumpTo (tap->target);
    feedback.snap();
    width.snap();
    hiCut.snap();
    loCut.snap();
    for (auto& v : voices)
    {
        for (size_t k = 0; k < 2; ++k)
            v.aa[k].setCoefficients (v.aaTarget[k]);
        v.aaRunning = v.antiAlias;
        v.aaSettled = true;
        v.rate.snap();
        v.window = windowSamples;
        v.windowWait = 0;
        updateDrift (v);
    }
    for (size_t j = 0; j < 2; ++j)
    {
        wetRamp[j] = voiceActive[j] ? 1.0f : 0.0f;
        shifterRunning[j] = false;
    }
    fbMix = applied.firstOnly != 0 ? 0.0f : 1.0f;
}

void PitchEngine::configure (const Settings& s) noexcept
{
    applied = s;
    if (! (sr > 0.0f))
        return;

    const int d = std::max (1, static_cast<int> (std::lround (samplesPerMs * clampSetting (s.timeMs, 10.0f, 2000.0f))));

    const auto totals = Transpositions::of (s);
    const float total[2] = { totals.a, totals.b };

    const float previousWindow = windowSamples;
    windowSamples = std::max (16.0f, samplesPerMs * clampSetting (s.windowMs, 20.0f, 200.0f));
    // Leaving dual mode with both shifters running: voice B's taps take voice A's positions,
    // reached by a fade from where they are (see process).
    const bool wasLinked = linked;
    linked = s.dual == 0;
    if (linked != wasLinked)
        linesCleared(); // the lines searched change
    if (linked && ! wasLinked && shifterRunning[0] && shifterRunning[1])
    {
        joining = { voices[1].phase, voices[1].d0, voices[1].d1, voices[1].rate.value };
        joinLeft = fadeLength;
    }
    else if (! linked)
        joinLeft = 0;

    for (size_t v = 0; v < 2; ++v)
    {
        Voice& voice = voices[v];
        voiceActive[v] = total[v] != 0.0f;
        const float previousRatio = voice.ratio;
        voice.ratio = voiceActive[v] ? ratioOf (total[v]) : 1.0f;
        if (voice.ratio != previousRatio)
        {
            voice.rateWait = voice.ratio > 1.0f && voice.ratio > voice.rate.target && shifterRunning[v] ? 2 : 0;
            if (voice.rateWait == 0)
                voice.rate.setTarget (voice.ratio);
        }
        if (windowSamples != previousWindow)
            voice.windowWait = windowSamples != voice.window ? 2 : 0;
        updateDrift (voice);
        voice.replan = true; // the next placement may have moved

        if (voice.ratio != voice.aaRatio)
        {
            // Upward shifts fold whatever lies above sr / 2 / ratio back down: a fourth-order
            // Butterworth lowpass ahead of the shifter removes it.
            // A new design glides in from the one running (from the identity, with cleared states,
            // when the filter was off).
            voice.aaRatio = voice.ratio;
            voice.antiAlias = voice.ratio > 1.06f;
            voice.aaTarget = {};
            if (voice.antiAlias)
            {
                const float fc = std::min (sr * 0.45f / voice.ratio, 20000.0f);
                voice.aaTarget[0] = dsp::BiquadCoefficients<float>::lowpass (fc, sr, 0.5412);
                voice.aaTarget[1] = dsp::BiquadCoefficients<float>::lowpass (fc, sr, 1.3066);
                if (! voice.aaRunning)
                    for (auto& section : voice.aa)
                    {
                        section.setCoefficients ({});
                        section.reset();
                    }
                voice.aaRunning = true;
            }
            voice.aaSettled = false;
        }

        // The shifter delays a signal by this much on average: half the search range above the
        // shortest tap, plus half the distance the taps drift over a window.
        const float drift = std::abs (1.0f - voice.ratio) * windowSamples;
        const int latency = static_cast<int> (std::lround (searchRange * 0.5f + static_cast<float> (corrLength + 2) + drift * 0.5f));
        compTap[v].setTarget (voiceActive[v] ? std::max (1, d - latency) : d);
        plainTap[v].setTarget (d);
    }

    feedback.setTarget (clampSetting (s.feedback, 0.0f, 1.1f));
    width.setTarget (clampSetting (s.width, 0.0f, 2.0f));

    const float hi = clampSetting (s.hiCutHz, 500.0f, 20000.0f);
    const float lo = clampSetting (s.loCutHz, 20.0f, 2000.0f);
    if (hi != hiCutCache)
    {
        hiCutCache = hi;
        hiCutCoef = dsp::onePoleCoefficient (hi, sr);
    }
    if (lo != loCutCache)
    {
        loCutCache = lo;
        loCutCoef = dsp::onePoleCoefficient (lo, sr);
    }
    hiCut.set (s.hiCutHz < 19500.0f, hiCutCoef);
    loCut.set (s.loCutHz > 20.5f, loCutCoef);
}

double PitchEngine::tailSeconds (const Settings& s) noexcept
{
    // The loop: main line, tap, shifter (when a voice is on), filters, feedback. The one-pole
    // filters, the anti-alias lowpass, the crossfades (weights summing to 1) and the clipper never
    // raise a level, so the peak loop gain is the feedback. A repositioned shifter tap lies at most
    // the search range (12 ms) above the shortest tap (8 ms correlation + 2 samples) and drifts a
    // window x |1 - ratio| further: so the shifter delays by at most 20 ms + drift, and by the
    // compensation (14 ms + drift / 2) less than that beyond the set time. 1 ms covers the rounding
    // and the sample or two of interpolation.
    const double t = clampSetting (s.timeMs, 10.0f, 2000.0f);
    const double window = clampSetting (s.windowMs, 20.0f, 200.0f);
    const auto totals = Transpositions::of (s);

    double longest = t;
    for (const float cents : { totals.a, totals.b })
        if (cents != 0.0f)
        {
            const double drift = std::abs (1.0 - static_cast<double> (ratioOf (cents))) * window;
            const double compensation = 14.0 + drift * 0.5;
            const double shifter = std::min (20.0 + drift, 622.0) + 1.0;
            longest = std::max (longest, std::max (0.0, t - compensation) + shifter);
        }
    return loopTailSeconds (longest, clampSetting (s.feedback, 0.0f, 1.1f));
}

void PitchEngine::reset() noexcept
{
    for (auto& line : mainLines)
        line.clear();
    for (auto* set : { &outputSet, &feedbackSet })
    {
        for (auto& f : set->hiCut)
            f.reset();
        for (auto& f : set->loCut)
            f.reset();
    }
    for (auto* tap : { &compTap[0], &compTap[1], &plainTap[0], &plainTap[1] })
        tap->jumpTo (tap->target);
    // A running voice restarts from cleared shifter lines at the next sample.
    shifterRunning = { false, false };
    joinLeft = 0;
    quietStart = true;
    linesCleared();
}

void PitchEngine::linesCleared() noexcept
{
    // Every plan made before reads samples that are gone.
    ++lineEpoch;
    for (auto& v : voices)
        v.replan = true;
}

void PitchEngine::updateDrift (Voice& v) const noexcept
{
    // While a new window waits, taps are placed with room for the longer of the two.
    const float window = v.windowWait != 0 ? std::max (v.window, windowSamples) : v.window;
    v.drift = std::abs (1.0f - v.ratio) * window;
    // While the rate still glides down from a faster one, a tap placed now moves at up to the
    // present speed over its window.
    const float fastest = std::max (v.ratio, v.rate.value);
    v.minDelay = static_cast<float> (corrLength + 2) + (fastest > 1.0f ? (fastest - 1.0f) * window : 0.0f);
}

void PitchEngine::initialiseTaps (Voice& v) const noexcept
{
    v.window = windowSamples;
    v.windowWait = 0;
    updateDrift (v);
    v.phase = 0.0f;
    v.d0 = static_cast<float> (searchRange) * 0.5f + v.minDelay;
    v.d1 = v.ratio > 1.0f ? v.d0 - v.drift * 0.5f : v.d0 + v.drift * 0.5f;
}

void PitchEngine::startVoice (int j) noexcept
{
    // A shifter that starts while the main line carries signal fades its input in: its line
    // holds silence before it, and the step into the signal would click as the taps pass it.
    const int onset = quietStart ? fadeLength : 0;
    auto restart = [this, onset] (Voice& v) {
        v.line.clear();
        linesCleared();
        for (size_t k = 0; k < 2; ++k)
        {
            v.aa[k].reset();
            v.aa[k].setCoefficients (v.aaTarget[k]);
        }
        v.aaRunning = v.antiAlias;
        v.aaSettled = true;
        v.onset = onset;
        v.rate.setTarget (v.ratio);
        v.rate.snap();
        v.rateWait = 0;
    };

    if (! linked)
    {
        Voice& v = voices[(size_t) j];
        restart (v);
        initialiseTaps (v);
        shifterRunning[(size_t) j] = true;
        return;
    }

    const auto other = static_cast<size_t> (1 - j);
    if (shifterRunning[other])
    {
        // Linked voices share one timing. When the other channel's shifter is already running
        // (its output may be heard at full level, as after leaving dual mode), it carries on
        // untouched and this channel joins it with a fresh line: clearing both would silence the
        // channel that was sounding until its line had filled again.
        Voice& v = voices[(size_t) j];
        const Voice& running = voices[other];
        restart (v);
        v.phase = running.phase;
        v.d0 = running.d0;
        v.d1 = running.d1;
        v.window = running.window;
        v.windowWait = running.windowWait;
        updateDrift (v);
        shifterRunning[(size_t) j] = true;
        return;
    }

    for (auto& v : voices)
    {
        restart (v);
        initialiseTaps (v);
    }
    shifterRunning = { true, true };
    joinLeft = 0;
}

TapSearch::Join PitchEngine::joinOf (const Voice& v, int lines, float other, float minDelay, long long ahead) const noexcept
{
    // lines: 1 = voice A's shifter line, 2 = voice B's, 3 = both.
    TapSearch::Join join;
    for (size_t k = 0; k < 2; ++k)
        if ((lines >> k) & 1)
            join.lines[(size_t) join.numLines++] = &voices[k].line;
    join.c = static_cast<int> (std::lround (other));
    join.g = static_cast<int> (std::ceil (minDelay));
    join.at = v.pushed + ahead;
    join.epoch = lineEpoch;
    return join;
}

float PitchEngine::reposition (Voice& v, float other, float minDelay, int lines) noexcept
{
    const auto join = joinOf (v, lines, other, minDelay, 0);
    const int best = v.search.place (join);
    // The next placement is foreseen at the start of the next block (off this one, which
    // already carries this placement).
    v.replan = true;
    if (best < 0)
        return static_cast<float> (join.g + searchRange / 2); // nothing to match: the middle of the range
    // The chosen integer position keeps the other tap's fractional part.
    return static_cast<float> (best - join.c) + other;
}

void PitchEngine::planNext (Voice& v, int lines) noexcept
{
    // The next placement, foreseen by stepping the phase and the other tap as stepTaps will,
    // so that its search can run ahead of it over the blocks before. While the rate glides the
    // taps' path is not foreseen (a new plan follows once it settles). Just after a wrap the
    // phase would be followed through a dozen binades: that waits for an eighth of the window.
    const bool placesD1 = v.phase < 0.5f;
    if (earlySearch && placesD1 && v.phase < 0.125f)
        return;
    v.replan = false;
    if (! earlySearch || ! v.rate.settled())
        return;
    const long long ahead = FloatSteps (1.0f / v.window, 0.0f, -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::infinity())
                                .stepsToReach (v.phase, placesD1 ? 0.5f : 1.0f);
    float other = placesD1 ? v.d0 : v.d1;
    const FloatSteps tap (1.0f, -v.rate.value, 2.0f, static_cast<float> (lineLength - corrLength - 4));
    if (ahead > 0 && tap.after (other, ahead - 1))
        v.search.plan (joinOf (v, lines, other, v.minDelay, ahead));
}

void PitchEngine::feed (Voice& v, float x) noexcept
{
    v.line.push (dsp::DenormalFlush::value (onsetFaded (v, antiAliased (v, x))));
    ++v.pushed;
}

HVN_FORCE_INLINE void PitchEngine::stepShifter (Voice& v, int lines) noexcept
{
    // A new ratio bends the taps' speed over the glide instead of kinking every tap's read.
    const float before = v.phase;
    const bool gliding = ! v.rate.settled();
    if (gliding)
        updateDrift (v);
    stepTaps (v, v.phase, v.d0, v.d1, v.rate.value, v.minDelay, v.window, lines);
    if (gliding)
    {
        v.rate.settle (glideCoef);
        v.replan |= v.rate.settled();
    }
    if ((v.rateWait | v.windowWait) != 0) [[unlikely]]
        updateWaits (v, before);
}

void PitchEngine::updateWaits (Voice& v, float before) noexcept
{
    if (v.rateWait == 2 && before < 0.5f && v.phase >= 0.5f)
        v.rateWait = 1; // d1 was just placed with room for the faster drift
    else if (v.rateWait == 1 && v.phase < before)
    {
        v.rateWait = 0; // and d0: the taps may speed up
        v.rate.setTarget (v.ratio);
    }
    if (v.windowWait == 2 && before < 0.5f && v.phase >= 0.5f)
        v.windowWait = 1; // d1 was just placed with room for both windows
    else if (v.windowWait == 1 && v.phase < before)
    {
        // d0 too: the phase wrapped. The new window starts.
        v.window = windowSamples;
        v.windowWait = 0;
        updateDrift (v);
    }
}

inline void PitchEngine::stepTaps (Voice& owner, float& phase, float& d0, float& d1, float ratio, float minDelay, float window, int lines) noexcept
{
    const float old = phase;
    phase += 1.0f / window;
    if (phase >= 1.0f)
    {
        phase -= 1.0f;
        d0 = reposition (owner, d1, minDelay, lines);
    }
    if (old < 0.5f && phase >= 0.5f)
        d1 = reposition (owner, d0, minDelay, lines);

    const float longest = static_cast<float> (lineLength - corrLength - 4);
    d0 = std::clamp (d0 + 1.0f - ratio, 2.0f, longest);
    d1 = std::clamp (d1 + 1.0f - ratio, 2.0f, longest);
}

float PitchEngine::grainWeight (float phase) noexcept
{
    // sin (pi phase) = cos (u) with u = pi (phase - 0.5) in [-pi/2, pi/2], by its series to u^10
    // (the first term left out is below 4.7e-7 there): no library call in the sample loop.
    // Evaluated in pairs of terms (a short dependency chain: it sits on every sample's path).
    const float u = 3.1415927f * (phase - 0.5f);
    const float v = u * u;
    const float v2 = v * v;
    const float low = 1.0f - 0.5f * v;
    const float mid = 4.1666668e-2f - 1.3888889e-3f * v;
    const float high = 2.4801587e-5f - 2.7557319e-7f * v;
    const float c = low + v2 * (mid + v2 * high);
    return c * c;
}

// The shifter's two interpolated reads run every sample: kept inside its loop.
HVN_FLATTEN float PitchEngine::shifterOutput (float s2, float d0, float d1, const dsp::DelayLine& line) noexcept
{
    // s2 = sin^2 (pi phase): each tap is silent at the moment it is repositioned.
    return s2 * line.readCubic (d0) + (1.0f - s2) * line.readCubic (d1);
}

float PitchEngine::tone (ToneFilters& f, int j, float x, bool loOn, bool hiOn) const noexcept
{
    if (loOn)
        x = loCut.process (f.loCut[(size_t) j], x);
    if (hiOn)
        x = hiCut.process (f.hiCut[(size_t) j], x);
    return x;
}

float PitchEngine::antiAliased (Voice& v, float x) noexcept
{
    if (! v.aaRunning)
        return x;
    x = v.aa[1].process (v.aa[0].process (x));
    if (! v.aaSettled)
    {
        const bool first = dsp::glideTowards (v.aa[0].c, v.aaTarget[0], glideCoef);
        const bool second = dsp::glideTowards (v.aa[1].c, v.aaTarget[1], glideCoef);
        v.aaSettled = first && second;
        if (v.aaSettled && ! v.antiAlias)
            v.aaRunning = false; // at the identity: off
    }
    return x;
}

float PitchEngine::onsetFaded (Voice& v, float x) const noexcept
{
    if (v.onset >= fadeLength)
        return x;
    // sin^2 from 0 to 1: no corner at either end for the taps to read at up to four times the speed.
    x *= grainWeight (0.5f * static_cast<float> (v.onset) / static_cast<float> (fadeLength));
    ++v.onset;
    return x;
}

void PitchEngine::process (float* __restrict left, float* __restrict right, int n) noexcept
{
    const dsp::ScopedFlushDenormals noDenormals; // the correlation search sums products of decaying signals

    const float fbMixTarget = applied.firstOnly != 0 ? 0.0f : 1.0f;
    const float rampStep = 1.0f / static_cast<float> (fadeLength);

    // Block-local copies of the per-sample state, so it can stay in registers across the pushes.
    ToneFilters outF = outputSet, fbF = feedbackSet;
    std::array<float, 2> ramps = wetRamp;
    float mix = fbMix;
    // Settled glides stay where they are: stepping them is skipped for the block.
    const bool gliding = ! (feedback.settled() && width.settled() && hiCut.settled() && loCut.settled());
    bool loOn = loCut.active(), hiOn = hiCut.active();
    float fbNow = feedback.value, wNow = width.value;

    // The searches for the coming tap placements: foreseen where due, each taking its share of
    // this block. Linked, voice A's taps serve both lines.
    for (int j = 0; j < 2; ++j)
    {
        Voice& v = voices[(size_t) j];
        const bool steps = linked ? j == 0 && (shifterRunning[0] || shifterRunning[1]) : shifterRunning[(size_t) j];
        if (steps && v.replan)
            planNext (v, linked ? 3 : 1 << j); // its search starts in the next block
        else
            v.search.advance (v.pushed, lineEpoch, n);
    }

    for (int i = 0; i < n; ++i)
    {
        float pre[2];
        for (int j = 0; j < 2; ++j)
        {
            pre[j] = compTap[(size_t) j].readSmooth (mainLines[(size_t) j]);
            if (voiceActive[(size_t) j] && ! shifterRunning[(size_t) j])
                startVoice (j);
        }
        quietStart = false;

        float shifted[2] = { 0.0f, 0.0f };
        if (linked)
        {
            if (shifterRunning[0] || shifterRunning[1])
            {
                Voice& a = voices[0];
                Voice& b = voices[1];
                feed (a, pre[0]);
                feed (b, pre[1]);
                stepShifter (a, 3);
                b.phase = a.phase;
                b.d0 = a.d0;
                b.d1 = a.d1;
                b.rate.value = a.rate.value;
                b.window = a.window;
                b.windowWait = a.windowWait;
                b.drift = a.drift;
                b.minDelay = a.minDelay;
                const float s2 = grainWeight (a.phase);
                shifted[0] = shifterOutput (s2, a.d0, a.d1, a.line);
                shifted[1] = shifterOutput (s2, a.d0, a.d1, b.line);
                if (joinLeft > 0)
                {
                    // Just out of dual mode: the right channel moves from its own taps to voice
                    // A's over the fade instead of jumping to them.
                    stepTaps (b, joining.phase, joining.d0, joining.d1, joining.ratio, b.minDelay, b.window, 2);
                    const float own = shifterOutput (grainWeight (joining.phase), joining.d0, joining.d1, b.line);
                    const float g = 1.0f - static_cast<float> (joinLeft) / static_cast<float> (fadeLength);
                    shifted[1] = own + (shifted[1] - own) * g;
                    --joinLeft;
                }
            }
        }
        else
        {
            for (int j = 0; j < 2; ++j)
                if (shifterRunning[(size_t) j])
                {
                    Voice& v = voices[(size_t) j];
                    feed (v, pre[j]);
                    stepShifter (v, 1 << j);
                    shifted[j] = shifterOutput (grainWeight (v.phase), v.d0, v.d1, v.line);
                }
        }

        float out[2], fbSource[2];
        for (int j = 0; j < 2; ++j)
        {
            const auto jj = static_cast<size_t> (j);
            float& ramp = ramps[jj];
            ramp = std::clamp (ramp + (voiceActive[jj] ? rampStep : -rampStep), 0.0f, 1.0f);
            if (ramp == 0.0f && shifterRunning[jj]
                && ! (linked && shifterRunning[1 - jj] && voiceActive[1 - jj]))
                shifterRunning[jj] = false;

            const float mixed = ramp == 0.0f ? pre[j]
                                : ramp == 1.0f ? shifted[j]
                                               : (1.0f - ramp) * pre[j] + ramp * shifted[j];
            out[j] = tone (outF, j, mixed, loOn, hiOn);

            const float plain = tone (fbF, j, plainTap[jj].readSmooth (mainLines[jj]), loOn, hiOn);
            fbSource[j] = mix == 1.0f ? out[j]
                          : mix == 0.0f ? plain
                                        : (1.0f - mix) * plain + mix * out[j];
        }
        mix = std::clamp (mix + (mix < fbMixTarget ? rampStep : mix > fbMixTarget ? -rampStep : 0.0f), 0.0f, 1.0f);
        const float fb = fbNow, w = wNow;
        if (gliding)
        {
            hiCut.advance (glideCoef);
            loCut.advance (glideCoef);
            fbNow = feedback.settle (glideCoef);
            wNow = width.settle (glideCoef);
            loOn = loCut.active();
            hiOn = hiCut.active();
        }

        mainLines[0].push (dsp::DenormalFlush::value (dsp::SoftKnee (left[i] + fb * fbSource[0], 1.0f, 1.0f)));
        mainLines[1].push (dsp::DenormalFlush::value (dsp::SoftKnee (right[i] + fb * fbSource[1], 1.0f, 1.0f)));

        const auto o = dsp::MidSideWidth::apply (out[0], out[1], w);
        left[i] = o.left;
        right[i] = o.right;
    }

    outputSet = outF;
    feedbackSet = fbF;
    wetRamp = ramps;
    fbMix = mix;
    for (auto* set : { &outputSet, &feedbackSet })
    {
        for (auto& f : set->hiCut)
            dsp::DenormalFlush::state (f.y1);
        for (auto& f : set->loCut)
            dsp::DenormalFlush::state (f.y1);
    }
    for (auto& v : voices)
        for (auto& section : v.aa)
        {
            dsp::DenormalFlush::state (section.s1);
            dsp::DenormalFlush::state (section.s2);
        }
}

} // namespace hvn
