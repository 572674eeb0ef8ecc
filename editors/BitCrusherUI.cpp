/*
 * Builds the bit crusher's editor from knobs, a scope, a filter graph and an optional LFO graph,
 * and places them by hand in resized. The noise switch writes to its parameter in buttonClicked;
 * in the other direction, change messages from the processor or its filter trigger an asynchronous
 * update that refreshes the filter knobs' names and tooltips, the noise switch and the layout. The
 * knobs must be made before anything calls slider(), which indexes the vector unchecked. The
 * processor is held by pointer and must outlive the panel.
 */
#include "editors/BitCrusherUI.h"

#include "editors/EffectPanelKnobs.h"
#include "editors/FilterGraph.h"
#include "effects/time/BitCrusherProcessor.h"
#include "framework/ModulatorHost.h"
#include "modulation/WaveGenMod.h"
#include "modulation/WaveGeneratorGraph.h"
#include "rack/PadDetailsRow.h"
#include "ui/QL_Slider.h"
#include "ui/StyleSheet.h"

using Index = BitCrusherProcessor::ParameterIndex;

namespace
{
// Resonance and gain are found by offset, so the parameter list must keep them directly after the
// filter frequency.
constexpr int filterRes = Index::filterFreqIndex + 1;
constexpr int filterGain = Index::filterFreqIndex + 2;

// An icon of the look-and-feel's set in one colour.
std::unique_ptr<juce::Drawable> iconIn (const juce::DrawablePath& icon, juce::Colour colour)
{
    auto copy = std::make_unique<juce::DrawablePath> (icon);
    copy->setFill (colour);
    copy->setStrokeFill (colour);
    return copy;
}
} // namespace

BitCrusherUI::BitCrusherUI (BitCrusherProcessor& processorToShow)
    : processor (&processorToShow), scope (processorToShow.scopeQueues[0], processorToShow.scopeQueues[1])
{
    auto& p = processorToShow;
    getProperties().set ("miniview", true);
    addKnobsFor (*this, p, sliders);

    filterGraph.reset (createFilterGraph (p.filter));
    filterGraph->showInfoButton = false;
    filterGraph->infoButton.setVisible (false);
    filterGraph->setHandleLinks (&p, Index::filterFreqIndex, filterRes);
    filterGraph->modeSelector.setVisible (true);
    filterGraph->modeSelector.toFront (false);
    filterGraph->fadeSelectorsOnHover = true;
    filterGraph->updateFromProcessor();
    addAndMakeVisible (*filterGraph);

    // Only the LFO the processor made for its filter: opening the panel never adds or links a modulator.
    if (auto lfo = p.getModulatorHost().findModulatorFor (modTypeLfo, p.params[Index::filterFreqIndex]))
        if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
        {
            lfoGraph = std::make_unique<WaveGeneratorGraph> (wave->generator);
            linkGraph (*lfoGraph, p, Index::lfoRateIndex, Index::lfoAmountIndex);
            addAndMakeVisible (*lfoGraph);
            lfoGraph->refreshIfShapeChanged();
            lfoGraph->waveSelector.setVisible (true);
        }

    addAndMakeVisible (scope);
    linkGraph (scope, p, Index::bitsIndex, Index::rateReductionIndex);

    addAndMakeVisible (noiseButton);
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        // The button makes its own copies of the drawables, so these two may end with the block.
        // The fifth argument is the image for the toggled-on state.
        const auto off = iconIn (sheet->addIcon, juce::Colours::orange.withSaturation (0.4f));
        const auto on = iconIn (sheet->addOnIcon, juce::Colours::lightgreen);
        noiseButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    }
    noiseButton.addListener (this);
    noiseButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    // A click flips the state before buttonClicked runs, so that method reads the new value.
    noiseButton.setClickingTogglesState (true);
    noiseButton.setToggleState (p.param (Index::noiseModeIndex).getPlainValue() != 0.0f, juce::dontSendNotification);

    // For the filter's knobs these are only starting names: handleAsyncUpdate replaces them with
    // the filter's own.
    const std::pair<int, const char*> names[] = {
        { Index::rateReductionIndex, "Rate Redux" }, { filterRes, "Res" },       { Index::filterFreqIndex, "Freq" },
        { filterGain, "Gain" },                      { Index::lfoAmountIndex, "%" }, { Index::lfoRateIndex, "Freq" },
        { Index::lfoSkewIndex, "Skew" },             { Index::lfoPhaseIndex, "Phase" },
    };
    for (const auto& [index, name] : names)
        slider (index).setDisplayName (name);
    // Without the LFO its knobs go too.
    if (lfoGraph == nullptr)
        for (auto index : { Index::lfoRateIndex, Index::lfoAmountIndex, Index::lfoSkewIndex, Index::lfoPhaseIndex })
            slider (index).setVisible (false);

    p.addChangeListener (this);
    p.filter.addChangeListener (this);
    triggerAsyncUpdate();
    // This calls resized at once, so the children must all exist by now. The size is the smallest
    // that gets the full layout outside a details row.
    setSize (620, 300);
}

