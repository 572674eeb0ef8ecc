/*
 * Finishes a loop recording away from the audio thread. The caller of start snapshots the owner's
 * positions into atomics and wakes the thread; run then calls finish, broadcasts and lowers busy
 * last. Busy admits one run at a time, and comparing the two serials tells a run that it was
 * cancelled after it was asked for.
 */
#include "sampler/LoopRecordHelper.h"

#include "framework/MySharedData.h"
#include "sampler/AudioClip.h"

LoopRecordHelper::LoopRecordHelper (LoopRecordOwner& ownerToUse)
    : juce::Thread ("Record helper thread"), owner (ownerToUse), sharedData (MySharedData::getInstance())
{
    startThread();
}

LoopRecordHelper::~LoopRecordHelper()
{
    // The exit flag goes up before the wake, so that the woken loop sees it and leaves.
    signalThreadShouldExit();
    notify();
    stopThread (4000);
}

void LoopRecordHelper::start (int newLoopLength) noexcept
{
    // Testing and claiming in one step keeps two callers from both starting a run.
    if (busy.exchange (true))
        return;
    // Any cancel after this line makes the two serials differ, and finish then writes nothing.
    runSerial.store (cancelSerial.load());
    fadeInStart.store (owner.getRecordStartOffset());
    recordedLength.store ((int) owner.getWritePosition());
    loopLength.store (newLoopLength);
    // Raised after the positions are stored, since the thread reads them as soon as it sees this
    // flag.
    workPending.store (true);
    notify();
}

bool LoopRecordHelper::waitUntilIdle (int maxMs) const noexcept
{
    // A negative wait counts as zero, which simply reports the present state.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, maxMs);
    while (busy.load() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
    return ! busy.load();
}

void LoopRecordHelper::run()
{
    while (! threadShouldExit())
    {
        wait (-1);
        if (threadShouldExit())
            break;
        // A wake without pending work goes back to waiting.
        if (! workPending.exchange (false))
            continue;

        finish();
        // Sent after a cancelled run too, so a listener has to check for itself whether it still
        // expects a result.
        sendChangeMessage();
        busy.store (false);
    }
}

void LoopRecordHelper::finish()
{
    auto& clip = owner.getRecordClip();
    const int samplesPerBar = sharedData->getSamplesPerBar();
    // With 96000 samples per bar the fade is 3000 samples. Below 32 per bar it is 0, and the fades
    // are skipped.
    const int fade = samplesPerBar / 32;
    const int recorded = recordedLength.load();
    const int loop = juce::jmax (0, loopLength.load());
    const int start = fadeInStart.load();

    {
        // One writer at a time: clearing the clip takes the same lock, and a cancelled run writes nothing.
        const AudioClip::ExclusiveScope exclusive (clip);
        const juce::ScopedLock writer (clip.lock);
        if (cancelSerial.load() != runSerial.load())
            return;
        auto& audio = clip.buffer;
        const int length = audio.getNumSamples();
        // Asking for a write pointer unmarks the buffer, so look first.
        const bool markedClear = audio.hasBeenCleared();

        for (int ch = 0; ch < juce::jmin (2, audio.getNumChannels()); ++ch)
        {
            auto* data = audio.getWritePointer (ch);

            if (! markedClear && fade > 0)
            {
                float gain = 0.0f;
                for (int i = start; i < start + fade; ++i, gain += 1.0f / (float) fade)
                    if (i >= 0 && i < length)
                        data[i] *= gain;

                // The fade-out covers the end of the whole recording, overhang included.
                gain = 1.0f;
                for (int i = recorded - fade; i < recorded; ++i, gain -= 1.0f / (float) fade)
                    if (i >= 0 && i < length)
                        data[i] *= gain;
            }

            // With a loop of 96000 and 99000 recorded, samples 96000 to 98999 are added onto 0 to
            // 2998 and 2999. If the recording began at 0 and the fade is 3000, the falling tail
            // meets the rising start as a crossfade.
            const int overhang = juce::jmin (recorded, length) - loop;
            if (overhang > 0)
            {
                if (markedClear)
                    juce::FloatVectorOperations::copy (data, data + loop, overhang);
                else
                    juce::FloatVectorOperations::add (data, data + loop, overhang);
            }
        }

        // Cut off the overhang in place; a loop longer than the audio grows within the recording room.
        if (! clip.setRecordingLength (loop))
            audio.setSize (2, loop, true, true);
    }

    clip.updateLevels (0, loop);
}
