#pragma once

#include "deck/VinylSetupLayout.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>

class DeckInstrument;

// The timecode-vinyl set-up of the instrument's first deck: the timecode format and, in the standalone program,
// the pair of audio inputs the record arrives on (with a button to the audio settings); "Advanced" reveals the
// tracker's set-up below. Closing it makes the processor announce a change, so the header's "Vinyl" button
// follows what was chosen.
class QD_VinylControlPanel : public ColorShiftingComponent,
                             public juce::Value::Listener,
                             public juce::Button::Listener,
                             public juce::ComboBox::Listener,
                             public juce::ChangeListener,
                             private juce::AsyncUpdater
{
public:
    explicit QD_VinylControlPanel (DeckInstrument& processor);
    ~QD_VinylControlPanel() override;

    DeckInstrument& getProcessor() const noexcept { return processor; }

    // Shows the deck's timecode type and input pair; rebuilds the pair list from the current audio device.
    // Only while the panel shows with a size.
    void refresh();

    // The texts of the device's input channels taken two by two; an odd last channel forms no pair.
    static juce::StringArray pairTexts (const juce::StringArray& inputNames);

    // The help text above the lists: it depends on how many inputs the processor has.
    juce::String getExplanation() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    void valueChanged (juce::Value&) override {}
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::ComboBox timecodeList, pairList;
    juce::DrawableButton audioSettings { "Audio Settings", juce::DrawableButton::ImageOnButtonBackground };
    juce::TextButton advanced { "Advanced" };
    std::unique_ptr<VinylSetupLayout> setupLayout;

private:
    // Placed in a window: refreshed once the window has had its turn to show.
    void handleAsyncUpdate() override { refresh(); }
    bool runsStandalone() const;
    juce::AudioDeviceManager* devices() const;

    DeckInstrument& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QD_VinylControlPanel)
};
