#pragma once

#include "ui/SyncRepaintComponent.h"

#include <array>

class Turntable;

// The timecode tracker's debug plot: the two comparator inputs and the measured speeds as three traces as wide
// as the view, drained from the tracker's debug queues at each paint. Hovering the view freezes the plot.
class TurntableDebugView : public SyncRepaintComponent, public juce::Button::Listener
{
public:
    explicit TurntableDebugView (Turntable* deck);
    ~TurntableDebugView() override;

    Turntable* getDeck() const noexcept { return deck; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button*) override {}

    const juce::Array<float>& getHistory (int index) const noexcept { return histories[(size_t) index]; }
    int getReadOffset() const noexcept { return readOffset; }

private:
    void drain();

    Turntable* deck;
    std::array<juce::Array<float>, 3> histories;
    int readOffset = 0;
    std::array<juce::Path, 3> paths;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableDebugView)
};
