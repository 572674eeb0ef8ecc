/*
 * Switches one panel between three views of a processor's data. Two of them are child components
 * that updateViews shows or hides; the spectrum is not added as a child, so paint calls its paint
 * directly and resized gives it the panel's size. updateViews does nothing until isReadyToPaint
 * allows it, which is why the visibility and parent hierarchy callbacks run it again.
 */
#include "editors/AudioVisualUI.h"

#include "effects/time/AudioVisualAP.h"

AudioVisualUI::AudioVisualUI (AudioVisualAP* p)
    : processor (p), spectrum (p->analyser), scope (p), spectrogram (std::make_unique<Spectrogram> (&p->history))
{
    getProperties().set ("miniview", true);
    addAndMakeVisible (scope);
    // The selection starts on "Input": the spectrogram waits hidden until it is chosen, so the two never show
    // together before the selector's first notification.
    addChildComponent (*spectrogram);
    viewSelector.addItem ("Input", 1);
    viewSelector.addItem ("FFT", 2);
    viewSelector.addItem ("Histogram", 3);
    addAndMakeVisible (viewSelector);
    // The notification is asynchronous, so it still reaches the handler assigned on the next line.
    viewSelector.setSelectedId (1, juce::sendNotificationAsync);
    viewSelector.onChange = [this] { updateViews(); };
    updateViews();
    setSize (600, 300);
}

AudioVisualUI::~AudioVisualUI()
{
    viewSelector.onChange = nullptr;
}

void AudioVisualUI::updateViews()
{
    if (!isReadyToPaint())
        return;
    const int id = viewSelector.getSelectedId();
    scope.setVisible (id == 1);
    spectrogram->setVisible (id == 3);
    // For id 2 both children are hidden, and this repaint makes paint draw the spectrum.
    repaint();
}

void AudioVisualUI::visibilityChanged()
{
    updateViews();
}

void AudioVisualUI::parentHierarchyChanged()
{
    updateViews();
}

void AudioVisualUI::paint (juce::Graphics& g)
{
    if (viewSelector.getSelectedId() == 2)
        spectrum.paint (g);
}

void AudioVisualUI::resized()
{
    viewSelector.setBounds (getWidth() / 2 - 30, 4, 60, 17);
    spectrum.setSize (getWidth(), getHeight());
    spectrogram->setBounds (getLocalBounds());
    scope.setBounds (getLocalBounds());
    // The views fill the panel, so the selector must stay in front of them to be reached; false
    // leaves the keyboard focus alone.
    viewSelector.toFront (false);
}
