#pragma once

#include <juce_core/juce_core.h>

// The clean-up of downloads that every start of the shared state runs.
namespace StartupCleanup
{
// Unpacks every "*.zip" archive lying directly in the folder into that folder, overwriting files of the same
// names. Entries that would land outside the folder and symbolic-link entries are skipped; a failed entry does
// not stop the rest, a damaged archive does not stop the others, and the archives themselves stay.
void unpackArchivesIn (const juce::File& folder);

// Deletes every file lying directly in the folder; sub-folders stay.
void deleteFilesIn (const juce::File& folder);
} // namespace StartupCleanup
