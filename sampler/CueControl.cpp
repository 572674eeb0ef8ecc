/*
 * Logs cue triggers and clears in arrays, raising the count only after the entry is written; a
 * full log drops further calls.
 */
#include "sampler/CueControl.h"

bool CueControl::triggerCue (int index, float position, float velocity) noexcept
{
    const auto n = numTriggers.load();
    if (n < logSize)
    {
        triggers[(size_t)n] = { index, position, velocity };
        numTriggers.store (n + 1);
    }
    return false;
}

void CueControl::clearCue (int index) noexcept
{
    const auto n = numClears.load();
    if (n < logSize)
    {
        clears[(size_t)n] = index;
        numClears.store (n + 1);
    }
}
