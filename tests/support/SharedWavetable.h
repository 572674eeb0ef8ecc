#pragma once

#include "ui/WavetableManager.h"

#include <juce_events/juce_events.h>

namespace ql::test
{
// Asks the program's wavetable manager for the table of a wave type and runs the message loop (which starts the
// render thread) until it is stored, for at most a minute. Returns what the manager holds then: the rendered
// table, or the placeholder when rendering did not finish.
inline WavetableManager::GridPtr waitForSharedWavetable (int waveType)
{
    auto manager = WavetableManager::getInstance();
    manager->requestWavetable (waveType);
    const auto key = WavetableManager::keyFor (waveType);
    for (int i = 0; i < 1200 && ! manager->findWavetable (key)->ready; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return manager->findWavetable (key);
}
} // namespace ql::test
