// The preview player: its sizes, decoding and resampling of real files in every format read, mixing into a block
// (fade, end, clear blocks, a busy lock), file requests, web previews from the stand-in service and its faults,
// and the preview heard through the instrument's master processor.
#include "library/AudioPlayer.h"

#include "framework/AudioFormats.h"
#include "framework/MySharedData.h"
#include "app/QuillonProcessor.h"

#include "framework/SharedDataTestSupport.h"
#include "standin/StandInService.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/ProcessorTestHelpers.h"
#include "support/TestProcessor.h"
#include "ClipTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace ql::test;

namespace
{
// Counts the player's change messages. Tests pump the message loop before reading the count, and
// declare the counter after the player so that it unregisters while the player still exists.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (AudioPlayer& p) : player (p) { player.addChangeListener (this); }
    ~ChangeCounter() override { player.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    AudioPlayer& player;
    int count = 0;
};

// The floor of -300 dB keeps a magnitude of 0 finite, so it can be compared like any other level.
double levelDb (double magnitude) { return juce::Decibels::gainToDecibels (magnitude, -300.0); }

// Renders one block pre-filled with `fill` through the player.
juce::AudioBuffer<float> mixBlock (AudioPlayer& player, float fill, int samples = 512)
{
    juce::AudioBuffer<float> block (2, samples);
    // A fill other than 0 lets a test tell adding to the block from overwriting it, and shows
    // which samples were left alone.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), fill, samples);
    player.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    return block;
}

// Compares exactly, so callers use values a float holds without rounding, such as 0.25 and 0.75. A
// negative end means the end of the block, and an empty range counts as equal.
bool allEqual (const juce::AudioBuffer<float>& block, float value, int from = 0, int to = -1)
{
    to = to < 0 ? block.getNumSamples() : to;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            if (block.getSample (ch, i) != value)
                return false;
    return true;
}

// A fresh folder per test, removed afterwards.
using AudioPlayerTest = ClipTest;

// The decoded length of a source read by the player's own formats, resampled from `rate` to `deviceRate`.
int resampledLength (const juce::File& file, double deviceRate)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // The caller expects a length above 0, so a file that no format can open fails there.
    if (reader == nullptr)
        return -1;
    // The ratio goes through float before the division, which can shift the truncated result by a
    // sample. 44100 to 48000 gives 0.91875.
    const auto ratio = (float) (reader->sampleRate / deviceRate);
    // The three-second cap counts source samples against the device rate, before conversion.
    // 220500 samples at 44100 are cut to 144000, which become 156734 at 48000, more than three
    // seconds' worth of output.
    const auto n = juce::jmin ((double) reader->lengthInSamples, 3.0 * deviceRate);
    return (int) ((1.0 / (double) ratio) * n);
}
} // namespace

//==============================================================================
TEST_F (AudioPlayerTest, SizesAtConstructionAndAfterPrepare)
{
    // These are the sizes before any device rate is known. Preparing replaces them with sizes
    // derived from the rate.
    AudioPlayer player;
    EXPECT_EQ (player.getMaxPreviewSamples(), 10000);
    EXPECT_EQ (player.getDownloadBytes(), 100000);
    EXPECT_EQ (player.getDeviceRate(), 0);
    EXPECT_EQ (player.getPreviewBuffer().getNumChannels(), 2);
    EXPECT_EQ (player.getPreviewBuffer().getNumSamples(), 6000);
    ASSERT_EQ (player.getDownloadData().getSize(), 100000u);
    for (size_t i = 0; i < 100000; ++i)
        ASSERT_EQ (player.getDownloadData()[i], 0) << i;

    // The sample limit is three seconds of the rate, and the byte limit ten times that: 3 * 48000
    // = 144000 and 1440000 bytes.
    const struct
    {
        double rate;
        int maxSamples, bytes;
    } rows[] = { { 48000.0, 144000, 1440000 }, { 44100.0, 132300, 1323000 } };
    for (const auto& row : rows)
    {
        // The same player is prepared twice, so the second row also shows that the sizes follow a
        // drop in rate.
        player.prepareToPlay (512, row.rate);
        EXPECT_EQ (player.getDeviceRate(), (int) row.rate);
        EXPECT_EQ (player.getMaxPreviewSamples(), row.maxSamples);
        EXPECT_EQ (player.getDownloadBytes(), row.bytes);
        // After preparing, the block holds as many bytes as the sample limit, not the byte limit.
        // It reaches the larger size only when a web preview fills it.
        EXPECT_EQ (player.getDownloadData().getSize(), (size_t) row.maxSamples);
    }
}

