#pragma once

// The wet-EQ panel: a frequency/gain grid, the live spectrum of the wet signal, the combined
// response of the three bands and one handle per band. Dragging a handle sets its band's
// frequency and gain (shift for a tenth of the movement), the wheel over it sets Q and a
// double-click resets its gain. Every change goes through the parameter tree, so the band knobs,
// host automation and undo see the same values; the panel reads them back on its own timer.

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

class WetEQDisplay : public juce::Component, private juce::Timer
{
public:
    static constexpr int tickMs = 33;
    static constexpr int labelHeight = 14; // frequency labels under the plot
    static constexpr float handleHitRadius = 14.0f;
    static constexpr double curveSampleRate = 48000.0; // the curve is drawn for this rate, whatever the host's

    explicit WetEQDisplay (BrimvaleProcessor&);
    ~WetEQDisplay() override;

    /** Called with the band index (0..2) when a handle is pressed. */
    std::function<void (int)> onBandSelected;

    void setSelectedBand (int band);
    int getSelectedBand() const noexcept { return selectedBand; }

    /** The band whose handle is nearest to p within the hit radius (the later band on a tie), or -1. */
    int bandAt (juce::Point<float> p) const;

    // Coordinate mappings: frequency 20 Hz .. 20 kHz across the width on a log(f + 20) axis;
    // gain +-gainRange over the plot, 0 dB in the middle.
    float xOfFrequency (float hz) const;
    float frequencyOfX (float x) const;
    float yOfGain (float db) const;
    float gainOfY (float y) const;
    float plotHeight() const noexcept { return (float) (getHeight() - labelHeight); }
    juce::Point<float> handlePosition (int band) const;

    /** The combined response in dB, one value per pixel column. */
    const std::vector<float>& curve() const noexcept { return curveBuffer; }
    /** The spectrum copied at the last tick (dB per bin; empty before the first tick). */
    const std::vector<float>& spectrum() const noexcept { return spectrumCopy; }

    /** What a tick does: copy the spectrum, recompute the curve, repaint. */
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    struct Band
    {
        juce::RangedAudioParameter *on, *type, *freq, *gain, *q;
        std::atomic<float> *onValue, *typeValue, *freqValue, *gainValue, *qValue;
    };

    void timerCallback() override;
    void computeCurve();
    void paintGrid (juce::Graphics&) const;
    static void setValue (juce::RangedAudioParameter&, float plain);
    bool isOn (int band) const { return bands[(size_t) band].onValue->load() > 0.5f; }

    BrimvaleProcessor& processor;
    std::array<Band, 3> bands;
    std::vector<float> spectrumCopy;
    std::vector<float> curveBuffer;
    int selectedBand = 1;
    int dragBand = -1;
    juce::Point<float> dragStart;
    float gainRange = 18.0f;
    juce::Image background; // paintGrid's picture at the last size and pixel scale

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WetEQDisplay)
};
