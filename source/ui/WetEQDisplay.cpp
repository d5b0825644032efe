/*
 * Shows three EQ bands as draggable handles over their combined response and the live spectrum.
 * Mouse edits go out through the parameters and are read back from the tree's raw values, so
 * drags, host automation and other controls all reach the picture by one route. A timer copies the
 * spectrum, recomputes the curve and asks for a repaint; edits recompute at once instead of
 * waiting for the tick. The curve buffer holds one decibel value per pixel column and is sized in
 * resized. The mapping functions are shared by hit-testing, dragging and painting, which keeps
 * handles, grid and curve aligned.
 */
#include "ui/WetEQDisplay.h"

#include "WetEq.h"
#include "ui/EditorPalette.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace pal = hvn::EditorPalette;

namespace
{

// The frequency axis runs on log10 (f + 20) from 20 Hz to 20 kHz.
const float kLogLow = std::log10 (40.0f);
// Adding 20 before the logarithm squeezes the low end a little. The ends are log10 (20 + 20) and
// log10 (20000 + 20), so in a 600-pixel width 100 Hz lands near x = 106 and 1 kHz near x = 313.
const float kLogHigh = std::log10 (20020.0f);

juce::Colour col (juce::uint32 argb)
{
    return juce::Colour (argb);
}

juce::Colour bandColour (int band)
{
    return col (band == 0 ? pal::bandLow : band == 1 ? pal::bandMid : pal::bandHigh);
}

juce::String frequencyLabel (int hz)
{
    // The division is a whole-number one, which suits the grid's values: 7000 becomes "7k".
    return hz < 1000 ? juce::String (hz) : juce::String (hz / 1000) + "k";
}

} // namespace

WetEQDisplay::WetEQDisplay (BrimvaleProcessor& p) : processor (p)
{
    auto& state = processor.tree();
    for (int n = 1; n <= 3; ++n)
    {
        const juce::String prefix = "eq" + juce::String (n);
        auto& b = bands[(size_t) n - 1];
        // The parameter objects take normalised values and carry edits to the host, while the raw
        // values further down are atomics in plain units (Hz, dB) for reading. Every ID, "eq1_on"
        // to "eq3_q", must exist in the tree, because later code uses these pointers without
        // checking them.
        b.on = state.getParameter (prefix + "_on");
        b.type = state.getParameter (prefix + "_type");
        b.freq = state.getParameter (prefix + "_freq");
        b.gain = state.getParameter (prefix + "_gain");
        b.q = state.getParameter (prefix + "_q");
        b.onValue = state.getRawParameterValue (prefix + "_on");
        b.typeValue = state.getRawParameterValue (prefix + "_type");
        b.freqValue = state.getRawParameterValue (prefix + "_freq");
        b.gainValue = state.getRawParameterValue (prefix + "_gain");
        b.qValue = state.getRawParameterValue (prefix + "_q");
        jassert (b.on && b.type && b.freq && b.gain && b.q);
    }
    // Being opaque means nothing behind is repainted, so paint has to cover the whole area; the
    // cached background does that.
    setOpaque (true);
    setTitle ("Wet EQ");
    setDescription ("Drag a band's handle to set its frequency and gain; the wheel sets its Q, a double-click resets its gain");
    startTimer (tickMs);
}

WetEQDisplay::~WetEQDisplay()
{
    stopTimer();
}

void WetEQDisplay::setSelectedBand (int band)
{
    // This does not call onBandSelected, so an owner may call it from that callback without a
    // loop.
    selectedBand = band;
    repaint();
}

// ---- mappings ----------------------------------------------------------------------------------

float WetEQDisplay::xOfFrequency (float hz) const
{
    // The result is not clamped: a frequency under 20 Hz gives a negative x.
    return (std::log10 (hz + 20.0f) - kLogLow) / (kLogHigh - kLogLow) * (float) getWidth();
}

float WetEQDisplay::frequencyOfX (float x) const
{
    const float w = (float) std::max (1, getWidth());
    // Inverse of xOfFrequency. Far to the left the power falls below 20 and the difference would
    // turn negative, so the result stops at 1 Hz.
    return std::max (std::pow (10.0f, x / w * (kLogHigh - kLogLow) + kLogLow) - 20.0f, 1.0f);
}

float WetEQDisplay::yOfGain (float db) const
{
    // The top edge is +gainRange, the middle 0 dB and the bottom of the plot -gainRange.
    return (1.0f - (gainRange + db) / (2.0f * gainRange)) * plotHeight();
}

