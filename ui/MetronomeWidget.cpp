/*
 * Shows the beat of the shared play head and lets the user set its tempo. MetronomeDisplay asks
 * for the position at each paint and fills the cells up to the current beat of the bar.
 * MetronomeWidget sets the tempo from a typed number or from two taps, while its timer copies the
 * play head's tempo into the label and drops a tap left waiting. The two pass nothing to each
 * other directly: the play head is what they share.
 */
#include "ui/MetronomeWidget.h"

#include "ui/StyleSheet.h"

MetronomeDisplay::MetronomeDisplay() : sharedData (MySharedData::getInstance())
{
    startTimer (50);
}

int MetronomeDisplay::filledCells (const juce::AudioPlayHead::PositionInfo& position)
{
    const auto bpm = position.getBpm();
    const auto signature = position.getTimeSignature();
    // 0 means nothing to draw. The checks also keep a zero numerator out of the fmod below.
    if (! bpm.hasValue() || *bpm == 0.0 || ! signature.hasValue() || signature->numerator <= 0)
        return 0;
    const auto ppq = position.getPpqPosition().orFallback (0.0);
    if (! std::isfinite (ppq))
        return 0;
    // At ppq 6.7 with numerator 4, 6 leaves 2, so three cells are filled. The remainder is taken
    // as a double, so a huge position cannot overflow the int.
    const auto b = (int) std::fmod (std::trunc (ppq), (double) signature->numerator);
    return juce::jmax (0, b + 1);
}

void MetronomeDisplay::paintPosition (juce::Graphics& g, const juce::AudioPlayHead::PositionInfo& position)
{
    const auto cells = filledCells (position);
    if (cells == 0)
        return;

    // A cell count above 0 proves that the signature is there and its numerator positive.
    const auto numerator = position.getTimeSignature()->numerator;
    const auto cw = (float) getWidth() / (float) numerator;
    const auto outlined = findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
    auto colour = findColour (StyleSheet::accentColourId);
    for (int k = 0; k < cells; ++k)
    {
        // Each cell starts from the one before, so the changes add up: the third has 0.95 cubed,
        // about 0.86, of the brightness.
        colour = colour.withRotatedHue (0.02f).withMultipliedBrightness (0.95f);
        const juce::Rectangle<float> cell ((float) k * cw, 0.0f, cw - 1.0f, (float) getHeight());
        g.setColour (colour);
        g.fillRect (cell);
        if (outlined)
        {
            g.setColour (colour.withMultipliedBrightness (0.5f));
            g.drawRect (cell, 1.0f);
        }
    }
}

void MetronomeDisplay::paint (juce::Graphics& g)
{
    if (const auto position = sharedData->playHead.getPosition())
        paintPosition (g, *position);
}

//==============================================================================
MetronomeWidget::MetronomeWidget() : sharedData (MySharedData::getInstance())
{
    tempoLabel.setText ("120", juce::dontSendNotification);
    tempoLabel.setEditable (true, false, false);
    tempoLabel.addListener (this);

    tapButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::textColourId));
    tapButton.addListener (this);

    addAndMakeVisible (tempoLabel);
    addAndMakeVisible (tapButton);
    addAndMakeVisible (display);
    startTimer (50);
}

MetronomeWidget::~MetronomeWidget()
{
    tempoLabel.removeListener (this);
    tapButton.removeListener (this);
}

double MetronomeWidget::tempoFromText (const juce::String& text)
{
    auto value = text.getDoubleValue();
    // Limiting does not catch NaN, so it becomes 0 first. Text without a number also reads as 0
    // and ends at 20.
    if (std::isnan (value))
        value = 0.0;
    return juce::jlimit (20.0, 300.0, value);
}

void MetronomeWidget::restoreTapColours()
{
    tapButton.setColour (juce::TextButton::buttonOnColourId, findColour (StyleSheet::sectionColourId));
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::textColourId));
}

void MetronomeWidget::buttonClicked (juce::Button*)
{
    const auto now = clock();
    // A tapTime of 0 means that no first tap is waiting.
    if (tapTime == 0.0)
    {
        tapTime = now;
        tapButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold);
        tapButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        return;
    }

    const auto elapsed = now - tapTime;
    // Taps 500 ms apart give 120. Two taps at the same instant give the upper limit instead of a
    // division by zero.
    const auto bpm = elapsed > 0.0 ? juce::jlimit (20.0, 300.0, 60000.0 / elapsed) : 300.0;
    sharedData->playHead.setTempo (bpm);
    // The pair is used up, so a third tap starts a new measurement.
    tapTime = 0.0;
    restoreTapColours();
}

void MetronomeWidget::labelTextChanged (juce::Label*)
{
    sharedData->playHead.setTempo (tempoFromText (tempoLabel.getText()));
}

void MetronomeWidget::timerCallback()
{
    const auto position = sharedData->playHead.getPosition();
    if (position.hasValue() && position->getBpm().hasValue())
    {
        const auto bpm = *position->getBpm();
        if (bpm != lastShownTempo)
        {
            lastShownTempo = bpm;
            // Sent silently, or labelTextChanged would write the shortened number back: 120.7
            // would become 120.
            tempoLabel.setText (juce::String ((int) bpm), juce::dontSendNotification);
        }
    }
    else
    {
        lastShownTempo = 120.0;
        tempoLabel.setText ("120", juce::dontSendNotification);
    }

    // A forgotten first tap expires, so a much later click starts a new pair instead of setting a
    // very slow tempo.
    if (tapTime != 0.0 && clock() - tapTime > tapTimeoutMs)
    {
        tapTime = 0.0;
        restoreTapColours();
    }
}

void MetronomeWidget::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::panelColourId));
    g.setColour (findColour (StyleSheet::sectionColourId));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.drawText ("BPM", juce::Rectangle<int> (3, 0, 25, getHeight()), juce::Justification::centredLeft, true);
}

void MetronomeWidget::resized()
{
    const auto h = getHeight();
    // Placed from left to right, each part starting where the last ends, after 25 pixels for the
    // BPM text. At a width of 200 the label ends at 95 and the display gets 102.
    tapButton.setBounds (25, 2, 30, h - 4);
    tempoLabel.setBounds (tapButton.getRight(), 3, 40, h - 6);
    display.setBounds (tempoLabel.getRight(), 4, getWidth() - tempoLabel.getRight() - 3, h - 8);
}