TEST_F (AudioPlayerTest, FilePreviewsAreDecodedAndResampledToTheDeviceRate)
{
    // The long rows hit the cap: b.wav ends at 156734 because the cap applies before conversion,
    // d.wav at 144000 because no conversion is needed. The mono WAV already at the device rate
    // keeps one channel, while the mono FLAC converted from 96000 is expected to come out with
    // two.
    const struct
    {
        const char* name;
        FixtureFormat format;
        FixtureSpec spec;
        int channels, samples; // -1 samples: the reader's length converted with ratio 0.91875
    } rows[] = {
        { "a.wav", FixtureFormat::wav32, { FixtureSignal::tone, 0.1f, 1000.0, 2, 44100.0, 44100 }, 2, 48000 },
        { "b.wav", FixtureFormat::wav16, { FixtureSignal::tone, 0.1f, 1000.0, 2, 44100.0, 220500 }, 2, 156734 },
        { "c.wav", FixtureFormat::wav16, { FixtureSignal::dc, 0.5f, 0.0, 1, 48000.0, 1000 }, 1, 1000 },
        { "d.wav", FixtureFormat::wav16, { FixtureSignal::tone, 0.1f, 1000.0, 2, 48000.0, 480000 }, 2, 144000 },
        { "e.aiff", FixtureFormat::aiff24, { FixtureSignal::tone, 0.1f, 1000.0, 2, 48000.0, 24000 }, 2, 24000 },
        { "f.flac", FixtureFormat::flac24, { FixtureSignal::tone, 0.1f, 1000.0, 1, 96000.0, 96000 }, 2, 48000 },
        { "g.ogg", FixtureFormat::ogg, { FixtureSignal::tone, 0.1f, 1000.0, 2, 44100.0, 44100 }, 2, -1 },
        { "h.mp3", FixtureFormat::mp3, { FixtureSignal::tone, 0.1f, 1000.0, 2, 44100.0, 44100 }, 2, -1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto file = fixture (row.name, row.format, row.spec);
        // A new player for each row keeps the previous file and its buffer out of the result.
        AudioPlayer player;
        player.prepareToPlay (512, 48000.0);
        ChangeCounter changes (player);
        player.playOrStop (file.getFullPathName());

        // For the lossy formats the reader decides how many samples there are, so the expected
        // length is worked out from that same reader.
        const auto expected = row.samples >= 0 ? row.samples : resampledLength (file, 48000.0);
        EXPECT_GT (expected, 0);
        EXPECT_TRUE (player.isPlaying());
        EXPECT_EQ (player.getPreviewBuffer().getNumChannels(), row.channels);
        EXPECT_EQ (player.getPreviewBuffer().getNumSamples(), expected);
        EXPECT_EQ (player.getPosition(), 0);
        // The change message comes through the message loop. The count of 1 also rules out a
        // second message for the same load.
        pumpMessages (20);
        EXPECT_EQ (changes.count, 1);

        // A 1 kHz tone at -20 dBFS is still one after conversion, on every channel.
        if (row.spec.signal == FixtureSignal::tone && row.format != FixtureFormat::mp3 && row.format != FixtureFormat::ogg)
            for (int ch = 0; ch < row.channels; ++ch)
            {
                const auto& buffer = player.getPreviewBuffer();
                // The count passed ends 64 samples before the end of the buffer, which keeps the
                // tail of the conversion out of the measurement. An amplitude of 0.1 is -20 dB.
                const auto tone = measureTone (buffer.getReadPointer (ch), buffer.getNumSamples() - 64, 1000.0, 48000.0, 16);
                EXPECT_NEAR (levelDb (tone.magnitude), -20.0, 0.1) << "channel " << ch;
            }
    }
}

//==============================================================================
TEST_F (AudioPlayerTest, MixingAddsFadesTheLastBlockAndDoesNotRepeat)
{
    // 1000 samples at the device rate need no conversion and split into a full block of 512 and a
    // last one of 488.
    const auto file = fixture ("dc.wav", FixtureFormat::wav32, { FixtureSignal::dc, 0.5f, 0.0, 1, 48000.0, 1000 });
    AudioPlayer player;
    player.prepareToPlay (512, 48000.0);
    player.playOrStop (file.getFullPathName());
    ASSERT_TRUE (player.isPlaying());

    juce::AudioBuffer<float> block0, block1, block2;
    block0 = mixBlock (player, 0.25f);
    // The source is mono, yet both channels of the block must carry 0.25 + 0.5.
    EXPECT_TRUE (allEqual (block0, 0.75f));
    EXPECT_TRUE (player.isPlaying());

    block1 = mixBlock (player, 0.25f);
    // The fade is spread over the block length, not over the 488 samples left. At sample 487 the
    // gain is still 25 / 512, about 0.049, so the mix ends near 0.274 and then drops to the fill.
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < 488; ++j)
            ASSERT_NEAR (block1.getSample (ch, j), 0.25f + 0.5f * (1.0f - (float) j / 512.0f), 1.0e-6f) << j;
    // The 24 samples behind the end of the preview keep what the block held before.
    EXPECT_TRUE (allEqual (block1, 0.25f, 488, 512));
    EXPECT_FALSE (player.isPlaying());

    // A block after the end must come back as it went in, which shows that the preview does not
    // loop.
    block2 = mixBlock (player, 0.25f);
    EXPECT_TRUE (allEqual (block2, 0.25f));

    // Played again, a block marked clear is written and no longer marked clear; no block allocates.
    player.playOrStop (file.getFullPathName());
    ASSERT_TRUE (player.isPlaying());
    juce::AudioBuffer<float> clearBlock (2, 512);
    clearBlock.clear();
    ASSERT_TRUE (clearBlock.hasBeenCleared());
    // Only the callback is inside the count. Building the block allocates and has to stay outside.
    EXPECT_EQ (countAllocations ([&] { player.getNextAudioBlock (juce::AudioSourceChannelInfo (clearBlock)); }), 0u);
    // JUCE may treat a buffer marked clear as silence and skip it, so the flag has to go once
    // samples are written.
    EXPECT_FALSE (clearBlock.hasBeenCleared());
    EXPECT_TRUE (allEqual (clearBlock, 0.5f));
    // The position is 512 here with 488 samples left. That is more than this 64-sample block, so
    // no fade applies and each sample is exactly 0.5.
    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    EXPECT_EQ (countAllocations ([&] { player.getNextAudioBlock (juce::AudioSourceChannelInfo (mono)); }), 0u);
    EXPECT_TRUE (allEqual (mono, 0.5f));
}

