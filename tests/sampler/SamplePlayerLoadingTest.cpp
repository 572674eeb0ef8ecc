// Loading files into a player: every format, the meta tree from the file, the bar guess, the upgrade of a store
// preview, repeated and renamed loads, calls from other threads, and bad files that change nothing.
#include "ClipTestSupport.h"
#include "support/PostedMessages.h"

#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/DisplayWindow.h"

#include <thread>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace sample_player_loading_test
{

using namespace ql::test;
using SP = SamplePlayer;

namespace
{
// Gives each test the shared data at 48000 Hz and an empty list of shown messages, and holds the
// helpers that make a player and wait for its clip.
class PlayerLoadTest : public ClipTest
{
protected:
    void SetUp() override
    {
        ClipTest::SetUp();
        shared = MySharedData::getInstance();
        shared->deviceSetup.sampleRate = 48000.0;
        clearShownDisplayMessages();
    }

    // Puts the rate back because the format test raises it to 96000, and gives up the shared data
    // before the base class cleans up.
    void TearDown() override
    {
        shared->deviceSetup.sampleRate = 48000.0;
        shared.reset();
        ClipTest::TearDown();
    }

    // The rate given here should agree with the shared device rate; a test that changes one
    // changes the other as well.
    std::unique_ptr<SamplePlayer> makePlayer (double rate = 48000.0)
    {
        auto p = std::make_unique<SamplePlayer>();
        p->prepareToPlay (rate, 512);
        return p;
    }

    // Loads through the player and waits until the clip has reported and the player has followed.
    static bool loadAndWait (SamplePlayer& p, const juce::File& file)
    {
        p.loadAudioFile (file.getFullPathName());
        // The loading flag can be clear before a load has begun, so the path and the meta tree's
        // file name are awaited too. They are already filled in a player that holds a clip, so
        // this helper suits first loads; a test that loads a second file waits for the new name
        // instead.
        return pumpUntil ([&] { return !p.getClip().loading.load() && p.isReady() && p.getClipPath().isNotEmpty()
                                       && p.getMetaTree().getProperty ("filename").toString().isNotEmpty(); },
                          60000);
    }

    static juce::String metaText (SamplePlayer& p, const char* key) { return p.getMetaTree().getProperty (key).toString(); }

    std::shared_ptr<MySharedData> shared;
};

// A copy of all cues in index order, with -1 for an empty one, so that a whole state can be
// compared at once.
std::vector<float> cuesOf (SamplePlayer& p)
{
    std::vector<float> values;
    for (int i = 0; i < CueControl::numCues; ++i)
        values.push_back (p.getCueControl().getCue (i));
    return values;
}

// Takes the normalised values, which are compared exactly: a parameter that was set again with a
// rounding difference counts as changed.
std::vector<float> paramsOf (SamplePlayer& p)
{
    std::vector<float> values;
    for (auto* param : p.params)
        values.push_back (param->getValue());
    return values;
}
} // namespace

TEST_F (PlayerLoadTest, EveryFormatLoadsWithItsMetaCuesAndLength)
{
    // 44100 frames at 44100 Hz make one second, the duration and length expected below.
    const FixtureSpec spec { FixtureSignal::tone, 0.5f, 1000.0, 2, 44100.0, 44100 };
    struct Row
    {
        const char* name;
        FixtureFormat format;
        // The name the player should derive from the file: the extension goes, and a dash, a space
        // or a dot inside the name is dropped, while an underscore stays.
        const char* filtered;
    };
    const Row rows[] = { { "tone-1.wav", FixtureFormat::wav16, "tone1" }, { "tone 2.aif", FixtureFormat::aiff24, "tone2" },
                         { "tone_3.flac", FixtureFormat::flac24, "tone_3" }, { "tone.4.ogg", FixtureFormat::ogg, "tone4" },
                         { "tone5.mp3", FixtureFormat::mp3, "tone5" } };
    // The device rate differs from the files' 44100 Hz, so this also checks that the duration read
    // from the meta tree remains one second.
    shared->deviceSetup.sampleRate = 96000.0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto file = fixture (row.name, row.format, spec);
        auto p = makePlayer (96000.0);
        // The pan and the enabled switch are moved off the values expected after the load, so the
        // checks at the end of the loop can tell that loading resets them.
        p->getOutputStrip().getPan().setPlainValue (0.5f);
        p->getEnabledParam().setPlainValue (0.0f);
        ASSERT_TRUE (loadAndWait (*p, file));
        EXPECT_EQ (p->getClipPath(), file.getFullPathName());
        EXPECT_EQ (metaText (*p, "filename"), row.filtered);
        EXPECT_EQ (metaText (*p, "artist"), "Unknown");
        EXPECT_EQ (metaText (*p, "album"), "");
        if (row.format != FixtureFormat::mp3) // the encoder pads an MP3
        {
            EXPECT_NEAR ((double)p->getMetaTree().getProperty ("duration"), 1.0, 1e-9);
            EXPECT_NEAR ((double)p->getMetaTree().getProperty ("length"), 1.0, 1e-9);
        }
        // A clip loaded into a new player gets four cues at the quarters of its length; the other
        // four stay empty.
        EXPECT_EQ (cuesOf (*p), (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f, -1.0f, -1.0f, -1.0f, -1.0f }));
        EXPECT_EQ (p->getOutputStrip().getPan().getPlainValue(), 0.0f);
        EXPECT_EQ (p->getEnabledParam().getPlainValue(), 1.0f);
    }
    EXPECT_TRUE (getShownDisplayMessages().isEmpty());
}

