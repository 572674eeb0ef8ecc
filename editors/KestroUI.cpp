/*
 * Builds the filter effect's panel and keeps its knob tooltips in step with the chosen model.
 * Sliders are created in parameter order, so a KestroProcessor index also finds its slider. The
 * graph is set up next, its model list is replaced by the panel's own, and the size is set last
 * because resized uses both. Change messages from the processor pass through an asynchronous
 * update that fetches the help texts from the engine. The layout has a compact and a full form,
 * chosen by size.
 */
#include "editors/KestroUI.h"

#include "editors/EffectPanelKnobs.h"
#include "editors/FilterGraph.h"
#include "effects/time/KestroProcessor.h"
#include "ui/QL_Slider.h"

namespace
{
// The panel's own order of the models (ids as the graph's).
constexpr std::pair<const char*, int> panelTopologies[] = {
    { "Clean", 14 },   { "Analog", 2 },   { "Warm", 3 },           { "Harsh", 8 },
    { "Morph", 19 },   { "Quorran", 15 }, { "Metallic", 11 },      { "Mirror", 17 },
    { "Vintage Ladder", 12 }, { "Fat Ladder", 13 }, { "Harmonic", 9 }, { "Formant", 16 }
};
} // namespace

KestroUI::KestroUI (KestroProcessor& p) : processor (p)
{
    setName ("filter control");
    getProperties().set ("miniview", true);

    for (auto* param : processor.params)
    {
        auto slider = std::make_unique<QL_Slider> (param);
        addAndMakeVisible (*slider);
        sliders.push_back (std::move (slider));
    }

    graph.reset (createFilterGraph (processor));
    addAndMakeVisible (*graph);
    graph->modeSelector.setVisible (true);
    graph->modeSelector.toFront (false);
    graph->fadeSelectorsOnHover = true;
    graph->updateFromProcessor();
    graph->setHandleLinks (&processor, KestroProcessor::freqIndex, KestroProcessor::resIndex);

    auto& selector = graph->topologySelector;
    // Replaces whatever entries the graph's selector holds with the panel's own order. The
    // selection is made further down, once the items exist, since an id can be selected only when
    // it is in the list.
    selector.clear (juce::dontSendNotification);
    for (const auto& [label, id] : panelTopologies)
        selector.addItem (label, id);

    for (int k = KestroProcessor::freqIndex; k <= KestroProcessor::slopeIndex; ++k)
        if (k < (int)sliders.size())
            sliders[(size_t)k]->nameFollowsParameter = true;

    // Ids are the topology plus one, as a combo box keeps 0 for no selection: topology 13 selects
    // id 14, "Clean". No notification is sent, so showing the state does not set it again.
    selector.setSelectedId (processor.getTopology() + 1, juce::dontSendNotification);
    processor.addChangeListener (this);
    setSize (720, 400);
}

KestroUI::~KestroUI()
{
    // The listener goes first, so that no further message can start an update after the pending
    // one is cancelled.
    processor.removeChangeListener (this);
    cancelPendingUpdate();
}

void KestroUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Several changes in a row collapse into one update on the message thread.
    triggerAsyncUpdate();
}

void KestroUI::handleAsyncUpdate()
{
    for (int k = 0; k < 4; ++k)
    {
        // The engine numbers its knobs from 0 and the panel's start at freqIndex, so the four
        // knobs have to be consecutive parameters.
        const auto index = (size_t)(KestroProcessor::freqIndex + k);
        if (index >= sliders.size())
            continue;
        const auto info = processor.engine.getKnobInfo (k);
        // A knob without help text keeps the tooltip it had.
        if (info.help.isNotEmpty())
            sliders[index]->setTooltip (info.help);
    }
}

void KestroUI::resized()
{
    const int W = getWidth(), H = getHeight();
    // One short side is enough for the compact form: 720 x 300 gets it too.
    if (W < 700 || H < 400)
    {
        // Compact: the graph over the filter's knobs and its mix, every other knob hidden.
        for (auto& s : sliders)
            s->setVisible (false);
        graph->toFront (false);
        const auto knob = [this] (int index) { return sliders[(size_t) index].get(); };
        if (sliders.size() > (size_t) KestroProcessor::slopeIndex)
            graph->setBounds (layOutKnobStrip (*this, { knob (KestroProcessor::freqIndex), knob (KestroProcessor::resIndex),
                                                        knob (KestroProcessor::driveIndex), knob (KestroProcessor::slopeIndex),
                                                        knob (KestroProcessor::mixIndex) }));
        else
            graph->setBounds (getLocalBounds());
        return;
    }

    for (auto& s : sliders)
        s->setVisible (true);
    // Clears the bounds left by an earlier layout. Knobs that get no place below stay visible but
    // have no area, so they neither show nor take the mouse.
    for (auto& s : sliders)
        s->setBounds ({});

    // The height is shared by four square knobs with gaps of 8 px. For H = 400, c is 90 and the
    // knobs start at y = 4, 102, 200 and 298.
    const float c = ((float)H - 40.0f) / 4.0f;
    for (int k = 0; k < 4; ++k)
    {
        const auto index = (size_t)(KestroProcessor::freqIndex + k);
        if (index < sliders.size())
            sliders[index]->setBounds (4, (int)(4.0f + (float)k * (c + 8.0f)), (int)c, (int)c);
    }
    // Read after the cutoff knob has been placed, since its right edge sets where the graph
    // starts. At 720 x 400 that is x = 96, the graph is 596 px wide and ends at 692, and the mix
    // slider begins at 696.
    const int x = sliders.size() > (size_t)KestroProcessor::freqIndex
                      ? sliders[(size_t)KestroProcessor::freqIndex]->getRight() + 2
                      : 0;
    graph->setBounds (x, 0, W - x - 28, H);
    if (sliders.size() > (size_t)KestroProcessor::mixIndex)
        sliders[(size_t)KestroProcessor::mixIndex]->setBounds (W - 24, 0, 20, graph->getHeight());
}
