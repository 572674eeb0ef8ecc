#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class MySharedData;

// What the web screens ask of higher rooms: a news item's pack link (a ".zip") is downloaded into the library.
// The composition root fills it once per process, before any screen is made (registerViewServices); left empty,
// a pack link does nothing.
struct WebScreenServices
{
    std::function<void (MySharedData&, const juce::URL&)> downloadPack;

    static WebScreenServices& get();
};
