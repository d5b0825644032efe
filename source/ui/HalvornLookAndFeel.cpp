/*
 * Paints the editor's knobs, sliders, buttons, labels, combo boxes and popup menu items in a flat
 * dark style. The constructor loads a table of default colours; some drawing code reads them back
 * by colour id, so a component can override them, while other parts take palette values directly
 * and cannot be overridden that way. Knobs and buttons are also steered by named properties on the
 * component, with defaults when a property is absent. The drawing methods store nothing between
 * calls, and within each one the order of painting decides what covers what.
 */
#include "ui/HalvornLookAndFeel.h"

#include "ui/EditorPalette.h"

#include <cmath>

namespace pal = hvn::EditorPalette;

namespace
{

juce::Colour col (juce::uint32 argb)
{
    return juce::Colour (argb);
}

// Angles run clockwise from twelve o'clock, the convention of Path::addCentredArc, so dots placed
// here land on arcs drawn with the same angles. Angle 0 gives (cx, cy - radius), and a quarter
// turn gives (cx + radius, cy).
juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
{
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

// Butt caps end the stroke exactly at its angle; rounded caps would make every value arc look
// slightly longer than the value.
const juce::PathStrokeType thinArc { 2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };

} // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. The two translucent literals, 0x26ffdf5e and 0x1fffdf5e, repeat the RGB of
// pal::accent at about 15% and 12% opacity, and must be edited by hand if the accent changes.
const std::vector<std::pair<int, juce::uint32>>& HalvornLookAndFeel::colourTable()
{
    using namespace juce;
    static const std::vector<std::pair<int, uint32>> table {
        { ResizableWindow::backgroundColourId, pal::windowBackground },
        { Slider::thumbColourId, pal::accent },
        { Slider::trackColourId, pal::accentDark },
        { Slider::textBoxTextColourId, pal::dimText },
        { Slider::textBoxOutlineColourId, 0x00000000 },
        { Slider::textBoxBackgroundColourId, 0x00000000 },
        { Label::textColourId, pal::textLight },
        { Label::backgroundColourId, 0x00000000 },
        { TextButton::buttonColourId, pal::controlFill },
        { TextButton::textColourOffId, pal::dimText },
        { TextButton::buttonOnColourId, 0x26ffdf5e },
        { TextButton::textColourOnId, pal::accent },
        { ComboBox::backgroundColourId, pal::controlFill },
        { ComboBox::textColourId, pal::textLight },
        { ComboBox::arrowColourId, pal::dimText },
        { ComboBox::outlineColourId, pal::outline },
        { PopupMenu::backgroundColourId, pal::controlFill },
        { PopupMenu::textColourId, pal::textLight },
        { PopupMenu::highlightedBackgroundColourId, 0x1fffdf5e },
        { PopupMenu::highlightedTextColourId, pal::accent },
        { ToggleButton::textColourId, pal::dimText },
        { ToggleButton::tickColourId, pal::accent },
        { ToggleButton::tickDisabledColourId, pal::faintText },
    };
    return table;
}

HalvornLookAndFeel::HalvornLookAndFeel()
{
    // Setting the scheme makes LookAndFeel_V4 reassign its own default colours, so it has to come
    // before the table; in the other order it would overwrite the table's entries.
    setColourScheme (getDarkColourScheme());
    for (const auto& [id, argb] : colourTable())
        setColour (id, col (argb));
}

int HalvornLookAndFeel::selectedStep (int steps, float pos) noexcept
{
    if (steps <= 1)
        return -1;
    // Round half to even, so a position exactly between two steps picks the even one.
    const auto k = (int) std::nearbyint ((double) (steps - 1) * (double) pos);
    // Clamping keeps the index valid even if the position strays outside 0..1.
    return juce::jlimit (0, steps - 1, k);
}

// Layers are painted from back to front: dark track, step dots, value arc, then either the flat
// disc or the pointer with its cap. The dots mark the nearest step, while the arc and the pointer
// follow the unrounded position.
void HalvornLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                           float startAngle, float endAngle, juce::Slider& slider)
{
    using namespace juce;
    // A knob with none of these properties set is drawn as a small, continuous knob with a
    // pointer.
    const auto& props = slider.getProperties();
    const bool bigKnob = (bool) props.getWithDefault ("bigKnob", false);
    const bool plainKnob = (bool) props.getWithDefault ("plainKnob", false);
    const int steps = (int) props.getWithDefault ("steps", 0);
    const auto thumb = slider.findColour (Slider::thumbColourId);

    const float cx = (float) x + 0.5f * (float) width;
    const float cy = (float) y + 0.5f * (float) height;
    // The inset leaves room for what extends beyond the ring. A 48 px square gives r = 20 for a
    // normal knob, so the selected step's dot, 3 px in radius, ends at 23 and stays inside.
    const float r = 0.5f * (float) jmin (width, height) - (bigKnob ? 1.0f : 4.0f);
    // A very small component would otherwise produce negative radii in the paths below.
    if (r <= 0.0f)
        return;
    const float angle = startAngle + pos * (endAngle - startAngle);

    Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, startAngle, endAngle, true);
    g.setColour (col (pal::trackDark));
    g.strokePath (track, thinArc);

    // The test also protects the division by steps - 1 below.
    if (steps > 1)
    {
        const int k = selectedStep (steps, pos);
        for (int i = 0; i < steps; ++i)
        {
            // The first dot sits on the start angle and the last on the end angle; 5 steps fall at
            // 0, 0.25, 0.5, 0.75 and 1 of the sweep.
            const float a = startAngle + (float) i / (float) (steps - 1) * (endAngle - startAngle);
            const auto p = onCircle (cx, cy, r, a);
            const float d = i == k ? 6.0f : 4.5f;
            g.setColour (i == k ? thumb : col (pal::dimText));
            g.fillEllipse (p.x - 0.5f * d, p.y - 0.5f * d, d, d);
        }
    }

    // At the minimum the arc would have no length, so only the track remains.
    if (angle > startAngle)
    {
        Path value;
        value.addCentredArc (cx, cy, r, r, 0.0f, startAngle, angle, true);
        g.setColour (thumb);
        g.strokePath (value, thinArc);
    }

    if (plainKnob)
    {
        // The disc is smaller than the ring so that a gap keeps the value arc visible around it.
        const float r2 = r - (bigKnob ? 2.0f : 5.0f);
        g.setColour (col (pal::controlFill));
        g.fillEllipse (cx - r2, cy - r2, 2.0f * r2, 2.0f * r2);
        g.setColour (col (pal::outline));
        g.drawEllipse (cx - r2, cy - r2, 2.0f * r2, 2.0f * r2, 0.5f);
        // The dot has a radius of 2 and is centred 3 px inside the rim, which leaves 1 px of disc
        // outside it.
        const auto dot = onCircle (cx, cy, r2 - 3.0f, angle);
        g.setColour (thumb);
        g.fillEllipse (dot.x - 2.0f, dot.y - 2.0f, 4.0f, 4.0f);
        return;
    }

    // A pointer body around a round cap: the fin reaches just past the track so the knob reads
    // at a glance even when the value arc is short.
    const float w = 0.11f * r;
    // R sets how far the fin reaches. With r = 20, w is 2.2 and R is 22; the shoulders lie 19.8
    // from the centre and the curved tip peaks at about 21.6, just beyond the track.
    const float R = r + 2.0f;
    // The outline is built around the origin, pointing straight up, so that rotating by the knob
    // angle and then moving to the centre puts it in place.
    Path pointer;
    pointer.startNewSubPath (-w, w - R);
    pointer.lineTo (-0.52f * r, 0.38f * r);
    // Passing false continues the current outline instead of starting a second one. The arc passes
    // over the top from left to right, hollowing the underside; the cap painted later covers the
    // middle of that hollow.
    pointer.addCentredArc (0.0f, 0.38f * r, 0.52f * r, 0.52f * r, 0.0f,
                           -MathConstants<float>::halfPi, MathConstants<float>::halfPi, false);
    pointer.lineTo (w, w - R);
    pointer.quadraticTo (0.0f, -R - 0.6f * w, -w, w - R);
    pointer.closeSubPath();

    // Rotation comes first and the move second. The shadow reuses the rotation with its own
    // offset, so it falls to the lower right at every knob angle.
    const auto rotation = AffineTransform::rotation (angle);
    const auto toKnob = rotation.translated (cx, cy);

    g.setColour (Colours::black.withAlpha ((uint8) 0x73));
    g.fillPath (pointer, rotation.translated (cx + 1.5f, cy + 2.5f));

    Path body (pointer);
    body.applyTransform (toKnob);
    // The gradient is given in component coordinates and is not rotated, so the light stays at the
    // upper left while the knob turns.
    g.setGradientFill (ColourGradient (col (0xff56565b), cx - r, cy - r, col (0xff1c1c1e), cx + r, cy + r, false));
    g.fillPath (body);
    g.setColour (col (0xff9a9aa2));
    g.strokePath (body, PathStrokeType (1.1f));

    // The cap is painted over the pointer's centre, and its radial highlight also stays fixed as
    // the value changes.
    const float rho = 0.58f * r;
    g.setGradientFill (ColourGradient (col (0xff6a6a70), cx - 0.4f * rho, cy - 0.5f * rho,
                                       col (0xff16161a), cx + rho, cy + rho, true));
    g.fillEllipse (cx - rho, cy - rho, 2.0f * rho, 2.0f * rho);
    g.setColour (col (0xcc9a9aa2));
    g.drawEllipse (cx - rho, cy - rho, 2.0f * rho, 2.0f * rho, 0.8f);

    // The line is drawn last because it starts on the cap and runs out along the fin. With r = 20
    // it goes from about 4 to 16.5 px from the centre, stopping short of the shoulders.
    Path indicator;
    indicator.startNewSubPath (0.0f, -0.35f * rho);
    indicator.lineTo (0.0f, 2.5f * w - R);
    indicator.applyTransform (toKnob);
    g.setColour (col (0xffede3c8));
    g.strokePath (indicator, PathStrokeType (1.8f, PathStrokeType::curved, PathStrokeType::rounded));
}

void HalvornLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float minSliderPos, float maxSliderPos,
                                           juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only the plain horizontal style is drawn here; the others keep the stock JUCE drawing.
    if (style != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }
    const float cy = (float) y + 0.5f * (float) height;
    g.setColour (col (pal::trackDark));
    g.fillRoundedRectangle ((float) x, cy - 1.0f, (float) width, 2.0f, 1.0f);
    g.setColour (col (pal::accent));
    // sliderPos is a pixel coordinate, not a proportion, so the filled length is its distance from
    // x, held at zero if it lies to the left.
    g.fillRoundedRectangle ((float) x, cy - 1.0f, juce::jmax (0.0f, sliderPos - (float) x), 2.0f, 1.0f);
    g.fillEllipse (sliderPos - 5.0f, cy - 5.0f, 10.0f, 10.0f);
}

// Chooses fill and border from the button's state. The toggled-on state wins over pressed, and
// pressed over hovered. A disabled button keeps its scheme at 35% strength, and "coloredEdge"
// gives the thick coloured border even while the button is off.
HalvornLookAndFeel::ButtonColours HalvornLookAndFeel::buttonColours (const juce::Button& button, bool highlighted, bool down)
{
    using namespace juce;
    const float m = button.isEnabled() ? 1.0f : 0.35f;
    const bool on = button.getToggleState();
    const auto onColour = button.findColour (TextButton::buttonOnColourId);
    const bool colouredEdge = (bool) button.getProperties().getWithDefault ("coloredEdge", false);

    ButtonColours c;
    // withAlpha replaces the colour's own opacity, so a translucent and a solid "on" colour both
    // end up at 25%.
    if (on)
        c.fill = onColour.withAlpha (0.25f * m);
    else if (down)
        c.fill = col (pal::trackDark).withMultipliedAlpha (m);
    else if (highlighted)
        c.fill = col (pal::controlFill).brighter (0.06f).withMultipliedAlpha (m);
    else
        c.fill = col (pal::controlFill).withMultipliedAlpha (m);

    if (on || colouredEdge)
    {
        // The border takes only the RGB of the "on" colour and sets its own alpha: 115 when
        // enabled, 40 when disabled.
        c.border = Colour (onColour.getRed(), onColour.getGreen(), onColour.getBlue(), (uint8) roundToInt (0x73 * m));
        c.borderThickness = 1.8f;
    }
    else
    {
        c.border = col (pal::outline).withAlpha ((uint8) roundToInt (255.0f * m));
        c.borderThickness = 0.5f;
    }
    return c;
}

