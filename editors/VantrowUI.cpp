/*
 * Shows the glitch effect's panel with a view of the bar's audio and slice. The constructor builds
 * the meters, graphs and sliders; resized and paint then find sliders by parameter index, so both
 * return early while the list is too short. The filter's LFO graph is optional: without a matching
 * modulator it stays null, and its three sliders are hidden and not placed. StutterViewer's paint
 * reads the processor's ring, slice and bar position afresh and relies on columnLevel and
 * sliceEdges, which work on their arguments alone.
 */
#include "editors/VantrowUI.h"

#include "editors/EffectPanelKnobs.h"
#include "effects/time/GlitchProcessor.h"
#include "framework/ModulatorHost.h"
#include "modulation/WaveGenMod.h"
#include "modulation/WaveGeneratorGraph.h"
#include "ui/QL_Slider.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>

using GlitchIndex = GlitchProcessor::ParameterIndex;

namespace
{
// Places in the glitch processor's own parameter list, where the filter's parameters start at
// firstFilterIndex; the LFO's amount and skew must directly follow its frequency.
constexpr int firstFilter = GlitchIndex::firstFilterIndex;
constexpr int filterFreq = firstFilter + KestroProcessor::freqIndex;
constexpr int filterRes = firstFilter + KestroProcessor::resIndex;
constexpr int lfoFreq = firstFilter + KestroProcessor::lfoFreqIndex;
constexpr int lfoAmount = lfoFreq + 1;
constexpr int lfoSkew = lfoFreq + 2;
} // namespace

//==============================================================================
StutterViewer::StutterViewer (GlitchProcessor& processorToShow) : processor (&processorToShow)
{
    // An opaque component must cover its bounds, which is why paint fills the background before
    // its early return.
    setOpaque (true);
    startTimer (100);
}

StutterViewer::~StutterViewer()
{
    stopTimer();
}

// Height of one pixel column as the RMS of its share of channel 0; an absent or cleared ring, or
// one with fewer samples than the width has pixels, gives 0.
float StutterViewer::columnLevel (const juce::AudioBuffer<float>* ring, int length, int column, int width) noexcept
{
    if (ring == nullptr || width <= 0 || ring->hasBeenCleared() || ring->getNumChannels() < 1)
        return 0.0f;
    length = juce::jmin (length, ring->getNumSamples());
    const auto samplesPerPixel = length / width;
    if (samplesPerPixel < 1)
        return 0.0f;

    // The start is worked out in float so the columns span the ring: with 1000 samples on 300
    // pixels each reads 3, and column 299 reads 996 to 998, where steps of 3 would start it at
    // 897.
    const auto start = (int) ((float) column / (float) width * (float) length);
    const auto count = juce::jmin (samplesPerPixel, length - start);
    if (start < 0 || count < 1)
        return 0.0f;

    auto level = ring->getRMSLevel (0, start, count);
    // NaN goes back as it is, since jmax would turn it into 0 and paint could not stop on it.
    if (std::isnan (level))
        return level;
    // A log scale: an RMS of 1 gives 0.6, 0.5 gives about 0.53, and 2 to the power of -9 or less
    // ends at 0.
    if (level != 0.0f)
        level = (std::log2 (level) + 9.0f) / 15.0f;
    return juce::jmax (0.0f, level);
}

std::pair<float, float> StutterViewer::sliceEdges (int sliceStart, int sliceEnd, int barSamples, float width) noexcept
{
    // The remainder of a negative position is negative or zero in C++, so the bar is added and the
    // remainder taken again: with 1000 samples a bar, -100 becomes 900, which is x 270 at width
    // 300. barSamples must be above 0.
    const auto wrap = [barSamples] (int p) { return (float) (((p % barSamples) + barSamples) % barSamples); };
    return { wrap (sliceStart) / (float) barSamples * width, wrap (sliceEnd) / (float) barSamples * width };
}

