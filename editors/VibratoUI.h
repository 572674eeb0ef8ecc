#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>
#include <vector>

class QL_Slider;
class VibratoProcessor;
class WaveGeneratorGraph;

// The vibrato's panel: the LFO's graph (dragging it sets "Freq" and "Depth") over a row of five knobs.
class VibratoUI : public ColorShiftingComponent
{
public:
    explicit VibratoUI (VibratoProcessor& processorToShow);
    ~VibratoUI() override;

    void resized() override;

    VibratoProcessor* processor = nullptr;
    std::vector<std::unique_ptr<QL_Slider>> sliders;
    std::unique_ptr<WaveGeneratorGraph> graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoUI)
};
