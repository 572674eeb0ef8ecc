#pragma once

#include "framework/LockFreeQueue.h"
#include "modulation/WaveformComboBox.h"
#include "ui/XY_Graph.h"

#include <memory>

class WaveGenerator;

// The small graph of an LFO: with a scope queue it scrolls the LFO's real output; without one it draws a window
// of the waveform around the generator's phase. A drag moves the two linked parameters (set by the owner); the
// selector in its corner, shown while the mouse is over the graph, picks the wave type.
class WaveGeneratorGraph : public XY_Graph, public juce::ChangeListener
{
public:
    explicit WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generatorToShow);
    ~WaveGeneratorGraph() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void resized() override;
    void drawGraph() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Shows a wave type changed elsewhere (the owning editors' timers call it).
    void refreshIfShapeChanged();

    std::shared_ptr<WaveGenerator> generator;
    WaveformComboBox waveSelector { "wave" };
    juce::ComponentAnimator animator;
    juce::Array<float> ring;
    int writeIndex = 0;
    int ringLength = 512;
    bool updating = false;
    LockFreeQueue::Ptr scopeQueue;

private:
    // Puts the generator's wave type into the selector (with its callback and broadcast) when they differ.
    void showGeneratorShape();
    // The selector's choice becomes the generator's wave type (a plain store).
    void takeSelectorShape();
    void fillRing();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGeneratorGraph)
};
