/*
 * Keeps one flag, shown, that decides whether the layer paints, accepts clicks, changes the cursor
 * and how fast its timer runs. The constructor starts the checker and takes its first state; after
 * that each due timer tick calls refresh, which polls the checker and the dismissed flag and
 * switches the badge when they disagree with shown. setShown is where the flag, the badge
 * rectangle and click interception change together, so callers add only the repaint and the timer
 * rate.
 */
#include "update/CornerLayer.h"

#include <cmath>

namespace
{
constexpr juce::uint32 kEvaluationPeriodMs = 480;
}

CornerLayer::CornerLayer (hvn::rel::UpdateChecker& c, bool& noticeDismissed)
    : checker (c), dismissed (noticeDismissed)
{
    setOpaque (false);
    checker.checkForUpdate();
    setInterceptsMouseClicks (false, false);
    setShown (wantsBadge());
    lastEvaluation = juce::Time::getMillisecondCounter();
    startTimer (shown ? pulseIntervalMs : idleIntervalMs);
}

CornerLayer::~CornerLayer()
{
    stopTimer();
}

float CornerLayer::pulseAt (juce::uint32 ms) noexcept
{
    // Taking the remainder before the cast keeps the float exact. 250 ms gives 1, 750 ms gives 0.
    return 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * (float) (ms % 1000u) / 1000.0f);
}

bool CornerLayer::wantsBadge() const noexcept
{
    return checker.isUpdateAvailable() && ! dismissed;
}

void CornerLayer::setShown (bool show)
{
    shown = show;
    badge = shown ? juce::Rectangle<int> (getWidth() - 112, getHeight() - 28, 104, 20) : juce::Rectangle<int>();
    setInterceptsMouseClicks (shown, false);
}

void CornerLayer::resized()
{
    // The badge hangs off the lower-right corner, so a new size must move it: at 800 by 600 it
    // starts at 688, 572.
    setShown (shown);
    repaint();
}

void CornerLayer::refresh()
{
    lastEvaluation = juce::Time::getMillisecondCounter();
    const bool want = wantsBadge();
    if (want != shown)
    {
        setShown (want);
        repaint();
    }
    const int interval = shown ? pulseIntervalMs : idleIntervalMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void CornerLayer::timerCallback()
{
    // The glow reaches 3 pixels past the badge, so the dirty area must be wider than the badge
    // itself.
    if (shown)
        repaint (badge.expanded (4));
    // Unsigned subtraction stays right when the millisecond counter wraps.
    if (juce::Time::getMillisecondCounter() - lastEvaluation >= kEvaluationPeriodMs)
        refresh();
}

void CornerLayer::paint (juce::Graphics& g)
{
    if (! shown)
        return;

    const float p = pulseAt (clock());
    const auto r = badge.toFloat();
    for (int n = 3; n >= 1; --n)
    {
        g.setColour (juce::Colour (0xffffd000).withAlpha (juce::jlimit (0.0f, 1.0f, 0.18f * p / (float) n)));
        g.fillRoundedRectangle (r.expanded ((float) n), 10.0f + (float) n);
    }
    g.setColour (juce::Colour (0xffffd000).interpolatedWith (juce::Colour (0xffffffff), 0.45f * p));
    g.fillRoundedRectangle (r, 10.0f);
    g.setColour (juce::Colour (0xff0a0c10));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("Update available", badge, juce::Justification::centred, false);
}

bool CornerLayer::hitTest (int x, int y)
{
    return shown && badge.contains (x, y);
}

juce::MouseCursor CornerLayer::getMouseCursor()
{
    return shown && badge.contains (getMouseXYRelative()) ? juce::MouseCursor::PointingHandCursor
                                                         : juce::MouseCursor::NormalCursor;
}

void CornerLayer::mouseUp (const juce::MouseEvent& e)
{
    if (! shown || ! badge.contains (e.getPosition()))
        return;
    checker.openReleasePage();
    dismissed = true;
    setShown (false);
    repaint();
    startTimer (idleIntervalMs);
}