TEST_F (PlayerLoadTest, SampleLoopTagsAndTheBarGuessOfALoopPlayer)
{
    // A WAV with one sample loop from 1000 to 5000.
    const auto looped = folder.getChildFile ("looped.wav");
    {
        // JUCE's WAV writer turns these entries into the loop information of the file, and the
        // player must hand the start and end back as text in its meta tree.
        juce::StringPairArray tags;
        tags.set ("NumSampleLoops", "1");
        tags.set ("Loop0Start", "1000");
        tags.set ("Loop0End", "5000");
        tags.set ("Loop0Type", "0");
        const auto audio = makeFixtureAudio ({ FixtureSignal::dc, 0.25f, 0.0, 2, 48000.0, 48000 });
        juce::WavAudioFormat wav;
        // The writer takes over the stream, hence the release. It is destroyed at the end of this
        // block, which finishes and closes the file before the player opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (looped.createOutputStream().release(), 48000.0, 2, 16, tags, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }
    auto p = makePlayer();
    ASSERT_TRUE (loadAndWait (*p, looped));
    EXPECT_EQ (metaText (*p, "loop_start"), "1000");
    EXPECT_EQ (metaText (*p, "loop_end"), "5000");
    // Here the artist is spelled with a small u, whereas the format test expects "Unknown". The
    // comparison is exact, so the two must not be made alike without checking where each comes
    // from.
    EXPECT_EQ (metaText (*p, "artist"), "unknown");

    struct Row
    {
        const char* name;
        int frames;
        float bars;
    };
    // At 48000 Hz, 96000 frames are 2 seconds and count as 1 bar; 24000 are half a second and give
    // 0.25. The 10 seconds of the last row would be 5 bars by plain division, yet 4 is expected,
    // so the guess is not a simple ratio.
    const Row rows[] = { { "two.wav", 96000, 1.0f }, { "half.wav", 24000, 0.25f }, { "ten.wav", 480000, 4.0f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto file = fixture (row.name, FixtureFormat::wav16, { FixtureSignal::dc, 0.25f, 0.0, 2, 48000.0, row.frames });
        auto loop = makePlayer();
        // Set before the load, since the guess is expected of a player in this mode.
        loop->setPlayMode (0);
        // Both loop points are moved inwards first, so that their return to 0 and 1 shows the load
        // has reset them.
        loop->getLoopPoints()[0]->setPlainValue (0.3f);
        loop->getLoopPoints()[1]->setPlainValue (0.6f);
        ASSERT_TRUE (loadAndWait (*loop, file));
        EXPECT_EQ (loop->getParam (SP::measureLengthParam).getPlainValue(), row.bars);
        EXPECT_EQ (loop->getLoopPoints()[0]->getPlainValue(), 0.0f);
        EXPECT_EQ (loop->getLoopPoints()[1]->getPlainValue(), 1.0f);
    }
}

TEST_F (PlayerLoadTest, AStorePreviewLoadsTheLastFullFileBesideItAndMakesThePlayerOwned)
{
    const FixtureSpec spec { FixtureSignal::dc, 0.25f, 0.0, 2, 48000.0, 4800 };
    // The "_p" before the extension marks the preview; without it the name is that of the full
    // file. Both a WAV and a FLAC of that name exist, and the FLAC has to win.
    const auto preview = fixture ("x_p.wav", FixtureFormat::wav16, spec);
    fixture ("x.wav", FixtureFormat::wav16, spec);
    const auto flac = fixture ("x.flac", FixtureFormat::flac24, spec);
    auto p = makePlayer();
    // Starts as not owned, so the final check proves that finding the full file changed this.
    p->setOwned (false);
    ASSERT_TRUE (loadAndWait (*p, preview));
    EXPECT_EQ (p->getClipPath(), flac.getFullPathName());
    EXPECT_TRUE ((bool)p->getMetaTree().getProperty ("owned"));
}

TEST_F (PlayerLoadTest, TheSamePathIsNotLoadedAgainAndAnotherNameStartsClean)
{
    const FixtureSpec spec { FixtureSignal::dc, 0.25f, 0.0, 2, 48000.0, 4800 };
    const auto a = fixture ("a.wav", FixtureFormat::wav16, spec);
    const auto b = fixture ("b.wav", FixtureFormat::wav16, spec);
    auto p = makePlayer();
    ASSERT_TRUE (loadAndWait (*p, a));
    // The first load's own change messages may still be on their way: they are not the second call's.
    deliverPostedMessages();

    // Attached only after the first load's messages have been delivered, so that any count above
    // zero comes from the repeated call.
    ClipListener listener (p->getClip());
    p->loadAudioFile (a.getFullPathName());
    // Checked directly after the call: a repeated path must not even begin to load. The pump then
    // shows that no change message follows either.
    EXPECT_FALSE (p->getClip().loading.load());
    pumpMessages (50);
    EXPECT_EQ (listener.count, 0);

    // The speed and a cue that loading would leave empty are set, so a return to 0 and -1 proves
    // that nothing is carried over to a file with another name.
    p->getParam (SP::speedParam).setPlainValue (5.0f);
    p->getCueControl().setCue (5, 0.9f);
    p->loadAudioFile (b.getFullPathName());
    // Waits for the new name because the player is still ready with the first clip, and waiting
    // for readiness alone would end too early.
    ASSERT_TRUE (pumpUntil ([&] { return metaText (*p, "filename") == "b"; }, 60000));
    EXPECT_EQ (p->getClipPath(), b.getFullPathName());
    EXPECT_EQ (p->getParam (SP::speedParam).getPlainValue(), 0.0f);
    EXPECT_EQ (p->getCueControl().getCue (5), -1.0f);
    EXPECT_EQ (metaText (*p, "filename"), "b");
}

TEST_F (PlayerLoadTest, ALoadFromAWorkerThreadRunsOnTheMessageThread)
{
    const auto file = fixture ("worker.wav", FixtureFormat::wav16, { FixtureSignal::dc, 0.25f, 0.0, 2, 48000.0, 4800 });
    auto p = makePlayer();
    std::thread worker ([&] { p->loadAudioFile (file.getFullPathName()); });
    // After the join the call has certainly returned. This thread has not pumped any messages
    // since, so the load cannot have begun, and the two checks below do not depend on timing.
    worker.join();
    EXPECT_FALSE (p->getClip().loading.load());
    EXPECT_TRUE (p->getClipPath().isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return p->isReady() && p->getClipPath() == file.getFullPathName(); }, 60000));
}

