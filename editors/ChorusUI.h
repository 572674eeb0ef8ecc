#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>
#include <vector>

class ChorusProcessor;
class QL_Slider;
class WaveGeneratorGraph;

// The chorus's panel: the LFO's graph over the "Mix", "Freq", "Delay" and "Depth" knobs, with a line over the
// graph that moves left of the centre as the current delay grows.
class ChorusUI : public ColorShiftingComponent, public juce::Button::Listener, public juce::Timer
{
public:
    explicit ChorusUI (ChorusProcessor& processorToShow);
    ~ChorusUI() override;

    void resized() override;
    void paintOverChildren (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override {}
    void timerCallback() override { repaint(); }

    // The delay indicator's x in a panel of that width; -1 when the line is empty (only the centre is drawn).
    static int delayIndicatorX (float writePosition, float readPosition, int lineLength, int width) noexcept;

    ChorusProcessor* processor = nullptr;
    std::vector<std::unique_ptr<QL_Slider>> sliders;
    std::unique_ptr<WaveGeneratorGraph> graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusUI)
};
