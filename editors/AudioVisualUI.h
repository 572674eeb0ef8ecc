#pragma once

#include "editors/FFTGraphView.h"
#include "editors/OscScope.h"
#include "editors/Spectrogram.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>

class AudioVisualAP;

// The audio visualiser's panel: a selector between the output scope ("Input"), the spectrum view ("FFT") and
// the spectral history ("Histogram"), each filling the panel.
class AudioVisualUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit AudioVisualUI (AudioVisualAP* processor);
    ~AudioVisualUI() override;

    // Shows the scope only for "Input" and the spectrogram only for "Histogram"; acts only on screen.
    void updateViews();

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    AudioVisualAP* processor;
    FFTGraphView spectrum;
    OscScope scope;
    std::unique_ptr<Spectrogram> spectrogram;
    juce::ComboBox viewSelector;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioVisualUI)
};
