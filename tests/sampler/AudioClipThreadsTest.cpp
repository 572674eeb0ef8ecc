// The clip shared between the owner's audio thread and the threads that load, clear and grow it: the read scope,
// and recording storage that changes length on the audio thread without allocating.
#include "ClipTestSupport.h"

#include "support/AllocationCounter.h"

#include <thread>

using namespace ql::test;

// The owner's side runs on the test thread and the reading side on its own thread. Violations are
// counted there and judged only after the join.
TEST_F (ClipTest, AReaderNeverSeesTheBufferChangeInsideItsScope)
{
    // The two files differ in rate, channels and length (3000 frames at 44100, 7000 at 48000), so
    // swapping one for the other changes the pointer or the length a reader holds.
    const auto a = fixture ("a.wav", FixtureFormat::wav16, { FixtureSignal::tone, 0.5f, 440.0, 2, 44100.0, 3000 });
    const auto b = fixture ("b.wav", FixtureFormat::wav32, { FixtureSignal::dc, 0.25f, 0.0, 1, 48000.0, 7000 });

    AudioClip clip;
    clip.sampleRate = 48000.0f;
    std::atomic<bool> stop { false };
    std::atomic<int> scopes { 0 }, violations { 0 };

    std::thread reader ([&] {
        while (! stop.load())
        {
            // The scope is taken anew on each pass, so the loading side gets a gap between passes.
            // An inactive scope gives no right to touch the buffer, hence the early continue.
            const AudioClip::ReadScope scope (clip);
            if (! scope)
                continue;
            const auto* data = clip.buffer.getReadPointer (0);
            const int length = clip.buffer.getNumSamples();
            float sum = 0.0f;
            for (int i = 0; i < length; ++i)
                sum += data[i];
            // The pointer and length are read again after the whole buffer was summed, so a swap
            // during the sum shows up here. Summing also touches every sample, which would expose
            // storage freed under the reader.
            if (clip.buffer.getReadPointer (0) != data || clip.buffer.getNumSamples() != length || ! std::isfinite (sum))
                ++violations;
            ++scopes;
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        ASSERT_TRUE (loadAndWait (clip, (round % 2 == 0 ? a : b).getFullPathName()));
        clip.loadFile ((round % 2 == 0 ? b : a).getFullPathName()); // reload, then clear while it may run
        clip.clear();
        clip.reserveRecordingRoom (4000);
        clip.clear();
    }
    stop = true;
    reader.join();

    // Without at least one active scope, zero violations would prove nothing.
    EXPECT_GT (scopes.load(), 0);
    EXPECT_EQ (violations.load(), 0);
}

TEST_F (ClipTest, RecordingLengthChangesWithinTheRoomAllocateNothing)
{
    AudioClip clip;
    clip.sampleRate = 96000.0f;
    // The room is 2 seconds at 96000 and is reserved before the thread starts, so its allocation
    // lies outside the counted part.
    ASSERT_TRUE (clip.reserveRecordingRoom (192000));
    EXPECT_EQ (clip.getRecordingRoomFrames(), 192000);

    std::size_t allocations = 0, frees = 0;
    bool lengthsOk = true, contentOk = true;
    std::thread render ([&] {
        // Built inside the thread so that starting the thread is not counted. The checks only set
        // flags, because a failing gtest macro would allocate here.
        AllocationCounter counter;
        for (int step = 1; step <= 2; ++step)
        {
            const AudioClip::ReadScope scope (clip);
            // On the second step this is 96000, so only frames 96000 to 191999 are checked for
            // zeros and written. The first half keeps what step one wrote.
            const int from = clip.buffer.getNumSamples();
            lengthsOk = lengthsOk && scope.isActive() && clip.setRecordingLength (step * 96000);
            for (int ch = 0; ch < 2; ++ch)
            {
                auto* data = clip.buffer.getWritePointer (ch);
                for (int i = from; i < step * 96000; ++i)
                {
                    contentOk = contentOk && data[i] == 0.0f; // the new part is cleared
                    // A ramp that restarts every 1000 frames, negated on the right: frame 95999
                    // holds 0.999 and -0.999, frame 96000 holds 0 on both.
                    data[i] = (float) (i % 1000) * (ch == 0 ? 0.001f : -0.001f);
                }
            }
            clip.updateLevels (from, step * 96000 - from, false);
        }
        lengthsOk = lengthsOk && ! clip.setRecordingLength (192001); // past the room
        lengthsOk = lengthsOk && clip.setRecordingLength (150000);   // a cut stays in place
        // Read before the lambda returns, so the thread's own teardown stays out of the count.
        allocations = counter.allocations();
        frees = counter.deallocations();
    });
    render.join();

    EXPECT_TRUE (lengthsOk);
    EXPECT_TRUE (contentOk);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    ASSERT_EQ (clip.buffer.getNumSamples(), 150000);
    // These are the first frame, both sides of the seam between the two growth steps, and the last
    // frame left after the cut to 150000.
    for (int i : { 0, 95999, 96000, 149999 })
    {
        EXPECT_EQ (clip.buffer.getSample (0, i), (float) (i % 1000) * 0.001f) << i;
        EXPECT_EQ (clip.buffer.getSample (1, i), (float) (i % 1000) * -0.001f) << i;
    }
    EXPECT_NEAR (clip.getWaveformLevel (0, 512.0f, 0), 0.0f, 0.6f);
}

TEST_F (ClipTest, TakingOverALargerRoomKeepsEverySampleWritten)
{
    // Values run from -0.5 to just under 0.5 and repeat every 2000 frames. The channels are offset
    // by 3 steps, so swapped channels or shifted frames do not compare equal.
    auto valueAt = [] (int ch, int i) { return (float) ((i * 7 + ch * 3) % 2000) / 2000.0f - 0.5f; };

    AudioClip clip;
    clip.sampleRate = 48000.0f;
    ASSERT_TRUE (clip.reserveRecordingRoom (48000));

    // Moves the count forward only after the frames are stored, so a refused length leaves it
    // unchanged and the next call starts at the same frame.
    auto writeUpTo = [&] (int& written, int end) {
        const AudioClip::ReadScope scope (clip);
        if (! scope || ! clip.setRecordingLength (end))
            return false;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = written; i < end; ++i)
                clip.buffer.setSample (ch, i, valueAt (ch, i));
        written = end;
        return true;
    };

    int written = 0;
    ASSERT_TRUE (writeUpTo (written, 40000));
    // The larger room is prepared with 40000 frames written. The 3000 frames that follow go into
    // the old room, so the takeover has to bring them along.
    auto larger = clip.prepareLargerRoom (192000, written); // copied while the recording goes on
    // Starting at 1 makes the zero checks fail if the render thread never stores its counts.
    std::size_t allocations = 1, frees = 1;
    bool ok = false;
    std::thread render ([&] {
        AllocationCounter counter;
        ok = writeUpTo (written, 43000);
        allocations = counter.allocations();
        frees = counter.deallocations();
    });
    render.join();
    EXPECT_TRUE (ok);
    clip.offerRoom (std::move (larger));

    std::thread takeOver ([&] {
        AllocationCounter counter;
        const AudioClip::ReadScope scope (clip);
        // The takeover happens inside a read scope, as it would during an audio block.
        ok = scope.isActive() && clip.takeOfferedRoom();
        allocations += counter.allocations();
        frees += counter.deallocations();
    });
    takeOver.join();
    EXPECT_TRUE (ok);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    EXPECT_EQ (clip.getRecordingRoomFrames(), 192000);
    // Growing to 100000 is possible only in the new room, since the old one ends at 48000.
    ASSERT_TRUE (writeUpTo (written, 100000)); // past the old room

    juce::AudioBuffer<float> straight (2, 100000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 100000; ++i)
            straight.setSample (ch, i, valueAt (ch, i));
    EXPECT_TRUE (buffersIdentical (clip.buffer, straight));

    clip.offerRoom (nullptr); // gives back the old room
}
