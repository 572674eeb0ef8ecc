/*
 * Checks how a convolution effect accepts, refuses, reloads and restores impulse response files,
 * and that its output is late by the latency it reports. One fixture starts with a one-second
 * response already sounding, so a test can tell a replaced response from an untouched one.
 * Acceptance shows at once in the return value and the current file, while the response size is
 * awaited by processing audio. Download replies are stored by hand and passed to the effect, and
 * stored states are resolved against a collection folder with a local service recording requests.
 * Rates are set twice, in the shared data and through prepare.
 */
#include "ImpulseResponseTestSupport.h"

#include "effects/time/ConvolutionProcessor.h"
#include "framework/CommonConstants.h"
#include "support/AudioFixtures.h"
#include "support/TestProcessor.h"
#include "web/WebTestFixture.h"

#include <gtest/gtest.h>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace convolution_processor_test
{

using namespace irtest;

namespace
{
// Owns a temporary folder for the length of a test. The root is chosen before the constructor body
// creates it, and its name is one that did not exist, so the recursive delete removes nothing that
// was there earlier.
struct Folder
{
    Folder() { root.createDirectory(); }
    ~Folder() { root.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return root.getChildFile (name); }
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("ql-impulse", "", false);
};

void prepare (juce::AudioProcessor& p, double rate, int block = 512)
{
    // prepareToPlay does not itself store the rate and block size in the base class, so they are
    // set first for code that asks the processor for them.
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

// A convolution prepared at 48 kHz with the 1-s impulse response "A" sounding.
struct LoadedConvolution : ::testing::Test
{
    // A failed assertion here keeps the test body from running, so each test can rely on A being
    // loaded with 48000 samples.
    void SetUp() override
    {
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
        setSharedRate (48000.0);
        prepare (convolution, 48000.0);
        ASSERT_TRUE (writeImpulseResponse (a, 1.0));
        ASSERT_TRUE (convolution.loadImpulseResponse (a)) << convolution.getLastError();
        ASSERT_TRUE (processUntilSize (convolution, size(), 48000));
    }

    // Returns a getter, not a number, so that the size can be read again after more audio has been
    // processed. It captures the fixture and must not outlive it.
    std::function<int()> size()
    {
        return [this] { return convolution.getCurrentIRSize(); };
    }

    // Declared before the convolution, so the convolution is destroyed first and the folder is
    // deleted after it.
    Folder folder;
    juce::File a = folder.file ("A.wav");
    ConvolutionProcessor convolution;
};
} // namespace

TEST_F (LoadedConvolution, GoodFilesLoadAtMostThreeSecondsOfChannelZero)
{
    // Channel 1 of the stereo file is silent after its first half: were it used, trimming would halve the size.
    auto stereo = decayingNoise (48000, 2, 7);
    stereo.clear (1, 24000, 24000);

    // The size is the expected sample count at 48 kHz: the cap of three seconds gives 3 * 48000 =
    // 144000 for both long files, and the one-second stereo file keeps its 48000.
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> write;
        int size;
    };
    const Case cases[] = {
        { "four seconds", [] (const juce::File& f) { return writeImpulseResponse (f, 4.0); }, 144000 },
        { "sixty seconds", [] (const juce::File& f) { return writeImpulseResponse (f, 60.0, 48000.0, 1, 3); }, 144000 },
        { "stereo", [&] (const juce::File& f) { return writeWav (f, stereo, 48000.0); }, 48000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (juce::String (c.name) + ".wav");
        ASSERT_TRUE (c.write (file));
        EXPECT_TRUE (convolution.loadImpulseResponse (file)) << convolution.getLastError();
        // The current file changes as soon as the load is accepted, before any further audio is
        // processed.
        EXPECT_EQ (convolution.getCurrentFile(), file);
        EXPECT_TRUE (processUntilSize (convolution, size(), c.size)) << convolution.getCurrentIRSize();
    }
}

TEST_F (LoadedConvolution, BadFilesAreRefusedAndChangeNothing)
{
    // Taken while A is sounding, this is the reference that must still match exactly after each
    // refused file.
    const auto before = impulseResponseOf (convolution, 4096);
    const auto oneSecond = folder.file ("one.wav");
    ASSERT_TRUE (writeImpulseResponse (oneSecond, 1.0, 48000.0, 1, 5));

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> write;
    };
    // The false header announces 10 * 48000 frames of 3 bytes, 1440000 bytes, over one second of
    // data. The NaN case passes 32 bits because integer samples cannot hold a NaN. The missing
    // case writes nothing and returns true, so the load is tried on a path that does not exist.
    const Case cases[] = {
        { "text named ir.wav", [] (const juce::File& f) { return f.replaceWithText ("not audio at all"); } },
        { "header claims 10 s over 1 s",
          [&] (const juce::File& f) { return ql::test::patchWavChunkSize (oneSecond, f, "data", 10 * 48000 * 3); } },
        { "no frames", [] (const juce::File& f) { return writeWav (f, juce::AudioBuffer<float> (1, 0), 48000.0); } },
        { "three channels", [] (const juce::File& f) { return writeWav (f, decayingNoise (4800, 3, 2), 48000.0); } },
        { "a NaN sample",
          [] (const juce::File& f)
          {
              auto audio = decayingNoise (4800, 1, 2);
              audio.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
              return writeWav (f, audio, 48000.0, 32);
          } },
        { "all zeros",
          [] (const juce::File& f)
          {
              juce::AudioBuffer<float> audio (1, 4800);
              audio.clear();
              return writeWav (f, audio, 48000.0);
          } },
        { "missing", [] (const juce::File&) { return true; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own folder, so the files can all be called ir.wav and neither name
        // nor extension tells the loader which ones are bad.
        const auto file = folder.file (juce::String (c.name).replace (" ", "_") + "/ir.wav");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (c.write (file));

        EXPECT_FALSE (convolution.loadImpulseResponse (file));
        EXPECT_TRUE (convolution.getLastError().isNotEmpty());
        EXPECT_EQ (convolution.getCurrentFile(), a);
        EXPECT_EQ (convolution.getCurrentIRSize(), 48000);
        EXPECT_EQ (impulseResponseOf (convolution, 4096), before);
        // Reading the response has processed more audio, so a second look at the size catches a
        // replacement that took effect late.
        EXPECT_EQ (convolution.getCurrentIRSize(), 48000);
    }
}

TEST_F (LoadedConvolution, ARateChangeReloadsTheCurrentFileUnlessItWasReset)
{
    const auto four = folder.file ("four.wav");
    ASSERT_TRUE (writeImpulseResponse (four, 4.0));
    ASSERT_TRUE (convolution.loadImpulseResponse (four));
    ASSERT_TRUE (processUntilSize (convolution, size(), 144000));

    // Reloaded at 96 kHz: all four seconds fit under the new cap, then resampled (without the reload, 288000).
    setSharedRate (96000.0);
    prepare (convolution, 96000.0);
    EXPECT_TRUE (processUntilSize (convolution, size(), 384000)) << convolution.getCurrentIRSize();

    // Reset forgets the file, so 44.1 kHz resamples the held impulse response (a reload would give 121551).
    setSharedRate (48000.0);
    prepare (convolution, 48000.0);
    // Back at 48 kHz the cap cuts the file to 144000 again. Resampling the held 384000 samples
    // would have given 192000, so this size shows that the file was read anew.
    ASSERT_TRUE (processUntilSize (convolution, size(), 144000));
    convolution.reset();
    EXPECT_EQ (convolution.getCurrentFile(), juce::File());
    // The held 144000 samples become 144000 * 44100 / 48000 = 132300. A reload would first cut the
    // file to 132300 samples and then resample those to 121551.
    setSharedRate (44100.0);
    prepare (convolution, 44100.0);
    EXPECT_TRUE (processUntilSize (convolution, size(), 132300)) << convolution.getCurrentIRSize();
    // The shared rate is not part of the fixture, so it is put back for whatever runs next.
    setSharedRate (48000.0);
}

TEST_F (LoadedConvolution, OnlyTheNewestGoodFinishedDownloadIsLoadedOnce)
{
    auto& api = API_Adaptor::from (convolution.getApi());
    const auto older = userDownloadsFolder().getChildFile ("older.wav");
    const auto newer = userDownloadsFolder().getChildFile ("newer.wav");
    ASSERT_TRUE (writeImpulseResponse (older, 1.0, 48000.0, 1, 11));
    ASSERT_TRUE (writeImpulseResponse (newer, 1.0, 48000.0, 1, 12));
    // Both finished before the reply pass ran: it visits them newest first.
    api.clearOnResponse();
    api.storeResponse (juce::URL (older), older.getFullPathName());
    api.storeResponse (juce::URL (newer), newer.getFullPathName());

    // The fixture has already loaded A, so loads are counted from here and not from zero.
    const auto loads = convolution.getNumAcceptedLoads();
    convolution.handleApiResponses();
    convolution.handleApiResponses();
    // Two passes and a change message all meet the same two replies. The count may rise by one, so
    // neither the newer file again nor the older one may be loaded.
    convolution.changeListenerCallback (&api);
    EXPECT_EQ (convolution.getCurrentFile(), newer);
    EXPECT_EQ (convolution.getNumAcceptedLoads(), loads + 1);

    // Replies whose file lies outside the downloads folder, or is not audio, load nothing.
    const auto outside = folder.file ("outside.wav");
    ASSERT_TRUE (writeImpulseResponse (outside, 1.0));
    const auto text = userDownloadsFolder().getChildFile ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("hello"));
    for (const auto& bad : { outside, text })
    {
        // The pause sets this reply apart in time from the earlier ones, which matters because
        // replies are visited newest first.
        juce::Thread::sleep (5);
        api.storeResponse (juce::URL (bad), bad.getFullPathName());
        convolution.handleApiResponses();
        // A refused reply must not make the pass fall back to the older good download either.
        EXPECT_EQ (convolution.getCurrentFile(), newer);
    }
    EXPECT_EQ (convolution.getNumAcceptedLoads(), loads + 1);

    // A later download loads as it arrives, through the framework's own pass.
    const auto latest = userDownloadsFolder().getChildFile ("latest.wav");
    ASSERT_TRUE (writeImpulseResponse (latest, 1.0, 48000.0, 1, 13));
    juce::Thread::sleep (5);
    // With the callback in place, storing a reply runs the pass before storeResponse returns, so
    // the file can be checked on the next line.
    api.setOnResponse ([&] { convolution.handleApiResponses(); });
    api.storeResponse (juce::URL (latest), latest.getFullPathName());
    EXPECT_EQ (convolution.getCurrentFile(), latest);
    EXPECT_EQ (convolution.getNumAcceptedLoads(), loads + 2);
    // The callback refers to this test's convolution and has to be gone before the fixture is
    // destroyed.
    api.clearOnResponse();
    userDownloadsFolder().deleteRecursively();
}

TEST (ConvolutionProcessor, IsTheImpulseTesterWithoutLatency)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    setSharedRate (48000.0);
    ConvolutionProcessor convolution;
    EXPECT_EQ (convolution.getName(), "Impulse Tester");
    EXPECT_EQ (convolution.effectTypeId, 36);
    // An assertion, not an expectation, because the next line indexes the first parameter.
    ASSERT_EQ (convolution.params.size(), 1);
    EXPECT_EQ (convolution.params[0]->getParamName(), "Mix");
    // No response has been loaded, so the zero latency below is that of the freshly prepared
    // effect.
    prepare (convolution, 48000.0);
    EXPECT_EQ (convolution.getLatencySamples(), 0);
}

// A host shifts the track back by the latency reported: an impulse comes out exactly that many samples late, at
// the response's own rate and resampled, in blocks of any size.
TEST (ConvolutionProcessor, AnImpulseMovesByExactlyTheReportedLatency)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    Folder folder;
    const auto spike = folder.file ("Spike.wav");
    ASSERT_TRUE (writeWav (spike, spikeOverTail (4800), 48000.0));
    // The helper gets the loader, the size getter and a check on the measured response. The check
    // looks 20 samples behind the spike, where a mere delayed copy of the input impulse would be
    // silent.
    expectImpulseAtTheReportedLatency<ConvolutionProcessor> (
        [&] (ConvolutionProcessor& c) { return c.loadImpulseResponse (spike); },
        [] (ConvolutionProcessor& c) { return c.getCurrentIRSize(); }, {},
        [] (const std::vector<float>& response, int latency)
        {
            // The tail sounds: the response is the file's, not the engine's pass-through.
            EXPECT_GT (std::abs (response[(size_t) latency + 20]), 1e-4f);
        });
}

