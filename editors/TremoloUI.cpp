/*
 * Fills the sliders through addKnobsFor, takes the graph from the processor's LFO and places both
 * by parameter index. The constructor calls setSize last, since that runs resized.
 */
#include "editors/TremoloUI.h"

#include "editors/EffectPanelKnobs.h"
#include "effects/time/TremoloProcessor.h"
#include "modulation/WaveGeneratorGraph.h"
#include "ui/QL_Slider.h"

using TremoloIndex = TremoloProcessor::ParameterIndex;

TremoloUI::TremoloUI (TremoloProcessor& processorToShow)
    : processor (&processorToShow), graph (processorToShow.lfo.createWaveGeneratorGraph())
{
    addKnobsFor (*this, processorToShow, sliders, true);
    addAndMakeVisible (*graph);
    setSize (450, 200);
}

TremoloUI::~TremoloUI()
{
    graph.reset();
}

void TremoloUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    if (sliders.size() < (size_t) TremoloIndex::numParameters)
        return;
    sliders[TremoloIndex::skewIndex]->setBounds (20, 0, W / 2 - 25, 20);
    sliders[TremoloIndex::mixIndex]->setBounds (W / 2 + 25, 0, W / 2 - 25, 20);
    auto& depth = *sliders[TremoloIndex::depthIndex];
    depth.setBounds (0, 25, 20, H - 45);
    // At 450 x 200 the graph is 425 x 155 beside the 20-pixel depth strip, and the frequency strip
    // starts at y 180.
    graph->setBounds (depth.getRight(), 25, W - depth.getRight() - 5, H - 45);
    sliders[TremoloIndex::freqIndex]->setBounds (graph->getX(), graph->getBottom(), graph->getWidth(), 20);
}