TEST_F (AudioPlayerTest, ABusyLockSkipsBlocksAndPlaybackGoesOnWhereItWas)
{
    const auto file = fixture ("dc.wav", FixtureFormat::wav32, { FixtureSignal::dc, 0.5f, 0.0, 2, 48000.0, 2000 });
    AudioPlayer player;
    player.prepareToPlay (512, 48000.0);
    player.playOrStop (file.getFullPathName());
    EXPECT_TRUE (allEqual (mixBlock (player, 0.25f), 0.75f));
    ASSERT_EQ (player.getPosition(), 512);

    std::atomic<bool> held { false }, release { false };
    std::thread holder (
        [&]
        {
            // The lock must be held by another thread. A JUCE critical section can be entered
            // again by the thread that owns it, so holding it on the test thread would not make
            // the player's attempt fail.
            const juce::ScopedLock sl (AudioPlayer::previewLock);
            held = true;
            while (! release)
                juce::Thread::sleep (1);
        });
    // Without this wait the first blocks could be rendered before the lock is taken, and would
    // play.
    while (! held)
        juce::Thread::sleep (1);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    bool untouched = true;
    // The player must skip the block at once. The lock is released only after this loop, so a
    // player that waited for it without limit would hang here.
    for (int i = 0; i < 100; ++i)
        untouched = untouched && allEqual (mixBlock (player, 0.25f), 0.25f);
    // 5000 ms for 100 blocks is 50 ms each, so even a short timed wait on the lock would show up.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    EXPECT_TRUE (untouched);
    EXPECT_EQ (player.getPosition(), 512);
    release = true;
    holder.join();

    // The skipped blocks did not use up the preview. 976 samples are left after this block, so it
    // is not the fading one.
    EXPECT_TRUE (allEqual (mixBlock (player, 0.25f), 0.75f));
    EXPECT_EQ (player.getPosition(), 1024);
}

