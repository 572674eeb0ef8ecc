#pragma once

#include <juce_core/juce_core.h>

// Carries float samples from the audio thread to the user interface without locks: one producer pushes, one
// consumer reads, each on its own thread. A full queue drops samples instead of waiting. Reference-counted, so
// a processor and the view reading from it may each hold it and let go in any order.
class LockFreeQueue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LockFreeQueue>;

    LockFreeQueue();

    // Capacity n slots (holding at most n - 1 samples), all zeroed, queue emptied. The only call that
    // allocates: make it while neither side is running.
    void setSize (int n);

    // Writes one value when there is room; otherwise the value is dropped.
    void push (float value) noexcept;

    // Writes a block. A block longer than the queue can ever hold keeps only its newest samples; a block that
    // does not fit into the room left keeps only the samples that fit (its oldest).
    void pushSamples (const float* source, int count) noexcept;

    // Moves up to count of the oldest samples into destination and returns how many it moved; the rest of
    // destination is left as it was.
    int read (float* destination, int count) noexcept;

    // Moves what is ready into the caller's circular buffer starting at writeIndex, wrapping at its end. More
    // than the ring holds keeps only the newest. Returns the number moved, by which the caller advances its
    // write index (modulo the ring's size); 0 and nothing moved for an empty ring or an index outside it.
    int readIntoRing (juce::Array<float>& ring, int writeIndex) noexcept;
    // Moves exactly count samples (fewer when fewer are ready) into the ring from writeIndex on, wrapping at its
    // end; the rest stays for a later read. Returns the number moved; 0 for an empty ring or an index outside it.
    int readIntoRing (juce::Array<float>& ring, int writeIndex, int count) noexcept;
    // Drops up to count of the oldest samples and returns how many went.
    int drop (int count) noexcept;

    // Queues that one producer pushes together, one value each per step, read so that their rings stay in
    // step: every queue gives the same number of values, the smallest number any of them holds (at most the
    // shortest ring's length, the same oldest surplus dropped from each), and a longer queue keeps its extra
    // values for the next read. Returns the number each ring received.
    struct RingReader
    {
        LockFreeQueue* queue;
        juce::Array<float>* ring;
    };
    static int readInStep (std::initializer_list<RingReader> readers, int writeIndex) noexcept;

    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo{1000};
    juce::Array<float> storage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockFreeQueue)
};
