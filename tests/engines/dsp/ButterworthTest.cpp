/*
 * Compares the Butterworth lowpass designs with the theoretical curve, and the running cascade
 * with separate biquad sections. The response tests work on coefficients: design() yields one set
 * per second-order section, magnitudeAt() multiplies their responses and ideal() gives the value
 * to expect. The running test feeds samples through instead, which covers the order of the
 * sections and their state.
 */
#include "engines/dsp/Butterworth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace hvn::dsp;

namespace
{
template <int Order>
double magnitudeAt (const typename ButterworthLowpass<Order>::Design& d, double hz, double sr)
{
    const std::complex<double> z1 = std::polar (1.0, -6.283185307179586 * hz / sr);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h = 1.0;
    for (const auto& c : d)
        h *= (double (c.b0) + double (c.b1) * z1 + double (c.b2) * z2) / (1.0 + double (c.a1) * z1 + double (c.a2) * z2);
    return std::abs (h);
}

// The analog Butterworth response, bilinear-warped to the sampled one.
double ideal (int order, double hz, double cutoff, double sr)
{
    // Both frequencies go through the bilinear tangent, so r is 1 at the cutoff whatever the rate,
    // and the result there is 1 / sqrt (2), or -3.0103 dB, for every order.
    const double r = std::tan (3.141592653589793 * hz / sr) / std::tan (3.141592653589793 * cutoff / sr);
    return 1.0 / std::sqrt (1.0 + std::pow (r, 2.0 * order));
}

template <int Order>
void expectButterworth (double cutoff, double sr)
{
    const auto d = ButterworthLowpass<Order>::design (static_cast<float> (cutoff), static_cast<float> (sr));
    SCOPED_TRACE (testing::Message() << "order " << Order << " at " << cutoff << " Hz, " << sr << " Hz");
    EXPECT_NEAR (20.0 * std::log10 (magnitudeAt<Order> (d, cutoff, sr)), -3.0103, 0.01);
    for (const double f : { 0.0, 0.25 * cutoff, 0.5 * cutoff, 0.9 * cutoff, 1.5 * cutoff, 2.0 * cutoff })
        if (f < 0.5 * sr)
        {
            // Float coefficients move a low cutoff's response by up to 0.01 dB (300 Hz at 192 kHz).
            const double m = magnitudeAt<Order> (d, f, sr), want = ideal (Order, f, cutoff, sr);
            // Either tolerance is enough: the decibel one suits the passband, while the absolute
            // one accepts tiny magnitudes far above the cutoff, where a small error is a large
            // ratio.
            EXPECT_TRUE (std::abs (m - want) < 1e-4 || std::abs (20.0 * std::log10 (m / want)) < 0.02)
                << f << " Hz: " << m << " instead of " << want;
        }
    // Maximally flat: no section's peak shows in the passband of the whole (bar the 0.01 dB).
    for (double f = 0.0; f < cutoff; f += cutoff / 64.0)
        EXPECT_LE (magnitudeAt<Order> (d, f, sr), 1.0023) << f << " Hz"; // +0.02 dB
}
} // namespace

TEST (Butterworth, CascadesAreMinus3DbAtTheCutoffAndFollowTheButterworthCurve)
{
    for (const double sr : { 44100.0, 48000.0, 192000.0 })
        for (const double cutoff : { 300.0, 1024.0, 3200.0, 9000.0 })
        {
            expectButterworth<4> (cutoff, sr);
            expectButterworth<8> (cutoff, sr);
        }
}

TEST (Butterworth, CascadeRunsItsSectionsInSeriesAndPassesDc)
{
    ButterworthLowpass<8> f;
    const auto d = ButterworthLowpass<8>::design (2000.0f, 48000.0f);
    f.setDesign (d);
    float y = 0.0f;
    // One second of a constant lets the start-up transient die away before the last output is
    // compared.
    for (int i = 0; i < 48000; ++i)
        y = f.process (0.25f);
    EXPECT_NEAR (y, 0.25f, 1e-5f);

    // Sample by sample the same as the four sections one after the other.
    ButterworthLowpass<8> g;
    g.setDesign (d);
    std::array<BiquadSection<float>, 4> s;
    for (std::size_t k = 0; k < 4; ++k)
        s[k].setCoefficients (d[k]);
    for (int i = 0; i < 512; ++i)
    {
        const float x = std::sin (0.37f * static_cast<float> (i));
        float ref = x;
        for (auto& sec : s)
            ref = sec.process (ref);
        ASSERT_EQ (g.process (x), ref);
    }

    g.reset();
    EXPECT_EQ (g.process (0.0f), 0.0f);
}

TEST (Butterworth, CutoffIsLimitedLikeEveryBiquadLowpass)
{
    // 30000 Hz lies above half the rate; it must give the same a1 as the limit, 21600 Hz.
    const auto high = ButterworthLowpass<4>::design (30000.0f, 48000.0f);
    const auto limited = ButterworthLowpass<4>::design (0.45f * 48000.0f, 48000.0f);
    for (std::size_t k = 0; k < high.size(); ++k)
        EXPECT_EQ (high[k].a1, limited[k].a1);
}
