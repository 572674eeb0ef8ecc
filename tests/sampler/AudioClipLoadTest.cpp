// Decoding files of every format into a clip on its loader thread, refusing bad files without touching what the
// clip holds, and the clean-up of store previews.
#include "ClipTestSupport.h"

#include "framework/CommonConstants.h"
#include "support/ProcessorTestHelpers.h"

#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace ql::test;

namespace
{
double toneDb (const AudioClip& clip, int channel, double frequency, int start, int count)
{
    // The clip's own rate turns the frequency into samples, so a clip resampled to the wrong rate
    // or length shows up as a lower level.
    const auto tone = measureTone (clip.buffer.getReadPointer (channel), count, frequency, clip.sampleRate.load(), start);
    return juce::Decibels::gainToDecibels (tone.magnitude);
}

// The process's peak resident memory so far, in bytes.
juce::int64 peakResidentBytes()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    // Linux reports this value in kilobytes. It is a high-water mark that never falls, so only its
    // growth between two readings says anything.
    return (juce::int64) usage.ru_maxrss * 1024;
}
} // namespace

TEST_F (ClipTest, EveryFormatDecodesOnTheLoaderThreadToTwoChannelsAtTheClipRate)
{
    const float minus6 = juce::Decibels::decibelsToGain (-6.0f);
    struct Case
    {
        const char* name;
        FixtureFormat format;
        FixtureSpec spec;
        int minLength, maxLength;
        double toneTolerance; // dB; 0 = compare with the file bit for bit
    };
    // Lengths follow from the rate change: 10000 samples at 44.1 kHz become 10884.35 at 48 kHz,
    // rounded up to 10885. MP3 gets a range because the codec pads the audio. The ramp is already
    // at the clip's rate and stored as 32-bit float, so it must come back bit for bit, which also
    // shows that it receives no edge fades.
    const Case cases[] = {
        { "mono16.wav", FixtureFormat::wav16, { FixtureSignal::tone, minus6, 1000.0, 1, 44100.0, 10000 }, 10885, 10885, 0.2 },
        { "ramp32.wav", FixtureFormat::wav32, { FixtureSignal::ramp, 0.9f, 0.0, 2, 48000.0, 48000 }, 48000, 48000, 0.0 },
        { "tone24.aif", FixtureFormat::aiff24, { FixtureSignal::tone, minus6, 1000.0, 2, 44100.0, 44100 }, 48000, 48000, 0.2 },
        { "tone24.flac", FixtureFormat::flac24, { FixtureSignal::tone, minus6, 1000.0, 2, 96000.0, 96000 }, 48000, 48000, 0.2 },
        { "tone.ogg", FixtureFormat::ogg, { FixtureSignal::tone, minus6, 1000.0, 2, 44100.0, 44100 }, 48000, 48000, 0.5 },
        { "tone.mp3", FixtureFormat::mp3, { FixtureSignal::tone, minus6, 1000.0, 1, 44100.0, 44100 }, 48000, 53000, 0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = fixture (c.name, c.format, c.spec);
        AudioClip clip;
        clip.sampleRate = 48000.0f;
        ClipListener listener (clip);

        // A true result only says that the request was accepted. The loading flag is already set
        // on return, while the decoding goes on in the thread.
        ASSERT_TRUE (clip.loadFile (file.getFullPathName()));
        EXPECT_TRUE (clip.loading.load());
        EXPECT_EQ (clip.getThreadName(), "Clip Loader");
        // Both conditions are needed: the message tells that the new audio is in place, and the
        // cleared flag that the load has finished.
        ASSERT_TRUE (pumpUntil ([&] { return listener.count > 0 && ! clip.loading.load(); }, 60000));

        EXPECT_EQ (clip.getLastLoadResult().code, AudioClip::LoadCode::ok);
        EXPECT_EQ (clip.getPath(), file.getFullPathName());
        ASSERT_EQ (clip.buffer.getNumChannels(), 2);
        const int length = clip.buffer.getNumSamples();
        EXPECT_GE (length, c.minLength);
        EXPECT_LE (length, c.maxLength);
        EXPECT_GE (listener.lengthsSeen.getLast(), c.minLength); // the audio is there when the message arrives

        if (c.toneTolerance == 0.0)
        {
            EXPECT_TRUE (buffersIdentical (clip.buffer, makeFixtureAudio (c.spec)));
            continue;
        }

        if (c.spec.channels == 1)
        {
            // A mono file is copied to both channels unchanged, so the two must match byte for
            // byte.
            EXPECT_EQ (std::memcmp (clip.buffer.getReadPointer (0), clip.buffer.getReadPointer (1), sizeof (float) * (size_t) length), 0);
        }
        // The window covers samples 2400 to 7199, which is 100 whole periods of 1 kHz at 48 kHz.
        // It lies clear of the 480-sample edge fades even in the shortest clip.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (toneDb (clip, ch, 1000.0, 2400, 4800), -6.0, c.toneTolerance) << "channel " << ch;
    }
}

TEST_F (ClipTest, BadInputLeavesTheLoadedClipAsItWas)
{
    const FixtureSpec rampSpec { FixtureSignal::ramp, 0.9f, 0.0, 2, 48000.0, 48000 };
    const auto good = fixture ("good.wav", FixtureFormat::wav32, rampSpec);

    const auto cases = makeBadInputs();

    {
        // A clip that never loaded refuses the missing rows without starting its thread.
        AudioClip fresh;
        fresh.sampleRate = 48000.0f;
        ClipListener listener (fresh);
        for (const auto& c : cases)
        {
            if (c.refusedAtOnce)
            {
                EXPECT_FALSE (fresh.loadFile (c.path)) << c.path;
            }
        }
        // Gives a wrongly sent message the time to arrive before the count is read.
        pumpMessages (50);
        EXPECT_FALSE (fresh.isThreadRunning());
        EXPECT_EQ (listener.count, 0);
        EXPECT_FALSE (fresh.loading.load());
    }

    AudioClip clip;
    clip.sampleRate = 48000.0f;
    ASSERT_TRUE (loadAndWait (clip, good.getFullPathName()));
    // The tables are built before the bad loads so that the loop can show they survive as well as
    // the audio.
    clip.buildLevelTables (512.0f);
    const juce::AudioBuffer<float> before (clip.buffer);
    const auto tablesBefore = clip.getLevelTable (0);
    // Checks the reference copy itself, as the comparisons below would mean little if the good
    // file had loaded wrongly.
    ASSERT_TRUE (buffersIdentical (before, makeFixtureAudio (rampSpec)));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path.toStdString());
        // A new listener for each row counts only the messages of that row.
        ClipListener listener (clip);
        const auto started = juce::Time::getMillisecondCounter();

        // Bad input is refused in two ways. Some rows fail inside loadFile, which returns false
        // and sends nothing; the others are accepted, fail on the loader thread and still end with
        // a message, so a listener must not take a message as success.
        if (c.refusedAtOnce)
        {
            EXPECT_FALSE (clip.loadFile (c.path));
            pumpMessages (30);
            EXPECT_EQ (listener.count, 0);
        }
        else
        {
            EXPECT_TRUE (clip.loadFile (c.path));
            ASSERT_TRUE (pumpUntil ([&] { return listener.count > 0 && ! clip.loading.load(); }, 60000));
        }
        // Promptly: far below the time-out above, however slow the machine.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 30000u);

        // The last result names the file that failed, while getPath keeps naming the file whose
        // audio the clip still holds.
        EXPECT_EQ (clip.getLastLoadResult().code, c.code);
        EXPECT_EQ (clip.getLastLoadResult().path, c.path);
        EXPECT_EQ (clip.getPath(), good.getFullPathName());
        EXPECT_TRUE (buffersIdentical (clip.buffer, before));
        EXPECT_EQ (clip.getLevelTable (0), tablesBefore);
    }
}

