#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>
#include <vector>

class QL_Slider;
class TremoloProcessor;
class WaveGeneratorGraph;

// The tremolo's panel: the LFO's graph framed by its "Depth" strip on the left and "Freq" strip below, with the
// "Skew" and "Mix" strips above.
class TremoloUI : public ColorShiftingComponent, public juce::Value::Listener, public juce::SettableTooltipClient
{
public:
    explicit TremoloUI (TremoloProcessor& processorToShow);
    ~TremoloUI() override;

    void resized() override;
    void valueChanged (juce::Value&) override {}

    TremoloProcessor* processor = nullptr;
    std::vector<std::unique_ptr<QL_Slider>> sliders;
    std::unique_ptr<WaveGeneratorGraph> graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloUI)
};