float WetEQDisplay::gainOfY (float y) const
{
    const float h = plotHeight();
    // With no plot height, y counts as the top edge and the result is +gainRange, which avoids
    // dividing by zero.
    return (1.0f - (h != 0.0f ? y / h : 0.0f)) * 2.0f * gainRange - gainRange;
}

juce::Point<float> WetEQDisplay::handlePosition (int band) const
{
    const auto& b = bands[(size_t) band];
    return { xOfFrequency (b.freqValue->load()), yOfGain (b.gainValue->load()) };
}

int WetEQDisplay::bandAt (juce::Point<float> p) const
{
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float d = p.getDistanceFrom (handlePosition (i));
        // Equal distances go to the later band. Handles are painted in index order, so where they
        // coincide the press picks the one on top.
        if (d <= handleHitRadius && (best < 0 || d <= bestDistance))
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// ---- parameters --------------------------------------------------------------------------------

void WetEQDisplay::setValue (juce::RangedAudioParameter& p, float plain)
{
    const auto& range = p.getNormalisableRange();
    // The host expects 0..1, so the plain value is snapped to a legal step and then normalised.
    // The tree's raw value is updated during this call, which lets callers run computeCurve
    // straight afterwards.
    p.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plain)));
}

void WetEQDisplay::mouseDown (const juce::MouseEvent& e)
{
    const int b = bandAt (e.position);
    // A miss stores -1, which turns the drag and release that follow into no-ops; the selection
    // stays as it was.
    dragBand = b;
    if (b < 0)
        return;
    selectedBand = b;
    if (onBandSelected)
        onBandSelected (b);
    dragStart = e.position;
    // A drag moves both parameters, so a gesture is opened on each. The host can then group the
    // whole drag as one edit, and mouseUp must close the same pair.
    bands[(size_t) b].freq->beginChangeGesture();
    bands[(size_t) b].gain->beginChangeGesture();
    repaint();
}

void WetEQDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragBand < 0)
        return;
    // Shift scales the movement from the press point, so pressing or releasing it mid-drag moves
    // the handle to the correspondingly scaled place.
    const float k = e.mods.isShiftDown() ? 0.1f : 1.0f;
    // For a press at x = 200 and a pointer now at 300, the target is 300, or 210 with Shift. The
    // press point is the origin, not the handle's centre, so a press slightly off centre brings
    // the handle under the pointer on the first movement.
    const auto at = dragStart + (e.position - dragStart) * k;
    auto& b = bands[(size_t) dragBand];
    // The pointer may leave the component during a drag, where the mappings run past the axis
    // ends; the limits hold the values at the edges.
    setValue (*b.freq, juce::jlimit (20.0f, 20000.0f, frequencyOfX (at.x)));
    setValue (*b.gain, juce::jlimit (-gainRange, gainRange, gainOfY (at.y)));
    computeCurve();
    repaint();
}

void WetEQDisplay::mouseUp (const juce::MouseEvent&)
{
    if (dragBand >= 0)
    {
        // The band comes from dragBand, not from a new hit test, so the gestures close on the band
        // that opened them wherever the pointer is released.
        bands[(size_t) dragBand].freq->endChangeGesture();
        bands[(size_t) dragBand].gain->endChangeGesture();
    }
    dragBand = -1;
    repaint();
}

void WetEQDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int b = bandAt (e.position);
    if (b < 0)
        return;
    // Frequency and Q keep their values. At 0 dB the handle sits on the centre line and
    // computeCurve skips the band.
    setValue (*bands[(size_t) b].gain, 0.0f);
    computeCurve();
    repaint();
}

void WetEQDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int b = bandAt (e.position);
    if (b < 0)
    {
        // Away from the handles the base class passes the wheel on to the parent, so an enclosing
        // view can still scroll.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    auto& band = bands[(size_t) b];
    // A Q of 1.0 with a wheel delta of 0.5 becomes 1.15 before snapping to the parameter's steps.
    setValue (*band.q, juce::jlimit (0.1f, 10.0f, band.qValue->load() + 0.3f * wheel.deltaY));
    computeCurve();
    repaint();
}

// ---- tick and curve ----------------------------------------------------------------------------

void WetEQDisplay::timerCallback()
{
    // A hidden or covered-by-parent state costs nothing but this test; isShowing also looks at the
    // parents.
    if (isVisible() && isShowing())
        refresh();
}

