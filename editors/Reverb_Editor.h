#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>
#include <vector>

class FilterGraph;
class QL_Button;
class QL_Slider;
class ReverbProcessor;
class WaveGeneratorGraph;

// The reverb's panel, 800 x 400 (shown at 400 x 200): mix, size, width, damping and pre-delay knobs on the left,
// the embedded filter's response graph and its sweep LFO's graph on the right, with the filter's cutoff, Q and
// LFO rate and amount in a row below the knobs. The filter's enable button greys both graphs when off.
class Reverb_Editor : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit Reverb_Editor (ReverbProcessor& processorToShow);
    ~Reverb_Editor() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Enables both graphs while the filter is on, only while the panel is on screen.
    void updateFilterEnabled();

    // One knob per parameter but the last, in parameter order.
    const std::vector<std::unique_ptr<QL_Slider>>& getSliders() const noexcept { return sliders; }
    FilterGraph& getFilterGraph() noexcept { return *filterGraph; }
    WaveGeneratorGraph& getLfoGraph() noexcept { return *lfoGraph; }
    QL_Button& getFilterButton() noexcept { return *filterButton; }
    juce::TextButton& getFreezeButton() noexcept { return freezeButton; }

    ReverbProcessor& processor;

private:
    std::vector<std::unique_ptr<QL_Slider>> sliders;
    juce::TextButton freezeButton { "Freeze" };
    std::unique_ptr<FilterGraph> filterGraph;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    std::unique_ptr<QL_Button> filterButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Reverb_Editor)
};
