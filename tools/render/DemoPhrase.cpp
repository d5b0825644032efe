#include "DemoPhrase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace hvn::render
{

namespace
{

constexpr double kPi = 3.14159265358979323846;

struct Noise
{
    std::uint32_t state = 0x2545f491u;
    float next() noexcept // uniform in [-1, 1)
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }
};

void addPanned (juce::AudioBuffer<float>& out, int start, const std::vector<float>& mono, float pan)
{
    // Constant-power pan, pan in [-1, 1].
    const double angle = (pan + 1.0) * kPi * 0.25;
    const float gains[2] = { (float) std::cos (angle), (float) std::sin (angle) };
    const int n = std::min ((int) mono.size(), out.getNumSamples() - start);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            out.getWritePointer (ch)[start + i] += gains[ch] * mono[(size_t) i];
}

/** Plucked string: a burst of filtered noise circulating in a tuned loop whose two-point average
    takes the highs out a little more on every pass, as a real string loses them. The loop is
    read with linear interpolation so that high notes stay in tune. */
std::vector<float> pluck (double sampleRate, double frequency, float brightness, Noise& noise)
{
    const double ringSeconds = 2.0;
    const int length = (int) (ringSeconds * sampleRate);
    const double period = sampleRate / frequency;
    const double loopDelay = period - 0.5; // the average adds half a sample
    const float loss = (float) std::pow (10.0, -3.0 / (frequency * 2.2)); // about 2.2 s to -60 dB

    int size = 1;
    while (size < (int) period + 4)
        size <<= 1;
    std::vector<float> history ((size_t) size, 0.0f);
    const int mask = size - 1;
    auto past = [&] (double t) {
        const double f = std::floor (t);
        const int i = (int) f;
        const float frac = (float) (t - f);
        return history[(size_t) (i & mask)] * (1.0f - frac) + history[(size_t) ((i + 1) & mask)] * frac;
    };

    // Excitation: one period of noise, smoothed by `brightness`, with the notch of a pick placed
    // an eighth of the way along the string.
    const int burst = (int) std::ceil (period);
    const int pick = std::max (1, (int) (period * 0.125));
    std::vector<float> excitation ((size_t) burst, 0.0f);
    float smoothed = 0.0f;
    for (auto& x : excitation)
    {
        smoothed += brightness * (noise.next() - smoothed);
        x = smoothed;
    }
    for (int i = burst - 1; i >= pick; --i)
        excitation[(size_t) i] -= excitation[(size_t) (i - pick)];

    std::vector<float> out ((size_t) length);
    const int fade = (int) (0.05 * sampleRate);
    for (int n = 0; n < length; ++n)
    {
        const float x = n < burst ? excitation[(size_t) n] : 0.0f;
        const float y = x + loss * 0.5f * (past (n - loopDelay) + past (n - loopDelay - 1.0));
        history[(size_t) (n & mask)] = y;
        out[(size_t) n] = n > length - fade ? y * (float) (length - n) / (float) fade : y;
    }
    return out;
}

/** Wood-block click: two inharmonic partials with a fast decay and a millisecond of noise. */
std::vector<float> click (double sampleRate, Noise& noise)
{
    const int length = (int) (0.08 * sampleRate);
    std::vector<float> out ((size_t) length);
    for (int n = 0; n < length; ++n)
    {
        const double t = n / sampleRate;
        const double body = std::exp (-t / 0.012) * (std::sin (2.0 * kPi * 1150.0 * t) + 0.6 * std::sin (2.0 * kPi * 2730.0 * t));
        const double strike = t < 0.001 ? (1.0 - t / 0.001) * noise.next() : 0.0;
        out[(size_t) n] = (float) (0.8 * body + 0.5 * strike);
    }
    return out;
}

} // namespace

juce::AudioBuffer<float> makeDemoPhrase (double sampleRate, double bpm)
{
    const double eighth = 30.0 / bpm;
    struct Note
    {
        int slot;
        int midi;
        float level;
        float pan;
    };
    // A minor pentatonic, two bars of eighths with rests so the repeats can be heard in between.
    const Note notes[] = {
        { 0, 57, 1.0f, -0.35f },  { 0, 45, 0.45f, 0.0f }, { 2, 60, 0.8f, 0.25f }, { 3, 64, 0.75f, -0.2f },
        { 4, 69, 0.95f, 0.35f }, { 6, 67, 0.7f, -0.3f },  { 7, 64, 0.7f, 0.2f },  { 8, 62, 0.9f, -0.35f },
        { 8, 50, 0.4f, 0.0f },   { 10, 64, 0.75f, 0.3f }, { 11, 67, 0.75f, -0.2f }, { 12, 72, 0.9f, 0.1f },
    };
    const struct
    {
        int slot;
        float pan;
    } clicks[] = { { 5, 0.45f }, { 13, -0.45f } };

    const int total = (int) std::ceil ((16.0 * eighth + 1.0) * sampleRate);
    juce::AudioBuffer<float> out (2, total);
    out.clear();

    Noise noise;
    for (const auto& n : notes)
    {
        const double frequency = 440.0 * std::pow (2.0, (n.midi - 69) / 12.0);
        auto tone = pluck (sampleRate, frequency, 0.35f + 0.4f * n.level, noise);
        for (auto& s : tone)
            s *= n.level;
        addPanned (out, (int) std::lround (n.slot * eighth * sampleRate), tone, n.pan);
    }
    for (const auto& c : clicks)
        addPanned (out, (int) std::lround (c.slot * eighth * sampleRate), click (sampleRate, noise), c.pan);

    const float peak = out.getMagnitude (0, total);
    if (peak > 0.0f)
        out.applyGain (0.5f / peak);
    return out;
}

} // namespace hvn::render
