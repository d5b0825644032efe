#pragma once

// The information panel the logo opens: it dims the whole editor and shows a centred panel with
// the logo, a link to the maker's web site, optional parameter rows and the version text. It
// closes on its "X" button or on a press anywhere outside the panel.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class SettingsOverlay : public juce::Component
{
public:
    static constexpr int panelWidth = 360;

    /** One parameter row: a caption and a choice box bound to the parameter. */
    struct Row
    {
        juce::String caption;
        juce::String parameterId;
        juce::StringArray choices;
        juce::String tooltip;
    };

    /** The site the link shows and opens; `open` shows a page (the default browser in the
        product, a recorder in tests). */
    struct Site
    {
        juce::String address;
        std::function<void (const juce::String&)> open;
    };

    SettingsOverlay();
    ~SettingsOverlay() override;

    void init (juce::AudioProcessorValueTreeState& treeState, const std::vector<Row>& rows,
               const juce::String& version, Site site);

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;

    juce::Rectangle<int> getPanelBounds() const noexcept { return panel; }
    juce::Rectangle<int> getLogoArea() const noexcept { return logoArea; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::HyperlinkButton& getLink() noexcept { return link; }
    juce::ComboBox& getRowBox (int index) { return rows[(size_t) index]->box; }
    int getNumRows() const noexcept { return (int) rows.size(); }

private:
    /** The site link: opens its address through the site's opener, not the framework's. */
    struct SiteLink : juce::HyperlinkButton
    {
        std::function<void (const juce::String&)> open;
        void clicked() override
        {
            if (open != nullptr)
                open (getURL().toString (false));
        }
    };

    struct RowEntry
    {
        juce::String caption;
        juce::ComboBox box;
        std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;
    };

    std::unique_ptr<juce::Drawable> logo;
    juce::String version;
    std::vector<std::unique_ptr<RowEntry>> rows;
    juce::TextButton closeButton { "X" };
    SiteLink link;
    juce::Rectangle<int> panel, logoArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsOverlay)
};