// The background colour passed in is ignored; buttonColours reads what it needs from the button
// itself.
void HalvornLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool highlighted, bool down)
{
    const float width = (float) button.getWidth();
    const float height = (float) button.getHeight();
    const auto c = buttonColours (button, highlighted, down);

    g.setColour (c.fill);
    g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f), 4.0f);

    // A stroke is centred on its path, so insetting by half the thickness keeps the whole border
    // inside the button. A 1.8 px border is drawn along a rectangle inset by 0.9.
    const float t = c.borderThickness;
    g.setColour (c.border);
    g.drawRoundedRectangle (0.5f * t, 0.5f * t, juce::jmax (width - t, 0.0f), juce::jmax (height - t, 0.0f), 4.0f, t);
}

void HalvornLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                              : juce::TextButton::textColourOffId);
    // The same factor as in buttonColours, so text and background fade together.
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.35f);
    g.setColour (colour);
    g.setFont (juce::Font (13.0f));
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred, 1);
}

// Paints the text alone, so a label's background and outline colours have no effect here.
void HalvornLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto font = getLabelFont (label);
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    // As many whole lines as fit, but at least one: a height of 30 with a 13 px font gives 2.
    const int lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
    g.setColour (label.findColour (juce::Label::textColourId));
    g.setFont (font);
    g.drawFittedText (label.getText(), area, label.getJustificationType(), lines, label.getMinimumHorizontalScale());
}

void HalvornLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (col (pal::panel));
    g.fillRect (0, 0, width, height);
}

// The pressed state, button area and box colours are ignored. The chevron is placed from the right
// edge, so on a 200 px box it spans 183 to 189 whatever the height.
void HalvornLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const float w = (float) width;
    const float h = (float) height;
    g.setColour (col (pal::controlFill));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (col (pal::outline));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 0.5f);

    juce::Path chevron;
    chevron.startNewSubPath (w - 17.0f, 0.5f * h - 2.0f);
    chevron.lineTo (w - 14.0f, 0.5f * h + 2.0f);
    chevron.lineTo (w - 11.0f, 0.5f * h - 2.0f);
    g.setColour (col (pal::dimText));
    g.strokePath (chevron, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Label* HalvornLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setBorderSize ({ 1, 2, 1, 2 });
    // drawLabel passes this scale on, which lets long values be squeezed to 60% width before they
    // are cut off.
    label->setMinimumHorizontalScale (0.6f);
    return label;
}

juce::Font HalvornLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (16.0f);
}

// drawPopupMenuItem draws with this font and JUCE's default item sizing measures with it, so
// changing it affects both.
juce::Font HalvornLookAndFeel::getPopupMenuFont()
{
    return juce::Font (16.0f);
}

void HalvornLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    const auto font = getLabelFont (label);
    // Uses getBounds rather than local bounds, because the graphics context belongs to the combo
    // box and the label is a child placed within it.
    const auto area = label.getBorderSize().subtractedFrom (label.getBounds());
    const int lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
    g.setColour (box.findColour (juce::ComboBox::textColourId));
    g.setFont (font);
    g.drawFittedText (box.getTextWhenNothingSelected(), area, label.getJustificationType(), lines,
                      label.getMinimumHorizontalScale());
}

// Shortcut text and icons are not drawn. Colours come from this look-and-feel, except that a text
// colour supplied for the item applies while it is not highlighted.
void HalvornLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                            const juce::String& text, const juce::String&, const juce::Drawable*,
                                            const juce::Colour* textColour)
{
    using namespace juce;
    if (isSeparator)
    {
        g.setColour (col (pal::outline));
        g.fillRect (area.getX() + 5, area.getY() + area.getHeight() / 2, jmax (area.getWidth() - 10, 0), 1);
        return;
    }

    const auto r = area.reduced (1);
    const int iw = jmax (r.getWidth() - 12, 0);
    const int ih = r.getHeight();
    // s is the tick column, reserved even for unticked items so that all texts line up. An item
    // 200 px wide gives iw = 186 and s = 18, so the text runs from 25 to 193.
    const int s = jmin (iw, 18);

    Colour colour;
    // An inactive item gets no highlight under the mouse; it falls through to the dimmed colour.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        colour = findColour (PopupMenu::highlightedTextColourId);
    }
    else
    {
        colour = textColour != nullptr ? *textColour : findColour (PopupMenu::textColourId);
        if (! isActive)
            colour = colour.withMultipliedAlpha (0.5f);
    }
    // Set once here, so the text, tick and submenu arrow share one colour.
    g.setColour (colour);
    g.setFont (getPopupMenuFont());

    const PathStrokeType stroke (2.0f, PathStrokeType::mitered, PathStrokeType::butt);
    if (isTicked)
    {
        const float tx = (float) area.getX() + 11.0f;
        const float ty = (float) area.getY() + 5.0f;
        // With the full 18 px column the tick is 10 px wide and ends 4 px before the text.
        const float tw = (float) jmax (s - 8, 0);
        const float th = (float) jmax (ih - 8, 0);
        Path tick;
        tick.startNewSubPath (tx, ty + 0.5f * th);
        tick.lineTo (tx + 0.5f * tw - 1.0f, ty + th);
        tick.lineTo (tx + tw, ty);
        g.strokePath (tick, stroke);
    }

    if (hasSubMenu)
    {
        // The arrow scales with the row: a height of 24 gives a = 7.2, so it is 7.2 px tall and
        // about 4.3 px wide.
        const float a = 0.3f * (float) area.getHeight();
        const float ax = (float) (area.getX() + 7 + iw) - a;
        const float ay = (float) (area.getY() + area.getHeight() / 2);
        Path arrow;
        arrow.startNewSubPath (ax, ay - 0.5f * a);
        arrow.lineTo (ax + 0.6f * a, ay);
        arrow.lineTo (ax, ay + 0.5f * a);
        g.strokePath (arrow, stroke);
    }

    g.drawText (text, Rectangle<int> (area.getX() + 7 + s, r.getY(), iw - s, ih), Justification::centredLeft, true);
}
