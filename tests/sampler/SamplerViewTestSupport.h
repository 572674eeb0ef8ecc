#pragma once

#include "PlayerTestSupport.h"

#include "../deck/DeckViewTestSupport.h"
#include "../ui/ControlTestSupport.h"
#include "../ui/UiTestSupport.h"
#include "support/AudioFixtures.h"

#include "ui/Screen.h"
#include "ui/SettingsWindow.h"

namespace ql::test
{
// Audio files in a private folder, removed with the scope.
struct AudioFolder
{
    AudioFolder() { folder.createDirectory(); }
    ~AudioFolder() { folder.deleteRecursively(); }

    // A stereo 48 kHz WAV of a sine at the given peak level.
    juce::File wav (const juce::String& name, double seconds, float level = 0.25f, double frequency = 1000.0)
    {
        const auto file = folder.getChildFile (name);
        FixtureSpec spec;
        spec.level = level;
        spec.frequency = frequency;
        spec.frames = (int)(seconds * 48000.0);
        EXPECT_TRUE (writeAudioFixture (file, FixtureFormat::wav24, spec));
        return file;
    }

    juce::File folder = juce::File::createTempFile ("sampler-views");
};

// Loads through the player's own road and waits until the player holds the file.
inline bool loadAndSettle (SamplePlayer& p, const juce::File& file)
{
    p.loadAudioFile (file.getFullPathName());
    return pumpUntil ([&] { return !p.getClip().loading.load() && p.isReady() && p.getClipPath() == file.getFullPathName()
                                   && p.getClipLength() > 0; },
                      60000);
}

inline std::vector<float> cuesOf (SamplePlayer& p)
{
    std::vector<float> values;
    for (int i = 0; i < CueControl::numCues; ++i)
        values.push_back (p.getCueControl().getCue (i));
    return values;
}

// A silent stereo clip of the given length at 48 kHz.
inline juce::AudioBuffer<float> silentClip (double seconds)
{
    juce::AudioBuffer<float> clip (2, (int)(seconds * 48000.0));
    clip.clear();
    return clip;
}

inline void closeAllScreens()
{
    for (auto* screen : onDesktop<Screen>())
        delete screen;
}

// The title of the settings window of the one screen on the desktop, or empty.
inline juce::String openScreenTitle()
{
    const auto screens = onDesktop<Screen>();
    if (screens.size() != 1)
        return {};
    auto* window = dynamic_cast<SettingsWindow*> (screens[0]->getContent());
    return window != nullptr ? window->getTitle() : juce::String();
}

// A drag description as another component of the program would send it.
inline juce::DragAndDropTarget::SourceDetails dragText (const juce::String& text, juce::Component* source = nullptr)
{
    return { text, source, {} };
}

// Two colours alike in red, green and blue within a tolerance (alpha is not compared).
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace ql::test