//==============================================================================
TEST_F (AudioPlayerTest, FileRequests)
{
    const auto wav = fixture ("dc.wav", FixtureFormat::wav32, { FixtureSignal::dc, 0.5f, 0.0, 2, 48000.0, 2000 });
    // The name ends in .wav on purpose, so the content rather than the extension has to decide.
    const auto text = folder.getChildFile ("x.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all\n"));

    // Before the device rate is known nothing plays.
    {
        // This player is never prepared, so it has no rate to convert to.
        AudioPlayer player;
        ChangeCounter changes (player);
        player.playOrStop (wav.getFullPathName());
        pumpMessages (20);
        EXPECT_FALSE (player.isPlaying());
        EXPECT_EQ (changes.count, 0);
    }

    AudioPlayer player;
    player.prepareToPlay (512, 48000.0);
    ChangeCounter changes (player);

    // A relative path is ignored, a text file is not audio.
    player.playOrStop ("dc.wav");
    player.playOrStop (text.getFullPathName());
    pumpMessages (20);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (changes.count, 0);
    // A refused request must not be remembered as the current file.
    EXPECT_EQ (player.getCurrentSource(), "");

    player.playOrStop (wav.getFullPathName());
    EXPECT_EQ (player.getCurrentSource(), wav.getFullPathName());
    // Moves the position away from 0, so that the restart below can be seen.
    mixBlock (player, 0.0f);
    ASSERT_EQ (player.getPosition(), 512);

    // The current file again restarts from sample 0, while it sounds and after it has ended.
    player.playOrStop (wav.getFullPathName());
    EXPECT_TRUE (player.isPlaying());
    EXPECT_EQ (player.getPosition(), 0);
    // 2000 samples need four blocks: three full ones reach 1536 and the fourth holds the last 464.
    for (int i = 0; i < 4; ++i)
        mixBlock (player, 0.0f);
    ASSERT_FALSE (player.isPlaying());
    // The end of playback clears the source, yet the same path still starts again.
    EXPECT_EQ (player.getCurrentSource(), "");
    player.playOrStop (wav.getFullPathName());
    EXPECT_TRUE (player.isPlaying());
    EXPECT_TRUE (allEqual (mixBlock (player, 0.0f), 0.5f));

    // A relative path leaves it playing; an absolute path with no file stops it.
    player.playOrStop ("elsewhere.wav");
    EXPECT_TRUE (player.isPlaying());
    // Unlike a relative path, an absolute one is accepted as a request, and its failure ends what
    // was playing.
    player.playOrStop (folder.getChildFile ("missing.wav").getFullPathName());
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.getCurrentSource(), "");

    // A second stop forgets the file: asking for it again decodes it anew.
    player.playOrStop (wav.getFullPathName());
    player.stop();
    EXPECT_FALSE (player.isPlaying());
    player.stop();
    // Delivers messages still waiting from the stops, so the count taken next holds only what came
    // before the new request.
    pumpMessages (20);
    const auto before = changes.count;
    player.playOrStop (wav.getFullPathName());
    pumpMessages (20);
    EXPECT_TRUE (player.isPlaying());
    // Exactly one more message is the sign of a new decode.
    EXPECT_EQ (changes.count, before + 1);
}

//==============================================================================
class AudioPlayerWebTest : public AudioPlayerTest
{
protected:
    void SetUp() override
    {
        // The base has to create the folder first, because the service is pointed at it on the
        // next line.
        AudioPlayerTest::SetUp();
        service.setMediaFolder (folder);
    }

    // The default query makes the address differ from the bare file name, so the tests also cover
    // that it stays part of the source's identity.
    juce::URL urlOf (const juce::String& name, const juce::String& query = "?v=1&k=a") const
    {
        return juce::URL (service.getBaseUrl() + name + query);
    }

    StandInService service;
};

