#pragma once

#include <juce_core/juce_core.h>

// One online search of the browser: what to look for and which page. The web client keeps the last one
// as its currentQuery so that the browser can page through the results.
struct SearchQuery
{
    juce::String searchText;
    juce::String platform; // "product_name" of preset searches, "searchPlatform" of the clip-pack search
    juce::String artistName;
    int artistId = -1;
    juce::String genre;
    juce::String packName;
    int packId = -1;
    float bpmLow = 0.0f;
    float bpmHigh = 0.0f;
    juce::String type;
    bool searchOnline = true;
    bool searchLocal = true;
    bool ownedOnly = false;
    int page = 1;
    int numPages = 1;
    int kind = 0; // 0 audio clips (with clip packs), 1 clip packs, 2 presets (with preset packs), 3 preset packs
};
