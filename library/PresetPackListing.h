#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// A processor's preset packs with the presets of each, as LibraryManager::listPresetPackNames and
// LibraryManager::listPresetNames give them one by one, listed at once and checked with one look at each folder:
// the pack names followed by one empty name (the presets of no pack), and presets[k] the preset names of packs[k].
struct PresetPackListing
{
    juce::StringArray packs;
    std::vector<juce::StringArray> presets;
};

std::shared_ptr<const PresetPackListing> listPresetsByPack (const juce::String& processorName);
