#pragma once

#include "editors/ParameterSlidersPanel.h"

#include <memory>

class TremoloProcessor;
class WaveGeneratorGraph;

// The tremolo's panel. For now one knob per parameter and the LFO's graph; its own layout comes with the effect
// editors.
class TremoloUI : public ParameterSlidersPanel
{
public:
    explicit TremoloUI (TremoloProcessor& processorToShow);
    ~TremoloUI() override;

    void resized() override;

    TremoloProcessor& processor;
    std::unique_ptr<WaveGeneratorGraph> graph;
};
