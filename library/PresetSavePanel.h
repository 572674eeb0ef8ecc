#pragma once

#include "framework/InternalPlugin.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_ComboBox.h"

#include <memory>

class MySharedData;
class UserInfoBox;

// The panel that names, tags and describes the current preset of one processor and saves it as a preset file;
// for a signed-in user the same click uploads exactly that file to the store (signed out, the panel says that
// only the upload needs an account). It keeps no handle on the processor's "meta" tree, which every load
// replaces: a save applies its fields to the metadata current at that moment, through the processor.
// Its opener places it in a settings window, which owns it; the panel closes when its processor goes.
class PresetSavePanel : public ColorShiftingComponent,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener,
                        private InternalPlugin::DependentView
{
public:
    explicit PresetSavePanel (InternalPlugin* processor);
    ~PresetSavePanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override { repaint(); }

    QL_ComboBox& getPackBox() noexcept { return packBox; }
    juce::TextEditor& getTitleEditor() noexcept { return titleEditor; }
    juce::TextEditor& getTagsEditor() noexcept { return tagsEditor; }
    juce::TextEditor& getCommentsEditor() noexcept { return commentsEditor; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    UserInfoBox& getUserInfoBox() noexcept { return *userInfoBox; }

    // The tag text as saved: split at "," (double quotes group, and stay), each tag trimmed, tags of one
    // character or none dropped, joined with "," and no blank.
    static juce::String cleanTags (const juce::String& text);

    // Shown under the save button while no user is signed in.
    static const char* const signedOutNote;

private:
    void processorIsGoing() override;
    // The labels above the fields: text, the field and the distance of the label's top above the field's top.
    void drawLabel (juce::Graphics& g, const juce::String& text, const juce::Component& field, int distance) const;

    QL_ComboBox packBox { "pack" };
    juce::TextEditor titleEditor { "name" }, tagsEditor { "tags" }, commentsEditor { "comments" };
    juce::TextButton saveButton { "save" };
    std::shared_ptr<MySharedData> sharedData;
    std::unique_ptr<UserInfoBox> userInfoBox;
    juce::WeakReference<InternalPlugin> processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