void WetEQDisplay::refresh()
{
    processor.analysisFeed().copySpectrum (spectrumCopy);
    // Recomputed on each tick because automation can change the parameters without any mouse event
    // here.
    computeCurve();
    repaint();
}

void WetEQDisplay::resized()
{
    // A width under 2 still gets one column, so the buffer is not left empty after sizing.
    curveBuffer.assign ((size_t) (getWidth() < 2 ? 1 : getWidth()), 0.0f);
    computeCurve();
}

void WetEQDisplay::computeCurve()
{
    // Each band's filter is designed once, with the very function the audio path uses, then
    // evaluated at every column. A band at 0 dB (or off) contributes exactly nothing.
    std::array<hvn::dsp::BiquadCoefficients<double>, 3> active;
    // Bands that contribute are packed at the front of the array, so the column loop runs over
    // count entries and does not retest the switches.
    size_t count = 0;
    for (int i = 0; i < 3; ++i)
    {
        const auto& b = bands[(size_t) i];
        const float gain = b.gainValue->load();
        if (b.onValue->load() < 0.5f || std::abs (gain) < 1e-4f)
            continue;
        const auto shape = hvn::WetEqBand::shapeFor (i, b.typeValue->load() > 0.5f);
        active[count++] = hvn::WetEqBand::design (shape, curveSampleRate, b.freqValue->load(), gain, b.qValue->load());
    }

    const double w = (double) std::max (1, getWidth());
    for (size_t i = 0; i < curveBuffer.size(); ++i)
    {
        // The same mapping as frequencyOfX in double precision, so column i of the curve lines up
        // with x = i in the grid and handles.
        const double f = std::max (std::pow (10.0, (double) i / w * (kLogHigh - kLogLow) + kLogLow) - 20.0, 1.0);
        // Radians per sample. The rate has to be the one given to design above, or the peaks would
        // shift along the axis; a quarter of that rate gives pi / 2.
        const double omega = juce::MathConstants<double>::twoPi * f / curveSampleRate;
        std::complex<double> h = 1.0;
        // Filters in series multiply their complex responses, so their decibels add: +6 dB and -3
        // dB at one frequency make +3 dB.
        for (size_t b = 0; b < count; ++b)
            h *= hvn::WetEqBand::response (active[b], omega);
        // The tiny offset keeps the logarithm finite when the response is zero; the result bottoms
        // out at -240 dB.
        curveBuffer[i] = (float) (20.0 * std::log10 (std::abs (h) + 1e-12));
    }
}

// ---- paint -------------------------------------------------------------------------------------

void WetEQDisplay::paintGrid (juce::Graphics& g) const
{
    const int w = getWidth();
    const float wf = (float) w;
    const float h = plotHeight();

    // The image arrives uncleared and the gradient on top is partly transparent, so this solid
    // fill must come first.
    g.fillAll (col (pal::windowBackground));
    g.setGradientFill (juce::ColourGradient (col (pal::panel).withAlpha ((juce::uint8) 0x66), 0.0f, 0.0f,
                                             col (pal::windowBackground), 0.0f, (float) getHeight(), false));
    g.fillAll();

    // Gain grid, every 6 dB, the 0-dB line brighter.
    g.setFont (11.0f);
    // The 0.01 of slack stops rounding in the repeated addition from dropping the top line. A
    // range of 12 would give lines at -12, -6, 0, +6 and +12.
    for (float v = -gainRange; v <= gainRange + 0.01f; v += 6.0f)
    {
        const float y = yOfGain (v);
        const bool zero = std::abs (v) < 0.01f;
        g.setColour (col (zero ? pal::outlineBright : pal::outline).withAlpha ((juce::uint8) 0x59));
        g.fillRect (0, (int) std::floor (y), w, 1);
        const int iv = (int) std::lround (v);
        g.setColour (col (pal::faintText));
        // Labels are centred on their line but pushed inside the plot, so those at the top and
        // bottom are not cut off. The inner max keeps the limits in order when the plot is shorter
        // than a label.
        g.drawText ((v > 0.0f ? "+" : "") + juce::String (iv),
                    juce::Rectangle<float> (wf - 32.0f, juce::jlimit (0.0f, std::max (0.0f, h - 14.0f), y - 7.0f), 28.0f, 14.0f),
                    juce::Justification::centredRight, false);
    }

    // Frequency grid: 100, 1k and 10k are the major lines.
    for (int f : { 30, 50, 70, 100, 200, 300, 500, 700, 1000, 2000, 3000, 5000, 7000, 10000 })
    {
        const bool major = f == 100 || f == 1000 || f == 10000;
        const int x = (int) std::floor (xOfFrequency ((float) f));
        if (h > 0.0f)
        {
            g.setColour (major ? col (pal::outlineBright).withAlpha ((juce::uint8) 0x66) : col (pal::outline).withAlpha ((juce::uint8) 0x40));
            g.fillRect (juce::Rectangle<float> ((float) x, 0.0f, 1.0f, h));
        }
        g.setColour (col (major ? pal::dimText : pal::faintText));
        g.drawText (frequencyLabel (f), juce::Rectangle<float> ((float) x - 16.0f, h, 32.0f, 14.0f), juce::Justification::centred, false);
    }

}