BitCrusherUI::~BitCrusherUI()
{
    // A queued update must not run on a destroyed panel, and both broadcasters must drop their
    // pointers to it.
    cancelPendingUpdate();
    processor->removeChangeListener (this);
    processor->filter.removeChangeListener (this);
    lfoGraph.reset();
    filterGraph.reset();
}

void BitCrusherUI::buttonClicked (juce::Button* button)
{
    if (button == &noiseButton)
        processor->param (Index::noiseModeIndex).setPlainValue (noiseButton.getToggleState() ? 1.0f : 0.0f);
}

void BitCrusherUI::handleAsyncUpdate()
{
    if (! isReadyToPaint())
        return;

    auto& p = *processor;
    // Up to four knobs are matched with the filter by two different offsets: the filter's own
    // parameters count from firstFilterIndex, while getKnobInfo counts from 0 at the frequency.
    for (int i = Index::filterFreqIndex; i <= Index::filterFreqIndex + 3 && i < p.params.size(); ++i)
    {
        const auto filterIndex = i - Index::firstFilterIndex;
        // Names are cut to ten characters: "Saturation Drive" would become "Saturation".
        const auto name = p.filter.params[filterIndex]->getParamName().substring (0, 10);
        p.params[i]->setParamName (name);
        slider (i).setDisplayName (name);
        const auto help = p.filter.engine.getKnobInfo (i - Index::filterFreqIndex).help;
        if (help.isNotEmpty())
            slider (i).setTooltip (help);
    }
    noiseButton.setToggleState (p.param (Index::noiseModeIndex).getPlainValue() != 0.0f, juce::dontSendNotification);
    // A change in the filter can enable or disable gain, which alters the layout although the size
    // stays the same.
    resized();
}

bool BitCrusherUI::isCompact() const
{
    // Without such a parent, 619 x 300 is compact and 620 x 300 is not. paint asks this too, so
    // its label goes away together with the full layout.
    return findParentComponentOfClass<PadDetailsRow>() == nullptr && (getWidth() < 620 || getHeight() < 300);
}

void BitCrusherUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    if (isCompact())
    {
        // Only the scope is placed here; the other children keep their bounds and lie behind it.
        scope.setBounds (getLocalBounds());
        scope.toFront (false);
        return;
    }
    // With fewer knobs than parameters, the slider() calls below would read past the end of the
    // vector.
    if (sliders.size() < (size_t) BitCrusherProcessor::numParameters)
        return;

    // At 620 x 300 side is 285: the scope spans x 15 to 300, which leaves 15 pixels at its left
    // and 15 below for the two knobs of its axes.
    const auto side = H - 15;
    scope.setBounds (15, 0, side, side);
    slider (Index::rateReductionIndex).setBounds (scope.getX() - 15, scope.getY(), 15, scope.getHeight());
    slider (Index::bitsIndex).setBounds (scope.getX(), scope.getBottom(), scope.getWidth(), 15);

    const auto k = H / 3;
    slider (Index::noiseIndex).setBounds (scope.getRight() + 10, H / 12, k, k);
    slider (Index::spreadIndex).setBounds (scope.getRight() + 10, H / 12 + H / 2, k, k);

    // In the same example the noise knobs end at 410, so left is 435 and colW is 161; the column
    // ends at 596, four pixels before the mix slider. The 25 leaves room for the 15-pixel upright
    // knob at the graph's left edge.
    const auto left = slider (Index::noiseIndex).getRight() + 25;
    const auto colW = W - left - 24;
    noiseButton.setBounds (W - 64, 0, 40, 25);
    filterGraph->setBounds (left, noiseButton.getBottom() + 2, colW, H / 2 + 10);
    const auto graph = filterGraph->getBounds();

    auto& gain = slider (filterGain);
    auto& freq = slider (Index::filterFreqIndex);
    auto& res = slider (filterRes);
    // With gain enabled, it takes the left edge while frequency and resonance share the bottom;
    // otherwise resonance moves to the left edge and frequency gets the full width. Either way
    // freq ends 15 below the graph, and the LFO area is measured from there.
    if (processor->params[filterGain]->isEnabled())
    {
        gain.setVisible (true);
        gain.setBounds (graph.getX() - 15, graph.getY(), 15, graph.getHeight());
        freq.setBounds (graph.getX(), graph.getBottom(), graph.getWidth() / 2, 15);
        res.setBounds (graph.getX() + graph.getWidth() / 2, graph.getBottom(), graph.getWidth() / 2, 15);
    }
    else
    {
        res.setBounds (graph.getX() - 15, graph.getY(), 15, graph.getHeight());
        freq.setBounds (graph.getX(), graph.getBottom(), graph.getWidth(), 15);
        gain.setVisible (false);
    }

    // The 19 is the 4-pixel gap above plus the 15-pixel knob row below: at height 300 freq ends at
    // 202, so the area runs from 206 to 285 and its knobs from there to 300.
    const juce::Rectangle<int> lfoArea (left, freq.getBottom() + 4, colW, H - freq.getBottom() - 19);
    if (lfoGraph != nullptr)
    {
        lfoGraph->setBounds (lfoArea);
        slider (Index::lfoAmountIndex).setBounds (lfoArea.getX() - 15, lfoArea.getY(), 15, lfoArea.getHeight());
        const auto third = lfoArea.getWidth() / 3;
        slider (Index::lfoRateIndex).setBounds (lfoArea.getX(), lfoArea.getBottom(), third, 15);
        slider (Index::lfoSkewIndex).setBounds (lfoArea.getX() + third, lfoArea.getBottom(), third, 15);
        slider (Index::lfoPhaseIndex).setBounds (lfoArea.getX() + 2 * lfoArea.getWidth() / 3, lfoArea.getBottom(), third, 15);
    }

    slider (Index::mixIndex).setBounds (W - 20, 0, 20, H - 15);
}

void BitCrusherUI::paint (juce::Graphics& g)
{
    if (getWidth() < 100 || getHeight() < 100 || isCompact())
        return;
    const auto x0 = filterGraph->getX();
    // The label stops two pixels before the noise button: 161 - 40 - 2 = 119 at 620 x 300.
    const auto width = filterGraph->getWidth() - noiseButton.getWidth() - 2;
    if (width < 60)
        return;
    const juce::Rectangle<int> strip (x0, noiseButton.getY(), width, noiseButton.getHeight());
    g.setColour (findColour (StyleSheet::sectionColourId));
    g.fillRect (strip);
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText ("Noise Mode", strip, juce::Justification::centred, false);
}
