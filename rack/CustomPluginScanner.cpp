/*
 * Looks up the plug-in types in one file, either directly or by asking a child process and waiting
 * for its answer. findPluginTypesFor() starts the child on demand, sends the request and sleeps on
 * wakeUp, while the Superprocess callbacks deliver a reply or a loss through the fields guarded by
 * lock. One child serves file after file until it is lost, the scan is stopped or scanFinished()
 * is called. callMutex is taken first and held for the whole call; lock is taken inside it for
 * short stretches.
 */
#include "rack/CustomPluginScanner.h"

#include "rack/PluginScannerWorker.h"

#include <chrono>
#include <optional>
#include <csignal>
#include <sys/wait.h>

//==============================================================================
CustomPluginScanner::Superprocess::Superprocess (CustomPluginScanner& o) : owner (o) {}

CustomPluginScanner::Superprocess::~Superprocess()
{
    // Ends the connection while this object's callbacks can still be reached.
    killWorkerProcess();
}

void CustomPluginScanner::Superprocess::handleMessageFromWorker (const juce::MemoryBlock& message)
{
    // Parsed before the lock is taken, to hold it briefly. Text that is not XML gives null, which
    // later counts as an answer with no types and not as a loss.
    auto xml = juce::parseXML (message.toString());
    const std::lock_guard<std::mutex> guard (owner.lock);
    owner.replyXml = std::move (xml);
    owner.replyReceived = true;
    owner.wakeUp.notify_all();
}

void CustomPluginScanner::Superprocess::handleConnectionLost()
{
    const std::lock_guard<std::mutex> guard (owner.lock);
    owner.replyXml.reset();
    // Ends the wait just as a reply would; workerLost tells the two apart.
    owner.replyReceived = true;
    owner.workerLost = true;
    owner.wakeUp.notify_all();
}

//==============================================================================
CustomPluginScanner::CustomPluginScanner()
    : workerExecutable (juce::File::getSpecialLocation (juce::File::currentExecutableFile))
    , usesChildProcess (juce::JUCEApplicationBase::isStandaloneApp())
{
}

CustomPluginScanner::~CustomPluginScanner()
{
    // callMutex is not taken here, so no call may still be running.
    dropChild();
}

void CustomPluginScanner::setWorkerExecutable (const juce::File& executable)
{
    const std::lock_guard<std::mutex> serialised (callMutex);
    workerExecutable = executable;
}

void CustomPluginScanner::setUsesChildProcess (bool shouldUseChild)
{
    const std::lock_guard<std::mutex> serialised (callMutex);
    usesChildProcess = shouldUseChild;
}

void CustomPluginScanner::setTimeLimitMs (int milliseconds)
{
    const std::lock_guard<std::mutex> serialised (callMutex);
    timeLimitMs = juce::jmax (1, milliseconds);
}

bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    const std::lock_guard<std::mutex> serialised (callMutex);

    // 1. In a plug-in deliverable the file is examined right here.
    if (! usesChildProcess)
    {
        format.findAllTypesForFile (result, fileOrIdentifier);
        return true;
    }

    // 2.
    if (superprocess == nullptr)
        launchChild();

    // 3.
    juce::MemoryOutputStream request;
    request.writeString (format.getName());
    request.writeString (fileOrIdentifier);

    // 4.
    {
        const std::lock_guard<std::mutex> guard (lock);
        replyReceived = false;
        replyXml.reset();
    }

    // 5. The request goes once the child is up, so that it never waits on a child still starting. A dead child
    //    is seen at once through its exit; a hung one through the limit, which counts from the request; a child
    //    that never comes up is lost through its connection.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool overLimit = false;
    bool exited = false;
    bool unsent = false;
    {
        std::unique_lock<std::mutex> guard (lock);
        while (! replyReceived && ! shouldExit())
        {
            if (! deadline.has_value() && superprocess->hasHeardFromWorker())
            {
                // The callbacks need the lock, so it is free during the send. A reply may arrive
                // in that gap, which is why the loop tests replyReceived again before it waits.
                guard.unlock();
                const bool sent = superprocess->sendMessageToWorker (request.getMemoryBlock());
                guard.lock();
                if (! sent)
                {
                    unsent = true;
                    break;
                }
                deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeLimitMs);
                continue;
            }
            if (deadline.has_value() && std::chrono::steady_clock::now() >= *deadline)
            {
                overLimit = true;
                break;
            }
            // A reply or a loss signals wakeUp; the stop request, the child's first contact, its
            // exit and the time limit do not, and are polled every 50 ms.
            wakeUp.wait_for (guard, std::chrono::milliseconds (50));
            if (! replyReceived && childHasExited())
            {
                exited = true;
                break;
            }
        }
    }

    // 6.
    if (shouldExit())
    {
        // A stopped scan says nothing about the file, so the result is true: KnownPluginList
        // blacklists a file on false. The child goes too, or its late answer could be taken for
        // the next file's.
        dropChild();
        return true;
    }

    std::unique_ptr<juce::XmlElement> reply;
    bool lost = overLimit || exited || unsent;
    {
        const std::lock_guard<std::mutex> guard (lock);
        lost = lost || workerLost;
        reply = std::move (replyXml);
    }

    if (lost)
    {
        // With superprocess gone, the next file starts a new child.
        dropChild();
        return false;
    }

    if (reply != nullptr)
    {
        for (auto* element : reply->getChildIterator())
        {
            // Elements that do not load as a description are left out; the others pass into the
            // ownership of result.
            auto description = std::make_unique<juce::PluginDescription>();
            if (description->loadFromXml (*element))
                result.add (description.release());
        }
    }
    return true;
}

void CustomPluginScanner::scanFinished()
{
    const std::lock_guard<std::mutex> serialised (callMutex);
    dropChild();
}

void CustomPluginScanner::launchChild()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        workerLost = false;
    }
    superprocess = std::make_unique<Superprocess> (*this);
    superprocess->launchWorkerProcess (workerExecutable, pluginScannerProcessId);
    ++launches;
    // Kept apart from superprocess, which is deleted before the process is reaped.
    childPid = superprocess->getWorkerProcessId();
}

bool CustomPluginScanner::childHasExited()
{
    // To waitpid() a pid of -1 or 0 would stand for a whole set of children, so it must not get
    // that far. With WNOHANG the call gives 0 while the child still runs.
    if (childPid <= 0)
        return false;
    int status = 0;
    if (waitpid (childPid, &status, WNOHANG) != childPid)
        return false;
    childPid = -1; // reaped
    return true;
}

void CustomPluginScanner::dropChild()
{
    // With the lock released: deleting the connection reports its loss synchronously, which takes the lock.
    std::unique_ptr<Superprocess> old;
    {
        const std::lock_guard<std::mutex> guard (lock);
        old = std::move (superprocess);
    }
    old.reset();
    endChildProcess();
}

void CustomPluginScanner::endChildProcess()
{
    if (childPid <= 0)
        return;

    // A healthy child quits when its connection goes; a hung one never does.
    for (int waited = 0; waited < 2000; waited += 20)
    {
        // Up to 100 tries, 20 ms apart, so the caller can be held for about 2 s. After that comes
        // SIGKILL, which a process cannot catch, and the blocking waitpid() reaps the child.
        if (childHasExited())
            return;
        juce::Thread::sleep (20);
    }
    kill (childPid, SIGKILL);
    waitpid (childPid, nullptr, 0);
    childPid = -1;
}
