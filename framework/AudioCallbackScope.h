#pragma once

#include <juce_events/juce_events.h>

// Marks the calling thread as running an audio callback for as long as a scope lives (scopes nest). Code on the
// audio path asks isActive() rather than "is this the message thread?": a host, an offline render or a test may
// run the callback on the message thread, and the callback must still post nothing, notify no listener and write
// no tree there.
class AudioCallbackScope
{
public:
    AudioCallbackScope() noexcept { ++depth; }
    ~AudioCallbackScope() noexcept { --depth; }

    AudioCallbackScope (const AudioCallbackScope&) = delete;
    AudioCallbackScope& operator= (const AudioCallbackScope&) = delete;

    static bool isActive() noexcept { return depth > 0; }

private:
    static inline thread_local int depth = 0;
};

// The message thread outside any audio callback: the only place that may post, notify or write a tree.
inline bool onMessageThreadProper()
{
    return juce::MessageManager::existsAndIsCurrentThread() && !AudioCallbackScope::isActive();
}
