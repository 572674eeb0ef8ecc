#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// Blocking web calls of the account screens, run on worker threads so that the message thread never waits for the
// service. Each call's result is handed to the message thread; whatever the hand-over touches must be checked
// there (capture a SafePointer or a WeakReference).
namespace WebCalls
{
// Runs call on a worker thread, then then (on the message thread) with its result.
void run (std::function<juce::ValueTree()> call, std::function<void (juce::ValueTree)> then);
// Calls started and not yet handed over (message thread).
int numPending();
} // namespace WebCalls
