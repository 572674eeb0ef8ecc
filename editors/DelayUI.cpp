/*
 * Builds one slider per processor parameter, in the processor's order, so a parameter index also
 * finds its slider, and one response graph per tap. Change messages from the processor are
 * gathered into one asynchronous pass, which gives the four filter knobs of each tap the names and
 * help their filter reports. Positions are worked out from the panel's size in resized().
 */
#include "editors/DelayUI.h"

#include "editors/FilterGraph.h"
#include "effects/time/DelayProcessor.h"
#include "ui/QL_Slider.h"

namespace
{
// A tap slider's own name: the parameter's without its tap number and without an "LFO " prefix.
juce::String sliderName (juce::String name)
{
    // "LFO Depth 2" loses its last two characters, then its first four, and becomes "Depth".
    if (name.endsWith (" 1") || name.endsWith (" 2"))
        name = name.dropLastCharacters (2);
    if (name.startsWith ("LFO "))
        name = name.substring (4);
    return name;
}

// Entry k is the parameter whose slider shows the filter engine's knob k; another order would put
// names on the wrong sliders.
constexpr int filterKnobOffsets[] = { DelayProcessor::sweepOffset, DelayProcessor::resOffset,
                                      DelayProcessor::filterGainOffset, DelayProcessor::filterShapeOffset };
} // namespace

DelayUI::DelayUI (DelayProcessor& p) : processor (p)
{
    // One slider is pushed for each parameter without exception: skipping one would shift every
    // later index used by tapSlider() and resized().
    for (auto* param : processor.params)
    {
        auto slider = std::make_unique<QL_Slider> (param);
        slider->setName (sliderName (param->getName (100)));
        slider->updateNameLabel();
        addAndMakeVisible (*slider);
        sliders.push_back (std::move (slider));
    }

    for (int t = 0; t < 2; ++t)
    {
        auto& graph = graphs[(size_t)t];
        graph.reset (createFilterGraph (processor.getTap (t).filter));
        graph->modeSelector.setVisible (true);
        graph->modeSelector.toFront (false);
        graph->updateFromProcessor();
        graph->setHandleLinks (&processor, DelayProcessor::tapParameterIndex (t, DelayProcessor::sweepOffset),
                               DelayProcessor::tapParameterIndex (t, DelayProcessor::resOffset));
        addAndMakeVisible (*graph);
    }

    processor.addChangeListener (this);
    // Calls resized() at once, so all sliders and both graphs must exist by now.
    setSize (880, 400);
}

DelayUI::~DelayUI()
{
    // Unhooked before the cancel, so that no new change message can queue another update
    // afterwards.
    processor.removeChangeListener (this);
    cancelPendingUpdate();
}

QL_Slider& DelayUI::tapSlider (int tap, int offset)
{
    return *sliders[(size_t)DelayProcessor::tapParameterIndex (tap, offset)];
}

void DelayUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    triggerAsyncUpdate();
}

void DelayUI::handleAsyncUpdate()
{
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 4; ++k)
        {
            const auto info = processor.getTap (t).filter.engine.getKnobInfo (k);
            auto& slider = tapSlider (t, filterKnobOffsets[k]);
            // An empty help text leaves the tooltip as it was.
            if (info.help.isNotEmpty())
                slider.setTooltip (info.help);
            if (slider.getName() != info.name)
            {
                slider.setName (info.name);
                slider.updateNameLabel();
            }
        }
}

void DelayUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below this size the children keep their previous bounds.
    if (w < 100 || h < 200)
        return;
    // At 880 x 400, c is 207 and r is 20. The second tap starts at x 419, and each graph is 320
    // high between two rows above and two below.
    const int c = (w - 50) / 4;
    const int r = juce::jmin (20, h / 12);
    for (int t = 0; t < 2; ++t)
    {
        const int x = (int)(((float)(w - 50) - 8.0f) * 0.5f + 8.0f) * t;
        tapSlider (t, DelayProcessor::gainOffset).setBounds (x, 0, c, r);
        tapSlider (t, DelayProcessor::feedbackOffset).setBounds (x + c, 0, c, r);
        tapSlider (t, DelayProcessor::panOffset).setBounds (x, r, c, r);
        tapSlider (t, DelayProcessor::timeOffset).setBounds (x + c, r, c, r);
        auto& graph = *graphs[(size_t)t];
        graph.setBounds (x, 2 * r, 2 * c, h - 4 * r);
        const int half = graph.getWidth() / 2;
        tapSlider (t, DelayProcessor::sweepOffset).setBounds (x, graph.getBottom(), half, r);
        tapSlider (t, DelayProcessor::resOffset).setBounds (x + half, graph.getBottom(), half, r);
        tapSlider (t, DelayProcessor::filterGainOffset).setBounds (x, graph.getBottom() + r, half, r);
        tapSlider (t, DelayProcessor::filterShapeOffset).setBounds (x + half, graph.getBottom() + r, half, r);
    }
    const auto& second = *graphs[1];
    sliders[(size_t)DelayProcessor::dryIndex]->setBounds (w - 42, second.getY(), 20, second.getHeight());
    sliders[(size_t)DelayProcessor::wetIndex]->setBounds (w - 22, second.getY(), 20, second.getHeight());
}
