#pragma once

#include "editors/ParameterSlidersPanel.h"

#include <memory>

class WaveGenProcessor;
class WaveGeneratorGraph;

// An effect panel with one knob per parameter and the graph of the effect's embedded LFO in its lower half.
// Stands in for the effects' dedicated layouts.
class LfoEffectPanel : public ParameterSlidersPanel
{
public:
    LfoEffectPanel (InternalPlugin& processorToShow, WaveGenProcessor& lfo, int width, int height);
    ~LfoEffectPanel() override;

    void resized() override;

    std::unique_ptr<WaveGeneratorGraph> graph;
};
