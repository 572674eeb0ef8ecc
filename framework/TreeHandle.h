#pragma once

#include <juce_data_structures/juce_data_structures.h>

// A tree member that one thread replaces while others read it. Only its handle is guarded, by a lock held just
// for a handle copy: readers take a copy and read that, and a writer hands over a tree it has finished and no
// longer edits.
namespace TreeHandle
{
inline juce::ValueTree copy (juce::SpinLock& lock, const juce::ValueTree& handle)
{
    const juce::SpinLock::ScopedLockType held (lock);
    return handle;
}

// Assigned, not swapped or moved: the handle's own listeners stay with it and hear of the new tree (with the
// lock held, so they must not take it again). The replaced tree is let go after the lock.
inline void replace (juce::SpinLock& lock, juce::ValueTree& handle, juce::ValueTree complete)
{
    juce::ValueTree replaced;
    {
        const juce::SpinLock::ScopedLockType held (lock);
        replaced = handle;
        handle = complete;
    }
}
} // namespace TreeHandle
