// Writing clips to files and the clip's part of the saved state.
#include "ClipTestSupport.h"

using namespace ql::test;

namespace
{
std::unique_ptr<juce::AudioFormatReader> openWith (juce::AudioFormat& format, const juce::File& file)
{
    // The reader takes over the stream, hence the release. The true argument makes JUCE delete the
    // stream if no reader can be made, so nothing leaks on failure.
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true));
}

void fillNoise (AudioClip& clip, int length)
{
    clip.sampleRate = 48000.0f;
    clip.buffer.setSize (2, length);
    // The fixed seed gives the same noise each time. Values stay within -0.8 to 0.8, so the
    // integer formats have no peaks to clip.
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            clip.buffer.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);
}
} // namespace

TEST_F (ClipTest, SavingPicksTheWriterByExtension)
{
    AudioClip clip;
    fillNoise (clip, 5000);

    const auto wav = folder.getChildFile ("a.wav");
    ASSERT_TRUE (clip.saveToFile (wav));
    // A successful save also makes the written file the clip's path.
    EXPECT_EQ (clip.getPath(), wav.getFullPathName());
    {
        juce::WavAudioFormat format;
        auto reader = openWith (format, wav);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        juce::AudioBuffer<float> back (2, (int) reader->lengthInSamples);
        reader->read (&back, 0, back.getNumSamples(), 0, true, true);
        // WAV is written as 32-bit float, so the samples must return without any rounding.
        EXPECT_TRUE (buffersIdentical (back, clip.buffer));
    }

    struct Case
    {
        const char* name;
        bool aiff;
    };
    // The .ogg name is opened with the FLAC reader as well: a clip saved under that extension is
    // written as FLAC, with the same 24 bits.
    for (const auto& c : { Case { "a.flac", false }, Case { "a.ogg", false }, Case { "a.aif", true } })
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (clip.saveToFile (file));
        juce::FlacAudioFormat flac;
        juce::AiffAudioFormat aiff;
        auto reader = c.aiff ? openWith (aiff, file) : openWith (flac, file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->numChannels, 2u);
        juce::AudioBuffer<float> back (2, (int) reader->lengthInSamples);
        ASSERT_EQ (back.getNumSamples(), 5000);
        reader->read (&back, 0, back.getNumSamples(), 0, true, true);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 5000; ++i)
                worst = juce::jmax (worst, std::abs (back.getSample (ch, i) - clip.buffer.getSample (ch, i)));
        // 2 to the power -23 is one step of a 24-bit sample, so each sample may be off by one step
        // at most.
        EXPECT_LE (worst, std::ldexp (1.0f, -23));
    }
}

