#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

class LibraryManager;

// The thread ("Library Reader") that reads the library's index files when the library is created and merges
// them into its categories. Index files are outside input: each is read whole without the library lock,
// checked with SafeValueTreeReader and its root type, and merged under the lock.
class LibraryReader : public juce::Thread
{
public:
    explicit LibraryReader (LibraryManager& owner);
    ~LibraryReader() override;

    void run() override;

    enum class FileState
    {
        missing,    // no file: the category starts empty
        read,       // a tree of the expected type (an empty file gives an empty tree)
        broken,     // damaged or of another type: renamed "<name>.broken"
        unreadable  // not a regular file, or an I/O error: left alone
    };

    // Reads one index file whose root must be of type rootType. A damaged file is renamed "<name>.broken"
    // (replacing an older one); only regular files are opened.
    static FileState readIndexFile (const juce::File& file, const juce::Identifier& rootType, juce::ValueTree& result);

    // Merges a tree read from the category file into the category tree (see the keys in the .cpp).
    static void mergeCategory (juce::ValueTree category, const juce::ValueTree& fromFile);

private:
    LibraryManager& owner;
};
