// Finishing a bar-locked loop recording: the fades, the fold of the overhang onto the loop's start and the cut.
#include "sampler/LoopRecordHelper.h"

#include "sampler/AudioClip.h"

#include "framework/SharedDataTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ql::test;

namespace
{
// Reports whatever position info the test has put in, so tempo and time signature, and with them
// the bar length, are under the test's control.
struct FakeHost : juce::AudioPlayHead
{
    PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};

// Plain fields stand behind the owner interface, so a test can change the write position after a
// start and see whether the helper still uses the earlier value.
struct Owner : LoopRecordOwner
{
    AudioClip& getRecordClip() override { return clip; }
    int getRecordStartOffset() const override { return startOffset; }
    double getWritePosition() const override { return writePosition; }

    AudioClip clip;
    int startOffset = 0;
    double writePosition = 0.0;
};

struct HelperListener : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// An owner whose clip holds `length` samples, 1.0 up to `ones` and 0 after, with its finisher listened to.
struct Finisher
{
    Finisher (int length, int ones, int startOffset, double writePosition)
    {
        // setSize leaves new memory unset, so the clear that follows is what makes the rest of the
        // clip silent.
        owner.clip.buffer.setSize (2, length);
        owner.clip.buffer.clear();
        for (int ch = 0; ones > 0 && ch < 2; ++ch) // asking for a write pointer would unmark a cleared buffer
            juce::FloatVectorOperations::fill (owner.clip.buffer.getWritePointer (ch), 1.0f, ones);
        owner.startOffset = startOffset;
        owner.writePosition = writePosition;
        helper.addChangeListener (&listener);
    }

    // Members are destroyed in reverse order, the listener before the helper, so the helper must
    // let go of it here.
    ~Finisher() { helper.removeChangeListener (&listener); }

    // Starts one run and waits for both its change message and the end of the busy state. It
    // compares with the count from before the start, so an earlier message cannot pass for this
    // one. False means the wait ran out.
    bool run (int loopLength)
    {
        const int before = listener.count;
        helper.start (loopLength);
        return pumpUntil ([&] { return listener.count > before && ! helper.isBusy(); });
    }

    const juce::AudioBuffer<float>& audio() const { return owner.clip.buffer; }

    // The helper takes a reference to the owner, so the owner is declared first and destroyed
    // last.
    Owner owner;
    LoopRecordHelper helper { owner };
    HelperListener listener;
};

class LoopRecordHelperTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
        setBar (48000.0);
    }

    void TearDown() override
    {
        // The shared play head would otherwise keep pointing at `host`, which goes away with the
        // fixture.
        shared->playHead.followHost (nullptr);
        shared.reset();
        SharedDataTest::TearDown();
    }

    // 120 bpm in 4/4: one bar is two seconds at the rate.
    void setBar (double rate)
    {
        // Four beats of half a second make a bar of 2 * rate samples: 96000 at 48000, and 20 at
        // the rate of 10 used for the tiny bar.
        host.info.setBpm (120.0);
        host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        shared->playHead.followHost (&host);
        shared->deviceSetup.sampleRate = rate;
    }

    FakeHost host;
    std::shared_ptr<MySharedData> shared;
};
} // namespace

TEST_F (LoopRecordHelperTest, FadesFoldsTheOverhangAndCutsToTheLoop)
{
    ASSERT_EQ (shared->getSamplesPerBar(), 96000);
    // The recording ends at 97000 and the loop is 96000 long, so 1000 samples hang over. The
    // fade-in starts at the offset 9488, not at the loop's start.
    Finisher finisher (192000, 97000, 9488, 97000.0);
    EXPECT_EQ (finisher.helper.getThreadName(), "Record helper thread");
    ASSERT_TRUE (finisher.run (96000));
    pumpMessages (30);
    EXPECT_EQ (finisher.listener.count, 1);

    EXPECT_EQ (finisher.helper.getFadeInStart(), 9488);
    EXPECT_EQ (finisher.helper.getRecordedLength(), 97000);
    EXPECT_EQ (finisher.helper.getLoopLength(), 96000);

    const auto& audio = finisher.audio();
    ASSERT_EQ (audio.getNumSamples(), 96000);
    struct Case
    {
        int sample;
        float value;
    };
    // The values fit ramps of 3000 samples. The fade-out runs from 94000 to 97000, so sample 96000
    // has a gain of about 1/3, and folded onto sample 0 it gives 1.333. Sample 1000 is past the
    // fold and stays 1. The cut leaves 95999 in mid-fade at about 1/3, while 9488 starts the
    // fade-in at 0.
    for (const auto& c : { Case { 0, 1.33337f }, Case { 999, 1.00036f }, Case { 1000, 1.0f }, Case { 9488, 0.0f },
                           Case { 12487, 0.99964f }, Case { 95999, 0.33370f } })
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (audio.getSample (ch, c.sample), c.value, 1e-4f) << c.sample << " channel " << ch;

    // The levels follow the finished loop.
    auto& clip = finisher.owner.clip;
    EXPECT_EQ (clip.getLevelResolution(), 512.0f);
    // 96000 / 512 is 187 in whole numbers, plus one entry for the remaining half block.
    EXPECT_EQ (clip.getLevelTable (0).size(), 96000 / 512 + 1);
    // A level above 1 can only come from the folded start, so the table was built after the fold.
    EXPECT_GT (clip.getLevelTable (0)[0], 1.0f);
}

