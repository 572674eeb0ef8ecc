#pragma once

#include "rack/PluginRow.h"
#include "rack/PresetsComboBox.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/QL_Slider.h"

#include <memory>

// The rack row of one effect slot. An empty slot shows a centred load button that opens the effect chooser; a
// built-in effect shows its own editor inside the row, a hosted plug-in a grid of sliders on its parameters.
class EffectRowUI : public PluginRow, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    explicit EffectRowUI (PluginReferencer* slot);
    ~EffectRowUI() override;

    void refreshFromProcessor() override;
    // Empties the slot (when it holds an effect); the row stays.
    void unloadEffect();

    // Called before a slot's processor is deleted (under the message-manager lock): every row whose embedded
    // editor was built from that processor drops the editor. The slot itself is left alone; the row rebuilds
    // from the slot's next change message.
    static void releaseProcessor (juce::AudioProcessor* processor);
    // The rows that show an embedded editor, oldest first.
    static const juce::Array<EffectRowUI*>& getRowsWithEditors();

    juce::DrawableButton& getLoadButton() noexcept { return loadButton; }
    juce::DrawableButton& getViewButton() noexcept { return viewButton; }
    juce::DrawableButton& getSaveButton() noexcept { return saveButton; }
    juce::DrawableButton& getBrowseButton() noexcept { return browseButton; }
    juce::DrawableButton& getAutomationButton() noexcept { return automationButton; }
    PresetsComboBox& getPresetBox() noexcept { return presetBox; }
    AudioLevelIndicator& getLevelMeter() noexcept { return levelMeter; }
    QL_Slider& getMixSlider() noexcept { return mixSlider; }
    juce::Component* getEmbeddedEditor() const noexcept { return embeddedEditor.get(); }
    int getNumAutomationSliders() const noexcept { return automationSliders.size(); }
    QL_Slider* getAutomationSlider (int index) const noexcept { return automationSliders[index]; }

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    using PluginRow::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    juce::String getTooltip() override;

private:
    // The load button's cross and its tooltip: remove for a loaded slot, load for an empty one.
    void showLoaded (bool loaded);
    void layOut();
    void dropEmbeddedEditor();
    void layOutSliderGrid (juce::AudioProcessor& processor, int w, int h);
    void hideAutomationSliders();

    AudioLevelIndicator levelMeter;
    PresetsComboBox presetBox;
    QL_Slider mixSlider;
    juce::DrawableButton loadButton{ "load", juce::DrawableButton::ImageFitted };
    juce::DrawableButton viewButton{ "view", juce::DrawableButton::ImageFitted };
    juce::DrawableButton automationButton{ "automation", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saveButton{ "save", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton{ "browse presets", juce::DrawableButton::ImageFitted };
    juce::OwnedArray<QL_Slider> automationSliders;
    std::unique_ptr<juce::Component> embeddedEditor;
    // The processor the embedded editor was built from.
    juce::AudioProcessor* editorSource = nullptr;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectRowUI)
};
