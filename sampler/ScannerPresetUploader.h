#pragma once

#include "web/API_Adaptor.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

class MySharedData;
class SamplePlayer;

// The developer's content tool of one sample player: it walks the folder "Sample Player" on the desktop, loads
// each audio file into the player, uploads the audio to the store's clip library, saves the player as a preset
// named after the file and uploads that preset too. It runs once, on its own thread, and only for a developer
// account; every step is reported in a display message.
//
// Threads: the tool's thread does the waiting and the blocking clip uploads. Everything that touches the player
// runs on the message thread, handed over one step at a time; the thread waits for each step in short waits
// that check whether it is asked to exit. Destroying the tool signals the thread and waits for it, never
// killing it: the longest it can take is a clip upload in progress, which ends within the client's time-out.
class ScannerPresetUploader : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    // Starts at once, working through the given player (which must outlive the tool).
    explicit ScannerPresetUploader (SamplePlayer& player);
    ~ScannerPresetUploader() override;

    void run() override;

    // The folder it scans: "Sample Player" on the user's desktop.
    static juce::File getScanFolder();

    static constexpr int waitStepMs = 50;
    static constexpr const char* packName = "Sample Player";

private:
    // What one file came to.
    enum class FileResult
    {
        uploaded,
        skipped,
        interrupted
    };

    FileResult scanFile (const juce::File& file);
    // Runs a step on the message thread and waits for it; false when the thread was asked to exit first (the
    // step is then dropped if it has not run yet).
    bool onMessageThread (std::function<void()> step);
    // Waits until the player has taken up the load and is no longer busy; false when asked to exit.
    bool waitWhilePlayerBusy();

    SamplePlayer& player;
    API_Adaptor api;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScannerPresetUploader)
};
