// End fades of loaded clips, the RMS level tables and the levels that waveform views draw.
#include "ClipTestSupport.h"

using namespace ql::test;

namespace
{
// Channel 0 = 0.5, channel 1 = 0.25, 5120 samples.
void fillSteady (AudioClip& clip)
{
    // 5120 samples are exactly ten blocks of 512, which the table sizes in the tests below rely
    // on. Writing straight into the buffer leaves the level tables unbuilt.
    clip.buffer.setSize (2, 5120);
    clip.buffer.clear();
    juce::FloatVectorOperations::fill (clip.buffer.getWritePointer (0), 0.5f, 5120);
    juce::FloatVectorOperations::fill (clip.buffer.getWritePointer (1), 0.25f, 5120);
}
} // namespace

TEST_F (ClipTest, LoadedClipsFadeTheirEdgesOnlyWhenTheyDoNotStartOrEndOnZero)
{
    AudioClip clip;
    clip.sampleRate = 48000.0f;
    const auto dc = fixture ("dc.wav", FixtureFormat::wav32, { FixtureSignal::dc, 0.5f, 0.0, 2, 48000.0, 5120 });
    ASSERT_TRUE (loadAndWait (clip, dc.getFullPathName()));
    ASSERT_EQ (clip.buffer.getNumSamples(), 5120);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* data = clip.buffer.getReadPointer (ch);
        // The fades last 10 ms, 480 samples at 48 kHz. The fade-in starts on exactly zero, samples
        // 480 to 4639 keep their value bit for bit, and the fade-out takes the last 480. It stops
        // just short of zero: a straight ramp would leave about 0.5 / 480 = 0.001 on the last
        // sample.
        EXPECT_EQ (data[0], 0.0f);
        EXPECT_LT (data[479], 0.5f);
        for (int i = 480; i < 4640; ++i)
            ASSERT_EQ (data[i], 0.5f) << i;
        EXPECT_LT (data[4641], 0.5f);
        EXPECT_LT (data[5119], 0.01f);
        EXPECT_GT (data[5119], 0.0f);
    }

    // Shorter than 20 ms: untouched.
    const auto shortDc = fixture ("short.wav", FixtureFormat::wav32, { FixtureSignal::dc, 0.5f, 0.0, 2, 48000.0, 900 });
    // 900 samples are 18.75 ms, too short to hold two 10 ms fades, so even the first and last
    // samples keep 0.5.
    ASSERT_TRUE (loadAndWait (clip, shortDc.getFullPathName()));
    ASSERT_EQ (clip.buffer.getNumSamples(), 900);
    EXPECT_EQ (clip.buffer.getSample (0, 0), 0.5f);
    EXPECT_EQ (clip.buffer.getSample (1, 899), 0.5f);
}

TEST_F (ClipTest, LevelTablesHoldTheBlockRmsAndTheViewAveragesThem)
{
    AudioClip clip;
    ClipListener listener (clip);
    fillSteady (clip);
    clip.buildLevelTables (512.0f);
    pumpMessages (30);
    // One build sends one message, although it fills the tables of both channels.
    EXPECT_EQ (listener.count, 1);

    const auto left = clip.getLevelTable (0), right = clip.getLevelTable (1);
    // 5120 / 512 gives ten blocks, and one more entry closes the table. No audio lies under that
    // last entry, so it stays zero.
    ASSERT_EQ (left.size(), 11);
    ASSERT_EQ (right.size(), 11);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_FLOAT_EQ (left[i], 0.5f) << i;
        EXPECT_FLOAT_EQ (right[i], 0.25f) << i;
    }
    EXPECT_EQ (left[10], 0.0f);
    EXPECT_EQ (right[10], 0.0f);

    struct Case
    {
        int sample;
        float perPixel;
        int channel;
        float expected;
        float resolutionAfter;
        int entriesAfter;
    };
    // The rows run in order on one clip, so a rebuilt table stays for the rows after it. At the
    // table's own resolution a level is the mean of four entries from sample / resolution rounded
    // down, and entries past the end count as zero: sample 4096 starts at entry 8 and gives (0.5 +
    // 0.5 + 0 + 0) / 4 = 0.25. At twice the resolution five entries are averaged, giving 1.0 / 5 =
    // 0.2. Channel -1 takes the mean of both channels. A width that is zero, negative or NaN, or a
    // position outside the clip, gives 0 and leaves the table alone.
    const Case cases[] = {
        { 0, 512.0f, -1, 0.375f, 512.0f, 11 },
        { 0, 512.0f, 0, 0.5f, 512.0f, 11 },
        { 4096, 512.0f, 0, 0.25f, 512.0f, 11 },
        { 4096, 512.0f, -1, 0.1875f, 512.0f, 11 },
        { 5000, 512.0f, 1, 0.0625f, 512.0f, 11 },
        { 4096, 1024.0f, 0, 0.2f, 512.0f, 11 },    // zooming out reuses the finer table
        { 4864, 256.0f, 0, 0.125f, 256.0f, 21 },   // zooming in rebuilds
        { 0, 0.0f, 0, 0.0f, 256.0f, 21 },
        { 0, -4.0f, 0, 0.0f, 256.0f, 21 },
        { 0, std::numeric_limits<float>::quiet_NaN(), 0, 0.0f, 256.0f, 21 },
        { -1, 256.0f, 0, 0.0f, 256.0f, 21 },
        { 5121, 256.0f, 0, 0.0f, 256.0f, 21 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sample) + " " + juce::String (c.perPixel) + " " + juce::String (c.channel));
        EXPECT_NEAR (clip.getWaveformLevel (c.sample, c.perPixel, c.channel), c.expected, 1e-6f);
        EXPECT_EQ (clip.getLevelResolution(), c.resolutionAfter);
        EXPECT_EQ (clip.getLevelTable (0).size(), c.entriesAfter);
    }

    // A resolution below one sample is raised to one.
    clip.buildLevelTables (0.25f);
    EXPECT_EQ (clip.getLevelResolution(), 1.0f);
    // At one sample per entry the table has 5120 entries plus the closing one.
    EXPECT_EQ (clip.getLevelTable (1).size(), 5121);
}

