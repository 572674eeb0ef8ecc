/*
 * Shows one line of text about the node last given to setItem and, on a click of its button, loads
 * that item into the processor. setItem takes a copy of the node and its parent's name, and
 * painting and clicking work from these. The kind of the current query decides what a click does:
 * 2 loads a preset by name, 0 loads an audio file, other kinds do nothing. A linked item whose
 * file is not on disk is handed to the processor's client for download instead.
 */
#include "library/PropertiesBox.h"

#include "framework/InternalPlugin.h"
#include "library/LibraryManager.h"
#include "library/PresetBrowserLayout.h"
#include "library/SearchLayout.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

namespace
{
// Returns the value of the first key the node has. Presence decides, not content: a node with an
// empty "preset_name" and a filled "title" gives the empty string.
juce::String firstOf (const juce::ValueTree& node, std::initializer_list<const char*> keys)
{
    for (const auto* key : keys)
        if (node.hasProperty (key))
            return node.getProperty (key).toString();
    return {};
}
} // namespace

PropertiesBox::PropertiesBox (InternalPlugin* p) : processor (p)
{
    loadButton.setButtonText ("Load");
    addChildComponent (loadButton);
    loadButton.addListener (this);
}

PropertiesBox::~PropertiesBox() { loadButton.removeListener (this); }

bool PropertiesBox::isLoadable (const juce::ValueTree& node)
{
    return node.hasProperty ("preset_name") || node.hasProperty ("presetName") || node.hasProperty ("title")
           || node.hasType ("preset");
}

void PropertiesBox::setItem (const juce::ValueTree& node)
{
    {
        const juce::ScopedLock lock (searchResultsLock);
        item = node.createCopy();
        // Read from the original node, because a tree made by createCopy has no parent.
        parentName = node.getParent().getProperty ("name").toString();
    }
    loadButton.setVisible (item.isValid() && isLoadable (item));
    resized();
    repaint();
}

juce::String PropertiesBox::getDescription() const
{
    if (item.getNumProperties() == 0)
        return {};
    auto text = firstOf (item, { "preset_name", "presetName", "title", "name", "pack_name" });
    // The item's own "pack" goes first; the parent's name stands in when the property is absent.
    const auto pack = item.hasProperty ("pack") ? item.getProperty ("pack").toString() : parentName;
    const auto author = firstOf (item, { "producer", "artist", "user" });
    if (pack.isNotEmpty())
        text << "     Pack: " << pack;
    if (author.isNotEmpty())
        text << "     By: " << author;
    return text;
}

void PropertiesBox::resized() { loadButton.setBounds (getWidth() - 110, 5, 100, getHeight() - 10); }

void PropertiesBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::panelColourId).brighter (0.04f));
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.2f));
    g.drawRect (getLocalBounds(), 1);

    const auto text = getDescription();
    if (text.isEmpty())
        return;
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (fontWithKerning (12.0f, 0.075f));
    // With the button shown, the text stops just short of it: at a width of 400 it runs from 15 to
    // 285, and the button starts at 290.
    g.drawText (text, 15, 0, getWidth() - (loadButton.isVisible() ? 130 : 30), getHeight(),
                juce::Justification::centredLeft, true);
}

void PropertiesBox::buttonClicked (juce::Button* button)
{
    auto* p = processor.get();
    if (button != &loadButton || p == nullptr)
        return;
    auto* panel = findParentComponentOfClass<PresetBrowserLayout>();
    auto* browser = panel != nullptr ? panel->getSearchLayout() : nullptr;
    // Without a panel or its search layout, the query of the processor's own client decides the
    // kind.
    const int kind = browser != nullptr ? browser->getWebClient().currentQuery.kind : p->getApi().currentQuery.kind;

    if (kind == 2)
    {
        const auto name = firstOf (item, { "preset_name", "presetName", "name" });
        if (name.isEmpty())
            return;
        p->loadPresetFromFile (name, false);
        if (panel != nullptr)
            panel->setVisible (false); // the panel may be deleted soon after: nothing follows
        return;
    }
    if (kind != 0)
        return;

    // A sample of the local library loads from its own file; a store clip from its local copy, which its
    // address is downloaded into first when it is not here yet.
    auto file = itemLocalAudioFile (item);
    if (item.hasProperty ("download_link") || item.hasProperty ("preview_link"))
    {
        // A missing property gives an empty address, which ends the click below.
        const juce::URL address (item.getProperty ((bool) item.getProperty ("owned", false) ? "download_link" : "preview_link").toString());
        if (address.isEmpty())
            return;
        // Downloads for the processor go through its own client, whose finished downloads it loads itself.
        auto& api = p->getApi();
        file = api.getLocalFileForURL (address, false);
        if (file == juce::File())
            return;
        if (! file.existsAsFile())
        {
            api.downloadMedia (address);
            return;
        }
    }
    if (! file.existsAsFile())
        return;
    p->loadAudioFile (file.getFullPathName());
    if (panel != nullptr)
        panel->setVisible (false);
}
