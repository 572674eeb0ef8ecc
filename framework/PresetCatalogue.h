#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// The catalogue work on preset folders and the library's preset entries of one processor. Each step checks
// shouldExit between files or entries, so the thread running it can be stopped at any point.
namespace PresetCatalogue
{
using ShouldExit = std::function<bool()>;

// Walks every "*.fx" file below folder (links followed, without cycles). A file whose name is not in display
// form is renamed to it; when a different file of that name already exists, the scanned one is deleted (the
// display-form twin wins). addName gets every file's display-form name, renamed or not, and the file as it is
// named now.
void scanPresetFolder (const juce::File& folder,
                       const std::function<void (const juce::String& name, const juce::File& file)>& addName,
                       const ShouldExit& shouldExit);

// Makes sure the library lists a preset file found on disk: the entry of that name and pack (the folder holding
// the file; "User" for a file lying directly in the processor's folder) gets the file's "path", and is created,
// with "name", "preset_name", "pack" and "product_name", when there is none. The browser lists presets from these
// entries, and the library completion fills the rest from the file. Returns whether the tree changed. The caller
// holds the library lock.
bool recordPresetFile (juce::ValueTree presets, const juce::String& name, const juce::File& file,
                       const juce::File& processorFolder, const juce::String& processorName);

// Fills a library entry known only from disk from its preset file: the file's properties (as text, "pack" the
// folder holding it) go into the entry where it has none; the entry gets an "asset" child. The file's asset
// record, when it has one, is handed to applyClipInfo.
void completeEntryFromFile (juce::ValueTree entry, const juce::File& presetFile,
                            const std::function<void (const juce::ValueTree&)>& applyClipInfo,
                            const ShouldExit& shouldExit);

// Tidies the processor's library entries from the last to the first: entries without a display name, entries
// whose "pack" is the processor's own name (deleting their "path" file when it is a ".fx" file inside
// userProcessorFolder), entries with neither "id" nor "path", and earlier duplicates of name and pack go.
// The caller holds the library lock.
void tidyLibraryEntries (juce::ValueTree presets, const juce::String& processorName,
                         const juce::File& userProcessorFolder, const ShouldExit& shouldExit);
} // namespace PresetCatalogue
