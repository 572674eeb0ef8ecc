/*
 * Carries an instance's edits into the target in place: properties first, then the children, one
 * type at a time, recursing where a type has a single child. A ValueTree is a handle to shared
 * data, so the target passed by value still changes the caller's tree. Children go in as copies
 * because a tree can have only one parent. Types found only in the target are not visited and
 * stay.
 */
#include "framework/SettingsMerge.h"

#include <vector>

namespace
{
std::vector<juce::ValueTree> childrenOfType (const juce::ValueTree& tree, const juce::Identifier& type)
{
    std::vector<juce::ValueTree> found;
    for (const auto& child : tree)
        if (child.hasType (type))
            found.push_back (child);
    return found;
}

// Compares by position, so merely reordering a list counts as changing it.
bool sameChildren (const std::vector<juce::ValueTree>& a, const std::vector<juce::ValueTree>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].isEquivalentTo (b[i]))
            return false;
    return true;
}

void mergeProperties (juce::ValueTree& target, const juce::ValueTree& base, const juce::ValueTree& edited)
{
    for (int i = 0; i < edited.getNumProperties(); ++i)
    {
        const auto name = edited.getPropertyName (i);
        const auto* before = base.getPropertyPointer (name);
        const auto& now = edited.getProperty (name);
        // With base 5 and edited 5, a target of 7 stays 7; with edited 6 it becomes 6. A changed
        // type counts as a change even when the values compare equal.
        if (before == nullptr || !before->equalsWithSameType (now) || !target.hasProperty (name))
            target.setProperty (name, now, nullptr);
    }

    for (int i = 0; i < base.getNumProperties(); ++i)
        if (const auto name = base.getPropertyName (i); !edited.hasProperty (name))
            target.removeProperty (name, nullptr);
}

void mergeChildrenOfType (juce::ValueTree& target, const juce::ValueTree& base, const juce::ValueTree& edited,
                          const juce::Identifier& type)
{
    const auto before = childrenOfType (base, type);
    const auto now = childrenOfType (edited, type);
    const auto current = childrenOfType (target, type);

    if (before.size() <= 1 && now.size() == 1 && current.size() <= 1)
    {
        // When the base had no such child, an empty one stands in, so everything in the edited
        // child counts as new.
        if (current.empty())
            target.appendChild (now.front().createCopy(), nullptr);
        else
            mergeSettingsChanges (current.front(), before.empty() ? juce::ValueTree (type) : before.front(), now.front());
        return;
    }

    if (sameChildren (before, now))
    {
        if (current.empty())
            for (const auto& child : now)
                target.appendChild (child.createCopy(), nullptr);
        return;
    }

    // A list: the instance's version replaces the target's, where the target's stood.
    auto at = current.empty() ? -1 : target.indexOf (current.front());
    // Nothing before the first removed child goes, so `at` stays valid. An emptied edited list
    // ends here with the target's entries gone.
    for (const auto& child : current)
        target.removeChild (child, nullptr);
    for (const auto& child : now)
    {
        // An index of -1 appends; otherwise it advances with each insertion to keep the edited
        // order.
        target.addChild (child.createCopy(), at, nullptr);
        if (at >= 0)
            ++at;
    }
}
} // namespace

void mergeSettingsChanges (juce::ValueTree target, const juce::ValueTree& base, const juce::ValueTree& edited)
{
    // An invalid edited tree would otherwise read as everything having been removed.
    if (!target.isValid() || !edited.isValid())
        return;

    mergeProperties (target, base, edited);

    juce::Array<juce::Identifier> types;
    // The base is included so that types whose children were all removed are still visited.
    for (const auto* tree : { &edited, &base })
        for (const auto& child : *tree)
            types.addIfNotAlreadyThere (child.getType());

    for (const auto& type : types)
        mergeChildrenOfType (target, base, edited, type);
}
