#pragma once

#include "editors/CompHistGraph.h"
#include "editors/ParaFreqGraph.h"
#include "editors/TandricEditor.h"
#include "editors/TransferCurve.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Button.h"
#include "ui/QL_Slider.h"

#include <memory>

class CompressorProcessor;

// The compressor's panel. The level history is always shown; two view buttons add either the transfer curve
// with the knee, look-ahead, mode and detector controls (response view) or the detector's routing, trigger
// source and audition (input view). Input and output meters with their gain knobs stand at the sides. Below
// 715 x 520 only the history graph and the transfer curve are laid out, in front of everything else.
class CompressorUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit CompressorUI (CompressorProcessor* processorToShow);
    ~CompressorUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Brings every control in line with the processor and the view; nothing while the panel is not on screen.
    void refreshControls();

    // The knob of a parameter (null for an index outside the list).
    QL_Slider* sliderFor (int index) const { return paramSliders[index]; }

    // Lights the saturation share of the compressor's output stage.
    class ShaperLED : public juce::Component, private juce::Timer
    {
    public:
        explicit ShaperLED (CompressorProcessor& processorToShow);
        ~ShaperLED() override;
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override { repaint(); }
        CompressorProcessor& processor;
    };

    CompressorProcessor* processor;
    juce::OwnedArray<QL_Slider> paramSliders;
    CompHistGraph historyGraph;
    std::unique_ptr<TransferCurve> transferCurve;
    AudioLevelIndicator inMeter, outMeter;
    juce::DrawableButton historyViewButton{ "history", juce::DrawableButton::ImageFitted };
    juce::DrawableButton responseViewButton{ "response", juce::DrawableButton::ImageFitted };
    juce::DrawableButton inputViewButton{ "input", juce::DrawableButton::ImageFitted };
    QL_Button autoReleaseButton, autoMakeupButton, detectorEqButton;
    juce::TextButton peakButton{ "Peak" }, rmsButton{ "Rms" };
    juce::TextButton compressButton{ "Compress" }, expandButton{ "Expand" }, upButton{ "Up" }, downButton{ "Down" };
    juce::TextButton midToMidButton{ "M" }, midToSideButton{ "S" }, sideToMidButton{ "M" }, sideToSideButton{ "S" };
    juce::TextButton stereoModeButton, auditionButton{ "audition" };
    juce::TextButton softButton{ "Soft" }, tradButton{ "Trad" }, tapeButton{ "Tape" };
    ShaperLED shaperLed;
    juce::ComboBox sidechainSelector;
    // The detector's equaliser (input view): its band graph and the selected band's controls.
    ParaFreqGraph detectorEqGraph;
    TandricEditor::FilterBandControls detectorEqControls;

private:
    MidiParam* param (int index) const;
    bool responseView() const { return responseViewButton.getToggleState(); }
    bool inputView() const { return inputViewButton.getToggleState(); }
    void setUpButtons();
    void setUpViewButtons();
    // Shows the controls of the current view and mode; the saturation row and the indicator are left alone.
    void showViewControls();
    // Lights the mode, matrix, stereo and detector buttons from the processor, without notification.
    void showLitStates();
    void layOutHistoryView (float u, int& saturationY);
    void layOutInputView (float u, int& saturationY);
    void layOutResponseView (float u, int& saturationY);
    // The detector equaliser's band its graph and controls last showed.
    int shownDetectorBand = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorUI)
};