// 773 bytes of FLAC whose header declares 40 M frames (about 15 minutes): the load ends as truncated, and the
// memory it took follows the audio the file holds, not the 320 MB its header asks for.
TEST_F (ClipTest, ACompressedFileDeclaringFarMoreThanItHoldsTakesMemoryOnlyForWhatItHolds)
{
    const auto bytes = makeFlacDeclaringFrames (773, 40000000);
    ASSERT_EQ (bytes.getSize(), 773u);
    const auto file = folder.getChildFile ("declares.flac");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    // The loader thread and the decoder's own set-up are paid for first, by a short file that loads.
    AudioClip clip;
    // The clip's rate is left at its default, at which these 4410 frames load as 4410 samples.
    // That number identifies the held clip after the failed load.
    const auto warmUp = fixture ("short.flac", FixtureFormat::flac24, { FixtureSignal::tone, 0.5f, 440.0, 2, 44100.0, 4410 });
    ASSERT_TRUE (loadAndWait (clip, warmUp.getFullPathName()));
    ASSERT_EQ (clip.getLastLoadResult().code, AudioClip::LoadCode::ok);

    // Read only after the warm-up, so that growth from here on belongs to the second load.
    const auto peakBefore = peakResidentBytes();
    ASSERT_TRUE (loadAndWait (clip, file.getFullPathName()));
    // loadAndWait reports that a load has ended, not that it succeeded, so the code has to be
    // checked separately.
    EXPECT_EQ (clip.getLastLoadResult().code, AudioClip::LoadCode::truncated);
    EXPECT_EQ (clip.getNumSamples(), 4410); // the clip it held is kept
    // 40 million frames of two float channels would need 320 MB. The 16 MB limit leaves room for
    // working buffers but not for an allocation sized by the header.
    EXPECT_LT (peakResidentBytes() - peakBefore, (juce::int64) 16 * 1024 * 1024);
}

