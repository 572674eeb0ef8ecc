/*
 * Answers scan requests inside the child process: each is unpacked on the connection thread, then
 * examined and answered on the message thread. A second thread polls the parent process meanwhile,
 * independent of both. The worker reaches scannerWorker only once its connection is made.
 */
#include "rack/PluginScannerWorker.h"

#include <cstdlib>
#include <unistd.h>

std::unique_ptr<PluginScannerWorker> scannerWorker;

namespace
{
// Matches the prefix initialiseFromCommandLine looks for, so both recognise the same command
// lines.
juce::String scannerArgumentPrefix()
{
    return "--" + juce::String (pluginScannerProcessId) + ":";
}
} // namespace

bool isPluginScannerCommandLine (const juce::String& commandLine)
{
    return commandLine.trim().startsWith (scannerArgumentPrefix());
}

//==============================================================================
// A child whose parent has gone has nobody to answer: it ends at once, even when its message thread is stuck in
// a plug-in.
class PluginScannerWorker::ParentWatch : public juce::Thread
{
public:
    // The parent's id is stored before the thread starts, so run() compares against a set value.
    ParentWatch() : juce::Thread ("Scanner parent watch"), parent (getppid()) { startThread(); }
    ~ParentWatch() override { stopThread (2000); }

    void run() override
    {
        while (! threadShouldExit())
        {
            // An orphaned process is given a new parent, so a changed id means the old one has
            // ended. _Exit runs no destructors or exit handlers, which might wait for the stuck
            // thread.
            if (getppid() != parent)
                std::_Exit (0);
            // stopThread() wakes this wait early, so destruction need not sit out the interval.
            wait (100);
        }
    }

private:
    const pid_t parent;
};

//==============================================================================
PluginScannerWorker::PluginScannerWorker() : parentWatch (std::make_unique<ParentWatch>())
{
    formats.addFormat (new juce::VST3PluginFormat());
#if JUCE_PLUGINHOST_VST
    formats.addFormat (new juce::VSTPluginFormat());
#endif
}

PluginScannerWorker::~PluginScannerWorker()
{
    parentWatch.reset();
}

void PluginScannerWorker::handleMessageFromCoordinator (const juce::MemoryBlock& message)
{
    if (message.isEmpty())
        return;

    // The stream reads the message in place, without a copy; both strings are taken out before
    // this call returns. Their order is part of the protocol.
    juce::MemoryInputStream in (message, false);
    auto formatName = in.readString();
    auto identifier = in.readString();

    // The connection thread goes back to reading pings; the scan and the reply happen on the message thread.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<PluginScannerWorker> (this), formatName, identifier]
        {
            if (auto* worker = weak.get())
                worker->answer (formatName, identifier);
        });
}

void PluginScannerWorker::answer (const juce::String& formatName, const juce::String& identifier)
{
    const std::lock_guard<std::mutex> serialised (requestMutex);

    juce::OwnedArray<juce::PluginDescription> results;
    // An unknown format or a file without plug-ins leaves results empty, and the reply is then an
    // empty LIST rather than silence.
    findTypes (formatName, identifier, results);

    juce::XmlElement list ("LIST");
    for (auto* description : results)
        list.addChildElement (description->createXml().release());

    const auto text = list.toString();
    // The byte count leaves out the terminating null, so the receiver must go by the block's size.
    sendMessageToCoordinator (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

void PluginScannerWorker::findTypes (const juce::String& formatName, const juce::String& identifier,
                                     juce::OwnedArray<juce::PluginDescription>& results)
{
    for (auto* format : formats.getFormats())
    {
        if (format->getName() == formatName)
        {
            format->findAllTypesForFile (results, identifier);
            return;
        }
    }
}

void PluginScannerWorker::handleConnectionLost()
{
    // Only the application quits: an in-process worker (as in tests) just stops answering.
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        juce::JUCEApplicationBase::quit();
}

//==============================================================================
bool startPluginScannerWorker (const juce::String& commandLine)
{
    auto worker = std::make_unique<PluginScannerWorker>();
    // On failure the local worker is destroyed and scannerWorker stays as it was. The 0 selects
    // JUCE's default time-out.
    if (! worker->initialiseFromCommandLine (commandLine, pluginScannerProcessId, 0))
        return false;

    scannerWorker = std::move (worker);
    return true;
}