TEST_F (LoopRecordHelperTest, NoOverhangOnlyFadesAndTinyBarsOnlyFoldAndCut)
{
    {
        // Recording and loop are equally long, so nothing is folded. The ramps lie at the two
        // ends: sample 1500 is halfway up at 0.5, and the last sample is one step from silence.
        Finisher finisher (96000, 96000, 0, 96000.0);
        ASSERT_TRUE (finisher.run (96000));
        const auto& audio = finisher.audio();
        ASSERT_EQ (audio.getNumSamples(), 96000);
        EXPECT_EQ (audio.getSample (0, 0), 0.0f);
        EXPECT_NEAR (audio.getSample (0, 1500), 0.5f, 1e-4f);
        EXPECT_EQ (audio.getSample (0, 50000), 1.0f);
        EXPECT_NEAR (audio.getSample (1, 95999), 1.0f / 3000.0f, 1e-4f); // the gain accumulates in float
    }
    {
        setBar (10.0); // 20 samples a bar: no fades
        ASSERT_EQ (shared->getSamplesPerBar(), 20);
        // The five samples from 40 to 44 are folded onto the first five, giving 1 + 1 = 2. The
        // rest stays 1, as nothing is faded.
        Finisher finisher (60, 45, 0, 45.0);
        ASSERT_TRUE (finisher.run (40));
        const auto& audio = finisher.audio();
        ASSERT_EQ (audio.getNumSamples(), 40);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (audio.getSample (1, i), 2.0f) << i;
        for (int i = 5; i < 40; ++i)
            EXPECT_EQ (audio.getSample (0, i), 1.0f) << i;
    }
}

TEST_F (LoopRecordHelperTest, ABufferMarkedClearGetsTheOverhangCopied)
{
    // The clip ends at 1000, so only the 200 samples from 800 can be folded, not the 400 that the
    // write position suggests.
    Finisher finisher (1000, 0, 0, 1200.0); // written past the clip: the fold takes what the clip holds
    ASSERT_TRUE (finisher.audio().hasBeenCleared());
    ASSERT_TRUE (finisher.run (800));
    // JUCE skips gain and clear calls on a buffer marked as cleared, so the mark must not outlast
    // samples being written into it.
    EXPECT_FALSE (finisher.audio().hasBeenCleared());
    EXPECT_EQ (finisher.audio().getNumSamples(), 800);
    EXPECT_EQ (finisher.audio().getSample (0, 0), 0.0f);
}

TEST_F (LoopRecordHelperTest, StartOnTheAudioThreadAllocatesNothingAndIgnoresASecondStart)
{
    Finisher finisher (192000, 97000, 9488, 97000.0);

    // Holding the clip's lock keeps the run from finishing (its level refresh waits for it).
    std::size_t allocations = 1;
    {
        const juce::ScopedLock hold (finisher.owner.clip.lock);
        std::thread audio ([&] {
            AllocationCounter counter;
            finisher.helper.start (96000);
            // Changed between the two starts. The recorded length of 97000 checked at the end
            // shows that the first start took its own copy and that the second, with its 48000,
            // had no effect.
            finisher.owner.writePosition = 1.0;
            finisher.helper.start (48000);
            allocations = counter.allocations();
        });
        // Joined while this thread still holds the clip's lock. If start waited for that lock, the
        // join would never return.
        audio.join();
        EXPECT_TRUE (finisher.helper.isBusy());
    }
    // The lock is free again from here, which lets the run finish.
    ASSERT_TRUE (pumpUntil ([&] { return finisher.listener.count > 0 && ! finisher.helper.isBusy(); }));
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (finisher.helper.getLoopLength(), 96000);
    EXPECT_EQ (finisher.helper.getRecordedLength(), 97000);
    EXPECT_EQ (finisher.audio().getNumSamples(), 96000);
}
