#pragma once

#include <juce_core/juce_core.h>

namespace ql::test
{
// Sets the modification time of root and of every folder below it a minute back, as for folders last changed
// long ago: listings of such folders are kept between calls until the next change.
inline void settleFolders (const juce::File& root)
{
    const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1.0);
    // Children first: setting a folder's time does not touch its parent's.
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findDirectories))
        entry.getFile().setLastModificationTime (past);
    if (root.isDirectory())
        root.setLastModificationTime (past);
}
} // namespace ql::test