TEST_F (AudioPlayerWebTest, AWebPreviewIsFetchedOnceCappedDecodedAndRestarted)
{
    // 441000 frames of 4 bytes are 1764000 bytes plus a header, well over the 1440000 byte limit,
    // so the download must be cut short.
    const auto file = fixture ("long.wav", FixtureFormat::wav16, { FixtureSignal::tone, 0.1f, 1000.0, 2, 44100.0, 441000 });
    EXPECT_GT (file.getSize(), 1764000);

    AudioPlayer player;
    player.prepareToPlay (512, 48000.0);
    ChangeCounter changes (player);
    const auto url = urlOf ("long.wav");
    player.play (url);
    // The download runs in the background and its result arrives through the message loop, so the
    // test has to keep that loop going.
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }));
    // Gives a second change message or a repeated request time to appear before both are counted.
    pumpMessages (50);

    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (service.requestsTo ("long.wav").size(), 1u);
    EXPECT_EQ (service.requestsTo ("long.wav").front().method, "GET");
    EXPECT_TRUE (player.isPlaying());
    EXPECT_EQ (player.getCurrentSource(), url.toString (true));
    EXPECT_EQ (player.getDownloadData().getSize(), 1440000u);
    EXPECT_EQ (player.getPreviewBuffer().getNumChannels(), 2);
    // The cut download still holds close to 360000 frames, more than the 144000 source frames the
    // preview uses, so its length matches that of an uncut file.
    EXPECT_EQ (player.getPreviewBuffer().getNumSamples(), 156734);
    const auto tone = measureTone (player.getPreviewBuffer().getReadPointer (1), 150000, 1000.0, 48000.0, 16);
    EXPECT_NEAR (levelDb (tone.magnitude), -20.0, 0.1);

    // The same address while it plays restarts it without a second request.
    mixBlock (player, 0.0f);
    player.play (url);
    EXPECT_EQ (player.getPosition(), 0);
    // A wrong second request would leave in the background, so it gets time to reach the service
    // before the count.
    pumpMessages (100);
    EXPECT_EQ (service.requestsTo ("long.wav").size(), 1u);

    // After it has ended it is fetched again.
    while (player.isPlaying())
        mixBlock (player, 0.0f, 4096);
    player.play (url);
    // The count includes the first fetch, so 2 means that one new request has arrived.
    ASSERT_TRUE (service.waitForRequests (2, 5000));
    ASSERT_TRUE (pumpUntil ([&] { return player.isPlaying(); }));
    EXPECT_EQ (service.requestsTo ("long.wav").size(), 2u);
}

TEST_F (AudioPlayerWebTest, ANewerRequestWinsOverALateOne)
{
    // The files differ in channels and length, so the buffer itself tells which one won: mono with
    // 3000 samples can only be b.wav.
    fixture ("a.wav", FixtureFormat::wav16, { FixtureSignal::dc, 0.5f, 0.0, 2, 48000.0, 4000 });
    fixture ("b.wav", FixtureFormat::wav16, { FixtureSignal::dc, 0.25f, 0.0, 1, 48000.0, 3000 });

    AudioPlayer player;
    player.prepareToPlay (512, 48000.0);
    // The delay applies to a.wav alone, so the reply to the first request comes after the one to
    // the second.
    service.setFault (StandInService::Fault::delayHeaders, 1, 500, 500, "a.wav");
    player.play (urlOf ("a.wav"));
    player.play (urlOf ("b.wav"));

    ASSERT_TRUE (pumpUntil ([&] { return player.isPlaying(); }));
    // Keeps the loop running after b.wav has started, so the late reply gets its chance to replace
    // it before the checks.
    pumpMessages (800);
    EXPECT_EQ (player.getCurrentSource(), urlOf ("b.wav").toString (true));
    EXPECT_EQ (player.getPreviewBuffer().getNumChannels(), 1);
    EXPECT_EQ (player.getPreviewBuffer().getNumSamples(), 3000);
}

