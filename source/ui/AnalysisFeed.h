#pragma once

// The live spectrum of the wet signal, drawn behind the EQ curve. The processor owns it (so a
// spectrum is at hand as soon as an editor opens) and pushes its wet buffer into it every block; every
// 4096 wet samples the audio thread analyses one frame (no overlap) and publishes a 2049-point
// spectrum in dB through a double buffer, which the editor copies on its own timer.
//
// Both channels go through one complex transform: z = l + i r. Its bins Z_k hold the two real
// spectra as L_k = (Z_k + conj Z_(N-k)) / 2 and R_k = (Z_k - conj Z_(N-k)) / 2i, and the power
// mean the display shows needs only their sum, |L_k|^2 + |R_k|^2 = (|Z_k|^2 + |Z_(N-k)|^2) / 2,
// so a frame costs one 4096-point transform instead of two, and no square roots. The frame's work
// is split over two blocks: the block that completes the frame windows both channels and
// transforms them, the next block takes the levels and publishes. A push large enough to bring a
// whole new frame may carry both, and then has the time for it.
//
// The feed rests after two seconds in which no copy was taken (no editor showing the spectrum),
// so an instance without an open editor spends nothing on it.
//
// Threads: push runs on the audio thread only and allocates nothing; prepare runs while the audio
// thread is stopped; copySpectrum and sampleRate may run on any other thread at any time. The
// published values are atomics, so a copy that overlaps a new frame is well defined; a copy that
// overlaps two new frames may mix them, which at worst shows as one odd frame on screen.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

class AnalysisFeed
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int frameSize = 1 << fftOrder;   // samples per analysed frame
    static constexpr int numBins = frameSize / 2 + 1; // 0 Hz .. half the sample rate
    static constexpr int ringSize = 2 * frameSize;    // holds at most ringSize - 1 samples
    static constexpr float floorDb = -120.0f;
    static constexpr float displayRange = 90.0f;      // the display draws 0 .. -displayRange dB
    static constexpr float decay = 0.85f;             // per-frame fall of the smoothed spectrum

    AnalysisFeed();

    /** Clears the rings and the positions, and publishes a spectrum at the floor everywhere. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** The first numSamples of the wet block: channel 0 feeds the left ring, channel 1 the right
        (channel 0 both when the buffer is mono). What does not fit in the ring is dropped. Runs
        at most one analysis frame. Audio thread only. */
    void push (const juce::AudioBuffer<float>& wet, int numSamples) noexcept
    {
        // Resting, with no reader back since: nothing to do but a compare or two.
        if (unreadSamples > idleAfterSamples && copies.load (std::memory_order_relaxed) == copiesSeen)
            return;
        pushAwake (wet, numSamples);
    }

    /** The sample rate the spectrum was taken at: bin k lies at k * sampleRate / frameSize. */
    double sampleRate() const noexcept { return rate.load (std::memory_order_relaxed); }

    /** Copies the spectrum the feed last published, in dB per bin, into destination (resized to
        numBins). Takes no lock; the audio thread never waits for it. */
    void copySpectrum (std::vector<float>& destination) const;

    /** Frames analysed since prepare (audio-thread view; for tests and benchmarks). */
    int framesAnalysed() const noexcept { return frames; }

    /** 10 log10 (power) for a power above the floor's (1e-12), the floor at or below it:
        log2 from the float's exponent bits and a short series for its mantissa (within 1e-4 dB). */
    static float levelDb (float power) noexcept;

    /** The analysis window: 4-term Blackman-Harris, scaled to a mean of 1, so a full-scale sine
        at a bin centre reads 0 dB. */
    const std::vector<float>& analysisWindow() const noexcept { return window; }

private:
    void pushAwake (const juce::AudioBuffer<float>& wet, int numSamples) noexcept;
    void startFrame() noexcept;  // window both channels, transform them together
    void finishFrame() noexcept; // the levels from the transform, published

    std::atomic<double> rate { 44100.0 };
    std::vector<float> ringL, ringR;
    int readPos = 0;                 // next sample to analyse: audio thread only
    std::atomic<int> writePos { 0 }; // next sample to write
    int frames = 0;
    bool levelsPending = false;      // a transformed frame waits for its levels

    juce::dsp::FFT fft { fftOrder };
    std::vector<float> window;
    std::vector<juce::dsp::Complex<float>> frameIn, frameOut; // frameSize each: z = l + i r and its transform
    std::vector<float> smoothed;

    std::array<std::array<std::atomic<float>, numBins>, 2> published;
    std::atomic<int> publishedIndex { 0 };

    mutable std::atomic<unsigned> copies { 0 }; // copySpectrum calls, the readers' heartbeat
    unsigned copiesSeen = 0;                    // audio thread only, as the two below
    int unreadSamples = 0;
    int idleAfterSamples = 88200;
};
