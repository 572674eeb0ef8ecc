#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_audio_basics/juce_audio_basics.h>

struct ChanceSequence;

// The sixteen-step chance view of the gate and the slice effects: each bar is the chance that the effect acts on
// that sixteenth of the measure, drawn with the mouse (top edge 1, bottom edge 0). The step being played is
// highlighted and a line follows the transport through the measure. Repaints every 100 ms.
class ChanceSequenceUI : public ColorShiftingComponent, public juce::Timer
{
public:
    explicit ChanceSequenceUI (ChanceSequence& sequenceToEdit);
    ~ChanceSequenceUI() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void timerCallback() override;

    // The edit of one press or drag at a position in the view; nothing outside 0..width.
    void setStepFromMouse (const juce::MouseEvent&);
    void setStepAt (int x, int y);

    // The step a position 0..width falls on, and the chance a height gives.
    static int stepIndexAt (int x, int width) noexcept;
    static float chanceAt (int y, int height) noexcept;
    // The playhead's column: the transport's place in its measure times the width (0 without a position, a
    // measure of 4 beats without a time signature).
    static int playheadX (const juce::AudioPlayHead* transport, int width) noexcept;
    // A bar's rectangle in a view of that size.
    static juce::Rectangle<float> barBounds (int step, float value, float width, float height) noexcept;

    ChanceSequence& sequence;
    // The transport the playhead follows: the shared one.
    const juce::AudioPlayHead* transport = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChanceSequenceUI)
};
