#include "library/PackDownloader.h"

#include "library/LibraryManager.h"

PackDownloader::PackDownloader (LibraryManager* ownerLibrary) : juce::Thread ("Pack Downloader"), owner (ownerLibrary)
{
    client.addChangeListener (this);
}

PackDownloader::~PackDownloader()
{
    // The run uses the client and the owner: it must have ended before they go, so a run that has not ended
    // in time (it only ever waits for one socket wait once cancelled) is still waited for.
    if (! stop (destroyWaitMs))
        waitForThreadToExit (-1);
    client.removeChangeListener (this);
}

bool PackDownloader::stop (int waitMs)
{
    signalThreadShouldExit();
    return waitForThreadToExit (waitMs);
}

void PackDownloader::startPack (const juce::ValueTree& pack)
{
    {
        const juce::ScopedLock lock (owner->libraryLock);
        currentPack = pack;
        processor = pack.getProperty ("plugin").toString();
        packId = pack.getProperty ("id", -1);
        presets = pack.getChildWithName ("presets").createCopy();
    }
    progress = 0.0f;
    startThread();
}

bool PackDownloader::waitWhileBusy (bool untilIdle)
{
    for (;;)
    {
        if (threadShouldExit())
            return false;
        const int downloads = client.countUnfinishedDownloads();
        const int queued = client.getNumQueuedRequests();
        // Room is kept for the next preset's two downloads, so no more than maxInHand are ever in hand.
        if (untilIdle ? (downloads == 0 && queued <= maxInHand) : queued + downloads + perPreset <= maxInHand)
            return true;
        wait (pollMs);
    }
}

void PackDownloader::run()
{
    if (! currentPack.isValid())
        return;

    progress = 0.0f;
    const int n = presets.getNumChildren();
    for (int k = 0; k < n; ++k)
    {
        progress = (float) k / (float) n;
        if (threadShouldExit())
        {
            client.abandonRequests();
            return;
        }

        const auto name = presets.getChild (k).getProperty ("name").toString();
        const auto reply = client.getPreset (processor, name, true);
        const auto record = reply.tree.getChild (0);
        if (record.isValid() && (int) record.getProperty ("pack_id", -1) == packId)
        {
            client.downloadPreset (name, processor, record.getProperty ("pack").toString());
            client.downloadClip ((int) record.getProperty ("asset_id", -1), {}, false);
        }

        if (! waitWhileBusy (false))
        {
            client.abandonRequests();
            return;
        }
    }

    if (! waitWhileBusy (true))
    {
        client.abandonRequests();
        return;
    }
    owner->sendChangeMessage();
}
