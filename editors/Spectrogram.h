#pragma once

#include "ui/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class FFT_History;
struct SpectralFrame;

// The spectral history as a still picture: one image column per history frame, height on the shared mel
// frequency axis, brightness from the selected feature and hue from the height. Every paint first draws the
// frames the history finished since the last paint.
class Spectrogram : public SyncRepaintComponent
{
public:
    explicit Spectrogram (FFT_History* history);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Draws the columns of the frames finished since the last call into the image.
    void catchUp();
    void drawFrequencyGrid (juce::Graphics&);

    // The value of feature `mode` (selector id) at normalised height d of a frame whose bins span 0 Hz to
    // half the given sample rate.
    static float featureValue (const SpectralFrame& frame, int mode, float d, double sampleRate);
    // The frequency grid's lines, each (frequency, y) for a component of the given height.
    static std::vector<std::pair<int, int>> gridLines (int height);

    const juce::Image& getImage() const noexcept { return image; }

    juce::ComboBox modeSelector;
    int lastDrawnFrame = 0;

private:
    void drawBevelFrame (juce::Graphics&);

    FFT_History* history;
    juce::Image image;
    std::vector<float> column;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spectrogram)
};
