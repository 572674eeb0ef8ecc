#include "editors/TremoloUI.h"

#include "effects/time/TremoloProcessor.h"
#include "modulation/WaveGeneratorGraph.h"

TremoloUI::TremoloUI (TremoloProcessor& processorToShow)
    : ParameterSlidersPanel (processorToShow, 600, 300)
    , processor (processorToShow)
    , graph (processorToShow.lfo.createWaveGeneratorGraph())
{
    addAndMakeVisible (*graph);
    resized();
}

TremoloUI::~TremoloUI() = default;

void TremoloUI::resized()
{
    ParameterSlidersPanel::resized();
    if (graph != nullptr)
        graph->setBounds (getLocalBounds().removeFromBottom (getHeight() / 2).reduced (8));
}
