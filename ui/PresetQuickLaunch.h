#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

// The row of ten favourite preset buttons under the top bar's favourites toggle. The names live in the
// processor's quick-launch list: read at construction, written back at destruction.
class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    static constexpr int numButtons = 10;

    // One favourite: a press stores the current preset's name when unset; on a named button it loads that
    // preset, or clears the name when pressed in the right 25 pixels.
    class PresetButton : public ColorShiftingComponent, public juce::AudioProcessorListener
    {
    public:
        static constexpr int clearZone = 25;

        PresetButton (InternalPlugin& processor, const juce::String& name);
        ~PresetButton() override;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

        // The pointer is over the button, within its right 25 pixels on screen.
        bool isPointerInClearZone() const;

        InternalPlugin& processor;
        juce::String presetName;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetButton)
    };

    // Without a processor the row has no buttons.
    explicit PresetQuickLaunch (InternalPlugin* processor);
    ~PresetQuickLaunch() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Buttons shown at a width: width / 100 clamped to 4..10.
    static int visibleButtons (int width) noexcept { return juce::jlimit (4, numButtons, width / 100); }

    InternalPlugin* processor;
    juce::OwnedArray<PresetButton> buttons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
