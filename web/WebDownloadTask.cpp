/*
 * Downloads one address into a file on the task's own thread, which the constructor starts.
 * transfer does the work and returns whether it succeeded; run then reports to the listener or,
 * after a cancel, removes the partial file. The destructor and the thread meet at streamLock.
 */
#include "web/WebDownloadTask.h"

WebDownloadTask::WebDownloadTask (const juce::URL& u, const juce::File& target,
                                  juce::URL::DownloadTaskListener* l, int timeoutMs, juce::uint32 t)
    : juce::Thread ("Download"), url (u), listener (l), connectionTimeoutMs (timeoutMs), tag (t)
{
    // Set before the thread starts, because transfer reads it.
    targetLocation = target;
    startThread();
}

WebDownloadTask::~WebDownloadTask()
{
    // The flag is raised before the lock is taken: transfer either sees it and makes no stream, or
    // has made one that is cancelled here.
    signalThreadShouldExit();
    {
        const juce::ScopedLock sl (streamLock);
        if (stream != nullptr)
            stream->cancel();
    }
    // Waits without limit, as the thread still uses the members.
    stopThread (-1);
}

bool WebDownloadTask::transfer()
{
    {
        const juce::ScopedLock sl (streamLock);
        if (threadShouldExit())
            return false;
        stream = std::make_unique<juce::WebInputStream> (url, false);
        stream->withConnectionTimeout (connectionTimeoutMs);
    }

    if (! stream->connect (nullptr) || threadShouldExit())
        return false;

    httpCode = stream->getStatusCode();
    if (httpCode < 200 || httpCode > 299)
        return false;

    contentLength = stream->getTotalLength();

    juce::FileOutputStream output (targetLocation);
    if (! output.openedOk())
        return false;
    // JUCE opens an existing file for appending, so old content is cut off first.
    output.setPosition (0);
    output.truncate();

    juce::HeapBlock<char> buffer (128 * 1024);
    while (! threadShouldExit())
    {
        const auto got = stream->read (buffer, 128 * 1024);
        if (got <= 0)
            break;
        if (! output.write (buffer, (size_t) got))
            return false;
        downloaded += got;
        if (listener != nullptr)
            listener->progress (this, downloaded, contentLength);
    }
    output.flush();

    // A negative length means the size was not announced. With 1000 bytes announced, 900 received
    // count as a failure.
    const auto complete = ! stream->isError() && (contentLength < 0 || downloaded == contentLength);
    return complete && ! threadShouldExit() && output.getStatus().wasOk();
}

void WebDownloadTask::run()
{
    const auto success = transfer();
    error = ! success;

    if (threadShouldExit())
    {
        // Cancelled: nothing is reported, and a partly written target is not left behind.
        if (! success)
            targetLocation.deleteFile();
    }
    else if (listener != nullptr)
    {
        listener->finished (this, success);
    }
    finished = true;
    done = true;
}
