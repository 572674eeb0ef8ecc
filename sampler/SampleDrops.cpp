/*
 * Turns dropped texts and file tree selections into load calls on a player, and opens its audio
 * browser.
 */
#include "sampler/SampleDrops.h"

#include "library/PresetBrowserLayout.h"
#include "sampler/SamplePlayer.h"
#include "ui/Screen.h"

bool isWebAddress (const juce::String& text)
{
    return text.startsWithIgnoreCase ("http://") || text.startsWithIgnoreCase ("https://");
}

bool isLoadableAddress (SamplePlayer& player, const juce::String& text)
{
    // The text test comes first, so the web client is asked only about web addresses.
    return isWebAddress (text) && player.getApi().getLocalFileForURL (juce::URL (text), false) != juce::File();
}

bool loadDroppedText (SamplePlayer& player, const juce::String& text)
{
    if (isWebAddress (text))
    {
        player.loadOrDownload (juce::URL (text));
        return true;
    }
    // Checked after the web address. True means that a load was asked for, not that it succeeded.
    if (juce::File::isAbsolutePath (text))
    {
        player.loadAudioFile (text);
        return true;
    }
    return false;
}

bool loadFromFileTree (SamplePlayer& player, juce::Component* source)
{
    auto* tree = dynamic_cast<juce::FileTreeComponent*> (source);
    if (tree == nullptr)
        return false;
    const auto file = tree->getSelectedFile();
    // An empty file stands for no selection.
    if (file == juce::File())
        return false;
    player.loadAudioFile (file.getFullPathName());
    return true;
}

void openAudioBrowser (SamplePlayer& player)
{
    showInScreen (new PresetBrowserLayout (&player), "Browse Audio");
}
