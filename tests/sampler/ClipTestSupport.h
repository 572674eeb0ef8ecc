/*
 * Gives tests a temporary folder of their own, audio files written into it on demand, and a way to
 * wait for a clip's background load. A fixture creates the folder before each test and removes it
 * afterwards, once pending messages have run. Loads are awaited by pumping the message loop while
 * a listener counts the clip's change messages. A table of damaged, odd and unreachable inputs
 * pairs each path with the result expected of it, so tests can run through them in one loop. The
 * tables need POSIX calls for the named pipe.
 */
#pragma once

#include "sampler/AudioClip.h"

#include "framework/SharedDataTestSupport.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include <sys/stat.h>

namespace ql::test
{
// Counts a clip's change messages and notes its length when each arrives.
struct ClipListener : juce::ChangeListener
{
    // Registers for the listener's whole life, so the clip must outlive it.
    explicit ClipListener (AudioClip& c) : clip (c) { clip.addChangeListener (this); }
    ~ClipListener() override { clip.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++count;
        // This is the length when the message is delivered, which can differ from the length when
        // it was sent.
        lengthsSeen.add (clip.getNumSamples());
    }

    AudioClip& clip;
    int count = 0;
    juce::Array<int> lengthsSeen;
};

// A fresh folder per test, removed afterwards.
class ClipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("quillon-clip-" + juce::Uuid().toString());
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        // Handlers still waiting in the message queue may use the folder, so they run before it is
        // deleted.
        pumpMessages (20);
        folder.deleteRecursively();
    }

    juce::File fixture (const juce::String& name, FixtureFormat format, const FixtureSpec& spec)
    {
        const auto file = folder.getChildFile (name);
        // A fatal assertion needs a function returning void, so a failed write is only recorded
        // and the file is returned anyway.
        EXPECT_TRUE (writeAudioFixture (file, format, spec)) << name;
        return file;
    }

    // Loads and runs the message loop until the load has ended and its change message arrived.
    static bool loadAndWait (AudioClip& clip, const juce::String& path)
    {
        // Listening starts before the load, so a message from a very quick load is not missed.
        ClipListener listener (clip);
        if (! clip.loadFile (path))
            return false;
        // Needs both the message and the cleared flag, since either could be seen first. True
        // means that the load has ended, not that it succeeded, so callers check the result
        // themselves.
        return pumpUntil ([&] { return listener.count > 0 && ! clip.loading.load(); }, 60000);
    }

    // The bad-input files, made in the test's folder: each path with the load result it must give and whether
    // the clip refuses it at once.
    struct BadInput
    {
        juce::String path;
        AudioClip::LoadCode code;
        bool refusedAtOnce;
    };

    std::vector<BadInput> makeBadInputs()
    {
        // The damaged files.
        const auto small = fixture ("small.wav", FixtureFormat::wav16, { FixtureSignal::tone, 0.5f, 440.0, 1, 48000.0, 1000 });
        const auto wide = fixture ("wide.wav", FixtureFormat::wav24, { FixtureSignal::tone, 0.5f, 440.0, 2, 48000.0, 1000 });
        const auto longFlac = fixture ("ten.flac", FixtureFormat::flac24, { FixtureSignal::tone, 0.5f, 440.0, 2, 48000.0, 480000 });
        // Where the samples start in small.wav. It also holds for the copy below, because patching
        // a size field moves no bytes.
        const auto hugeDataBody = findWavChunkBody (small, "data");
        EXPECT_GT (hugeDataBody, 0);

        // Has a subfolder of its own because the text file below uses the same name.
        const auto zeroBytes = folder.getChildFile ("zero").getChildFile ("x.wav");
        zeroBytes.getParentDirectory().createDirectory();
        EXPECT_TRUE (zeroBytes.create());
        const auto text = folder.getChildFile ("x.wav");
        EXPECT_TRUE (text.replaceWithText ("this is not audio at all, only words\n"));
        const auto noFrames = fixture ("noframes.wav", FixtureFormat::wav16, { FixtureSignal::tone, 0.5f, 440.0, 2, 48000.0, 0 });
        const auto tenTimes = folder.getChildFile ("tentimes.wav");
        // 1000 mono frames of 16 bits are 2000 bytes, and the header now claims 20000.
        EXPECT_TRUE (patchWavChunkSize (small, tenTimes, "data", 10 * 2000));
        const auto cutFlac = folder.getChildFile ("cut.flac");
        EXPECT_TRUE (writeTruncatedCopy (longFlac, cutFlac, longFlac.getSize() / 2));
        // A WAV header its own reader refuses (ADPCM samples) around that cut FLAC stream: the FLAC decoder
        // finds its stream inside and declares ten seconds the file does not hold.
        const auto flacInWav = folder.getChildFile ("flacinwav.wav");
        {
            juce::MemoryBlock flac;
            EXPECT_TRUE (cutFlac.loadFileAsData (flac));
            juce::MemoryOutputStream out;
            out.write ("RIFF", 4);
            // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and
            // 8 for the data header make 36.
            out.writeInt ((int) (36 + flac.getSize()));
            out.write ("WAVEfmt ", 8);
            // Pairs of 16-bit fields are packed into little-endian ints: format 2 with 2 channels,
            // then the rate, the byte rate, and a frame size of 4 with 16 bits.
            for (const int field : { 16, 2 | (2 << 16), 48000, 48000 * 4, 4 | (16 << 16) })
                out.writeInt (field);
            out.write ("data", 4);
            out.writeInt ((int) flac.getSize());
            out << flac;
            const auto wav = out.getMemoryBlock();
            EXPECT_TRUE (flacInWav.replaceWithData (wav.getData(), wav.getSize()));
        }
        const auto hugeSize = folder.getChildFile ("hugesize.wav");
        // The claimed size does not fit a signed 32-bit number, while the file is then cut to 100
        // bytes of samples, which is 50 frames.
        EXPECT_TRUE (patchWavChunkSize (small, hugeSize, "data", 0xFFFFFFF0u));
        EXPECT_TRUE (writeTruncatedCopy (hugeSize, hugeSize, hugeDataBody + 100));
        const auto manyChannels = folder.getChildFile ("channels.wav");
        // Offset 2 in the fmt chunk is the channel count.
        EXPECT_TRUE (patchWavField16 (wide, manyChannels, "fmt ", 2, 2000));
        const auto rateZero = folder.getChildFile ("rate0.wav");
        EXPECT_TRUE (patchWavField32 (small, rateZero, "fmt ", 4, 0));
        // The low rate makes a long clip from a small file: 1900000 frames at 1000 Hz last 1900
        // seconds in about 3.8 MB.
        const auto tooLong = fixture ("long.wav", FixtureFormat::wav16, { FixtureSignal::dc, 0.0f, 0.0, 1, 1000.0, 1900000 });

        const auto dangling = folder.getChildFile ("dangling.wav");
        // The target is never created, so the link exists but leads nowhere.
        std::filesystem::create_symlink (folder.getChildFile ("gone.wav").getFullPathName().toStdString(),
                                         dangling.getFullPathName().toStdString());
        const auto fifo = folder.getChildFile ("fifo.wav");
        // Opening a pipe for reading normally blocks until a writer appears, so a clip that opened
        // it to look inside would hang.
        EXPECT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        using Code = AudioClip::LoadCode;
        // Paths that do not lead to a regular file are refused at once, as is a relative one. The
        // others exist and are rejected only by what the load finds in them.
        return {
            { folder.getChildFile ("missing.wav").getFullPathName(), Code::missing, true },
            { folder.getFullPathName(), Code::missing, true },
            { dangling.getFullPathName(), Code::missing, true },
            { fifo.getFullPathName(), Code::missing, true },
            { "relative/name.wav", Code::missing, true },
            { zeroBytes.getFullPathName(), Code::notAudio, false },
            { text.getFullPathName(), Code::notAudio, false },
            { noFrames.getFullPathName(), Code::empty, false },
            { tenTimes.getFullPathName(), Code::truncated, false },
            { cutFlac.getFullPathName(), Code::truncated, false },
            { flacInWav.getFullPathName(), Code::truncated, false },
            { hugeSize.getFullPathName(), Code::truncated, false },
            { manyChannels.getFullPathName(), Code::badHeader, false },
            { rateZero.getFullPathName(), Code::badHeader, false },
            { tooLong.getFullPathName(), Code::tooLong, false },
        };
    }

    juce::File folder;
};
} // namespace ql::test
