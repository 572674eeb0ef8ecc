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

PresetSavePanel::PresetSavePanel (InternalPlugin* p)
    : sharedData (MySharedData::getInstance()), processor (p)
{
    juce::String title, tags, comments, pack;
    if (p != nullptr)
    {
        p->addDependentView (this);
        bool hasStoreRecord = false;
        {
            const juce::ScopedLock lock (p->getProcessorLock());
            meta = p->getMetaTree();
            hasStoreRecord = meta.hasProperty ("userId");
        }
        // Waits for the store's record of the current preset; the reply pass needs the processor lock.
        if (! hasStoreRecord)
            p->loadPresetByName (true);

        const juce::ScopedLock lock (p->getProcessorLock());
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
    meta = {};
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

    juce::ValueTree before, edited;
    {
        const juce::ScopedLock lock (p->getProcessorLock());
        before = meta.createCopy();

        const auto oldName = meta.getProperty ("name").toString();
        const auto newName = makeLegalFileName (titleEditor.getText());
        // A preset saved under another name is a new preset for the store.
        if (! newName.equalsIgnoreCase (oldName))
            for (const auto* key : { "id", "AssetId", "userId", "pack_id" })
                meta.removeProperty (key, nullptr);

        meta.setProperty ("name", newName, nullptr);
        meta.setProperty ("preset_name", newName, nullptr);
        meta.setProperty ("tags", cleanTags (tagsEditor.getText()), nullptr);
        meta.setProperty ("group", juce::String(), nullptr);
        meta.setProperty ("comments", commentsEditor.getText(), nullptr);
        meta.setProperty ("pack", packBox.getText(), nullptr);
        meta.setProperty ("product_name", p->getName(), nullptr);
        meta.setProperty ("product_version", juce::String (p->getVersion(), 2), nullptr);
        edited = meta.createCopy();
    }

    const auto putBack = [this, p, &before]
    {
        {
            const juce::ScopedLock lock (p->getProcessorLock());
            meta.copyPropertiesAndChildrenFrom (before, nullptr);
        }
        showDisplayMessage ("Preset not saved");
    };

    // Nothing goes to the store for a name that cannot become this processor's preset file.
    if (p->getPresetSaveTarget (edited) == juce::File())
    {
        putBack();
        return;
    }

    p->uploadAsset (true);

    {
        const juce::ScopedLock lock (p->getProcessorLock());
        edited = meta.createCopy();
    }
    p->setPresetMetadata (edited, true);
    const auto saved = p->savePreset();
    if (saved == juce::File() || ! saved.existsAsFile())
    {
        putBack();
        return;
    }

    {
        const juce::ScopedLock lock (p->getProcessorLock());
        edited = meta.createCopy();
    }
    // Exactly the file just written goes to the store; the processor handles the reply.
    p->getApi().uploadPreset (edited, saved, false);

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
    saveButton.setEnabled (sharedData != nullptr && sharedData->isLoggedIn());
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
}
