#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class InternalPlugin;
class SamplePlayer;

// One cue marker over a player's waveform: a 20-pixel mark at its cue's place in the view, hidden while the cue
// is empty or outside the view. Pressing it selects it, dragging moves the cue, Delete or Backspace empties it.
class PositionIndicator : public juce::Component, public juce::KeyListener
{
public:
    PositionIndicator (SamplePlayer* player, int cueIndex);
    ~PositionIndicator() override;

    void setPlayer (SamplePlayer* player);
    // Places or hides the marker for the view (fractions of the clip).
    void updatePosition (float viewStart, float viewSpan);

    int getCueIndex() const noexcept { return index; }
    bool isSelected() const noexcept { return selected; }
    void setSelected (bool shouldBeSelected);
    // Set by the viewer: selects this marker there.
    std::function<void (int)> onSelect;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

private:
    SamplePlayer* getPlayer() const;

    juce::WeakReference<InternalPlugin> player;
    const int index;
    bool selected = false;
    float viewStart = 0.0f, viewSpan = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PositionIndicator)
};
