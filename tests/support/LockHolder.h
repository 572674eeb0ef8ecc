#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

namespace ql::test
{
// Holds a lock on a thread of its own, from construction (it returns once the lock is held) until release() is
// called or the give-up condition holds, whichever comes first. Lets a test stall a worker at the lock, and lets
// the worker go again when the code under test signals it rather than waiting for it, so no test can deadlock.
class LockHolder
{
public:
    LockHolder (const juce::CriticalSection& lockToHold, std::function<bool()> giveUpWhen)
        : thread ([this, &lockToHold, giveUp = std::move (giveUpWhen)]
                  {
                      const juce::ScopedLock scoped (lockToHold);
                      held = true;
                      while (! released.load() && ! (giveUp && giveUp()))
                          juce::Thread::sleep (1);
                  })
    {
        while (! held.load())
            std::this_thread::yield();
    }

    ~LockHolder() { release(); }

    void release()
    {
        released = true;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> held{ false }, released{ false };
    std::thread thread;
};
} // namespace ql::test
