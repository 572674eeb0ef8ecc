#include "library/LibraryManager.h"

// Clip records of the web store kept in the "Samples" category. The records arrive on web threads, so every
// step takes the library lock.

void LibraryManager::addClipInfo (const juce::ValueTree& clipInfo)
{
    const int id = clipInfo.getProperty ("id", -1);
    if (id == -1)
        return;

    const juce::ScopedLock lock (libraryLock);
    auto node = samplesTree.getChildWithProperty ("id", id);
    if (! node.isValid())
    {
        node = juce::ValueTree ("sample");
        node.setProperty ("id", id, nullptr);
        samplesTree.appendChild (node, nullptr);
    }
    node.copyPropertiesAndChildrenFrom (clipInfo, nullptr);
}

bool LibraryManager::isClipOwned (int clipId)
{
    const auto node = getClipInfo (clipId);
    const juce::ScopedLock lock (libraryLock);
    return (bool) node.getProperty ("owned", false);
}

juce::ValueTree LibraryManager::getClipInfo (int clipId)
{
    if (clipId == -1)
        return {};

    {
        const juce::ScopedLock lock (libraryLock);
        if (auto node = samplesTree.getChildWithProperty ("id", clipId); node.isValid())
            return node;
    }
    api.getClipInfo (clipId, false, false);
    return {};
}