//==============================================================================
// Stored "file" values, resolved against the collection folder, with the stand-in service behind downloads.
namespace
{
struct StoredFile : ql::test::WebTest
{
    void SetUp() override
    {
        WebTest::SetUp();
        setSharedRate (48000.0);
        // The collection folder is at a fixed place and not under a temporary name, so leftovers
        // are removed before a test starts.
        collection.deleteRecursively();
        collection.createDirectory();
    }

    void TearDown() override
    {
        collection.deleteRecursively();
        WebTest::TearDown();
    }

    // Builds the state tree a session would hold. An empty preset name leaves the property out
    // altogether, so the effect meets a missing property and not an empty one.
    static juce::ValueTree stored (const juce::String& file, const juce::String& presetName = {})
    {
        juce::ValueTree tree ("ImpulseTester");
        tree.setProperty ("file", file, nullptr);
        if (presetName.isNotEmpty())
            tree.setProperty ("preset_name", presetName, nullptr);
        return tree;
    }

    // Counts the requests for clip information alone, so other traffic to the service does not
    // disturb the expected numbers.
    size_t clipRequests() const
    {
        size_t n = 0;
        for (const auto& r : service.requests())
            n += r.path.contains ("clip/get_audio_info") ? 1 : 0;
        return n;
    }

