/*
 * Fills, lays out and paints a modal-looking panel over the editor. The init call builds the rows
 * and the link and leaves the overlay hidden; making it visible lays it out again and raises it.
 * Painting reads the rectangles and child bounds that resized stored, so a layout must come before
 * a paint.
 */
#include "ui/SettingsOverlay.h"

#include "BinaryData.h"
#include "ui/EditorPalette.h"

namespace pal = hvn::EditorPalette;

SettingsOverlay::SettingsOverlay()
{
    setVisible (false);
}

SettingsOverlay::~SettingsOverlay() = default;

void SettingsOverlay::init (juce::AudioProcessorValueTreeState& treeState, const std::vector<Row>& rowList,
                            const juce::String& versionText, Site site)
{
    // A logo that fails to parse leaves the pointer null, and paint then skips it.
    if (auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (BrimvaleData::logo_svg, BrimvaleData::logo_svgSize)))
        logo = juce::Drawable::createFromSVG (*xml);
    version = versionText;

    for (const auto& row : rowList)
    {
        // Each entry lives on the heap because its attachment refers to its box; growing the
        // vector moves the pointers and leaves the boxes where they are.
        auto entry = std::make_unique<RowEntry>();
        entry->caption = row.caption;
        auto& box = entry->box;
        // Item IDs start at 1 because a combo box reserves 0 for "nothing selected". The items
        // must be in place before the attachment is made, since it selects the parameter's current
        // choice at once.
        for (int i = 0; i < row.choices.size(); ++i)
            box.addItem (row.choices[i], i + 1);
        box.setTooltip (row.tooltip);
        box.setColour (juce::ComboBox::textColourId, juce::Colour (pal::textLight));
        box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (pal::controlFill));
        box.setColour (juce::ComboBox::outlineColourId, juce::Colour (pal::outline));
        addAndMakeVisible (box);
        if (auto* parameter = treeState.getParameter (row.parameterId))
            entry->attachment = std::make_unique<juce::ComboBoxParameterAttachment> (*parameter, box, treeState.undoManager);
        rows.push_back (std::move (entry));
    }

    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (pal::dimText));
    closeButton.setTooltip ("Close");
    closeButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (closeButton);

    link.setButtonText (site.address);
    link.setURL (juce::URL (site.address));
    link.setTooltip (site.address);
    link.setColour (juce::HyperlinkButton::textColourId, juce::Colour (pal::accent));
    link.open = std::move (site.open);
    addAndMakeVisible (link);

    setInterceptsMouseClicks (true, true);
    setVisible (false);
}

void SettingsOverlay::resized()
{
    const int n = (int) rows.size();
    // Two rows give a height of 278. In an 800 by 600 editor the panel then starts at (220, 161),
    // the boxes sit at y 315 and 349, and the 56 pixels under the last row slot hold the version
    // text.
    const int ph = 210 + 34 * n;
    const int px = (getWidth() - panelWidth) / 2;
    const int py = (getHeight() - ph) / 2;
    panel = { px, py, panelWidth, ph };
    closeButton.setBounds (px + 328, py + 8, 24, 24);
    logoArea = { px + 40, py + 16, 280, 92 };
    link.setBounds (px, py + 112, panelWidth, 20);
    for (int k = 0; k < n; ++k)
        rows[(size_t) k]->box.setBounds (px + 130, py + 154 + 34 * k, 210, 26);
}

void SettingsOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xcc000000));

    const auto p = panel.toFloat();
    g.setColour (juce::Colour (pal::panel));
    g.fillRoundedRectangle (p, 10.0f);
    g.setColour (juce::Colour (pal::outlineBright));
    // The half-pixel inset keeps the border on the panel's edge; 359 is panelWidth less one and
    // must change with it.
    g.drawRoundedRectangle (p.getX() + 0.5f, p.getY() + 0.5f, 359.0f, p.getHeight() - 1.0f, 10.0f, 1.2f);

    if (logo != nullptr)
        logo->drawWithin (g, logoArea.toFloat(), juce::RectanglePlacement::centred, 1.0f);

    g.setColour (juce::Colour (pal::outline));
    g.fillRect (panel.getX() + 16, link.getBottom() + 6, panelWidth - 32, 1);

    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.setColour (juce::Colour (pal::dimText));
    // Captions take their height and y from the boxes, so they follow the layout by themselves.
    for (const auto& row : rows)
        g.drawText (row->caption, panel.getX() + 20, row->box.getY(), 106, row->box.getHeight(),
                    juce::Justification::centredLeft, false);

    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.setColour (juce::Colour (pal::faintText));
    g.drawText ("version " + version, panel.getX() + panelWidth - 140, panel.getBottom() - 40, 120, 26,
                juce::Justification::centredRight, false);
}

void SettingsOverlay::mouseDown (const juce::MouseEvent& e)
{
    // The panel rectangle is in this component's coordinates, so a press belonging to another
    // component is not compared with it.
    if (e.eventComponent == this && ! panel.contains (e.getPosition()))
        setVisible (false);
}

void SettingsOverlay::visibilityChanged()
{
    if (isVisible())
    {
        // Rows added since the last sizing change the panel's height without a resize, hence the
        // explicit layout. The false argument raises the overlay without taking keyboard focus.
        resized();
        toFront (false);
    }
}
