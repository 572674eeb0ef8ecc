#pragma once

#include "framework/InternalPlugin.h"
#include "framework/LockFreeQueue.h"

// The stereo scope feed of the effects that have one: every tenth sample of left and right goes into the
// owner's scope queues 0 and 1 (one value per push, dropped when a queue is full), the decimation phase carried
// from block to block. Queues the owner has not made are skipped.
inline void feedStereoScope (InternalPlugin& owner, const float* left, const float* right, int numSamples, int& phase) noexcept
{
    constexpr int decimation = 10;
    const auto p = phase;
    const float* channels[] = {left, right};
    for (int c = 0; c < 2; ++c)
        if (auto* queue = owner.getScopeQueue (c))
            for (int j = 0; j < (numSamples - p) / decimation; ++j)
                queue->pushSamples (channels[c] + p + decimation * j, 1);
    phase = (numSamples + p) % decimation;
}

// Makes the owner's two scope queues, sized as the scopes read them.
inline void makeScopeQueues (InternalPlugin& owner, int size)
{
    for (auto& queue : owner.displayQueues)
    {
        queue = new LockFreeQueue();
        queue->setSize (size);
    }
}
