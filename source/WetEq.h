#pragma once

// One band of the three-band EQ on the wet signal: a biquad per channel whose frequency, gain
// and Q glide towards their targets, with coefficients recomputed every 16 samples and ramped
// linearly towards each new set over the next 32 samples, so that sweeping a band or switching it off never
// clicks. Plain C++, audio thread only.
//
// The sections, their states and the ramps are in double: at the lowest frequencies and the highest
// rates (20 Hz at 192 kHz) 1 + a1 + a2, the denominator at DC, is about 4e-7, of the order of the
// float rounding of a1 itself. Float coefficients there have the wrong gain at DC, and a float ramp
// between two stable sets can step over the stability edge (a pole at 1.0005): a low shelf gliding
// between 0 and 2 dB then swung a 0.25 dB-wide input to 14 times its level.

#include "engines/dsp/Biquad.h"

#include <array>
#include <complex>
#include <cstddef>

namespace hvn
{

class WetEqBand
{
public:
    enum Type
    {
        bell = 0,
        highShelf = 1,
        lowShelf = 2
    };

    /** The shape of band 0, 1 or 2 (low, mid, high) for its type switch: the low band shelves
        low, the high band shelves high, the mid band is a bell whatever its switch says. */
    static Type shapeFor (int band, bool shelf) noexcept
    {
        return ! shelf || band == 1 ? bell : (band == 0 ? lowShelf : highShelf);
    }

    /** The filter of one shape at one setting, as every band computes it: the frequency limited
        to 20 Hz .. 0.499 sampleRate and Q to 0.05 .. 20, coefficients in double, divided by a0.
        A band filters with these; the editor draws its curve from them. */
    static dsp::BiquadCoefficients<double> design (Type, double sampleRate, double frequency, double gainDb, double q) noexcept;

    /** The complex response of coefficients c at w = 2 pi f / sampleRate (z^-1 = e^-jw). */
    static std::complex<double> response (const dsp::BiquadCoefficients<double>& c, double w) noexcept
    {
        const auto z1 = std::polar (1.0, -w);
        const auto z2 = z1 * z1;
        return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    }

    void prepare (double sampleRate);

    /** New targets for this block. A band that is off glides to 0 dB, where every shape is unity. */
    void setTargets (Type newType, float frequency, float gainDb, float q) noexcept;

    /** Copy targets into the current values and recompute the coefficients (no glide). */
    void snapToTargets() noexcept;

    /** Advances the glide when due (every 16th call counts as one update); call once per sample
        before filtering the left and right samples. */
    void tick() noexcept
    {
        if (updateCounter++ >= 15)
        {
            updateCounter = 0;
            glide();
        }
        if (rampLeft > 0)
            stepRamp();
    }

    /** True when the band passes samples through unchanged, bit for bit: at exactly 0 dB with
        0 dB targeted every shape is unity, and with its state at rest the filter adds nothing. */
    bool isTransparent() const noexcept
    {
        return gain == 0.0f && targetGain == 0.0f && rampLeft == 0 && sections[0].s1 == 0.0 && sections[0].s2 == 0.0
               && sections[1].s1 == 0.0 && sections[1].s2 == 0.0;
    }

    /** Transparent with nothing gliding: the band stays transparent, and each skip() only moves
        its update count, until the next setTargets(). */
    bool restsTransparent() const noexcept { return isTransparent() && atRest() && rampLeft == 0; }

    /** Stands for n calls of tick() on a transparent band (its glide of frequency and Q goes on). */
    void skip (int n) noexcept
    {
        // At rest every update on the way returns at once: only the count moves.
        if (atRest() && rampLeft == 0)
        {
            updateCounter = (updateCounter + n) % 16;
            return;
        }
        const int total = updateCounter + n;
        for (int k = total / 16; k > 0; --k)
            glide();
        updateCounter = total % 16;
        // At 0 dB every coefficient set on the way is unity: land on the last one at once.
        if (rampLeft > 0)
        {
            rampLeft = 1;
            stepRamp();
        }
    }

    float process (float x, int channel) noexcept
    {
        return (float) sections[(std::size_t) channel].process ((double) x);
    }

    // Observable state, for the editor's response curve and for tests.
    Type type() const noexcept { return currentType; }
    float frequency() const noexcept { return freq; }
    float gainDb() const noexcept { return gain; }
    float q() const noexcept { return qValue; }
    std::array<double, 5> coefficients() const noexcept
    {
        const auto& c = sections[0].c;
        return { c.b0, c.b1, c.b2, c.a1, c.a2 };
    }

private:
    bool atRest() const noexcept
    {
        return freq == targetFreq && gain == targetGain && qValue == targetQ && targetType == currentType;
    }

    static constexpr int rampLength = 32; // two updates: each ramp blends into the next without a corner

    void glide() noexcept;
    void computeCoefficients (bool ramp) noexcept;
    void stepRamp() noexcept;
    void setCoefficients (const dsp::BiquadCoefficients<double>& c) noexcept;

    Type currentType = bell, targetType = bell;
    double sampleRate = 44100.0;
    float freq = 1000.0f, gain = 0.0f, qValue = 0.707f;
    float targetFreq = 1000.0f, targetGain = 0.0f, targetQ = 0.707f;
    float smoothingMs = 20.0f;
    float smoothingCoefficient = 1.0f;
    int updateCounter = 0;
    std::array<dsp::BiquadSection<double>, 2> sections {}; // left, right; same coefficients
    // The coefficients the ramp heads for, and how many samples it still takes. Linear steps
    // between two stable sections stay stable (the stable region of a1, a2 is convex).
    dsp::BiquadCoefficients<double> rampTarget, rampStep;
    int rampLeft = 0;
};

} // namespace hvn
