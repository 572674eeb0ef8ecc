#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>
#include <vector>

class FilterGraph;
class KestroProcessor;
class QL_Slider;

// The filter effect's panel, 720 x 400: the cutoff, resonance, drive and slope knobs on the left, the response
// graph with its model and mode selectors, and the mix slider on the right. Below 700 x 400 only the graph.
class KestroUI : public ColorShiftingComponent, public juce::ChangeListener, public juce::AsyncUpdater
{
public:
    explicit KestroUI (KestroProcessor& processorToShow);
    ~KestroUI() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;

    const std::vector<std::unique_ptr<QL_Slider>>& getSliders() const noexcept { return sliders; }
    FilterGraph& getGraph() noexcept { return *graph; }

    KestroProcessor& processor;

private:
    std::vector<std::unique_ptr<QL_Slider>> sliders;
    std::unique_ptr<FilterGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestroUI)
};
