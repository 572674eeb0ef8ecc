#include "library/PresetSavePanel.h"

#include "framework/FileNameHelpers.h"
#include "framework/MySharedData.h"
#include "ui/DisplayWindow.h"
#include "web/UserInfoBox.h"

namespace
{
constexpr const char* untouchedTitle = "name";
constexpr const char* userPackName = "User";
} // namespace

const char* const PresetSavePanel::signedOutNote = "Saved on this computer. Sign in to upload it.";

PresetSavePanel::PresetSavePanel (InternalPlugin* p)
    : sharedData (MySharedData::getInstance()), processor (p)
{
    juce::String title, tags, comments, pack;
    if (p != nullptr)
    {
        p->addDependentView (this);
        // Waits for the store's record of the current preset; the reply pass needs the processor lock.
        if (sharedData != nullptr && sharedData->isLoggedIn() && ! p->getMetaTree().hasProperty ("userId"))
            p->loadPresetByName (true);

        // Read once from the metadata as it is now; the panel keeps no handle on it: the processor replaces it
        // on every load, and a save changes the metadata current at that moment.
        const auto meta = p->getMetaTree();
        title = meta.getProperty ("preset_name").toString();
        if (title.isEmpty())
            title = meta.getProperty ("name", untouchedTitle).toString();
        tags = meta.getProperty ("tags", "tags").toString();
        comments = meta.getProperty ("comments", "comments").toString();
        pack = meta.getProperty ("pack", userPackName).toString();
    }
    else
    {
        title = untouchedTitle;
        tags = "tags";
        comments = "comments";
        pack = userPackName;
    }

    titleEditor.setText (title, true);
    titleEditor.addListener (this);
    addAndMakeVisible (titleEditor);

    const auto packNames = p != nullptr ? p->getPresetsOfThisPlugin() : juce::StringArray();
    for (int i = 0; i < packNames.size(); ++i)
        if (packNames[i].isNotEmpty())
            packBox.addItem (packNames[i], i + 1);
    packBox.addItem (userPackName, packBox.getNumItems() + 1);

    if (sharedData != nullptr && sharedData->isDeveloperAccount())
    {
        packBox.setEditableText (true);
        for (int i = 0; i < packBox.getNumItems(); ++i)
            if (packBox.getItemText (i) == pack)
                packBox.setSelectedItemIndex (i, juce::sendNotificationAsync);
    }
    else
    {
        packBox.setEditableText (false);
        packBox.setEnabled (false);
        packBox.setSelectedItemIndex (packBox.getNumItems() - 1, juce::sendNotificationAsync);
    }
    addAndMakeVisible (packBox);

    tagsEditor.setText (tags, true);
    addAndMakeVisible (tagsEditor);
    commentsEditor.setMultiLine (true, true);
    commentsEditor.setText (comments, true);
    addAndMakeVisible (commentsEditor);

    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.addListener (this);
    addAndMakeVisible (saveButton);

    userInfoBox = std::make_unique<UserInfoBox> (-1);
    if (sharedData != nullptr)
        userInfoBox->setUserInfo (sharedData->getUserData());
    addAndMakeVisible (*userInfoBox);

    // The opener places the panel in its window; it makes no desktop window of its own.
    setSize (300, 420);
}

PresetSavePanel::~PresetSavePanel()
{
    if (auto* p = processor.get())
        p->removeDependentView (this);
    saveButton.removeListener (this);
    titleEditor.removeListener (this);
    userInfoBox.reset();
}

void PresetSavePanel::processorIsGoing()
{
    processor = nullptr;
    setVisible (false);
}

juce::String PresetSavePanel::cleanTags (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ",", "\"");
    juce::StringArray kept;
    for (auto token : tokens)
    {
        token = token.trim();
        if (token.length() > 1)
            kept.add (token);
    }
    return kept.joinIntoString (",");
}

