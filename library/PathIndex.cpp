/*
 * Maps path texts to child positions in a category tree, so a look-up need not scan the list. Tree
 * callbacks either extend the map or mark it dirty, and the next find rebuilds it. The mutex
 * guards the map, its child count and the dirty flag, but not the attached pointer.
 */
#include "library/PathIndex.h"

namespace
{
const juce::Identifier pathId ("path");
}

PathIndex::~PathIndex()
{
    detach();
}

// Detaching first keeps the listener from staying registered on the previous tree. The pointer
// refers to the caller's own ValueTree object, so find reads whatever tree that object currently
// holds.
void PathIndex::attachTo (juce::ValueTree& category)
{
    detach();
    attached = &category;
    attached->addListener (this);
    const std::lock_guard<std::mutex> lock (mutex);
    dirty = true;
}

void PathIndex::detach()
{
    if (attached != nullptr)
        attached->removeListener (this);
    attached = nullptr;
}

juce::ValueTree PathIndex::find (const juce::String& path)
{
    if (attached == nullptr)
        return {};

    const std::lock_guard<std::mutex> lock (mutex);
    const auto& category = *attached;
    // The count comparison also catches children added or removed without a callback having
    // reached this index.
    if (dirty || indexedChildren != category.getNumChildren())
        rebuildLocked();

    const auto it = firstIndexOf.find (path.toStdString());
    if (it == firstIndexOf.end())
        return {};

    auto child = category.getChild (it->second);
    if (child.getProperty (pathId) == juce::var (path))
        return child;

    // Changed behind the listener's back: answer from a fresh index.
    rebuildLocked();
    const auto again = firstIndexOf.find (path.toStdString());
    return again == firstIndexOf.end() ? juce::ValueTree() : category.getChild (again->second);
}

// The caller must already hold the mutex, which is not recursive. Since emplace leaves an existing
// key alone, paths a, b, a map a to 0, the first match.
void PathIndex::rebuildLocked()
{
    firstIndexOf.clear();
    const auto& category = *attached;
    indexedChildren = category.getNumChildren();
    for (int i = 0; i < indexedChildren; ++i)
        if (const auto* path = category.getChild (i).getPropertyPointer (pathId); path != nullptr && path->isString())
            firstIndexOf.emplace (path->toString().toStdString(), i);
    dirty = false;
}

void PathIndex::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Listeners also hear about deeper descendants, so only direct children of the category count.
    if (property == pathId && attached != nullptr && tree.getParent() == *attached)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        dirty = true;
    }
}

void PathIndex::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (attached == nullptr || parent != *attached)
        return;

    const std::lock_guard<std::mutex> lock (mutex);
    const auto index = parent.indexOf (child);
    // With five children indexed, a new one at index 5 is an append; one at index 2 shifts later
    // positions and forces a rebuild.
    if (dirty || index != indexedChildren)
    {
        dirty = true;
        return;
    }

    if (const auto* path = child.getPropertyPointer (pathId); path != nullptr && path->isString())
        firstIndexOf.emplace (path->toString().toStdString(), index);
    // Children without a text path count too, or find would see a mismatch and rebuild.
    ++indexedChildren;
}

void PathIndex::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (attached != nullptr && parent == *attached)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        dirty = true;
    }
}

void PathIndex::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (attached != nullptr && parent == *attached)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        dirty = true;
    }
}

// Called when the attached ValueTree object is pointed at another tree, whose child count might
// happen to match the old one.
void PathIndex::valueTreeRedirected (juce::ValueTree&)
{
    const std::lock_guard<std::mutex> lock (mutex);
    dirty = true;
}
