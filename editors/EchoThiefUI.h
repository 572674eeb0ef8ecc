#pragma once

#include "ui/AudioLevelIndicator.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Slider.h"
#include "web/API_Adaptor.h"
#include "web/ImageBox.h"

#include <memory>
#include <vector>

class EchoThiefProcessor;
class MySharedData;
class SearchLayout;

// The convolution reverb's panel: a picture of the space whose impulse response is loaded, under a hideable
// strip of controls with the output meter, a hideable preset browser, a button that loads the user's own
// impulse response and the notices "-= Not Loaded =-" and "-= Feedback Detected =-".
class EchoThiefUI : public ColorShiftingComponent, public juce::Button::Listener, public juce::ChangeListener
{
public:
    // The reverb's knobs in a glowing panel: three wide strips, then four square knobs; the output volume is
    // shown on the meter instead.
    class ParamPanel : public ColorShiftingComponent
    {
    public:
        explicit ParamPanel (EchoThiefProcessor* processor);
        void paint (juce::Graphics&) override;
        void resized() override;

        std::vector<std::unique_ptr<QL_Slider>> sliders;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamPanel)
    };

    // Covers the panel while the processor reports feedback; a click on it clears the report and hides it.
    class FeedbackAlert : public juce::Component, private juce::Timer
    {
    public:
        explicit FeedbackAlert (EchoThiefProcessor* processor);
        ~FeedbackAlert() override;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        // Takes clicks only while feedback is reported, so it never swallows a click meant for the controls.
        bool hitTest (int x, int y) override;
        void timerCallback() override;

    private:
        EchoThiefProcessor* processor;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackAlert)
    };

    explicit EchoThiefUI (EchoThiefProcessor* processor);
    ~EchoThiefUI() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Asks the web service for the clip information of the preset's asset (once per asset id, without waiting)
    // and shows the picture the media folder has for the preset meanwhile. On screen only.
    void updateArtwork();
    // Applies a stored clip-information reply for the current asset, if one has arrived.
    void applyClipInfoReplies();
    // Shows the picture a clip-information reply names, else the media folder's picture of the preset.
    void showArtworkFor (const juce::ValueTree& clipInfo);
    // The chooser results.
    void loadImpulseResponse (const juce::File& file);
    void loadArtworkImage (const juce::File& file);

    // The plain file name at the end of a thumbnail address, or empty when it is anything else.
    static juce::String thumbnailFileName (const juce::String& link);
    // The media folder's picture of a preset name, or the invalid file.
    static juce::File mediaArtworkFor (const juce::String& presetName);

    EchoThiefProcessor* processor;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };
    juce::DrawableButton imageButton { "art", juce::DrawableButton::ImageFitted };
    juce::DrawableButton controlsToggle { "controls", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browserToggle { "controls", juce::DrawableButton::ImageFitted };
    AudioLevelIndicator outputMeter;
    ImageBox artwork;
    API_Adaptor api;
    std::unique_ptr<SearchLayout> browser;
    std::shared_ptr<MySharedData> shared;
    FeedbackAlert alert;
    ParamPanel paramPanel;
    juce::GlowEffect glow;
    std::unique_ptr<juce::Component> transferCurve, equaliserPanel;
    // The artwork's source as last set ("" when cleared).
    juce::String artworkSource;

private:
    void setArtworkSource (const juce::String& source);
    void setArtworkFile (const juce::File& file);

    std::unique_ptr<juce::FileChooser> chooser;
    int requestedAssetId = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EchoThiefUI)
};