TEST_F (ClipTest, TheNewestRequestWinsAndASupersededLoadNeverAppears)
{
    // One minute of FLAC takes long enough to decode that the second request should arrive while
    // the first is still running.
    const auto longFile = fixture ("long.flac", FixtureFormat::flac24, { FixtureSignal::tone, 0.5f, 440.0, 2, 44100.0, 44100 * 60 });
    const auto shortFile = fixture ("short.wav", FixtureFormat::wav32, { FixtureSignal::dc, 0.25f, 0.0, 2, 48000.0, 4800 });

    AudioClip clip;
    clip.sampleRate = 48000.0f;
    ClipListener listener (clip);
    ASSERT_TRUE (clip.loadFile (longFile.getFullPathName()));
    juce::Thread::sleep (5); // let the long decode begin
    ASSERT_TRUE (clip.loadFile (shortFile.getFullPathName()));
    // Waits for the path as well as the flag, because the flag alone could be clear while the
    // result still belongs to an earlier state.
    ASSERT_TRUE (pumpUntil ([&] { return clip.getLastLoadResult().path == shortFile.getFullPathName() && ! clip.loading.load(); }, 60000));
    // Keeps pumping after the short file is in, so that a late message from the replaced load
    // would be noticed.
    pumpMessages (50);

    EXPECT_EQ (clip.getLastLoadResult().code, AudioClip::LoadCode::ok);
    EXPECT_EQ (clip.getPath(), shortFile.getFullPathName());
    EXPECT_EQ (clip.getNumSamples(), 4800);
    // A message may find the clip empty or holding the short file. The long one would show up as
    // 60 x 48000 = 2880000 samples.
    for (auto length : listener.lengthsSeen)
        EXPECT_TRUE (length == 0 || length == 4800) << length;
}

TEST_F (ClipTest, PreviewCopiesGoOnlyInsideTheDownloadsFolders)
{
    const FixtureSpec spec { FixtureSignal::dc, 0.25f, 0.0, 2, 48000.0, 2000 };
    const auto downloads = userDownloadsFolder().getChildFile ("Pack");
    ASSERT_TRUE (downloads.createDirectory());

    struct Case
    {
        juce::File folderToUse;
        const char* loaded;
        const char* deleted;     // "" when nothing goes
        const char* kept;
    };
    // Loading a file removes its sibling with _p.mp3 in place of the extension, but only under the
    // downloads folder. The second row uses the same names elsewhere and loses nothing. The third
    // loads a preview itself: the name is built from song_p, so song_p_p.mp3 goes and the loaded
    // file stays.
    const Case cases[] = {
        { downloads, "song.wav", "song_p.mp3", "" },
        { folder, "song.wav", "", "song_p.mp3" },
        { downloads, "song_p.mp3", "song_p_p.mp3", "song_p.mp3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.loaded);
        const auto loaded = c.folderToUse.getChildFile (c.loaded);
        ASSERT_TRUE (writeAudioFixture (loaded, juce::String (c.loaded).endsWith (".mp3") ? FixtureFormat::mp3 : FixtureFormat::wav16, spec));
        // An empty name becomes a default File, which the checks below treat as nothing to look
        // at.
        const auto deleted = *c.deleted != 0 ? c.folderToUse.getChildFile (c.deleted) : juce::File();
        const auto kept = *c.kept != 0 ? c.folderToUse.getChildFile (c.kept) : juce::File();
        for (const auto& preview : { deleted, kept })
        {
            // Existing files are left alone because in the third row the kept file is the loaded
            // MP3 itself; writing text over it would make it undecodable.
            if (preview != juce::File() && ! preview.existsAsFile())
            {
                ASSERT_TRUE (preview.replaceWithText ("preview"));
            }
        }

        AudioClip clip;
        clip.sampleRate = 48000.0f;
        ASSERT_TRUE (loadAndWait (clip, loaded.getFullPathName()));
        EXPECT_TRUE (deleted == juce::File() || ! deleted.exists());
        EXPECT_TRUE (kept == juce::File() || kept.existsAsFile());
    }
    downloads.deleteRecursively();
}

TEST_F (ClipTest, LoadingTheHeldPathAgainDoesNotReload)
{
    const auto file = fixture ("held.wav", FixtureFormat::wav32, { FixtureSignal::dc, 0.25f, 0.0, 2, 48000.0, 2000 });
    AudioClip clip;
    clip.sampleRate = 48000.0f;
    ASSERT_TRUE (loadAndWait (clip, file.getFullPathName()));
    const juce::AudioBuffer<float> before (clip.buffer);

    // The new content differs in level and length, so a reload could not go unnoticed.
    ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::wav32, { FixtureSignal::dc, 0.75f, 0.0, 2, 48000.0, 3000 }));
    ClipListener listener (clip);
    // The held path counts as success and returns true without starting a load. The decision goes
    // by path, so a file changed on disk under the same name is not picked up.
    EXPECT_TRUE (clip.loadFile (file.getFullPathName()));
    EXPECT_FALSE (clip.loading.load());
    pumpMessages (50);
    EXPECT_EQ (listener.count, 0);
    EXPECT_TRUE (buffersIdentical (clip.buffer, before));
}