    juce::File collection = ConvolutionProcessor::getCollectionFolder();
};
} // namespace

TEST_F (StoredFile, NamesResolveInsideTheCollectionOnly)
{
    const auto ir = collection.getChildFile ("ir.wav");
    ASSERT_TRUE (writeImpulseResponse (ir, 0.5));
    const auto bigHall = collection.getChildFile ("Big_Hall.wav");
    // Two levels above the collection. The file really exists, so a climbing name that was
    // followed would yield this path instead of the one inside the collection.
    ASSERT_TRUE (writeImpulseResponse (bigHall, 0.5));
    // A file a climbing name would reach were it followed.
    const auto escaped = collection.getChildFile ("../../ir.wav");
    ASSERT_TRUE (writeImpulseResponse (escaped, 0.5));

    struct Case
    {
        juce::String file, presetName;
        juce::File expected;
    };
    // A path that is not accepted as it stands is cut to its last part and looked up in the
    // collection, with either kind of slash. If that file is missing, the preset name is tried
    // with spaces as underscores: Big Hall gives Big_Hall.wav. The full path to the outer file is
    // kept if it lies under the user data folder; otherwise it falls back to ir.wav. The last
    // three cases resolve to no file.
    const Case cases[] = {
        { "ir.wav", {}, ir },
        { "gone.wav", "Big Hall", bigHall },
        { "/Users/a/ir.wav", {}, ir },
        { "C:\\Users\\a\\ir.wav", {}, ir },
        { "../../ir.wav", {}, ir },
        { escaped.getFullPathName(), {}, escaped.isAChildOf (userDataFolder()) ? escaped : ir },
        { "gone.wav", "x/../y", {} },
        { "..", {}, {} },
        { "", {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file + " / " + c.presetName);
        // A new effect for each case, so an expected empty file cannot be hidden by the file of
        // the case before.
        ConvolutionProcessor convolution;
        convolution.loadStateExtras (stored (c.file, c.presetName));
        EXPECT_EQ (convolution.getCurrentFile(), c.expected);

        if (c.expected != juce::File())
        {
            juce::ValueTree saved ("ImpulseTester");
            convolution.saveStateExtras (saved);
            // Saving writes the full path of the resolved file, even where the stored value was a
            // bare name or a path from another system.
            EXPECT_EQ (saved["file"].toString(), c.expected.getFullPathName());
        }
    }
    // Leaves time for a delayed request to arrive, so that the zero covers all the cases above,
    // including the missing file with an unusable preset name.
    ql::test::pumpFor (200);
    EXPECT_EQ (clipRequests(), 0u);
    // This file lies outside the collection, so TearDown would leave it behind.
    escaped.deleteFile();
}

TEST_F (StoredFile, AMissingFileOfAKnownPresetIsRequestedByName)
{
    ConvolutionProcessor convolution;
    convolution.loadStateExtras (stored ("gone.wav", "Big Hall"));
    // The request goes out after loadStateExtras has returned, so the test waits for the service
    // to record it before counting.
    const auto requests = waitFor (1);
    ASSERT_EQ (clipRequests(), 1u);
    for (const auto& r : requests)
        if (r.path.contains ("clip/get_audio_info"))
        {
            // Query and form fields are joined so that the name is found wherever it was sent. Its
            // space may arrive plain, as a plus sign or percent-encoded.
            const auto all = r.query + "&" + r.fieldValues.joinIntoString ("&");
            EXPECT_TRUE (all.contains ("EchoThief")) << r.describe();
            EXPECT_TRUE (all.contains ("Big Hall") || all.contains ("Big+Hall") || all.contains ("Big%20Hall"))
                << r.describe();
        }
    // Asking for the file does not set it: the current file stays empty while no download has
    // arrived.
    EXPECT_EQ (convolution.getCurrentFile(), juce::File());
}
} // namespace convolution_processor_test
