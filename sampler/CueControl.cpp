#include "sampler/CueControl.h"

CueControl::CueControl()
{
    for (auto& cue : cues)
        cue.store (-1.0f);
    startTimer (20);
}

CueControl::~CueControl()
{
    stopTimer();
}

float CueControl::getCue (int index) const noexcept
{
    return isValid (index) ? cues[(size_t) index].load() : 0.0f;
}

void CueControl::setCue (int index, float position)
{
    if (! isValid (index) || cues[(size_t) index].exchange (position) == position)
        return;
    sendChangeMessage();
}

void CueControl::clearCue (int index)
{
    if (! isValid (index) || cues[(size_t) index].exchange (-1.0f) == -1.0f)
        return;
    sendChangeMessage();
}

void CueControl::setDefaultCues()
{
    for (int i = 0; i < numCues; ++i)
        cues[(size_t) i].store (i < 4 ? (float) i * 0.25f : -1.0f);
    sendChangeMessage();
}

bool CueControl::triggerCue (int index, float position, float velocity) noexcept
{
    if (! isValid (index))
        return false;

    if (cues[(size_t) index].load() >= 0.0f)
    {
        if (onCueTriggered)
            onCueTriggered (index, velocity);
        return false;
    }

    if (! (position > 0.0f && position < 1.0f) || ! (velocity >= 0.5f))
        return false;

    cues[(size_t) index].store (position);
    changePending.store (true);
    return true;
}

void CueControl::timerCallback()
{
    if (changePending.exchange (false))
        sendChangeMessage();
}
