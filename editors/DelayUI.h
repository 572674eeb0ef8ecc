#pragma once

#include "ui/ColorShiftingComponent.h"

#include <array>
#include <memory>
#include <vector>

class DelayProcessor;
class FilterGraph;
class QL_Slider;

// The delay's panel, 880 x 400: per tap its gain, feedback, pan and time over the tap filter's response graph,
// whose handle moves the tap's sweep and resonance, with the filter knobs below; dry and wet on the right.
class DelayUI : public ColorShiftingComponent, public juce::ChangeListener, public juce::AsyncUpdater
{
public:
    explicit DelayUI (DelayProcessor& processorToShow);
    ~DelayUI() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;

    const std::vector<std::unique_ptr<QL_Slider>>& getSliders() const noexcept { return sliders; }
    FilterGraph& getGraph (int tap) noexcept { return *graphs[(size_t)tap]; }

    DelayProcessor& processor;

private:
    QL_Slider& tapSlider (int tap, int offset);

    std::vector<std::unique_ptr<QL_Slider>> sliders;
    std::array<std::unique_ptr<FilterGraph>, 2> graphs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayUI)
};
