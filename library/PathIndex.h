#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <mutex>
#include <string>
#include <unordered_map>

// Finds the first child of a category tree whose "path" is a given text without walking the whole list.
// It listens to the tree it was attached to: a child appended at the end is indexed at once; any other change
// of the children or of a child's "path" makes it rebuild on the next look-up. A hit is always checked against
// the tree, so the answer equals a linear search.
class PathIndex : private juce::ValueTree::Listener
{
public:
    PathIndex() = default;
    ~PathIndex() override;

    // Keeps the index for `category`, which must outlive this object or be detached first.
    void attachTo (juce::ValueTree& category);
    void detach();

    // The first child whose "path" equals `path`, or an invalid tree.
    juce::ValueTree find (const juce::String& path);

private:
    void rebuildLocked();

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    juce::ValueTree* attached = nullptr;
    std::mutex mutex;
    std::unordered_map<std::string, int> firstIndexOf;
    int indexedChildren = 0;
    bool dirty = true;

    JUCE_DECLARE_NON_COPYABLE (PathIndex)
};
