#pragma once

#include "framework/SharedTicker.h"
#include "ui/ColorShiftingComponent.h"

#include <vector>

class Turntable;

// The deck's last bar as a mirrored level outline under eight slice divisions, with the play head at the deck's
// bar phase. It snapshots two bars of levels once each bar and keeps the picture while slicing. Repainted every
// 50 ms.
class LoopWaveform : public ColorShiftingComponent, public SharedTimer
{
public:
    explicit LoopWaveform (Turntable* deck);
    ~LoopWaveform() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override { repaint(); }

    const std::vector<float>& getSnapshot() const noexcept { return levels; }
    int getSnapshotBar() const noexcept { return lastBar; }

private:
    Turntable* deck;
    int lastBar = 0;
    std::vector<float> levels;
    juce::Path outline;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopWaveform)
};