void StutterViewer::paint (juce::Graphics& g)
{
    const auto background = findColour (StyleSheet::trackColourId);
    g.fillAll (background);
    if (getWidth() <= 49 || getHeight() <= 9 || processor == nullptr)
        return;

    const auto width = getWidth();
    const auto w = (float) width, h = (float) getHeight(), middle = h / 2.0f;
    const auto base = background.withRotatedHue (0.1f).withBrightness (0.7f).withSaturation (0.7f);

    // The envelope, right to left, mirrored about the middle.
    const auto view = processor->getRingView();
    juce::Path envelope;
    envelope.startNewSubPath (w, middle);
    juce::ColourGradient fill (base, w, middle, base, 0.0f, middle, false);
    for (int column = width - 2; column >= 1; --column)
    {
        const auto level = columnLevel (view.ring, view.length, column, width);
        // Stops the envelope here; the line below then runs straight to the left end.
        if (std::isnan (level))
            break;
        const auto columnColour = base.withBrightness (0.8f * level + 0.2f).withRotatedHue ((1.0f - level) * 0.3f);
        const auto fade = 1.0f - (float) std::abs ((int) ((float) column - w / 2.0f)) * 2.0f / w;
        // The gradient starts at the right edge, so positions count from there: column 300 of 400
        // sits at 0.25, and its fade is 0.5.
        fill.addColour (1.0 - (double) column / w, columnColour.withMultipliedBrightness (fade));
        envelope.lineTo ((float) column, middle - middle * level);
    }
    envelope.lineTo (0.0f, middle);
    // Copied before the flip, which maps y to h - y, so both halves share the middle line.
    auto mirrored = envelope;
    mirrored.applyTransform (juce::AffineTransform::verticalFlip (h));
    envelope.addPath (mirrored);

    g.setGradientFill (fill);
    g.fillPath (envelope);
    g.drawHorizontalLine ((int) middle, 0.0f, w);

    const auto outline = base.withBrightness (1.0f).withSaturation (0.5f);
    g.setGradientFill (juce::ColourGradient (outline, w / 2.0f, middle,
                                             outline.withRotatedHue (0.15f).withMultipliedBrightness (0.4f), w / 4.0f, h,
                                             true));
    g.strokePath (envelope, juce::PathStrokeType (1.5f));

    // The slice, and what lies outside it dimmed.
    const auto barSamples = sharedData != nullptr ? sharedData->getSamplesPerBar() : 0;
    // Without shared data or a bar length the slice is left out, as sliceEdges divides by the bar.
    if (barSamples > 0)
    {
        const auto [s, e] = sliceEdges (processor->sliceStart, processor->sliceEnd, barSamples, w);
        g.setColour (findColour (StyleSheet::controlColourId));
        g.drawVerticalLine ((int) s, 2.0f, h - 2.0f);
        g.drawVerticalLine ((int) e, 2.0f, h - 2.0f);
        g.setColour (background.withAlpha (0.75f));
        // A start right of the end means the slice crosses the bar line, so what lies outside is
        // the one stretch between: edges 270 and 60 dim 60 to 270. A slice ending exactly on the
        // bar line wraps to 0 and comes here too.
        if (s > e)
            g.fillRect (juce::Rectangle<float> (e, 0.0f, s - e, h));
        else
        {
            g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, s, h));
            g.fillRect (juce::Rectangle<float> (e, 0.0f, w - e, h));
        }
    }

    g.setColour (findColour (StyleSheet::accentColourId));
    g.drawVerticalLine ((int) (processor->getPositionInMeasure() * w), 2.0f, h - 2.0f);

    drawSheenOverlay (g, *this);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.6f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Input", juce::Rectangle<float> (4.0f, 2.0f, 50.0f, 12.0f), juce::Justification::centredLeft, true);
}

