#include "WetEq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

using hvn::WetEqBand;

namespace
{
// Magnitude response in dB of the band's current coefficients at f.
double responseDb (const WetEqBand& band, double f, double sr)
{
    const auto c = band.coefficients();
    const std::complex<double> z = std::polar (1.0, -6.283185307179586 * f / sr);
    const auto num = (double) c[0] + (double) c[1] * z + (double) c[2] * z * z;
    const auto den = 1.0 + (double) c[3] * z + (double) c[4] * z * z;
    return 20.0 * std::log10 (std::abs (num / den));
}

WetEqBand prepared (WetEqBand::Type type, float f, float g, float q, double sr = 48000.0)
{
    WetEqBand band;
    band.setTargets (type, f, g, q);
    band.prepare (sr);
    return band;
}
} // namespace

TEST (WetEq, ShapesAndClamps)
{
    const double sr = 48000.0;
    auto low = prepared (WetEqBand::lowShelf, 150.0f, 6.0f, 0.707f);
    EXPECT_NEAR (responseDb (low, 20.0, sr), 6.0, 0.1);
    EXPECT_NEAR (responseDb (low, 5000.0, sr), 0.0, 0.05);

    auto high = prepared (WetEqBand::highShelf, 7000.0f, -6.0f, 0.707f);
    EXPECT_NEAR (responseDb (high, 20000.0, sr), -6.0, 0.3);
    EXPECT_NEAR (responseDb (high, 100.0, sr), 0.0, 0.05);

    auto bell = prepared (WetEqBand::bell, 1200.0f, 9.0f, 2.0f);
    EXPECT_NEAR (responseDb (bell, 1200.0, sr), 9.0, 0.01);

    // 0 dB is exactly unity for every shape.
    for (auto type : { WetEqBand::bell, WetEqBand::lowShelf, WetEqBand::highShelf })
    {
        auto flat = prepared (type, 500.0f, 0.0f, 3.0f);
        const auto c = flat.coefficients();
        EXPECT_EQ (c[0], 1.0f);
        EXPECT_EQ (c[1], c[3]);
        EXPECT_EQ (c[2], c[4]);
    }

    // 20 kHz at 32 kHz is computed at 0.499 x 32000 = 15968 Hz: the bell's peak sits there.
    auto top = prepared (WetEqBand::bell, 20000.0f, 12.0f, 1.0f, 32000.0);
    EXPECT_NEAR (responseDb (top, 15968.0, 32000.0), 12.0, 0.01);
}

TEST (WetEq, GlideTimingAndFirstUpdate)
{
    const double sr = 48000.0;
    auto band = prepared (WetEqBand::bell, 200.0f, 6.0f, 1.0f, sr);

    // The first coefficient update happens on the 16th sample.
    band.setTargets (WetEqBand::bell, 2000.0f, 6.0f, 1.0f);
    for (int i = 0; i < 15; ++i)
        band.tick();
    EXPECT_EQ (band.frequency(), 200.0f);
    band.tick();
    EXPECT_GT (band.frequency(), 200.0f);

    // A decade step covers half its log distance in about 14 ms (20 ms time constant).
    auto sweep = prepared (WetEqBand::bell, 200.0f, 6.0f, 1.0f, sr);
    sweep.setTargets (WetEqBand::bell, 2000.0f, 6.0f, 1.0f);
    int samples = 0;
    while (sweep.frequency() < std::sqrt (200.0f * 2000.0f))
        sweep.tick(), ++samples;
    EXPECT_NEAR (samples / sr * 1000.0, 13.9, 0.5);

    // Switched off (0 dB target): the gain fades over about 20 ms rather than jumping.
    sweep.setTargets (WetEqBand::bell, 2000.0f, 0.0f, 1.0f);
    for (int i = 0; i < (int) (0.02 * sr); ++i)
        sweep.tick();
    EXPECT_NEAR (sweep.gainDb(), 6.0f * std::exp (-1.0f), 0.1f);
}

TEST (WetEq, TransparentBandsAreSkippedBitExactly)
{
#if defined(__SSE__) || defined(_M_X64)
    // The processor runs with denormals flushed; so does this test.
    const unsigned csr = _mm_getcsr();
    _mm_setcsr (csr | 0x8040);
#endif
    // A band that went 6 dB -> 0 dB and rings out is transparent only once its state is at rest;
    // skipping it from then on must give exactly what running it gives.
    auto run = prepared (WetEqBand::lowShelf, 150.0f, 6.0f, 0.707f);
    std::vector<float> x (96000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = i < 2000 ? std::sin ((float) i * 0.01f) : 0.0f;
    run.setTargets (WetEqBand::lowShelf, 900.0f, 0.0f, 0.707f);
    auto skipper = run;

    int skipped = 0;
    for (size_t start = 0; start < x.size(); start += 256)
    {
        const bool skip = skipper.isTransparent();
        skipped += skip ? 1 : 0;
        for (size_t i = start; i < start + 256; ++i)
        {
            run.tick();
            const float a = run.process (x[i], 0);
            (void) run.process (x[i], 1);
            float b = x[i];
            if (! skip)
            {
                skipper.tick();
                b = skipper.process (x[i], 0);
                (void) skipper.process (x[i], 1);
            }
            ASSERT_EQ (a, b) << i;
        }
        if (skip)
            skipper.skip (256);
        EXPECT_EQ (run.frequency(), skipper.frequency());
    }
    EXPECT_GT (skipped, 10);
#if defined(__SSE__) || defined(_M_X64)
    _mm_setcsr (csr);
#endif
}

// At 20 Hz and 192 kHz the denominator at DC, 1 + a1 + a2, is about 4e-7: with float coefficients
// and ramps the band had the wrong gain at DC and stepped over the stability edge while gliding,
// and a low shelf sweeping between 0 and 2 dB swung a signal of peak 1 to 14.5.
TEST (WetEq, LowestBandsStayStableWhileGlidingAtHighRates)
{
    for (const auto type : { WetEqBand::lowShelf, WetEqBand::bell, WetEqBand::highShelf })
    {
        WetEqBand band;
        band.setTargets (type, 20.0f, 2.0f, 0.1f);
        band.prepare (192000.0);
        unsigned noise = 1;
        float peak = 0.0f;
        for (int segment = 0; segment < 8; ++segment)
        {
            band.setTargets (type, 20.0f, segment % 2 ? 0.0f : 2.0f, segment % 2 ? 0.32f : 0.1f);
            for (int i = 0; i < 48000; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                const float x = 0.75f + 0.25f * ((float) (noise >> 8) / 8388608.0f - 1.0f); // 0.5 ... 1
                band.tick();
                peak = std::max (peak, std::abs (band.process (x, 0)));
            }
        }
        // The static gain is at most 2 dB (1.26) at DC, where nearly all of this signal lies.
        EXPECT_LT (peak, 1.5f) << "type " << type;
    }
}
