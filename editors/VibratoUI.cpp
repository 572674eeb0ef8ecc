/*
 * Leaves the making of the graph to the processor's LFO and the making and placing of the knobs to
 * shared helpers; the panel itself chooses which parameters the graph drives and which knobs the
 * row names.
 */
#include "editors/VibratoUI.h"

#include "editors/EffectPanelKnobs.h"
#include "effects/time/VibratoProcessor.h"
#include "modulation/WaveGeneratorGraph.h"
#include "ui/QL_Slider.h"

using Index = VibratoProcessor::ParameterIndex;

VibratoUI::VibratoUI (VibratoProcessor& processorToShow)
    : processor (&processorToShow), graph (processorToShow.lfo.createWaveGeneratorGraph())
{
    linkGraph (*graph, processorToShow, Index::freqIndex, Index::depthIndex);
    addKnobsFor (*this, processorToShow, sliders, true);
    addAndMakeVisible (*graph);
    setSize (450, 200);
}

VibratoUI::~VibratoUI()
{
    // The graph goes first, while the knobs and the panel itself still exist.
    graph.reset();
}

void VibratoUI::resized()
{
    layOutGraphOverKnobRow (*this, *graph, sliders,
                            { Index::mixIndex, Index::freqIndex, Index::delayIndex, Index::depthIndex, Index::warpIndex });
}
