#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <initializer_list>
#include <memory>

// Preset files: one processor's session with the preset's metadata, written as XML with the extension ".fx"
// below <presets root> / <processor name> / <pack> / <preset name>.fx. Files are named after the preset's name
// as given, while every look-up compares names in their display form (normalisePresetName), ignoring case.
namespace PresetFile
{
inline constexpr const char* extension = ".fx";
inline constexpr const char* brokenSuffix = ".broken";
inline constexpr const char* userPack = "User";
inline constexpr const char* developerDefaultPack = "Core";

// Preset files come from downloads and other machines: deeper XML than this is refused unread.
inline constexpr int maxXmlDepth = 64;

// folder / c1 / c2 / ... when every component passes isSinglePathComponent and the result lies inside folder;
// otherwise the invalid file. Everything that turns outside names into preset paths goes through this.
juce::File childInside (const juce::File& folder, std::initializer_list<juce::String> components);

// Every "*.fx" file below folder (recursively, following links without cycles) whose name without the extension
// equals baseName ignoring case. Names are compared here, never used as wildcards.
juce::Array<juce::File> findFilesNamed (const juce::File& folder, const juce::String& baseName);

// The look-up by name: files named after the normalised name below userRoot / processorName, or when there
// are none below commonRoot / processorName; of several, the newest (the first found on equal times).
juce::File findPresetFile (const juce::File& userRoot, const juce::File& commonRoot, const juce::String& processorName,
                           const juce::String& presetName);

// A cheap scan before the real parser: true when the element nesting stays within maxDepth and no processing
// instruction ("<?") appears once the root element has begun (JUCE's parser can loop forever on one).
bool isSafeToParse (const juce::String& xmlText, int maxDepth);

// Parses the file as XML (bounded nesting); null when it is missing, unreadable, too deep or not XML.
std::unique_ptr<juce::XmlElement> parseXml (const juce::File& file);

// Renames a damaged file to "<file name>.broken", replacing an older one, so its bytes survive while it drops
// out of look-ups. False when the rename failed.
bool moveAsideBroken (const juce::File& file);

// The file's "Preset" tree when its root element has at least one child element (text does not count). Otherwise the file is moved
// aside as broken and the invalid tree returned.
juce::ValueTree loadPresetTree (const juce::File& file);

// Writes the tree as XML into target through a temporary file in the same folder whose name does not end in
// ".fx", then replaces target with it; target's modification time becomes now. On failure target is untouched.
bool writeXmlFile (const juce::ValueTree& preset, const juce::File& target);

// The save's file handling below the processor's folder D: writes D / pack / name.fx and touches no other file
// (copies of the name in other packs stay). Returns the written file, or the invalid file when a name is
// unusable or the write failed.
juce::File writePresetIntoFolder (const juce::ValueTree& preset, const juce::File& processorFolder,
                                  const juce::String& pack, const juce::String& name);

// The store keys that never stay in a catalogue entry.
const juce::StringArray& storeOnlyKeys();

// The catalogue entry of a name in the presets tree: M = the normalised name (the normalised current preset
// name when it equals M ignoring case); the first child whose "name" is M, else a new "Preset" child.
juce::ValueTree findOrAddEntry (juce::ValueTree presets, const juce::String& name, const juce::String& currentPresetName);

// Merges preset metadata T into its catalogue entry E (both valid, E not T). True when the merge ran to its end
// (the owner then announces the change); false when it stopped early or replaced E whole.
bool mergeMetadata (juce::ValueTree entry, const juce::ValueTree& metadata, bool fromStore);
} // namespace PresetFile
