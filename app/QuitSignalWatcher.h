#pragma once

#include "framework/SharedTicker.h"

#include <juce_events/juce_events.h>

#include <functional>

// Ends the standalone program the way its window's close button does when a desktop session (log-out) or a
// service manager (stop) asks it to: SIGTERM and SIGHUP. The handlers only raise a flag; a message-thread
// timer polls it and calls onQuit there, so the settings and the session are saved as on any other quit.
// One watcher at a time; the previous handlers come back when it goes.
class QuitSignalWatcher : private SharedTimer
{
public:
    explicit QuitSignalWatcher (std::function<void()> onQuit);
    ~QuitSignalWatcher() override;

    static constexpr int pollMs = 50;

private:
    void timerCallback() override;

    std::function<void()> quit;
    bool quitting = false;

    JUCE_DECLARE_NON_COPYABLE (QuitSignalWatcher)
};
