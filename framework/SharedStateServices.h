#pragma once

#include "framework/ContentLibrary.h"
#include "framework/ServiceSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class AudioPlayer;
class LibraryManager;
class MySharedData;

// What the process-wide shared state needs of the higher rooms: the sample preview player it owns and the
// master's callback plays, the library index, the out-of-process plug-in scanner of its known plug-ins, the
// window that lists them and the browser that opens the products page. The program installs the implementation (ServiceSlot) before
// the shared state is first built; without one the shared state has none of them.
class SharedStateServices : public ServiceSlot<SharedStateServices>
{
public:
    virtual ~SharedStateServices() = default;

    // The preview player: owned by the shared state as the audio source it is, named for the views.
    struct PreviewPlayer
    {
        std::unique_ptr<juce::AudioSource> source;
        AudioPlayer* player = nullptr;
    };
    virtual PreviewPlayer createPreviewPlayer() = 0;

    // The library index: owned by the shared state as the index it reads, named for the views.
    struct Library
    {
        std::unique_ptr<ContentLibrary> index;
        LibraryManager* manager = nullptr;
    };
    virtual Library createLibrary() = 0;

    virtual std::unique_ptr<juce::KnownPluginList::CustomScanner> createPluginScanner() = 0;

    // Opens the window of the known plug-ins, which deletes itself. Message thread.
    virtual void openPluginListWindow (std::shared_ptr<MySharedData> shared) = 0;

    // Opens an address in the user's browser; false when it was refused or the browser did not start.
    virtual bool openInBrowser (const juce::String& address) = 0;
};
