#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class AudioClip;
class MySharedData;

// What the loop finisher needs of the player that owns it: the clip and the two positions of the recording.
class LoopRecordOwner
{
public:
    virtual ~LoopRecordOwner() = default;
    virtual AudioClip& getRecordClip() = 0;
    // The clip sample at which the recording began.
    virtual int getRecordStartOffset() const = 0;
    // The clip sample the recording would write next: the end of the overhang.
    virtual double getWritePosition() const = 0;
};

// Finishes a bar-locked loop recording on its own "Record helper thread": fades the recording's start and end,
// folds the overhang past the loop's end onto its start, cuts the clip to the loop and refreshes its levels.
// The thread is started once and woken by start, which the audio thread may call.
class LoopRecordHelper : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    explicit LoopRecordHelper (LoopRecordOwner& owner);
    ~LoopRecordHelper() override;

    // Audio thread: takes the owner's positions and the loop length and wakes the thread. Ignored while a
    // previous run is still busy.
    void start (int loopLength) noexcept;
    bool isBusy() const noexcept { return busy.load(); }
    // Any thread: the run asked for last leaves the clip untouched unless it already holds the clip's writer
    // lock, in which case it completes before the caller's next write under that lock.
    void cancel() noexcept { cancelSerial.fetch_add (1); }
    // Waits at most the given time for a run to end; true when none runs.
    bool waitUntilIdle (int maxMs) const noexcept;

    int getFadeInStart() const noexcept { return fadeInStart.load(); }
    int getRecordedLength() const noexcept { return recordedLength.load(); }
    int getLoopLength() const noexcept { return loopLength.load(); }

private:
    void run() override;
    void finish();

    LoopRecordOwner& owner;
    std::atomic<int> fadeInStart { 0 }, recordedLength { 0 }, loopLength { 0 };
    std::atomic<bool> busy { false }, workPending { false };
    std::atomic<int> cancelSerial { 0 }, runSerial { 0 };
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopRecordHelper)
};
