#pragma once

#include "modulation/WaveGeneratorGraph.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/Goniometer.h"

#include <memory>
#include <vector>

class FlangerProcessor;
class QL_Slider;

// The flanger's panel: the LFO's graph between its "Depth" and "Freq" strips over the mix and shape knobs, and
// the stereo scope of the output between its "Spread" and "Feedback" strips.
class FlangerUI : public ColorShiftingComponent, public juce::Button::Listener, public juce::SettableTooltipClient
{
public:
    explicit FlangerUI (FlangerProcessor& processorToShow);
    ~FlangerUI() override;

    void resized() override;
    void buttonClicked (juce::Button*) override {}

    std::vector<std::unique_ptr<QL_Slider>> sliders;
    WaveGeneratorGraph waveGraph;
    Goniometer scope;
    FlangerProcessor* processor = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerUI)
};
