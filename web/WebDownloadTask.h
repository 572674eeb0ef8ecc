#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// A download of one address into one file, on its own thread. Unlike JUCE's own fallback task it connects
// off the caller's thread with a connection time-out, treats only a 2xx status with a complete body as
// success, reports a target it cannot open as a failure, and counts as finished only once the listener's
// finished() has returned. Destroying it cancels the transfer without calling the listener and removes
// what it had written.
class WebDownloadTask : public juce::URL::DownloadTask, private juce::Thread
{
public:
    // The tag is the starter's own mark, read back when the listener hears of the end.
    WebDownloadTask (const juce::URL& url, const juce::File& target, juce::URL::DownloadTaskListener* listener,
                     int connectionTimeoutMs, juce::uint32 tag = 0);
    ~WebDownloadTask() override;

    // True once the transfer has ended and the listener's finished() has returned.
    bool isDone() const noexcept { return done.load(); }
    juce::uint32 getTag() const noexcept { return tag; }

private:
    void run() override;
    bool transfer();

    const juce::URL url;
    juce::URL::DownloadTaskListener* const listener;
    const int connectionTimeoutMs;
    const juce::uint32 tag;

    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> stream;
    std::atomic<bool> done { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebDownloadTask)
};
