/*
 * Builds the reverb's panel from the processor's parameters and keeps its two graphs in step with
 * the filter's switch. The constructor creates the knobs, the filter graph and the graph of the
 * LFO on the cutoff, then subscribes to the processor. Change messages and clicks on the switch
 * both end in updateFilterEnabled, which reads the parameter and enables or disables the graphs.
 * The layout is measured mostly from the panel's height, and paint relies on the bounds resized
 * has set.
 */
#include "editors/Reverb_Editor.h"

#include "editors/FilterGraph.h"
#include "effects/time/ReverbProcessor.h"
#include "modulation/WaveGenMod.h"
#include "modulation/WaveGeneratorGraph.h"
#include "ui/QL_Button.h"
#include "ui/QL_Slider.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

Reverb_Editor::Reverb_Editor (ReverbProcessor& p) : processor (p)
{
    filterGraph.reset (createFilterGraph (processor.filter));
    filterButton = std::make_unique<QL_Button> (&processor.filter.param (KestroProcessor::enabledIndex));

    // Every parameter but the last (the filter LFO's phase) gets a knob, named as its parameter shows: the filter's
    // knobs read "Freq", "Q", "LFO F" and "LFO %" under the panel's "Filter" (their automation names would say
    // "Filter" again on every knob of the narrow row).
    for (int i = 0; i < processor.params.size() - 1; ++i)
    {
        auto* param = processor.params[i];
        auto slider = std::make_unique<QL_Slider> (param);
        // With an empty parameter name the knob is left as it was constructed.
        if (const auto name = param->getParamName(); name.isNotEmpty())
        {
            slider->setName (name);
            slider->updateNameLabel();
        }
        addAndMakeVisible (*slider);
        sliders.push_back (std::move (slider));
    }

    // If the modulator is not a WaveGenMod the graph is still created, with no generator, because
    // the code below and resized dereference lfoGraph without a check.
    auto lfo = processor.getOrCreateModulatorFor (modTypeLfo, &processor.param (ReverbProcessor::filterFreqIndex));
    if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
        lfoGraph = std::make_unique<WaveGeneratorGraph> (wave->generator);
    else
        lfoGraph = std::make_unique<WaveGeneratorGraph> (nullptr);
    lfoGraph->processor = &processor;
    lfoGraph->xParam = &processor.param (ReverbProcessor::lfoRateIndex);
    lfoGraph->yParam = &processor.param (ReverbProcessor::lfoAmountIndex);

    addAndMakeVisible (*filterGraph);
    addAndMakeVisible (*lfoGraph);
    addAndMakeVisible (*filterButton);
    filterButton->onClick = [this] { updateFilterEnabled(); };
    processor.addChangeListener (this);

    freezeButton.setClickingTogglesState (true);
    addChildComponent (freezeButton);
    // Comes last: setting the size runs resized at once, and that needs both graphs and the filter
    // button to exist.
    setSize (800, 400);
}

Reverb_Editor::~Reverb_Editor()
{
    // The broadcaster keeps plain pointers to its listeners, so the panel must leave its list
    // before it goes.
    processor.removeChangeListener (this);
}

void Reverb_Editor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateFilterEnabled();
}

void Reverb_Editor::updateFilterEnabled()
{
    if (! isShowing())
        return;
    const bool on = processor.filter.param (KestroProcessor::enabledIndex).getPlainValue() != 0.0f;
    filterGraph->setEnabled (on);
    lfoGraph->setEnabled (on);
}

void Reverb_Editor::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 800 x 400, b is 133 and the graphs start at x = 403, which leaves them the other 397
    // pixels. A wider panel widens the graphs and leaves the knobs where they are.
    const int b = h / 3;
    // Only the knobs placed below get an area; the others stay unplaced.
    for (auto& s : sliders)
        s->setBounds ({});
    const auto place = [this] (int index, int x, int y, int size)
    {
        if (index < (int)sliders.size())
            sliders[(size_t)index]->setBounds (x, y, size, size);
    };
    // The second row overlaps the first a little: with b = 133 it starts at 119, not 133.
    const int row = (int)(0.9 * b);
    place (ReverbProcessor::mixIndex, (int)(0.5 * b), 0, b);
    place (ReverbProcessor::sizeIndex, (int)(1.5 * b), 0, b);
    place (ReverbProcessor::widthIndex, 0, row, b);
    place (ReverbProcessor::dampingIndex, b, row, b);
    place (ReverbProcessor::preDelayIndex, 2 * b, row, b);

    // At a height of 400, q is 100: the four knobs stand at x = 0, 100, 200 and 300 and end just
    // left of the graphs.
    const int q = h / 4;
    const int lower[] = { ReverbProcessor::filterFreqIndex, ReverbProcessor::filterResIndex,
                          ReverbProcessor::lfoRateIndex, ReverbProcessor::lfoAmountIndex };
    for (int k = 0; k < 4; ++k)
        place (lower[k], k * q, h - q, q);

    filterButton->setBounds (0, h * 3 / 4 - 15, 15, 15);

    const int e = 2 * b + b + 4;
    filterGraph->setBounds (e, 0, w - e, h * 3 / 4);
    lfoGraph->setBounds (e, filterGraph->getBottom(), w - e, h / 4);
    freezeButton.setBounds (e, 20, w / 2, 20);
    freezeButton.setVisible (false);
}

void Reverb_Editor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::controlColourId).withAlpha (0.25f));

    const auto button = filterButton->getBounds();
    // The caption is centred between the switch's left edge and 2 pixels short of the graph.
    const juce::Rectangle<int> label (button.getX(), button.getY(), filterGraph->getX() - button.getX() - 2,
                                      button.getHeight());
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.66f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Filter", label, juce::Justification::centred);
}