TEST_F (PlayerLoadTest, BadFilesChangeNothingAndSaySoOnce)
{
    const auto good = fixture ("good.flac", FixtureFormat::flac24, { FixtureSignal::ramp, 0.9f, 0.0, 2, 48000.0, 48000 });
    auto p = makePlayer();
    ASSERT_TRUE (loadAndWait (*p, good));
    // Fills all eight cues with 0.1 to 0.8. No slot is left empty, so both a reset and a fresh set
    // of quarter cues would be noticed.
    for (int i = 0; i < CueControl::numCues; ++i)
        p->getCueControl().setCue (i, 0.1f * (float)(i + 1));
    p->getLoopPoints()[0]->setPlainValue (0.25f);
    p->getLoopPoints()[1]->setPlainValue (0.75f);
    p->getParam (SP::measureLengthParam).setPlainValue (2.0f);
    p->getMetaTree().setProperty ("title", "Held", nullptr);
    p->setOwned (true);

    // These are copies taken before the first bad load. All bad inputs go to the same player in
    // turn, so each one is measured against this same state.
    const juce::AudioBuffer<float> samples (p->getClip().buffer);
    const auto cues = cuesOf (*p);
    const auto params = paramsOf (*p);
    // The web client is shared by the process: a download an earlier test left it (to the refused local address)
    // ends first (queued, being started or running), so any download counted below is one a bad load started.
    ASSERT_TRUE (pumpUntil ([&] { return p->getApi().countUnfinishedDownloads() == 0 && ! p->getApi().isDownloading ({}); }, 60000));

    for (const auto& bad : makeBadInputs())
    {
        SCOPED_TRACE (bad.path);
        clearShownDisplayMessages();
        ClipListener listener (p->getClip());
        p->loadAudioFile (bad.path);
        // The loading flag may still be clear just after the call, so the shown message is what
        // marks the end of the attempt.
        ASSERT_TRUE (pumpUntil ([&] { return !p->getClip().loading.load() && !getShownDisplayMessages().isEmpty(); }, 60000));
        // Runs a little longer, so that a second message or a late change of the clip would be
        // caught by the checks below.
        pumpMessages (30);
        // The message gives only the last part of the path: "/a/b/bad.wav" becomes "Load Failed:
        // bad.wav". Comparing with a list of one entry also checks that it was shown once.
        EXPECT_EQ (getShownDisplayMessages(), juce::StringArray ("Load Failed: " + bad.path.fromLastOccurrenceOf ("/", false, false)));
        EXPECT_TRUE (buffersIdentical (p->getClip().buffer, samples));
        EXPECT_EQ (p->getClipPath(), good.getFullPathName());
        EXPECT_EQ (cuesOf (*p), cues);
        EXPECT_EQ (p->getLoopPoints()[0]->getPlainValue(), 0.25f);
        EXPECT_EQ (p->getLoopPoints()[1]->getPlainValue(), 0.75f);
        EXPECT_EQ (paramsOf (*p), params);
        EXPECT_EQ (metaText (*p, "filename"), "good");
        EXPECT_EQ (metaText (*p, "title"), "Held");
        EXPECT_TRUE ((bool)p->getMetaTree().getProperty ("owned"));
        // A failed load must not turn to the store for the file: nothing may be queued or running.
        EXPECT_EQ (p->getApi().countUnfinishedDownloads(), 0);
        EXPECT_FALSE (p->getApi().isDownloading ({}));
    }
}
} // namespace sample_player_loading_test