TEST_F (ClipTest, AnAbandonedSaveLeavesTheOldFileAndPath)
{
    const auto target = folder.getChildFile ("a.wav");
    {
        AudioClip first;
        fillNoise (first, 1000);
        ASSERT_TRUE (first.saveToFile (target));
    }
    juce::MemoryBlock original;
    ASSERT_TRUE (target.loadFileAsData (original));

    // A save can be abandoned by a failing stream after three blocks or by an exit request on the
    // clip's thread. Both must end alike: false, no path taken, and the old file intact.
    for (int way = 0; way < 2; ++way)
    {
        SCOPED_TRACE (way == 0 ? "stream fails" : "exit requested");
        AudioClip clip;
        fillNoise (clip, 20000);
        if (way == 0)
            clip.failSaveAfterBlocks = 3;
        else
            clip.signalThreadShouldExit();

        EXPECT_FALSE (clip.saveToFile (target));
        EXPECT_EQ (clip.getPath(), juce::String());
        juce::MemoryBlock after;
        ASSERT_TRUE (target.loadFileAsData (after));
        EXPECT_EQ (after, original);
        // Only the target may remain in the folder; a second entry would be a partly written file
        // left behind.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }

    AudioClip clip;
    fillNoise (clip, 100);
    const auto notAFolder = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    // The parent of this target is a plain file, so no file can be created inside it and the save
    // must fail.
    EXPECT_FALSE (clip.saveToFile (notAFolder.getChildFile ("a.wav")));
    EXPECT_EQ (clip.getPath(), juce::String());
}

TEST_F (ClipTest, SavedStateNamesTheFileAndRestoringFollowsThePart)
{
    const FixtureSpec spec { FixtureSignal::dc, 0.25f, 0.0, 2, 48000.0, 2000 };
    const auto a = fixture ("A.wav", FixtureFormat::wav16, spec);
    const auto b = fixture ("B.wav", FixtureFormat::wav16, spec);
    const auto missing = folder.getChildFile ("missing.wav").getFullPathName();

    {
        AudioClip empty;
        juce::ValueTree tree ("samplePlayer");
        empty.saveState (tree);
        // An empty clip still writes the path property, with an empty value, but leaves fileToLoad
        // out. Loading that state back must start no thread.
        EXPECT_TRUE (tree.hasProperty ("path"));
        EXPECT_EQ (tree["path"].toString(), "");
        EXPECT_FALSE (tree.hasProperty ("fileToLoad"));

        empty.loadState (tree);
        pumpMessages (20);
        EXPECT_FALSE (empty.isThreadRunning());
        EXPECT_EQ (empty.getNumSamples(), 0);
    }
    {
        AudioClip loaded;
        loaded.sampleRate = 48000.0f;
        ASSERT_TRUE (loadAndWait (loaded, a.getFullPathName()));
        juce::ValueTree tree ("samplePlayer");
        loaded.saveState (tree);
        // A loaded clip writes the same full path under both names.
        EXPECT_EQ (tree["path"].toString(), a.getFullPathName());
        EXPECT_EQ (tree["fileToLoad"].toString(), a.getFullPathName());
    }

    enum class Outcome { loadsA, loadsB, unchanged, cleared };
    struct Case
    {
        const char* what;
        juce::ValueTree tree;
        Outcome outcome;
    };
    // A ValueTree is a handle to shared data, so appending to the by-value parameter changes the
    // caller's tree too. The trees passed in here are temporaries, so nothing else is affected.
    auto withChild = [&] (juce::ValueTree tree, const juce::String& childPath) {
        juce::ValueTree child ("AudioClip");
        child.setProperty ("path", childPath, nullptr);
        tree.appendChild (child, nullptr);
        return tree;
    };
    // The rows fix the order of choice. A path that exists wins over fileToLoad, and a path to a
    // missing file falls back to the path in the AudioClip child. An empty path leaves the clip as
    // it is, whereas a missing file with no fallback empties it.
    const Case cases[] = {
        { "path wins", juce::ValueTree ("samplePlayer", { { "fileToLoad", a.getFullPathName() }, { "path", b.getFullPathName() } }), Outcome::loadsB },
        { "child fallback", withChild (juce::ValueTree ("samplePlayer", { { "path", missing } }), a.getFullPathName()), Outcome::loadsA },
        { "empty name", juce::ValueTree ("samplePlayer", { { "path", "" } }), Outcome::unchanged },
        { "missing file", juce::ValueTree ("samplePlayer", { { "path", missing } }), Outcome::cleared },
    };

    const auto held = folder.getChildFile ("held.wav");
    // 3000 samples against the 2000 of A and B, so the length tells the held clip from a restored
    // one.
    ASSERT_TRUE (writeAudioFixture (held, FixtureFormat::wav16, { FixtureSignal::dc, 0.5f, 0.0, 2, 48000.0, 3000 }));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioClip clip;
        clip.sampleRate = 48000.0f;
        ASSERT_TRUE (loadAndWait (clip, held.getFullPathName()));

        // Attached after the first load, so that the message of that load does not end the wait
        // below too early.
        ClipListener listener (clip);
        clip.loadState (c.tree);
        if (c.outcome == Outcome::loadsA || c.outcome == Outcome::loadsB)
            ASSERT_TRUE (pumpUntil ([&] { return listener.count > 0 && ! clip.loading.load(); }, 30000));
        else
            pumpMessages (30);

        switch (c.outcome)
        {
            case Outcome::loadsA: EXPECT_EQ (clip.getPath(), a.getFullPathName()); break;
            case Outcome::loadsB: EXPECT_EQ (clip.getPath(), b.getFullPathName()); break;
            case Outcome::unchanged:
                EXPECT_EQ (clip.getPath(), held.getFullPathName());
                EXPECT_EQ (clip.getNumSamples(), 3000);
                break;
            case Outcome::cleared:
                EXPECT_EQ (clip.getPath(), juce::String());
                EXPECT_EQ (clip.getNumSamples(), 0);
                // A cleared clip keeps its two channels and only drops to zero samples, so code
                // that asks for both channels still finds them.
                EXPECT_EQ (clip.buffer.getNumChannels(), 2);
                break;
        }
    }
}
