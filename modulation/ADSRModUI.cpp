/*
 * Builds and lays out the editor of one envelope, and draws a threshold meter that is also the
 * control for that threshold. The knobs and the graph are bound to the envelope once, in the
 * constructor, which dereferences the pointer, so it must not be null. The meter works by polling:
 * a timer repaints it, paint reads the input level and threshold atomics, and a mouse gesture
 * writes the threshold back.
 */
#include "modulation/ADSRModUI.h"

#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <tuple>

ADSRModUI::TriggerLevel::TriggerLevel (ADSRMod& envelope) : adsr (envelope)
{
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setTooltip ("Input Trigger Threshold: Adjust the level required to trigger the envelope.");
    startTimer (50);
}

ADSRModUI::TriggerLevel::~TriggerLevel()
{
    stopTimer();
}

void ADSRModUI::TriggerLevel::paint (juce::Graphics& g)
{
    paintMeterGround (g, *this, meterFractionOf (adsr.lastInputLevel.load (std::memory_order_relaxed)));
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto y = (1.0f - meterFractionOf (adsr.triggerLevel.load (std::memory_order_relaxed))) * h;
    g.setColour (findColour (StyleSheet::textColourId, true));
    g.drawLine (2.0f, y, w - 2.0f, y, 4.5f);
    drawAmbientShading (g, *this);
}

void ADSRModUI::TriggerLevel::valueChanged()
{
    // Value changes without a held button are ignored, so setting the slider from code cannot
    // overwrite the stored threshold.
    if (! isMouseButtonDown())
        return;
    const auto p = (float) valueToProportionOfLength (getValue());
    // The travel is linear in decibels while the stored threshold is a linear gain: halfway up, p
    // = 0.5 gives -30 dB, stored as about 0.032.
    const auto dB = 60.0f * p - 60.0f;
    adsr.triggerLevel = dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
    repaint();
}

//==============================================================================
ADSRModUI::ADSRModUI (ADSRMod* envelope)
    : AutoModUI (envelope)
    , adsr (envelope)
    , attackSlider (&envelope->attackParam)
    , decaySlider (&envelope->decayParam)
    , sustainSlider (&envelope->sustainParam)
    , releaseSlider (&envelope->releaseParam)
    , graph (envelope)
    , triggerLevel (*envelope)
{
    const std::tuple<QL_Slider*, const char*, const char*> table[] = {
        {&attackSlider, "A", "Attack Time\nhow quickly the sound builds"},
        {&decaySlider, "D", "Decay Time\nhow quickly the sound falls back"},
        {&sustainSlider, "S", "Sustain Level\nhow loud this is when held"},
        {&releaseSlider, "R", "Release Time\nhow quickly the sound fades away"}};
    for (const auto& [slider, name, tip] : table)
    {
        slider->setDisplayName (name);
        slider->setTooltip (tip);
        addAndMakeVisible (slider);
    }
    addAndMakeVisible (graph);
    addAndMakeVisible (triggerLevel);
}

ADSRModUI::~ADSRModUI() = default;

void ADSRModUI::paint (juce::Graphics& g)
{
    updateShiftedColours();
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.drawText ("Hit", juce::Rectangle<int> (triggerLevel.getX(), 0, triggerLevel.getWidth(), 20), juce::Justification::centred, true);
}

void ADSRModUI::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The top 22 px stay free for the "Hit" caption that paint draws above the meter. An editor
    // 300 px wide gives a meter of 20 - 8 = 12 px.
    triggerLevel.setBounds (2, 22, (int) (juce::jmin (w * 0.1f, 20.0f) - 8.0f), (int) (h - 22.0f - 4.0f));
    const auto c = triggerLevel.getRight() + 8;
    graph.setBounds (c, 0, getWidth() - c, (int) (h * 0.6f));
    const auto y = graph.getBottom() + 4;
    const auto share = (float) graph.getWidth() / 4.0f;
    QL_Slider* row[] = {&attackSlider, &decaySlider, &sustainSlider, &releaseSlider};
    // Each offset is multiplied out before it is truncated, so rounding does not add up along the
    // row.
    for (int k = 0; k < 4; ++k)
        row[k]->setBounds ((int) ((float) c + (float) k * share), y, (int) share, getHeight() - y);
}
