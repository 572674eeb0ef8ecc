/*
 * Turns a SIGTERM or SIGHUP into one ordinary call on the timer's thread. The constructor saves
 * the old actions and installs the handler before polling starts; the destructor stops the polling
 * first and then puts those actions back. The handler and the timer share just one atomic flag.
 */
#include "app/QuitSignalWatcher.h"

#include <atomic>
#include <csignal>

namespace
{
// Written by the handler, which may only touch a lock-free atomic.
std::atomic<int> quitSignalSeen{0};
static_assert (std::atomic<int>::is_always_lock_free);

constexpr int watchedSignals[] = {SIGTERM, SIGHUP};
struct sigaction previousActions[std::size (watchedSignals)];

extern "C" void onQuitSignal (int signalNumber)
{
    quitSignalSeen.store (signalNumber, std::memory_order_relaxed);
}
} // namespace

QuitSignalWatcher::QuitSignalWatcher (std::function<void()> onQuit) : quit (std::move (onQuit))
{
    // A signal caught by an earlier watcher would otherwise make this one quit at its first poll.
    quitSignalSeen = 0;
    for (size_t i = 0; i < std::size (watchedSignals); ++i)
    {
        struct sigaction action{};
        action.sa_handler = onQuitSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (watchedSignals[i], &action, &previousActions[i]);
    }
    startTimer (pollMs);
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    stopTimer();
    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        sigaction (watchedSignals[i], &previousActions[i], nullptr);
}

void QuitSignalWatcher::timerCallback()
{
    if (quitting || quitSignalSeen.load (std::memory_order_relaxed) == 0)
        return;

    quitting = true; // a second signal while the program ends changes nothing
    if (quit != nullptr)
        quit();
}
