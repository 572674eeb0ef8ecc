/*
 * Shows and edits the thresholds of a three-band compressor, with three knobs beside them. The
 * display repaints on a timer and reads the parameters afresh, so changes from elsewhere appear
 * without a listener. Painting finds a band's values by position in the processor's parameter
 * list, while dragging writes to that band's own compressor. The panel around it supplies the
 * knobs and a display height that makes drawn rows and drag rows agree.
 */
#include "editors/MBandCompressorUI.h"

#include "effects/dynamics/MBandCompressorProcessor.h"
#include "framework/MidiParam.h"
#include "ui/StyleSheet.h"

BandedAudioLevelIndicators::BandedAudioLevelIndicators (MBandCompressorProcessor* processorToShow)
    : processor (processorToShow)
{
    // Repaints every 50 ms, about 20 times a second.
    startTimer (50);
}

BandedAudioLevelIndicators::~BandedAudioLevelIndicators()
{
    stopTimer();
}

void BandedAudioLevelIndicators::timerCallback()
{
    repaint();
}

void BandedAudioLevelIndicators::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto control = findColour (StyleSheet::controlColourId);
    const auto track = findColour (StyleSheet::trackColourId);
    g.setGradientFill (juce::ColourGradient (control, 0.0f, 0.0f, findColour (StyleSheet::panelColourId), w, 0.0f, false));
    g.fillAll();

    const auto& params = processor->params;
    // The first three parameters stand outside the bands and the rest divide evenly among them,
    // each block starting with threshold and ratio. With 18 parameters step is 5, so the
    // thresholds are at 3, 8 and 13.
    const auto step = (params.size() - 3) / 3;
    for (int band = 0; band < 3; ++band)
    {
        const auto thresholdIndex = 3 + step * band, ratioIndex = 4 + step * band;
        if (ratioIndex >= params.size())
            break;
        const auto t = params[thresholdIndex]->getValue();
        const auto r = params[ratioIndex]->getPlainValue();
        // x is the bar's length from the right edge, so its left edge lies at t * w. For t = 0.25
        // and w = 200 the bar runs from 50 to 200. mouseDrag uses the same mapping, which keeps
        // the edge under the pointer.
        const auto x = (1.0f - t) * w;
        const auto y = (float) rowTop (band);
        if (x > 0.0f)
        {
            // The colour changes from the bar's left edge over a distance that shrinks as r grows.
            // With w = 200 and x = 150, r = 0.5 ends the change at 126 and r = 1 at 51; the extra
            // 1 keeps the two gradient points apart there.
            g.setGradientFill (juce::ColourGradient (control, w - x, 0.0f, track, w + 1.0f - r * x, 0.0f, false));
            g.fillRect (w - x, y, x, 30.0f);
        }
        g.setColour (control);
        g.drawRect (juce::Rectangle<float> (w - x, y, x + 1.0f, 30.0f), 1.0f);
    }

    g.setColour (findColour (StyleSheet::textColourId));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, h - 1.0f), 1.0f);
}

void BandedAudioLevelIndicators::mouseDrag (const juce::MouseEvent& e)
{
    const auto w = (float) getWidth(), rowHeight = (float) getHeight() / 3.0f;
    // Rows here are thirds of the height, whereas paint places them by rowTop at fixed steps of 40
    // px. They match at the height of 120 set by MBandCompressorUI::resized, so a change to one
    // needs the other.
    if (w <= 0.0f || rowHeight <= 0.0f)
        return;
    // Above the first row counts as the first, below the last as the last, as x is held to the display.
    const auto row = juce::jlimit (0, 2, (int) std::floor (e.position.y / rowHeight));
    // Listed from the top row down, the reverse of the band numbers used in paint. At a height of
    // 120, y = 50 falls in row 1, the middle band.
    CompressorProcessor* const compressors[] = { &processor->hiCompressor, &processor->midCompressor,
                                                 &processor->loCompressor };
    compressors[row]->params[CompressorProcessor::thresholdIndex]->setNormalisedValue (e.position.x / w, true, 0.0);
}

//==============================================================================
MBandCompressorUI::MBandCompressorUI (MBandCompressorProcessor& processorToShow)
    : processor (processorToShow), display (std::make_unique<BandedAudioLevelIndicators> (&processorToShow))
{
    // An index beyond the parameter list still yields a knob, one without a parameter, so resized
    // can use all three pointers unchecked.
    auto knobOn = [this] (int index) {
        return std::make_unique<QL_Slider> (index < processor.params.size() ? processor.params[index] : nullptr);
    };
    midMixKnob = knobOn (1);
    hiMixKnob = knobOn (2);
    // Index 4 is the low band's ratio, the same place paint reads it from for band 0.
    loRatioKnob = knobOn (4);
    addAndMakeVisible (*display);
    for (auto* knob : { midMixKnob.get(), hiMixKnob.get(), loRatioKnob.get() })
        addAndMakeVisible (knob);
}

MBandCompressorUI::~MBandCompressorUI() = default;

void MBandCompressorUI::resized()
{
    midMixKnob->setBounds (10, 20, 35, 35);
    hiMixKnob->setBounds (10, 60, 35, 35);
    loRatioKnob->setBounds (10, 100, 35, 35);
    // Leaves 50 px on the left for the knobs and 90 px on the right.
    display->setBounds (50, 20, getWidth() - 140, 120);
}

void MBandCompressorUI::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto w = getWidth();
    g.fillAll (findColour (StyleSheet::panelColourId));
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("slope", w - 100, 10, 70, 17, juce::Justification::centred, false);
    g.drawText ("thres", w - 70, 10, 70, 17, juce::Justification::centred, false);
}
