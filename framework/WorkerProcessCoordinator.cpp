#include "framework/WorkerProcessCoordinator.h"

namespace
{
// The message framing and the special messages of JUCE's child-process classes.
constexpr juce::uint32 connectionMagic = 0x712baf04;
constexpr size_t specialMessageSize = 8;
const char* const startMessage = "__ipc_st";
const char* const quitMessage = "__ipc_k_";
const char* const pingMessage = "__ipc_p_";

bool isPing (const juce::MemoryBlock& message)
{
    return message.getSize() == specialMessageSize && message.matches (pingMessage, specialMessageSize);
}
} // namespace

//==============================================================================
// The pipe connection plus its thread. The thread first hands the worker the start message, which waits for the
// worker to open its end of the pipe (the attempts go on through the start allowance); then it pings every
// second, and the worker counts as lost when nothing has arrived for the ping time-out (before its first message,
// for the start allowance).
//
// The silence is judged by that thread alone. The pipe's own time-out is the start allowance: JUCE's connection
// thread gives up reading, and reports the connection lost, when one message takes longer than the pipe's
// time-out to come, and its first read starts before the worker is even spawned. With the ping time-out there, a
// worker that took longer than that to start (a large sanitized program on a loaded machine) was lost before it
// could say anything, and its first ping was never read.
class WorkerProcessCoordinator::Connection : public juce::InterprocessConnection, private juce::Thread
{
public:
    Connection (WorkerProcessCoordinator& o, const juce::String& pipeName, int pingTimeout, int startAllowance)
        : juce::InterprocessConnection (false, connectionMagic)
        , juce::Thread ("Worker ping")
        , owner (o)
        , pingTimeoutMs (juce::jmax (1000, pingTimeout))
        , startAllowanceMs (juce::jmax (pingTimeoutMs, startAllowance))
    {
        createPipe (pipeName, startAllowanceMs, true);
    }

    ~Connection() override
    {
        // Closing the pipe first ends a write that waits for the worker.
        signalThreadShouldExit();
        disconnect();
        stopThread (10000);
    }

    void start()
    {
        started = juce::Time::getMillisecondCounter();
        lastHeard = started;
        startThread();
    }

    bool heardFromWorker() const noexcept { return heard.load(); }

private:
    void connectionMade() override {}
    void connectionLost() override { reportLoss(); }

    void messageReceived (const juce::MemoryBlock& message) override
    {
        lastHeard = juce::Time::getMillisecondCounter();
        heard = true;
        if (! isPing (message))
            owner.handleMessageFromWorker (message);
    }

    void run() override
    {
        while (! threadShouldExit() && ! sendMessage ({ startMessage, specialMessageSize }))
        {
            if ((int) (juce::Time::getMillisecondCounter() - started) > startAllowanceMs)
                return reportLoss();
            wait (100);
        }

        while (! threadShouldExit())
        {
            const auto silentFor = juce::Time::getMillisecondCounter() - lastHeard.load();
            const auto limit = heard.load() ? pingTimeoutMs : startAllowanceMs;
            if ((int) silentFor > limit || ! sendMessage ({ pingMessage, specialMessageSize }))
                return reportLoss();
            wait (1000);
        }
    }

    void reportLoss()
    {
        if (! threadShouldExit() && ! lossReported.exchange (true))
            owner.handleConnectionLost();
    }

    WorkerProcessCoordinator& owner;
    const int pingTimeoutMs, startAllowanceMs;
    juce::uint32 started = 0;
    std::atomic<juce::uint32> lastHeard{0};
    std::atomic<bool> heard{false}, lossReported{false};
};

//==============================================================================
WorkerProcessCoordinator::WorkerProcessCoordinator() = default;

WorkerProcessCoordinator::~WorkerProcessCoordinator()
{
    // A subclass has done this already; a plain one ends here.
    killWorkerProcess();
}

bool WorkerProcessCoordinator::launchWorkerProcess (const juce::File& executable, const juce::String& processId,
                                                    int pingTimeoutMs, int startAllowanceMs)
{
    killWorkerProcess();

    const auto pipeName = "p" + juce::String::toHexString (juce::Random().nextInt64());
    // The pipe exists before the worker looks for it.
    auto fresh = std::make_unique<Connection> (*this, pipeName, pingTimeoutMs, startAllowanceMs);
    if (! fresh->isConnected())
        return false;

    const auto pid = spawnProcess ({ executable.getFullPathName(), "--" + processId + ":" + pipeName });
    if (pid <= 0)
    {
        fresh->disconnect (-1, juce::InterprocessConnection::Notify::no);
        return false;
    }

    workerPid = pid;
    connection = std::move (fresh);
    connection->start();
    return true;
}

void WorkerProcessCoordinator::killWorkerProcess()
{
    if (connection == nullptr)
        return;
    // A worker that never connected is not waited for; it finds the pipe closed.
    if (connection->heardFromWorker())
        sendMessageToWorker ({ quitMessage, specialMessageSize });
    connection.reset();
}

bool WorkerProcessCoordinator::sendMessageToWorker (const juce::MemoryBlock& message)
{
    return connection != nullptr && connection->sendMessage (message);
}

bool WorkerProcessCoordinator::hasHeardFromWorker() const noexcept
{
    return connection != nullptr && connection->heardFromWorker();
}