//==============================================================================
VantrowUI::VantrowUI (GlitchProcessor& processorToShow)
    : processor (&processorToShow)
    , stutterViewer (processorToShow)
    , chanceView (processorToShow.sequence)
    , dryMeter (&processorToShow.dryStrip, "Volume")
    , wetMeter (&processorToShow.wetStrip, "Volume")
    , filterGraph (processorToShow.filter)
    , envelopeControls (processorToShow.envelope)
{
    auto& p = processorToShow;
    addAndMakeVisible (stutterViewer);
    addAndMakeVisible (chanceView);
    chanceView.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);

    p.params[GlitchIndex::dryIndex]->setParamName ("Thru");
    dryMeter.attachGainSlider (p.params[GlitchIndex::dryIndex], false);
    dryMeter.getSlider()->setDisplayName ("Thru");
    addAndMakeVisible (dryMeter);
    p.params[GlitchIndex::wetIndex]->setParamName ("Wet");
    wetMeter.attachGainSlider (p.params[GlitchIndex::wetIndex], false);
    wetMeter.getSlider()->setDisplayName ("Glitches");
    addAndMakeVisible (wetMeter);

    addAndMakeVisible (filterGraph);
    showFilterSelectors();

    // Only the LFO the processor made for its filter: opening the panel never adds or links a modulator.
    if (auto lfo = p.getModulatorHost().findModulatorFor (modTypeLfo, p.filter.params[KestroProcessor::freqIndex]))
    {
        lfo->isBuiltIn = true;
        // Another kind of modulator leaves lfoGraph null, as if none were found.
        if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
        {
            lfoGraph = std::make_unique<WaveGeneratorGraph> (wave->generator);
            addAndMakeVisible (*lfoGraph);
            lfoGraph->refreshIfShapeChanged();
            lfoGraph->waveSelector.setVisible (true);
            linkGraph (*lfoGraph, p, lfoFreq, lfoAmount);
        }
    }

    // Fills the slider list, so it has to come before the naming and the other uses of slider
    // below.
    addKnobsFor (*this, p, sliders);

    const std::pair<int, const char*> names[] = {
        { GlitchIndex::dryIndex, "Thru" },
        { GlitchIndex::wetIndex, "Wet" },
        { GlitchIndex::pitchChanceIndex, "Chance" },
        { GlitchIndex::pitchShiftIndex, "Amount" },
        { GlitchIndex::pitchRampIndex, "Ramp" },
        { GlitchIndex::reverseChanceIndex, "Reverse" },
        { lfoAmount, "%" },            { filterFreq, "Freq" },              { filterRes, "Res" },
        { lfoFreq, "Freq" },           { lfoSkew, "Skew" },
    };
    for (const auto& [index, name] : names)
        if (index < (int) sliders.size())
            slider (index).setDisplayName (name);
    for (auto index : { GlitchIndex::lengthIndex, GlitchIndex::repeatsIndex, GlitchIndex::decayIndex,
                        GlitchIndex::panIndex, GlitchIndex::pitchChanceIndex, GlitchIndex::pitchShiftIndex,
                        GlitchIndex::pitchRampIndex, GlitchIndex::reverseChanceIndex })
        slider (index).alwaysKnob = true;
    // Without the LFO its knobs go too.
    if (lfoGraph == nullptr)
        for (auto index : { lfoFreq, lfoAmount, lfoSkew })
            slider (index).setVisible (false);

    addAndMakeVisible (envelopeControls);
    // Comes last because setSize runs resized, which places the parts made above.
    setSize (720, 300);
}

VantrowUI::~VantrowUI()
{
    lfoGraph.reset();
}

// Run by the constructor and again once resized has placed the graph; toFront gets false so that
// the selector does not take keyboard focus.
void VantrowUI::showFilterSelectors()
{
    filterGraph.modeSelector.setVisible (true);
    filterGraph.modeSelector.toFront (false);
    filterGraph.fadeSelectorsOnHover = true;
    filterGraph.updateFromProcessor();
}

void VantrowUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    if (W < 50 || H < 50 || sliders.size() < (size_t) GlitchProcessor::numParameters)
        return;

    dryMeter.setBounds (0, 0, 40, (int) (H * 0.67));
    wetMeter.setBounds (W - 40, 0, 40, (int) (H * 0.67));

    const auto left = dryMeter.getWidth() + 4;
    // Two thirds of the width between the meters: at 720 x 300 that is 632 pixels, so the column
    // gets 421 and each of its eight knobs 52.
    const auto column = (W - 2 * left) * 2 / 3;
    stutterViewer.setBounds (left, 0, column, 2 * H / 9 - 4);
    chanceView.setBounds (left, stutterViewer.getBottom() + 4, column, (int) (H * 0.5));

    // The 20 pixels above the knobs leave room for the captions, which paint puts in the 10 just
    // over them.
    const auto top = chanceView.getBottom() + 20;
    const auto knobWidth = (column - 4) / 8;
    const auto knobHeight = H - top;
    const int grain[] = { GlitchIndex::lengthIndex, GlitchIndex::repeatsIndex, GlitchIndex::decayIndex, GlitchIndex::panIndex };
    const int pitch[] = { GlitchIndex::pitchChanceIndex, GlitchIndex::pitchShiftIndex, GlitchIndex::pitchRampIndex,
                          GlitchIndex::reverseChanceIndex };
    for (int k = 0; k < 4; ++k)
    {
        slider (grain[k]).setBounds (left + k * knobWidth, top, knobWidth, knobHeight);
        slider (pitch[k]).setBounds (left + (4 + k) * knobWidth + 4, top, knobWidth, knobHeight);
    }

    const auto start = chanceView.getRight() + 4;
    const auto rightWidth = W - start - 44;
    // Held in by 15 on the left and at the bottom for the strips around the graph; at 720 x 300 it
    // is 192 x 47 from x 484.
    const juce::Rectangle<int> lfoArea (start + 15, 0, rightWidth - 15, stutterViewer.getHeight() - 15);
    if (lfoGraph != nullptr)
    {
        lfoGraph->setBounds (lfoArea);
        const auto half = lfoArea.getWidth() / 2;
        slider (lfoFreq).setBounds (lfoArea.getX(), lfoArea.getBottom(), half - 2, 15);
        slider (lfoSkew).setBounds (lfoArea.getX() + half + 2, lfoArea.getBottom(), half - 2, 15);
        slider (lfoAmount).setBounds (lfoArea.getX() - 15, lfoArea.getY(), 15, lfoArea.getHeight());
    }

    filterGraph.setBounds (lfoArea.getX() + 2, chanceView.getY(), rightWidth - 15, chanceView.getHeight() - 15);
    showFilterSelectors();
    const auto graph = filterGraph.getBounds();
    slider (filterFreq).setBounds (graph.getX(), graph.getBottom(), graph.getWidth(), 15);
    slider (filterRes).setBounds (graph.getX() - 15, graph.getY(), 15, graph.getHeight());

    const auto envelopeTop = graph.getBottom() + 19;
    envelopeControls.setBounds (graph.getX() - 15, envelopeTop, rightWidth, H - envelopeTop);
}

void VantrowUI::paint (juce::Graphics& g)
{
    if (sliders.size() < (size_t) GlitchProcessor::numParameters)
        return;
    // Spans from the first slider's left edge to the last one's right, so it relies on the layout
    // placing them side by side, in that order.
    const auto captionOver = [&g, this] (int first, int last, const char* caption)
    {
        const auto a = slider (first).getBounds(), b = slider (last).getBounds();
        drawTagBox (g, *this, caption,
                    juce::Rectangle<int> (a.getX(), a.getY() - 10, b.getRight() - a.getX(), 10).toFloat());
    };
    captionOver (GlitchIndex::lengthIndex, GlitchIndex::panIndex, "Grain");
    // Stops at the ramp: the reverse knob stands in this row but outside the caption.
    captionOver (GlitchIndex::pitchChanceIndex, GlitchIndex::pitchRampIndex, "Pitch Shift");
}
