/*
 * Books each span between two stage switches to the stage that was current during it.
 */
#include "framework/StageClock.h"

void StageClock::attach() noexcept
{
    attached = this;
    current = callback;
    last = Clock::now();
}

void StageClock::detach() noexcept
{
    // A clock already replaced on this thread must not clear its successor's attachment.
    if (attached != this)
        return;
    switchTo (callback);
    attached = nullptr;
}

StageClock::Stage StageClock::switchTo (Stage next) noexcept
{
    const auto now = Clock::now();
    nanoseconds[(size_t) current] += std::chrono::duration_cast<std::chrono::nanoseconds> (now - last).count();
    last = now;
    const auto old = current;
    current = next;
    return old;
}
