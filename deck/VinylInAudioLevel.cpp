/*
 * Draws the tracker's cutoff over a level meter, as a line with shading below it, and asks for a
 * new frame when the meter or the cutoff has changed.
 */
#include "deck/VinylInAudioLevel.h"

#include "deck/VinylAdaptor.h"
#include "framework/MidiParam.h"
#include "ui/StyleSheet.h"

float VinylInAudioLevel::cutoffProportion (float cutoffDb) noexcept
{
    // For -50 dB this is 1 - 30 / 80 = 0.625, so the line lies 62.5 % of the way down. Anything
    // not finite goes to the bottom.
    const auto t = 1.0f - (cutoffDb + 80.0f) / 80.0f;
    return std::isfinite (t) ? juce::jlimit (0.0f, 1.0f, t) : 1.0f;
}

bool VinylInAudioLevel::hasNewFrame()
{
    // Without the second test, moving the cutoff over an unchanged meter would leave the line
    // where it was.
    return AudioLevelIndicator::hasNewFrame()
        || (adaptor != nullptr && adaptor->getParam (VinylAdaptor::cutoffParam).getPlainValue() != shownCutoff);
}

void VinylInAudioLevel::paint (juce::Graphics& g)
{
    AudioLevelIndicator::paint (g);
    if (adaptor == nullptr)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    shownCutoff = adaptor->getParam (VinylAdaptor::cutoffParam).getPlainValue();
    const auto y = h * cutoffProportion (shownCutoff);
    const auto accent = findColour (StyleSheet::accentColourId);

    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.3f), 0.0f, y,
                                             juce::Colours::black.withAlpha (0.55f), 0.0f, y + 25.0f, false));
    g.fillRect (juce::Rectangle<float> (0.0f, y, w, h - y));
    g.setColour (accent);
    g.drawLine (0.0f, y, w, y, 2.0f);
    g.setColour (findColour (StyleSheet::sectionColourId));
    g.drawRect (getLocalBounds());
}