TEST_F (AudioPlayerWebTest, BrokenOrHostileRepliesPlayNothing)
{
    const auto wav = fixture ("ok.wav", FixtureFormat::wav16, { FixtureSignal::dc, 0.5f, 0.0, 2, 48000.0, 4000 });
    ASSERT_TRUE (folder.getChildFile ("page.wav").replaceWithText ("<html><body>Not found</body></html>"));
    const auto zeroHz = folder.getChildFile ("zero.wav");
    // Offset 4 in the fmt chunk is the sample rate. The samples stay valid, but a rate of 0 leaves
    // nothing to convert from.
    ASSERT_TRUE (patchWavField32 (wav, zeroHz, "fmt ", 4, 0));

    // Started only to get a real address with a port, then stopped, so that nothing listens there
    // when the player connects.
    StandInService closed;
    const auto closedUrl = juce::URL (closed.getBaseUrl() + "ok.wav");
    closed.stop();

    // A 1 marks a request that is tried and whose failure is still announced. A 0 marks an address
    // turned down before anything is sent, so it causes neither a message nor a request.
    const struct
    {
        const char* what;
        juce::URL url;
        int changes;
    } rows[] = {
        { "closed port", closedUrl, 1 },
        { "html bytes", urlOf ("page.wav"), 1 },
        { "0 Hz header", urlOf ("zero.wav"), 1 },
        { "file address", juce::URL (wav), 0 },
        { "ftp address", juce::URL ("ftp://127.0.0.1/ok.wav"), 0 },
        { "plain http elsewhere", juce::URL ("http://192.0.2.1/ok.wav"), 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        AudioPlayer player;
        player.prepareToPlay (512, 48000.0);
        ChangeCounter changes (player);
        // Requests from earlier rows would otherwise make the check for no requests fail.
        service.clear();
        player.play (row.url);
        if (row.changes > 0)
            EXPECT_TRUE (pumpUntil ([&] { return changes.count > 0; }));
        // Rows that expect no change get this time too, so a late message would still be counted.
        pumpMessages (100);
        EXPECT_EQ (changes.count, row.changes);
        EXPECT_FALSE (player.isPlaying());
        EXPECT_EQ (player.getCurrentSource(), "");
        // The preview must stay silent in the audio as well as in its state, so the fill has to
        // come through unchanged.
        EXPECT_TRUE (allEqual (mixBlock (player, 0.25f), 0.25f));
        if (row.changes == 0)
            EXPECT_TRUE (service.requests().empty());
    }
}

TEST_F (AudioPlayerWebTest, AReplyOfExactlyTheDownloadSizeIsKeptWhole)
{
    // 16-bit stereo: as many frames as make the file 1440000 bytes, the cap at 48000, header included.
    const auto header = fixture ("one.wav", FixtureFormat::wav16, { FixtureSignal::dc, 0.5f, 0.0, 2, 48000.0, 1 }).getSize() - 4;
    // With a 44-byte header this gives 359989 frames. A header that is not a multiple of 4 would
    // miss the target size, which the assertion below catches.
    const auto frames = (int) ((1440000 - header) / 4);
    const auto file = fixture ("full.wav", FixtureFormat::wav16, { FixtureSignal::dc, 0.5f, 0.0, 2, 48000.0, frames });
    ASSERT_EQ (file.getSize(), 1440000);

    AudioPlayer player;
    player.prepareToPlay (512, 48000.0);
    player.play (urlOf ("full.wav"));
    ASSERT_TRUE (pumpUntil ([&] { return player.isPlaying(); }));
    EXPECT_EQ (player.getDownloadData().getSize(), 1440000u);
    // The download is complete, but the preview is still limited to three seconds.
    EXPECT_EQ (player.getPreviewBuffer().getNumSamples(), 144000);

    // A new prepare reallocates the download's memory and drops the reader over it; playback is unharmed.
    player.prepareToPlay (512, 48000.0);
    EXPECT_EQ (player.getDownloadData().getSize(), 144000u);
    // The expected value comes from the preview buffer, since 16-bit storage need not return
    // exactly 0.5. No block was rendered before, so the first sample is at position 0 and this
    // block is far from the fade.
    EXPECT_TRUE (allEqual (mixBlock (player, 0.0f), player.getPreviewBuffer().getSample (0, 0)));
}

TEST_F (AudioPlayerWebTest, DestroyedWhileADownloadStallsReturns)
{
    fixture ("ok.wav", FixtureFormat::wav16, { FixtureSignal::dc, 0.5f, 0.0, 2, 48000.0, 4000 });
    // The inner block ends while the reply is still outstanding, so the player's destructor has to
    // give up a running download. The test would hang at the closing brace if it waited for the
    // reply.
    service.setFault (StandInService::Fault::stall, -1, 0, 500, "ok.wav");
    {
        AudioPlayer player;
        player.prepareToPlay (512, 48000.0);
        player.play (urlOf ("ok.wav"));
        // Makes sure the download is really under way before the player is destroyed.
        ASSERT_TRUE (service.waitForRequests (1, 5000));
    }
    // A download finished before the rate is known is dropped.
    service.clearFaults();
    AudioPlayer unprepared;
    ChangeCounter changes (unprepared);
    unprepared.play (urlOf ("ok.wav"));
    // The stalled request is still in the count, so the second one belongs to the unprepared
    // player.
    ASSERT_TRUE (service.waitForRequests (2, 5000));
    // Leaves time for the finished download to be handed over, which is the point where it must be
    // dropped.
    pumpMessages (300);
    EXPECT_FALSE (unprepared.isPlaying());
}

//==============================================================================
TEST (AudioPlayerInTheInstrument, ThePreviewIsHeardOnTheMastersOutputOnly)
{
    // This test does not use the clip fixture, so it makes and removes its own folder. The random
    // name keeps parallel runs apart.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("quillon-preview-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::wav32, { FixtureSignal::tone, 0.1f, 1000.0, 2, 44100.0, 88200 }));

    {
        // JUCE processors read this type in their constructor, so it has to be set before the
        // instrument is created. It is put back right after, so that the next processor does not
        // inherit it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        std::unique_ptr<QuillonProcessor> processor (static_cast<QuillonProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_TRUE (processor->isMasterProcessor());
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);

        // A second processor gets the same blocks. It shows that the preview goes only to the
        // master's output.
        PlainProcessor plain;
        plain.setRateAndBufferSizeDetails (48000.0, 512);
        plain.prepareToPlay (48000.0, 512);

        auto* player = processor->getSharedData()->getAudioPlayer();
        // The host runs at 48000, but the player is prepared at twice that rate, so its lengths
        // count in samples of 96000.
        ASSERT_EQ (player->getDeviceRate(), 96000);
        player->playOrStop (file.getFullPathName());
        ASSERT_TRUE (player->isPlaying());
        // 88200 frames at 44100 are 2 seconds, which is 192000 samples at 96000 and below the
        // three-second limit.
        EXPECT_EQ (player->getPreviewBuffer().getNumSamples(), 192000);

        // 300 blocks of 512 are 153600 host samples, or 3.2 seconds, which leaves over a second of
        // silence behind the 2-second preview.
        constexpr int blocks = 300;
        juce::AudioBuffer<float> out (2, blocks * 512), plainOut (2, blocks * 512);
        juce::AudioBuffer<float> block (2, 512), plainBlock (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        size_t allocationsWhilePlaying = 0;
        for (int b = 0; b < blocks; ++b)
        {
            block.clear();
            plainBlock.clear();
            midi.clear();
            // Read before the block is processed, because the preview may end inside it and that
            // block still counts as playing.
            const bool wasPlaying = player->isPlaying();
            const auto allocations = countAllocations ([&] { processor->processBlock (block, midi); });
            // The first three blocks are left out of the total. From the fourth on, no allocation
            // is accepted while the preview sounds.
            if (wasPlaying && b > 2)
                allocationsWhilePlaying += allocations;
            plain.processBlock (plainBlock, midi);
            for (int ch = 0; ch < 2; ++ch)
            {
                out.copyFrom (ch, b * 512, block, ch, 0, 512);
                plainOut.copyFrom (ch, b * 512, plainBlock, ch, 0, 512);
            }
            // Messages posted by the processors are delivered between blocks, as they would be in
            // a running host.
            pumpMessages (0);
        }
        EXPECT_EQ (allocationsWhilePlaying, 0u);

        // 192000 samples at 96000 are 96000 host samples: the tone sounds before, and is gone two blocks after.
        const auto during = measureTone (out.getReadPointer (0), 48000, 1000.0, 48000.0, 24000);
        EXPECT_NEAR (levelDb (during.magnitude), -20.0, 0.1);
        // Integer division gives 187 whole blocks, and two more make 189 * 512 = 96768, just
        // behind the end of the preview at 96000.
        const int after = (96000 / 512 + 2) * 512;
        const auto rest = measureTone (out.getReadPointer (0), out.getNumSamples(), 1000.0, 48000.0, after);
        EXPECT_LT (levelDb (rest.magnitude), -80.0);
        // Measured over the whole time the preview sounds on the master, so a leak at any point in
        // it would add to the level.
        const auto plainTone = measureTone (plainOut.getReadPointer (0), 96000, 1000.0, 48000.0, 0);
        EXPECT_LT (levelDb (plainTone.magnitude), -80.0);
        EXPECT_FALSE (player->isPlaying());
    }
    // The processors are gone by now. Messages they left behind run before the folder is deleted.
    pumpMessages (50);
    folder.deleteRecursively();
}
