#pragma once

#include "web/API_Adaptor.h"

#include <juce_core/juce_core.h>

#include <atomic>

class LibraryManager;

// The thread ("Pack Downloader") that fetches every preset of one preset pack with the clip each preset uses,
// through its own web client, keeping at most maxInHand requests and downloads in hand.
class PackDownloader : public juce::Thread, public juce::ChangeListener
{
public:
    static constexpr int maxInHand = 10;
    static constexpr int perPreset = 2; // a preset file and its clip
    static constexpr int pollMs = 100;
    static constexpr int stopWaitMs = 1000;
    static constexpr int destroyWaitMs = 2000;

    explicit PackDownloader (LibraryManager* owner);
    ~PackDownloader() override;

    // Copies what the run needs of the pack (under the library lock) and starts the thread.
    void startPack (const juce::ValueTree& pack);
    // Asks the thread to stop and waits up to waitMs for it; true when it no longer runs. Its web requests are
    // cancelled with the request, so it ends within one socket wait of the client.
    bool stop (int waitMs);
    void run() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    LibraryManager* owner;
    API_Adaptor client;
    juce::ValueTree currentPack;
    std::atomic<float> progress{ 0.0f };

private:
    bool waitWhileBusy (bool untilIdle);

    juce::String processor;
    int packId = -1;
    juce::ValueTree presets;
};