void WetEQDisplay::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const float wf = (float) w;
    const float h = plotHeight();

    // The background and the grid depend only on the size: drawn once into an image at the
    // screen's pixel scale, then copied on every repaint.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // At a scale of 2, a 600-pixel width needs a 1200-pixel image. Moving the window to a screen
    // with another scale changes this size and so rebuilds the cache.
    const int cacheW = juce::roundToInt ((float) w * scale), cacheH = juce::roundToInt ((float) getHeight() * scale);
    if (background.isNull() || background.getWidth() != cacheW || background.getHeight() != cacheH)
    {
        background = juce::Image (juce::Image::RGB, std::max (1, cacheW), std::max (1, cacheH), false);
        juce::Graphics bg (background);
        bg.addTransform (juce::AffineTransform::scale (scale));
        paintGrid (bg);
    }
    // Shrinking by the same scale puts one image pixel on one screen pixel, which keeps the thin
    // lines sharp.
    g.drawImageTransformed (background, juce::AffineTransform::scale (1.0f / scale));

    // Live spectrum: bins interpolated linearly at each column, 0 dB at the top. A spectrum with
    // nothing above the bottom of the range (nothing published yet, or long silence) would only
    // be a line along the bottom edge: it is not drawn.
    const float range = AnalysisFeed::displayRange;
    if (std::any_of (spectrumCopy.begin(), spectrumCopy.end(), [range] (float v) { return v > -range; }))
    {
        const int m = (int) spectrumCopy.size();
        const float nyquist = (float) processor.analysisFeed().sampleRate() * 0.5f;
        juce::Path line;
        for (int i = 0; i < w; ++i)
        {
            // Bins run evenly from 0 Hz at index 0 to Nyquist at m - 1. With 1025 bins at 48 kHz,
            // 1 kHz falls at 42.67, so the value is a third of bin 42 and two thirds of bin 43.
            const float p = frequencyOfX ((float) i) / nyquist * (float) (m - 1);
            // At low sample rates the axis reaches past Nyquist and p exceeds the last bin. Both
            // samples are then that bin and the weights still add up to 1, so the line stays
            // level.
            const int j = juce::jlimit (0, m - 1, (int) std::floor (p));
            const float frac = p - (float) j;
            const float v = (1.0f - frac) * spectrumCopy[(size_t) j] + frac * spectrumCopy[(size_t) std::min (j + 1, m - 1)];
            const float y = juce::jlimit (0.0f, h, -v / range * h);
            if (i == 0)
                line.startNewSubPath (0.0f, y);
            else
                line.lineTo ((float) i, y);
        }
        if (w > 0)
        {
            // The fill is a separate copy closed along the bottom edge; the stroke uses the open
            // line, so no outline appears down the sides.
            auto area = line;
            area.lineTo (wf, h);
            area.lineTo (0.0f, h);
            area.closeSubPath();
            g.setColour (col (pal::spectrumFill));
            g.fillPath (area);
            g.setColour (col (pal::spectrumLine).withAlpha ((juce::uint8) 0xd9));
            g.strokePath (line, juce::PathStrokeType (1.2f));
        }
    }

    // Combined response, filled towards the 0-dB line.
    {
        const size_t c = curveBuffer.size();
        juce::Path line;
        for (size_t i = 0; i < c; ++i)
        {
            const float y = juce::jlimit (0.0f, h, yOfGain (curveBuffer[i]));
            if (i == 0)
                line.startNewSubPath (0.0f, y);
            else
                line.lineTo ((float) i, y);
        }
        if (c > 0)
        {
            auto area = line;
            // Half the plot height is where yOfGain puts 0 dB, so boosts fill downwards to that
            // line and cuts fill upwards to it.
            area.lineTo ((float) (c - 1), h * 0.5f);
            area.lineTo (0.0f, h * 0.5f);
            area.closeSubPath();
            g.setColour (col (pal::curveFill));
            g.fillPath (area);
            g.setColour (col (pal::curveLine).withAlpha ((juce::uint8) 0xd9));
            g.strokePath (line, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    // Handles: the selected one larger, with a stronger glow; switched-off bands dimmed.
    for (int i = 0; i < 3; ++i)
    {
        const auto at = handlePosition (i);
        const auto c = bandColour (i);
        // A switched-off band gets 0.35 of 255, rounded to 89.
        const auto alpha = (juce::uint8) std::lround (255.0 * (isOn (i) ? 1.0 : 0.35));
        const bool selected = i == selectedBand;
        const float r = selected ? 10.0f : 8.0f;
        const float glow = selected ? 10.0f : 4.0f;
        auto circle = [&] (float radius) { return juce::Rectangle<float> (at.x - radius, at.y - radius, 2.0f * radius, 2.0f * radius); };

        // Painted from back to front: the faint glow, the inner ring of a selected handle, the
        // body that hides their centres, then the outline and number.
        g.setColour (c.withAlpha ((juce::uint8) 0x14));
        g.fillEllipse (circle (r + glow));
        if (selected)
        {
            g.setColour (c.withAlpha ((juce::uint8) 0x26));
            g.fillEllipse (circle (r + 5.0f));
        }
        g.setColour (col (pal::controlFill).withAlpha ((juce::uint8) 0xeb));
        g.fillEllipse (circle (r));
        g.setColour (c.withAlpha (alpha));
        g.drawEllipse (circle (r), 1.2f);
        g.setColour (c.withAlpha (selected ? alpha : (juce::uint8) 0xb2));
        g.setFont (9.5f);
        g.drawText (juce::String (i + 1),
                    juce::Rectangle<int> ((int) std::floor (at.x - r), (int) std::floor (at.y - r), (int) std::floor (2.0f * r), (int) std::floor (2.0f * r)),
                    juce::Justification::centred, false);
    }

    // Read-out of the band being dragged.
    if (dragBand >= 0)
    {
        const auto& b = bands[(size_t) dragBand];
        const float f = b.freqValue->load(), gain = b.gainValue->load(), q = b.qValue->load();
        const auto freqText = f < 1000.0f ? juce::String (juce::roundToInt (f)) + " Hz" : juce::String (f / 1000.0f, 2) + " kHz";
        // The minus sign comes from the number itself, so just the plus is added. 2500 Hz, 3 dB
        // and a Q of 0.7 read "2.50 kHz  +3.0 dB  Q 0.70".
        const auto text = freqText + "  " + (gain >= 0.0f ? "+" : "") + juce::String (gain, 1) + " dB  Q " + juce::String (q, 2);
        const juce::Font font (10.0f);
        const float bw = font.getStringWidthFloat (text) + 16.0f;
        const auto at = handlePosition (dragBand);
        // The box is centred on the handle and kept 4 pixels from the sides. The inner max keeps
        // the upper limit from dropping below 4 when the component is narrower than the text.
        const float bx = juce::jlimit (4.0f, std::max (4.0f, wf - bw - 4.0f), at.x - bw * 0.5f);
        // The box normally ends 10 pixels above the handle's centre. For a handle at y = 12 the
        // result would be -18, so it stops at 4 and overlaps the handle.
        const float by = juce::jlimit (4.0f, std::max (4.0f, (float) getHeight() - 28.0f), at.y - 30.0f);
        g.setColour (col (pal::controlFill).withAlpha ((juce::uint8) 0xeb));
        g.fillRoundedRectangle (bx, by, bw, 20.0f, 4.0f);
        g.setColour (bandColour (dragBand).withAlpha ((juce::uint8) 0xcc));
        g.drawRoundedRectangle (bx + 0.5f, by + 0.5f, bw - 1.0f, 19.0f, 4.0f, 1.0f);
        g.setColour (col (pal::textLight));
        g.setFont (font);
        g.drawText (text, juce::Rectangle<int> ((int) std::floor (bx), (int) std::floor (by), (int) std::floor (bw), 20), juce::Justification::centred, false);
    }

    g.setColour (col (pal::faintText));
    g.setFont (11.0f);
    g.drawText ("WET EQ", juce::Rectangle<int> (8, 6, 80, 14), juce::Justification::centredLeft, false);
}
