#include "library/LibraryManager.h"

// Clip records of the web store kept in the "Samples" category.

void LibraryManager::addClipInfo (const juce::ValueTree& clipInfo)
{
    const int id = clipInfo.getProperty ("id", -1);
    if (id == -1)
        return;

    const juce::ScopedLock lock (clipLock);
    auto node = samplesTree.getChildWithProperty ("id", id);
    if (!node.isValid())
    {
        node = juce::ValueTree ("sample");
        node.setProperty ("id", id, nullptr);
        samplesTree.appendChild (node, nullptr);
    }
    node.copyPropertiesAndChildrenFrom (clipInfo, nullptr);
}

bool LibraryManager::isClipOwned (int clipId)
{
    const juce::ScopedLock lock (clipLock);
    return (bool)samplesTree.getChildWithProperty ("id", clipId).getProperty ("owned", false);
}

juce::ValueTree LibraryManager::getClipInfo (int clipId)
{
    const juce::ScopedLock lock (clipLock);
    return samplesTree.getChildWithProperty ("id", clipId);
}
