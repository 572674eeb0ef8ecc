/*
 * Lays out the flanger's panel and ties its two displays to parameters. The constructor fills
 * sliders through addKnobsFor, links each display to a pair of parameters and sets the size last,
 * which runs resized. There a knob is looked up by its parameter index, so the order of sliders
 * has to match FlangerProcessor::ParameterIndex. Strips and knobs are placed from the bounds just
 * given to the wave graph and the scope, so those two come first.
 */
#include "editors/FlangerUI.h"

#include "editors/EffectPanelKnobs.h"
#include "effects/time/FlangerProcessor.h"
#include "ui/QL_Slider.h"

using Index = FlangerProcessor::ParameterIndex;

FlangerUI::FlangerUI (FlangerProcessor& processorToShow)
    : waveGraph (processorToShow.lfo.generator)
    , scope (processorToShow.getScopeQueue (0), processorToShow.getScopeQueue (1))
    , processor (&processorToShow)
{
    addKnobsFor (*this, processorToShow, sliders, true);

    addAndMakeVisible (waveGraph);
    linkGraph (waveGraph, processorToShow, Index::freqIndex, Index::depthIndex);
    addAndMakeVisible (scope);
    linkGraph (scope, processorToShow, Index::feedbackIndex, Index::spreadIndex);

    setSize (500, 200);
    setTooltip ("Flanger\nA flanger creates a subtle audio doubling effect.  We use stereo spreading and feedback to "
                "heighten the effect.");
}

FlangerUI::~FlangerUI() = default;

void FlangerUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    // With fewer knobs than parameters the lookups below would run past the end of sliders, so the
    // layout is left as it is.
    if (sliders.size() < (size_t) Index::numParameters)
        return;
    const auto knob = [this] (int index) -> juce::Component& { return *sliders[(size_t) index]; };

    waveGraph.setBounds (15, 0, W / 2 - 20, (int) (H * 0.55));
    const auto graph = waveGraph.getBounds();
    knob (Index::freqIndex).setBounds (15, graph.getBottom(), graph.getWidth(), 15);
    knob (Index::depthIndex).setBounds (graph.getX() - 15, 0, 15, graph.getHeight());

    const auto top = knob (Index::freqIndex).getBottom() + 4;
    // The knobs are square, limited by a quarter of the graph's width or by the height left. At
    // 500 x 200 the graph is 230 x 110, top is 129 and side is min (57, 71) = 57, which puts the
    // knobs at x = 15, 72, 129 and 186.
    const auto side = juce::jmin (graph.getWidth() / 4, H - top);
    const int row[] = { Index::mixIndex, Index::warpIndex, Index::toneIndex, Index::toneDepthIndex };
    for (int k = 0; k < 4; ++k)
        knob (row[k]).setBounds (15 + k * side, top, side, side);

    const auto left = graph.getRight() + 25;
    scope.setBounds (left, 0, W - left, H - 15);
    knob (Index::spreadIndex).setBounds (scope.getX() - 15, 0, 15, H - 15);
    knob (Index::feedbackIndex).setBounds (left, scope.getBottom(), scope.getWidth(), 15);
}
