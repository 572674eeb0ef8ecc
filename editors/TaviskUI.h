#pragma once

#include "editors/LimiterControl.h"
#include "editors/TaviskCurveGraph.h"
#include "editors/TaviskHistoryGraph.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/GradientLayer.h"
#include "ui/QL_Button.h"
#include "ui/QL_Slider.h"

#include <vector>

class TaviskAP;
struct RendererTarget;

// Tavisk's editor panel (700 x 450): the band strip with the audition button along the top, the level history with
// the transfer-curve graph laid over its level area, the meters, Auto Makeup, "Mix" and the limiter strip in the
// right column, and the floating "Controls" and "Morph" panels. Below 700 x 400 it shows the history and the curve
// graph alone ("miniview").
class TaviskUI : public ColorShiftingComponent, public juce::ChangeListener, public juce::AsyncUpdater
{
public:
    explicit TaviskUI (TaviskAP& processorToShow);
    ~TaviskUI() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;

    // Brings the controls in line with the processor; nothing until the panel is on screen.
    void refreshControls();

    // Sets one property of the processor's "state" tree (no undo).
    static void setStateProperty (TaviskAP& processor, const juce::Identifier& key, const juce::var& value);

    // A floating panel the user drags by its background; at least 20 pixels of it stay inside the editor.
    class FloatingPanel : public ColorShiftingComponent
    {
    public:
        explicit FloatingPanel (juce::String titleToDraw);
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        juce::ComponentDragger dragger;
        juce::ComponentBoundsConstrainer constrainer;
        const juce::String title;
    };

    // "Controls": knobs on "Drive", "Attack", "Release" and "Smooth".
    class ControlContainer : public FloatingPanel
    {
    public:
        explicit ControlContainer (TaviskAP& processor);
        ~ControlContainer() override = default;
        void resized() override;

        QL_Slider driveSlider, attackSlider, releaseSlider, smoothSlider;
    };

    // "Morph": the "Morph" knob, the bank buttons "A" and "B" and the morph enable button. Sends a change message
    // when the user picks a bank.
    class MorphContainer : public FloatingPanel, public juce::ChangeBroadcaster
    {
    public:
        explicit MorphContainer (TaviskAP& processor);
        ~MorphContainer() override = default;
        void resized() override;

        // The enable button's new state: stored, handed to the "Morph" parameter, and the bank controls follow.
        void setMorphEnabled (bool on);
        void selectBank (bool bankB);
        // "A" and "B" are usable exactly while morphing is on.
        void enableBankControls (bool on);

        TaviskAP& processor;
        QL_Slider morphSlider;
        juce::TextButton bankAButton{ "A" };
        juce::TextButton bankBButton{ "B" };
        juce::DrawableButton morphEnableButton{ "enabled", juce::DrawableButton::ImageFitted };
    };

    // The input spectrum as a rainbow strip with the selected band between "Lo Crossover" and "Hi Crossover",
    // whose edges (or whole band) the user drags.
    class FFTBand : public SyncRepaintComponent
    {
    public:
        explicit FFTBand (TaviskAP& processorToShow);
        ~FFTBand() override;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;

        juce::Array<float> spectrum;
        juce::Array<float> heldSpectrum;
        // The spectrum's rainbow: its stops are laid out on a resize and coloured on every paint. Kept as a fill,
        // so that handing it to a context builds no gradient.
        juce::FillType rainbow;
        // The hue of each stop, which only the stop's position sets (the spectrum gives the alpha).
        juce::Array<juce::Colour> rainbowHues;
        float holdDecay = 0.66f;
        TaviskAP* processor;
        float loAtMouseDown = 0.0f, hiAtMouseDown = 0.0f;
        // False lays every layer over the whole strip: the pixels that the paint split by rows must give.
        bool splitByRows = true;

    private:
        enum class Grab
        {
            none,
            lowEdge,
            highEdge,
            band
        };
        void drawFrequencyLine (juce::Graphics&, float frequency, const juce::String* label);
        // The rows above the fully darkened ones, laid straight into an ARGB target.
        void paintBodyDirectly (const RendererTarget&, juce::Colour track, int coveredFrom);

        Grab grab = Grab::none;
        // Which rows the shade leaves alone or covers, for the track colour and height it was worked out for.
        VerticalFillRows shadeRows;
        juce::uint32 shadeRowsTrack = 0;
        int shadeRowsHeight = -1;
        // The darkening's fill, for the track colour and height it was made for.
        juce::FillType darkening;
        juce::uint32 darkeningTrack = 0;
        int darkeningHeight = -1;
        // The darkening's pixel of each row, for the track colour and the target row the strip's top lay on.
        juce::Image darkeningColumn;
        juce::uint32 darkeningColumnTrack = 0;
        int darkeningColumnTop = -1, darkeningColumnHeight = -1;
        // The rainbow's rows above the fully darkened ones, kept from frame to frame.
        juce::Image rainbowRows;
    };

    TaviskAP* processor;
    juce::OwnedArray<QL_Slider> parameterSliders;
    CurveGraph curveGraph;
    HistoryGraph historyGraph;
    AudioLevelIndicator inputMeter;
    AudioLevelIndicator outputMeter;
    QL_Button autoReleaseButton;
    juce::TextButton peakButton{ "Peak" };
    juce::TextButton rmsButton{ "Rms" };
    QL_Button autoMakeupButton;
    juce::DrawableButton auditionButton{ "audition", juce::DrawableButton::ImageFitted };
    LimiterControl limiterControl;
    ControlContainer controls;
    MorphContainer morph;
    FFTBand fftBand;
    bool refreshPending = false;
    bool bankChangePending = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaviskUI)
};
