/*
 * Adds an LFO graph, made by the LFO processor and owned by the panel, to the lower half of a
 * panel of parameter knobs.
 */
#include "editors/LfoEffectPanel.h"

#include "effects/time/WaveGenProcessor.h"
#include "modulation/WaveGeneratorGraph.h"

LfoEffectPanel::LfoEffectPanel (InternalPlugin& processorToShow, WaveGenProcessor& lfo, int width, int height)
    : ParameterSlidersPanel (processorToShow, width, height)
    , graph (lfo.createWaveGeneratorGraph())
{
    addAndMakeVisible (*graph);
    // While the base class is constructed, a size change reaches only the base's resized and the
    // graph does not exist yet, so the layout runs again here.
    resized();
}

LfoEffectPanel::~LfoEffectPanel() = default;

void LfoEffectPanel::resized()
{
    ParameterSlidersPanel::resized();
    if (graph != nullptr)
        graph->setBounds (getLocalBounds().removeFromBottom (getHeight() / 2).reduced (8));
}
