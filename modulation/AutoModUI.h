#pragma once

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_IconComboBox.h"
#include "ui/QL_Slider.h"

class AudioMod;
class ModRow;

// The level meters of the modulator editors show -60 dB (bottom) to 0 dB (top): a level's height fraction.
float meterFractionOf (float level) noexcept;
// A level meter's ground: the track colour (id 10034) over the whole component and the control colour (id 10020)
// at alpha 0.66 over the bottom fraction of its height.
void paintMeterGround (juce::Graphics&, juce::Component&, float fraction);

// The base of the modulator editors: keeps the edited modulator alive for as long as the editor lives. The slot
// that hosts the editor gives it its size and colours; each editor lays out and paints its own children.
class AutoModUI : public ColorShiftingComponent
{
public:
    explicit AutoModUI (AutoMod* modulator);
    ~AutoModUI() override;

    AutoMod::Ptr mod;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoModUI)
};

//==============================================================================
// The editor of the audio follower: a source chooser, six parameter controls, a draggable attack/release shape
// and two live indicators (input level, output range).
class AudioModUI : public AutoModUI
{
public:
    // The shape of the follower's smoothing: three named presets, a label that steps through them and a drag
    // across the width that sweeps the whole range.
    class ShapeControl : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit ShapeControl (AudioMod& modulator);

        // The preset nearest to a plain "Shape" value (a tie goes to the lower one): 0 "Punch", 1 "Smooth",
        // 2 "Bloom".
        static int nearestPreset (float value);
        static constexpr float presetValues[3] = {-100.0f, 0.0f, 100.0f};

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        AudioMod& audioMod;
        bool dragging = false;
        float dragStartValue = -1.0f;

    private:
        juce::Path shapePath;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShapeControl)
    };

    // The level of the chosen source, -60 dB to 0 dB (or the level itself in log mode).
    class InputLevelMeter : public juce::Component, public juce::Timer, public juce::SettableTooltipClient
    {
    public:
        explicit InputLevelMeter (AudioMod& modulator);
        // The filled fraction of the meter for a level.
        float fillFraction (float level) const;
        void paint (juce::Graphics&) override;
        void timerCallback() override { repaint(); }

        AudioMod& audioMod;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputLevelMeter)
    };

    // The span of values the follower last sent to its parameters.
    class OutputRangeIndicator : public juce::Component, public juce::Timer, public juce::SettableTooltipClient
    {
    public:
        explicit OutputRangeIndicator (AudioMod& modulator);
        // The bar's rows (top, bottom) and the baseline's row for the present output and "Range".
        struct Bar
        {
            float top, bottom, baseline;
        };
        Bar computeBar() const;
        void paint (juce::Graphics&) override;
        void timerCallback() override { repaint(); }

        AudioMod& audioMod;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputRangeIndicator)
    };

    explicit AudioModUI (AudioMod* modulator);
    ~AudioModUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Fills the source chooser from the modulator's choices (or "Input" and "Sidechain" when it has none).
    void fillSourceBox();

    AudioMod* audioMod;
    QL_Slider depthSlider, rangeSlider, skewSlider, timeSlider, holdSlider, transferSlider;
    ShapeControl shapeControl;
    QL_IconComboBox sourceBox{"Source"};
    InputLevelMeter inputMeter;
    OutputRangeIndicator outputIndicator;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioModUI)
};

//==============================================================================
// The editor of a modulator without a kind: one button per kind, each turning the modulator into a new one of
// that kind through the processor of the enclosing rack row.
class BlankModUI : public ColorShiftingComponent
{
public:
    class ModTypeSelector : public juce::TextButton
    {
    public:
        ModTypeSelector (const juce::String& name, const juce::DrawablePath* iconToCopy, int kind);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        const int modType;

    private:
        std::unique_ptr<juce::DrawablePath> icon;
        // The caption in upper case, kept for the button text it was made from.
        juce::String caption, captionOf;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModTypeSelector)
    };

    explicit BlankModUI (AutoMod* modulator);
    ~BlankModUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Replaces the modulator, when the enclosing row's processor still lists it, by a new one of the kind.
    void chooseKind (int kind);

    AutoMod::Ptr mod;
    juce::OwnedArray<ModTypeSelector> buttons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankModUI)
};
