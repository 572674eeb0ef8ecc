#include "sampler/ScannerPresetUploader.h"

#include "framework/MySharedData.h"
#include "framework/PlugLoadSave.h"
#include "sampler/SamplePlayer.h"
#include "ui/DisplayWindow.h"

#include <mutex>

namespace
{
constexpr int stopWaitMs = 3000;

// One step handed to the message thread. The waiter clears itself when it stops waiting, so a step that has not
// run by then never runs: it refers to the waiter's locals.
struct MessageThreadStep
{
    std::mutex lock;
    std::function<void()> step;
    juce::Thread* waiter = nullptr;
    bool done = false;
};
} // namespace

ScannerPresetUploader::ScannerPresetUploader (SamplePlayer& owner)
    : juce::Thread ("SP Scanner")
    , player (owner)
    , sharedData (MySharedData::getInstance())
{
    startThread (juce::Thread::Priority::low);
}

ScannerPresetUploader::~ScannerPresetUploader()
{
    // Every wait of the thread checks its exit request; a clip upload in progress ends within its time-out.
    stopThreadCooperatively (*this, stopWaitMs);
}

juce::File ScannerPresetUploader::getScanFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("Sample Player");
}

void ScannerPresetUploader::run()
{
    // Only an account on the configured developer list: an e-mail that merely contains a developer's name does
    // not pass.
    bool developer = false;
    if (!onMessageThread ([this, &developer] { developer = sharedData->isDeveloperAccount(); }))
        return;
    if (!developer)
    {
        showDisplayMessage ("Not Logged in");
        return;
    }

    const auto folder = getScanFolder();
    if (!folder.isDirectory())
    {
        showDisplayMessage ("NO SCAN DIR");
        return;
    }

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.wav, *.mp3, *.aif, *.aiff",
                                                            juce::File::findFiles))
        if (threadShouldExit() || scanFile (entry.getFile()) == FileResult::interrupted)
            return;

    if (!threadShouldExit())
        sendChangeMessage();
}

ScannerPresetUploader::FileResult ScannerPresetUploader::scanFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto title = file.getFileNameWithoutExtension();

    if (!onMessageThread ([this, &path] { player.loadAudioFile (path); }) || !waitWhilePlayerBusy())
        return FileResult::interrupted;

    // A file that failed leaves the player holding what it held before: only this file counts as loaded.
    bool loaded = false;
    if (!onMessageThread ([this, &path, &loaded] { loaded = player.isReady() && player.getClipPath() == path; }))
        return FileResult::interrupted;
    if (!loaded)
    {
        showDisplayMessage ("FAILED to load");
        return FileResult::skipped;
    }

    // Anywhere in the path, folders included, and case-sensitive.
    const bool loop = path.contains ("loop");
    if (loop)
        showDisplayMessage ("LOOP FOUND ");
    if (!onMessageThread ([this, loop] { player.setLoopMode (loop); }))
        return FileResult::interrupted;

    showDisplayMessage ("Uploading " + title);
    const auto reply = api.uploadAudioClip (file, packName, true);
    if (threadShouldExit())
        return FileResult::interrupted;
    if (!reply.hasProperty ("id"))
    {
        showDisplayMessage ("FAILED " + title);
        return FileResult::skipped;
    }

    const auto name = juce::File::createLegalFileName (title);
    bool saved = false;
    const auto presetStep = [this, &name, &reply, &saved]
    {
        player.changePresetMetadata ([this, &name, &reply] (juce::ValueTree& meta)
        {
            // The clip is in the store now: its record tells the player's own saves not to send the file again.
            auto asset = meta.getOrCreateChildWithName ("asset", nullptr);
            asset.setProperty ("id", reply["id"], nullptr);
            asset.setProperty ("pack", packName, nullptr);
            meta.setProperty ("name", name, nullptr);
            meta.setProperty ("preset_name", name, nullptr);
            meta.setProperty ("id", reply["id"], nullptr);
            meta.setProperty ("tags", "clean", nullptr);
            meta.setProperty ("preset_group", "default", nullptr);
            meta.setProperty ("product_name", player.getName(), nullptr);
            meta.setProperty ("product_version", juce::String (player.getVersion(), 2), nullptr);
        });
        player.setPresetMetadata (player.getMetaTree().createCopy(), false);
        player.savePreset();
        const auto meta = player.getMetaTree().createCopy();

        // The pack folder is the one the preset machinery chose: the file is looked for in all of them.
        const auto presetFile = player.findUserPresetFile (name);
        if (!presetFile.existsAsFile())
            return;
        saved = true;
        player.getApi().uploadPreset (meta, presetFile, false);
        player.getPresetFile (presetFile);
        player.startPresetSearch();
        player.loadPresetFromFile (name);
    };
    if (!onMessageThread (presetStep))
        return FileResult::interrupted;

    // No preset file to upload: said so rather than sending a missing file.
    if (!saved)
    {
        showDisplayMessage ("FAILED " + title);
        return FileResult::skipped;
    }
    return FileResult::uploaded;
}

bool ScannerPresetUploader::waitWhilePlayerBusy()
{
    for (;;)
    {
        // The load is the player's own until it has applied the file (or given up on it).
        bool busy = true;
        if (!onMessageThread ([this, &busy] { busy = player.isBusy() || player.isLoadPending(); }))
            return false;
        if (!busy)
            return true;
        if (threadShouldExit())
            return false;
        wait (waitStepMs);
    }
}

bool ScannerPresetUploader::onMessageThread (std::function<void()> step)
{
    if (threadShouldExit())
        return false;

    auto call = std::make_shared<MessageThreadStep>();
    call->step = std::move (step);
    call->waiter = this;
    const bool posted = juce::MessageManager::callAsync (
        [call]
        {
            const std::lock_guard<std::mutex> guard (call->lock);
            if (call->waiter == nullptr)
                return;
            call->step();
            call->done = true;
            call->waiter->notify();
        });
    if (!posted)
        return false;

    for (;;)
    {
        {
            const std::lock_guard<std::mutex> guard (call->lock);
            if (call->done)
                return true;
            if (threadShouldExit())
            {
                call->waiter = nullptr;
                return false;
            }
        }
        wait (waitStepMs);
    }
}
