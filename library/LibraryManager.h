#pragma once

#include <juce_core/juce_core.h>

// The process-wide sample and preset library. For now only its lifetime exists: the shared state builds it at
// construction and deletes it at destruction; scanning, the index and the search come with the library itself.
class LibraryManager
{
public:
    LibraryManager();
    ~LibraryManager();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
