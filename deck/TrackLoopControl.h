#pragma once

#include "framework/MidiParam.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A strip of loop lengths: each cell doubles the one on its left, starting at `base` bars. Holding a cell rolls a
// loop of its length (the trigger parameter is 1 from press to release); dragging changes the length without
// retriggering. The 10-pixel margins halve and double the base.
class TrackLoopControl : public juce::Component, public juce::ChangeListener
{
public:
    TrackLoopControl (MidiParam* length, MidiParam* trigger);
    ~TrackLoopControl() override;

    // Cells shown at a width (at least 1, at most 11) and their width in pixels.
    static int cellCount (int width) noexcept;
    static int cellWidth (int width) noexcept;
    // "1/64" .. "16" for the lengths 2^-6 .. 2^4 bars; empty for any other length.
    static juce::String labelFor (float bars);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    float base = 1.0f / 64.0f;

private:
    float lengthAt (float x) const;
    // At least one whole cell fits between the margins (50 px); a narrower strip ignores the mouse.
    bool usable() const noexcept { return (getWidth() - 20) / 30 >= 1; }

    juce::WeakReference<MidiParam> length, trigger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackLoopControl)
};