void PresetSavePanel::buttonClicked (juce::Button* button)
{
    if (button != &saveButton)
        return;

    if (titleEditor.getText() == untouchedTitle)
    {
        showDisplayMessage ("You must name the preset");
        return;
    }

    auto* p = processor.get();
    if (p == nullptr || p->isBusyOrSaving())
        return;

    // What the fields say, applied to the metadata current when the file is written.
    const auto newName = presetNameForTitle (titleEditor.getText());
    const auto edit = [newName, tags = cleanTags (tagsEditor.getText()), comments = commentsEditor.getText(),
                       pack = packBox.getText()] (juce::ValueTree& meta)
    {
        // A preset saved under another name is a new preset for the store.
        if (! newName.equalsIgnoreCase (meta.getProperty ("name").toString()))
            for (const auto* key : { "id", "AssetId", "userId", "pack_id" })
                meta.removeProperty (key, nullptr);

        meta.setProperty ("name", newName, nullptr);
        meta.setProperty ("preset_name", newName, nullptr);
        meta.setProperty ("tags", tags, nullptr);
        meta.setProperty ("group", juce::String(), nullptr);
        meta.setProperty ("comments", comments, nullptr);
        meta.setProperty ("pack", pack, nullptr);
    };

    // Nothing goes to the store for a name that cannot become this processor's preset file.
    auto preview = p->getMetaTree().createCopy();
    edit (preview);
    if (p->getPresetSaveTarget (preview) == juce::File())
    {
        showDisplayMessage ("Preset not saved");
        return;
    }

    // Saving is local; only sharing it with the store needs an account.
    const bool upload = sharedData != nullptr && sharedData->isLoggedIn();
    if (upload)
        p->uploadAsset (true);

    const auto saved = p->savePreset (edit);
    if (saved == juce::File() || ! saved.existsAsFile())
    {
        showDisplayMessage ("Preset not saved");
        return;
    }

    const auto meta = p->getMetaTree().createCopy();
    p->setPresetMetadata (meta, true);
    // Exactly the file just written goes to the store; the processor handles the reply and says "Preset Saved".
    if (upload)
        p->getApi().uploadPreset (meta, saved, false);
    else
        showDisplayMessage ("Preset Saved");

    p->getPresetFile (saved);
    p->startPresetSearch();
    setVisible (false);
}

void PresetSavePanel::mouseDown (const juce::MouseEvent&)
{
    toFront (true);
    grabKeyboardFocus();
}

void PresetSavePanel::resized()
{
    const int w = getWidth() - 20;
    titleEditor.setBounds (10, 30, w, 20);
    packBox.setBounds (10, 75, w, 20);
    tagsEditor.setBounds (10, 120, w, 20);
    commentsEditor.setBounds (10, 165, w, 60);
    saveButton.setBounds (10, commentsEditor.getBottom() + 4, w, 30);
    userInfoBox->setBounds (10, getHeight() - 104, w, 100);
    // Saving needs no account; the note under the button says what does.
    saveButton.setEnabled (processor != nullptr);
}

void PresetSavePanel::drawLabel (juce::Graphics& g, const juce::String& text, const juce::Component& field,
                                 int distance) const
{
    g.drawText (text, titleEditor.getX() + 10, field.getY() - distance, juce::jmax (0, titleEditor.getWidth() - 20), 15,
                juce::Justification::centredLeft, true);
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.setColour (findColour (10006).withAlpha (0.4f));
    drawLabel (g, "Title ", titleEditor, 17);
    drawLabel (g, "Pack", packBox, 15);
    drawLabel (g, "Tags", tagsEditor, 15);
    drawLabel (g, "Comments ", commentsEditor, 15);
    drawLabel (g, "Preset by ", *userInfoBox, 16);

    if (sharedData == nullptr || ! sharedData->isLoggedIn())
        g.drawText (signedOutNote, titleEditor.getX() + 10, saveButton.getBottom() + 6,
                    juce::jmax (0, titleEditor.getWidth() - 20), 15, juce::Justification::centredLeft, true);
}
