#pragma once

// The update notice: a transparent layer over the whole editor that draws a pulsing "Update
// available" badge in its lower-right corner while a newer release is known and this plug-in
// instance has not dismissed it. Only the badge takes mouse clicks, so the layer never blocks
// the controls beneath; clicking it opens the release page and dismisses the notice for the
// instance (the flag lives in the processor, so it outlasts the editor window).

#include "update/UpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CornerLayer : public juce::Component, private juce::Timer
{
public:
    static constexpr int idleIntervalMs = 500;
    static constexpr int pulseIntervalMs = 40;

    /** Runs the checker's check, then follows its state. */
    CornerLayer (hvn::rel::UpdateChecker&, bool& noticeDismissed);
    ~CornerLayer() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    juce::MouseCursor getMouseCursor() override;

    bool isBadgeShown() const noexcept { return shown; }
    /** The badge's place while it is shown, else empty. */
    juce::Rectangle<int> getBadgeBounds() const noexcept { return badge; }

    /** The millisecond clock the pulse follows (the system's). */
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    /** The pulse, 0..1, one cycle per second of the clock. */
    static float pulseAt (juce::uint32 ms) noexcept;

    /** Re-reads the state now (the timer does it at most every 480 ms). */
    void refresh();

private:
    void timerCallback() override;
    bool wantsBadge() const noexcept;
    void setShown (bool);

    hvn::rel::UpdateChecker& checker;
    bool& dismissed;
    bool shown = false;
    juce::Rectangle<int> badge;
    juce::uint32 lastEvaluation = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CornerLayer)
};