TEST_F (ClipTest, RangeUpdatesRefreshOnlyTheTouchedEntriesAndSendNothing)
{
    AudioClip clip;
    ClipListener listener (clip);
    fillSteady (clip);

    // A negative start counts back from the end: -512 means 4608, which is entry 9. No table
    // exists yet, so this call also creates one at 512 samples per entry and leaves the other
    // entries zero.
    clip.updateLevels (-512, 512);
    EXPECT_EQ (clip.getLevelResolution(), 512.0f);
    auto left = clip.getLevelTable (0), right = clip.getLevelTable (1);
    ASSERT_EQ (left.size(), 11);
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_FLOAT_EQ (left[i], i == 9 ? 0.5f : 0.0f) << i;
        EXPECT_FLOAT_EQ (right[i], i == 9 ? 0.25f : 0.0f) << i;
    }

    // A written range: only its entries change.
    juce::FloatVectorOperations::fill (clip.buffer.getWritePointer (0, 1024), 1.0f, 1024);
    // Samples 1024 to 2047 cover entries 2 and 3. Entries 1 and 4 stay zero although the audio
    // under them is 0.5, which shows that they were not recomputed.
    clip.updateLevels (1024, 1024);
    left = clip.getLevelTable (0);
    EXPECT_FLOAT_EQ (left[2], 1.0f);
    EXPECT_FLOAT_EQ (left[3], 1.0f);
    EXPECT_EQ (left[1], 0.0f);
    EXPECT_EQ (left[4], 0.0f);

    // While the lock is held elsewhere an audio-thread update leaves its range for the next caller.
    juce::FloatVectorOperations::fill (clip.buffer.getWritePointer (1, 0), 0.75f, 512);
    {
        juce::WaitableEvent held, release;
        std::thread holder ([&] {
            const juce::ScopedLock sl (clip.lock);
            held.signal();
            release.wait (10000);
        });
        // Waiting here makes sure the other thread owns the lock before the update tries it;
        // otherwise the update could succeed and the test would prove nothing.
        held.wait (10000);
        // With false as the last argument the call must not wait for the lock. It returns with the
        // table unchanged and remembers the range.
        clip.updateLevels (0, 512, false);
        release.signal();
        holder.join();
    }
    EXPECT_EQ (clip.getLevelTable (1)[0], 0.0f);
    // The view's next read refreshes the left-over range first: entries 0..3 of the right channel.
    EXPECT_NEAR (clip.getWaveformLevel (0, 512.0f, 1), (0.75f + 0.0f + 0.25f + 0.25f) / 4.0f, 1e-6f);
    // Entry 1 has never been refreshed and adds 0 to the mean above, while entries 2 and 3 got
    // their 0.25 from the earlier update, which covers both channels: 1.25 / 4 = 0.3125.
    EXPECT_FLOAT_EQ (clip.getLevelTable (1)[0], 0.75f);

    // A queued message would arrive during this pump, so a count of zero means that none was sent.
    pumpMessages (30);
    EXPECT_EQ (listener.count, 0);
}
