#include "rack/CustomPluginScanner.h"

#include "rack/PluginScannerWorker.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <csignal>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// /proc files report a size of 0, so they are read until their end rather than by their size.
std::string readProcFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

// The processes that are children of this one, by their /proc entries.
std::set<int> childProcesses()
{
    std::set<int> children;
    const auto self = std::to_string (getpid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc", error))
    {
        const auto pid = entry.path().filename().string();
        if (pid.find_first_not_of ("0123456789") != std::string::npos)
            continue;
        // stat: pid (name) state ppid ...; the name may hold spaces, so read after the last ')'.
        const auto stat = readProcFile (entry.path().string() + "/stat");
        const auto close = stat.rfind (')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest (stat.substr (close + 1));
        std::string state, parent;
        rest >> state >> parent;
        if (parent == self)
            children.insert (std::stoi (pid));
    }
    return children;
}

bool carriesScannerArgument (int pid)
{
    auto cmdline = readProcFile ("/proc/" + std::to_string (pid) + "/cmdline");
    std::replace (cmdline.begin(), cmdline.end(), '\0', ' ');
    return isPluginScannerCommandLine (juce::String (cmdline).fromFirstOccurrenceOf (" ", false, false));
}
} // namespace

//==============================================================================
CustomPluginScanner::Superprocess::Superprocess (CustomPluginScanner& o) : owner (o) {}

CustomPluginScanner::Superprocess::~Superprocess()
{
    // Ends the connection while this object is still whole, so the loss reaches this class's callback.
    killWorkerProcess();
}

void CustomPluginScanner::Superprocess::handleMessageFromWorker (const juce::MemoryBlock& message)
{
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

    // 5.
    if (! superprocess->sendMessageToWorker (request.getMemoryBlock()))
    {
        dropChild();
        return false;
    }

    // 6. A dead child is seen at once through its exit; a hung one through the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeLimitMs);
    bool overLimit = false;
    bool exited = false;
    {
        std::unique_lock<std::mutex> guard (lock);
        while (! replyReceived && ! shouldExit())
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                overLimit = true;
                break;
            }
            wakeUp.wait_for (guard, std::chrono::milliseconds (50));
            if (! replyReceived && childHasExited())
            {
                exited = true;
                break;
            }
        }
    }

    // 7.
    if (shouldExit())
    {
        dropChild();
        return true;
    }

    std::unique_ptr<juce::XmlElement> reply;
    bool lost = overLimit || exited;
    {
        const std::lock_guard<std::mutex> guard (lock);
        lost = lost || workerLost;
        reply = std::move (replyXml);
    }

    if (lost)
    {
        dropChild();
        return false;
    }

    if (reply != nullptr)
    {
        for (auto* element : reply->getChildIterator())
        {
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
    const auto before = childProcesses();

    superprocess = std::make_unique<Superprocess> (*this);
    superprocess->launchWorkerProcess (workerExecutable, pluginScannerProcessId, 0, 0);
    ++launches;

    // The new child: the one that was not there before, once it carries the scanner argument (right after the
    // fork it still shows this program's command line).
    childPid = -1;
    for (int attempt = 0; attempt < 100 && childPid < 0; ++attempt)
    {
        int fresh = -1;
        for (int pid : childProcesses())
            if (before.count (pid) == 0)
                fresh = pid;
        if (fresh > 0 && (carriesScannerArgument (fresh) || attempt == 99))
            childPid = fresh;
        else
            juce::Thread::sleep (10);
    }

    const std::lock_guard<std::mutex> guard (lock);
    workerLost = false;
}

bool CustomPluginScanner::childHasExited()
{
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
        if (childHasExited())
            return;
        juce::Thread::sleep (20);
    }
    kill (childPid, SIGKILL);
    waitpid (childPid, nullptr, 0);
    childPid = -1;
}
