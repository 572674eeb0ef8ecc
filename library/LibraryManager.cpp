#include "library/LibraryManager.h"

LibraryManager::LibraryManager() = default;
LibraryManager::~LibraryManager() = default;

juce::ValueTree LibraryManager::getPresetTree (const juce::String& processorName)
{
    const juce::ScopedLock lock (libraryLock);

    if (processorName == "Sample Player")
        return samplesTree;

    if (processorName.isEmpty())
        return {};

    auto tree = presetsTree.getChildWithName (processorName);
    if (! tree.isValid())
    {
        tree = juce::ValueTree (processorName);
        presetsTree.appendChild (tree, nullptr);
    }
    return tree;
}

juce::ValueTree LibraryManager::findPreset (const juce::String& processorName, const juce::String& presetName)
{
    const juce::ScopedLock lock (libraryLock);
    return getPresetTree (processorName).getChildWithProperty ("name", presetName);
}

juce::ValueTree LibraryManager::getPack (const juce::String& processorName, const juce::String& packName)
{
    const juce::ScopedLock lock (libraryLock);

    if (processorName.isEmpty())
        return {};

    auto packs = packsTree.getChildWithName (processorName);
    if (! packs.isValid())
    {
        packs = juce::ValueTree (processorName);
        packsTree.appendChild (packs, nullptr);
    }

    auto pack = packs.getChildWithProperty ("name", packName);
    if (! pack.isValid())
    {
        pack = juce::ValueTree ("pack");
        pack.setProperty ("name", packName, nullptr);
        packs.appendChild (pack, nullptr);
    }
    return pack;
}

void LibraryManager::addScanFolder (const juce::String& path)
{
    juce::Logger::writeToLog ("Library: scan folder " + path);
}

void LibraryManager::downloadFromURL (const juce::URL& url)
{
    juce::Logger::writeToLog ("Library: download " + url.toString (true));
}
