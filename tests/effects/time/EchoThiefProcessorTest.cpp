/*
 * Tests an EchoThiefProcessor by comparing renders: with a PlainProcessor, with a second instance
 * in the same state, or with the input itself. Echo brings an instance to a known state first,
 * since a load returns before the new impulse response is in use and blocks must be processed
 * until the convolution reports its size. A second group talks to a test web service and covers
 * the default preset, its asset and uploads. The last group puts effects into a slot of the master
 * and counts allocations while blocks run.
 */
#include "ColourEffectsTestSupport.h"
#include "ImpulseResponseTestSupport.h"

#include "effects/time/AudioVisualAP.h"
#include "effects/time/EchoThiefProcessor.h"
#include "effects/time/Vocoder.h"
#include "framework/CommonConstants.h"
#include "framework/PlaceholderUserEmail.h"
#include "framework/PresetFile.h"
#include "app/QuillonProcessor.h"
#include "rack/EffectsHost.h"
#include "rack/RackTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"
#include "support/TestProcessor.h"
#include "web/WebTestFixture.h"

#include <cmath>

using namespace colourtest;
using namespace irtest;
using E = EchoThiefProcessor;

namespace
{
juce::File testFolder()
{
    // Inside the test process's own home: test processes run side by side, and each deletes its folder.
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("ql-echothief");
}

// An EchoThief prepared at 48 kHz with the 1-s impulse response "A" sounding and its volume at 0 dB.
struct Echo
{
    explicit Echo (float mix)
    {
        setSharedRate (48000.0);
        prepare (echo);
        // Written once and reused by further copies in the same test; the fixture deletes the
        // folder afterwards.
        const auto a = testFolder().getChildFile ("A.wav");
        if (!a.existsAsFile())
            writeImpulseResponse (a, 1.0);
        // A true result from the load does not yet mean that the response sounds, so blocks are
        // processed until the size reads 48000, one second at 48 kHz. The outcome goes into a flag
        // because ASSERT macros cannot be used in a constructor.
        loaded = echo.loadImpulseResponseFile (a)
                 && processUntilSize (echo, [this] { return echo.convolution.getCurrentIRSize(); }, 48000);
        echo.params[E::mixIndex]->setNormalisedValue (mix, true, 0.0);
        echo.params[E::volumeIndex]->setPlainValue (0.0f);
        // A second of silence, so that every copy starts from the same state.
        render (echo, [] (int, int) { return 0.0f; }, 100);
    }

    E echo;
    bool loaded = false;
};

struct EchoThief : ServiceOff
{
    ~EchoThief() override { testFolder().deleteRecursively(); }
};

// Reference for the dry path. It renders the same 100 blocks of silence as Echo does first, so
// both start settled and can be compared sample by sample.
juce::AudioBuffer<float> plainOutput (const Signal& input, int blocks, int channels = 2)
{
    ql::test::PlainProcessor plain;
    prepare (plain);
    render (plain, [] (int, int) { return 0.0f; }, 100, channels);
    return render (plain, input, blocks, channels);
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels = 2)
{
    float d = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = juce::jmax (d, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return d;
}
} // namespace

TEST_F (EchoThief, MixBlendsThePlainPathWithTheWetOne)
{
    const auto input = noise();
    const auto p = plainOutput (input, 40);

    // Three copies, because rendering changes a processor's state and the blend is only exact if
    // the dry, mixed and wet runs start alike.
    Echo dry (0.0f), quarter (0.25f), wet (1.0f);
    ASSERT_TRUE (dry.loaded && quarter.loaded && wet.loaded);
    EXPECT_LT (largestDifference (render (dry.echo, input, 40), p), 1e-6f);

    const auto mixed = render (quarter.echo, input, 40);
    const auto full = render (wet.echo, input, 40);
    // Mix 0.25 has to give 0.75 of the plain output plus 0.25 of the wet one. The last check makes
    // sure that the wet output differs from the plain one, as two equal signals would satisfy the
    // blend at any mix.
    auto expected = p;
    expected.applyGain (0.75f);
    for (int c = 0; c < 2; ++c)
        expected.addFrom (c, 0, full, c, 0, full.getNumSamples(), 0.25f);
    EXPECT_LT (largestDifference (mixed, expected), 1e-6f);
    EXPECT_GT (largestDifference (full, p), 0.01f);
}

TEST_F (EchoThief, TheVolumeIsAppliedByTheHookAndAgainByTheOutputStrip)
{
    const auto input = noise();
    const auto p = plainOutput (input, 20);
    Echo dry (0.0f);
    // -6 dB in the hook and -6 dB in the strip make -12 dB, a gain of about 0.251. At Mix 0 the
    // impulse response is not heard, so the plain output times that gain is what must come out.
    dry.echo.params[E::volumeIndex]->setPlainValue (-6.0f);
    render (dry.echo, input, 10); // the strip's own ramp settles
    const auto out = render (dry.echo, input, 20);
    const auto expectedGain = std::pow (10.0f, -12.0f / 20.0f);
    for (int i = 0; i < out.getNumSamples(); i += 97)
        EXPECT_NEAR (out.getSample (0, i), expectedGain * p.getSample (0, i), 1e-4f) << i;
}

// The wet path (impulse response, equaliser, "Push" compressor) at Mix 1 and PreDelay 0: an impulse comes out exactly
// the reported latency late, at any rate and block size, so a host lines the track up with the others.
TEST_F (EchoThief, AnImpulseThroughTheWetPathMovesByExactlyTheReportedLatency)
{
    const auto spike = testFolder().getChildFile ("Spike.wav");
    ASSERT_TRUE (writeWav (spike, spikeOverTail (4800), 48000.0));
    expectImpulseAtTheReportedLatency<E> ([&] (E& echo) { return echo.loadImpulseResponseFile (spike); },
                                          [] (E& echo) { return echo.convolution.getCurrentIRSize(); },
                                          [] (E& echo)
                                          {
                                              // With no dry part left, the impulse in the output
                                              // is the one that went through the wet path.
                                              // PreDelay would add to its lateness, so it is 0.
                                              echo.params[E::mixIndex]->setNormalisedValue (1.0f, true, 0.0);
                                              echo.params[E::preDelayIndex]->setPlainValue (0.0f);
                                              echo.params[E::volumeIndex]->setPlainValue (0.0f);
                                          });
}

TEST_F (EchoThief, PreDelayShiftsTheWetPartByWholeSamples)
{
    const auto input = noise();
    Echo undelayed (1.0f), delayed (1.0f);
    // 200 ms are 9600 samples at 48 kHz, fewer than the 40 * 512 = 20480 samples of silence
    // rendered next, so the line holds only silence when the comparison starts.
    delayed.echo.params[E::preDelayIndex]->setPlainValue (200.0f);
    // Equal states: both lines flushed with silence at their own delay.
    render (delayed.echo, [] (int, int) { return 0.0f; }, 40);
    render (undelayed.echo, [] (int, int) { return 0.0f; }, 40);

    const auto a = render (undelayed.echo, input, 60);
    const auto b = render (delayed.echo, input, 60);
    float d = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        // The first 9600 samples must be silent. From there on sample i of the delayed copy has to
        // match sample i - 9600 of the other, for example 10000 against 400.
        for (int i = 0; i < 9600; ++i)
            d = juce::jmax (d, std::abs (b.getSample (c, i)));
        for (int i = 9600; i < a.getNumSamples(); ++i)
            d = juce::jmax (d, std::abs (b.getSample (c, i) - a.getSample (c, i - 9600)));
    }
    EXPECT_LT (d, 1e-5f);
}

TEST_F (EchoThief, OneChannelBlocksCarryTheWetPathInChannelZero)
{
    const auto input = noise();
    Echo mono (1.0f), stereo (1.0f);
    const auto a = render (mono.echo, input, 30, 1);
    // Channel 1 stays silent here, so the mono run and channel 0 of the stereo run get the same
    // input. The peak check below rules out that they agree merely because both are silent.
    const auto b = render (stereo.echo, [&] (int c, int i) { return c == 0 ? input (0, i) : 0.0f; }, 30, 2);
    float d = 0.0f;
    for (int i = 0; i < a.getNumSamples(); ++i)
        d = juce::jmax (d, std::abs (a.getSample (0, i) - b.getSample (0, i)));
    EXPECT_LT (d, 1e-6f);
    EXPECT_GT (ql::test::peakOf (a), 0.01f);
}

TEST_F (EchoThief, GuardsOfTheHook)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 512);
    // processHook works in place on the block it is given, so fresh noise is needed before each
    // case.
    auto fill = [&] {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, noise() (c, i));
    };

    {
        // Unprepared: unchanged.
        E unprepared;
        fill();
        const auto before = block;
        unprepared.processHook (block, midi);
        EXPECT_EQ (largestDifference (block, before), 0.0f);
    }

    Echo echo (0.5f);
    auto& e = echo.echo;

    // The compressor adds no gain of its own.
    e.compressor.params[CompressorProcessor::postGainIndex]->setPlainValue (6.0f);
    fill();
    e.processBlock (block, midi);
    EXPECT_EQ (e.compressor.params[CompressorProcessor::postGainIndex]->getPlainValue(), 0.0f);

    // Feedback alert: silence.
    e.feedbackDetected = true;
    fill();
    e.processHook (block, midi);
    EXPECT_EQ (ql::test::peakOf (block), 0.0f);
    e.feedbackDetected = false;

    // A NaN in channel 1 alone silences the whole block.
    fill();
    block.setSample (1, 10, std::numeric_limits<float>::quiet_NaN());
    e.processHook (block, midi);
    EXPECT_TRUE (ql::test::allFinite (block));
    EXPECT_EQ (ql::test::peakOf (block), 0.0f);
}

TEST_F (EchoThief, WhileALoadJobRunsOnlyTheDryPartSounds)
{
    struct Blocking : E
    {
        // Holds the load job at a known point: it signals entered, then waits for release before
        // the real load goes on. The limit of 10 s keeps the job from waiting for ever if the test
        // stops early.
        void loadStateExtras (juce::ValueTree tree) override
        {
            entered.signal();
            release.wait (10000);
            E::loadStateExtras (tree);
        }
        juce::WaitableEvent entered, release;
    } echo;
    setSharedRate (48000.0);
    prepare (echo);
    echo.params[E::mixIndex]->setNormalisedValue (0.4f, true, 0.0);

    juce::MemoryBlock state;
    echo.getStateInformation (state);
    echo.setStateInformation (state.getData(), (int) state.getSize());
    // The message loop runs while the test waits, so work the load hands to it can happen. wait
    // (0) only polls, because blocking here would stop that loop.
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return echo.entered.wait (0); }, 5000));
    ASSERT_TRUE (echo.isBusyOrSaving());

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            block.setSample (c, i, noise() (c, i));
    const auto input = block;
    // Mix 0.4 leaves a dry gain of 0.6, and while the load is held nothing wet is added to it. The
    // hook is called directly, which keeps the output strip out of the figures.
    echo.processHook (block, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ (block.getSample (c, i), 0.6f * input.getSample (c, i)) << c << " " << i;

    // The job uses echo and its two events, so it must be let go and its thread finished before
    // echo goes out of scope. The last pump delivers messages it may have left.
    echo.release.signal();
    echo.getLoadSaveThread().waitForThreadToExit (10000);
    ql::test::pumpFor (50);
}

TEST_F (EchoThief, PickedFilesAndTheSavedState)
{
    setSharedRate (48000.0);
    E echo;
    prepare (echo);
    const auto good = testFolder().getChildFile ("picked.wav");
    ASSERT_TRUE (writeImpulseResponse (good, 0.5));
    const auto empty = testFolder().getChildFile ("empty.wav");
    ASSERT_TRUE (empty.replaceWithText (""));

    // The first load succeeds, and the three refused ones must leave it in place, which the check
    // of the current file confirms.
    EXPECT_TRUE (echo.loadImpulseResponseFile (good));
    EXPECT_FALSE (echo.loadImpulseResponseFile (empty));
    EXPECT_FALSE (echo.loadImpulseResponseFile (testFolder().getChildFile ("missing.wav")));
    EXPECT_FALSE (echo.loadImpulseResponseFile (juce::File()));
    EXPECT_EQ (echo.convolution.getCurrentFile(), good);

    juce::ValueTree tree ("EchoThief");
    echo.saveStateExtras (tree);
    EXPECT_EQ (tree["convFile"].toString(), good.getFullPathName());
    EXPECT_GT (tree.getNumChildren() + tree.getNumProperties(), 1);

    // Without a preset asset, a stored "convFile" loads nothing.
    E restored;
    // The path in the tree still points at the readable file picked above, so the empty result is
    // not down to a missing file.
    restored.loadStateExtras (tree);
    EXPECT_EQ (restored.convolution.getCurrentFile(), juce::File());
}

TEST_F (EchoThief, IsTypeThirtyNineWithTheBaseTailAndNoLatency)
{
    E echo;
    EXPECT_EQ (echo.getName(), "EchoThief");
    juce::PluginDescription description;
    echo.fillInPluginDescription (description);
    EXPECT_EQ (description.uniqueId, 39);
    EXPECT_EQ (echo.getTailLengthSeconds(), 1.0);
    prepare (echo);
    EXPECT_EQ (echo.getLatencySamples(), 0);
    const char* names[] = { "Mix", "Push", "PreDelay", "Hi", "Mid Hi", "Mid", "Lo", "Out" };
    ASSERT_EQ (echo.params.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (echo.params[i]->getParamName(), names[i]) << i;
    EXPECT_FLOAT_EQ (echo.compressor.params[CompressorProcessor::thresholdIndex]->getPlainValue(), -16.0f);
}

//==============================================================================
// Requests through the stand-in service.
namespace
{
struct EchoThiefWeb : ql::test::WebTest
{
    void TearDown() override
    {
        testFolder().deleteRecursively();
        WebTest::TearDown();
    }
};
} // namespace

TEST_F (EchoThiefWeb, AMissingDefaultPresetIsRequested)
{
    InternalPlugin::resetWebStateForTesting();
    // Building the processor is enough to trigger the request. The static reset before it keeps
    // earlier tests from influencing whether it is sent.
    E echo;
    const auto requests = waitFor (1);
    bool asked = false;
    for (const auto& r : requests)
    {
        // Makes "Jfk+Underpass" and "Jfk%20Underpass" read the same, so the test does not depend
        // on how the request encodes spaces.
        const auto text = juce::URL::removeEscapeChars (r.describe() + " " + r.query).replace ("+", " ");
        asked = asked || (text.contains ("Jfk Underpass") && text.contains ("EchoThief"));
    }
    EXPECT_TRUE (asked);
}

namespace
{
const juce::String jfk = "Jfk Underpass";

// Writes the collection's preset "Jfk Underpass" with a full EchoThief session and an asset record whose link
// points at the service's media folder; returns the local file that link maps to.
juce::File writeJfkPreset (const juce::String& serviceBase)
{
    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", jfk, nullptr);
    preset.setProperty ("preset_name", jfk, nullptr);
    preset.setProperty ("product_name", "EchoThief", nullptr);
    preset.setProperty ("product_version", "1.00", nullptr);
    preset.setProperty ("pack", ConvolutionProcessor::packName, nullptr);
    juce::ValueTree asset ("asset");
    asset.setProperty ("id", 501, nullptr);
    asset.setProperty ("download_link", serviceBase + "API/Media/1/EchoThief/Jfk_Underpass.wav", nullptr);
    preset.appendChild (asset, nullptr);

    const auto file = presetsFolder().getChildFile ("EchoThief").getChildFile ("EchoThief").getChildFile (jfk + ".fx");
    // The file is written twice: first so that source finds it when it is built, then again with
    // the session taken from source. An empty File tells the caller that a write failed.
    if (!PresetFile::writeXmlFile (preset, file))
        return {};
    {
        // The session of a processor built while the file is there (so that it asks for no download).
        E source;
        source.addSessionToState (preset);
    }
    if (!PresetFile::writeXmlFile (preset, file))
        return {};

    API_Adaptor api;
    return api.getLocalFileForURL (juce::URL (asset["download_link"].toString()), false);
}

// Peak of the output between 0.1 s and 0.5 s after a unit impulse.
float wetTailOf (E& echo)
{
    const auto out = impulseResponseOf (echo, 24000);
    float peak = 0.0f;
    for (size_t i = 4800; i < out.size(); ++i)
        peak = juce::jmax (peak, std::abs (out[i]));
    return peak;
}
} // namespace

TEST_F (EchoThiefWeb, TheDefaultPresetsAssetBecomesTheImpulseResponse)
{
    InternalPlugin::resetWebStateForTesting();
    setSharedRate (48000.0);
    const auto wav = writeJfkPreset (base());
    ASSERT_NE (wav, juce::File());
    ASSERT_TRUE (wav.isAChildOf (downloads()));
    // The audio is put where the asset's link maps to before the processor is built. Preset and
    // asset are then both on disk, and the test checks below that no preset download was
    // requested.
    ASSERT_TRUE (writeImpulseResponse (wav, 1.0));

    E echo;
    prepare (echo);
    // Three waits in this order: the message loop until the file is known, the load thread until
    // it ends, then blocks until the new response is in use.
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return echo.convolution.getCurrentFile() == wav; }, 10000))
        << echo.convolution.getCurrentFile().getFullPathName();
    echo.getLoadSaveThread().waitForThreadToExit (10000);
    ASSERT_TRUE (processUntilSize (echo, [&] { return echo.convolution.getCurrentIRSize(); }, 48000));
    echo.params[E::mixIndex]->setNormalisedValue (1.0f, true, 0.0);
    echo.params[E::volumeIndex]->setPlainValue (0.0f);
    const auto tail = wetTailOf (echo);
    EXPECT_GT (tail, 1e-3f);
    EXPECT_TRUE (service.requestsTo ("presets/download_preset/").empty());

    // The asset's file turns into text: the reload forgets the file and the old impulse response keeps sounding.
    const auto before = impulseResponseOf (echo, 24000);
    ASSERT_TRUE (wav.replaceWithText ("not audio"));
    echo.loadPresetFromFile (jfk, true);
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return echo.convolution.getCurrentFile() == juce::File(); }, 10000));
    // The job has to end and its messages have to arrive before the checks below, or a late change
    // of the response would go unnoticed.
    echo.getLoadSaveThread().waitForThreadToExit (10000);
    ql::test::pumpFor (50);
    EXPECT_EQ (echo.convolution.getCurrentIRSize(), 48000);
    const auto after = impulseResponseOf (echo, 24000);
    float d = 0.0f;
    for (size_t i = 0; i < before.size(); ++i)
        d = juce::jmax (d, std::abs (after[i] - before[i]));
    EXPECT_LT (d, 1e-6f);
}

TEST_F (EchoThiefWeb, UploadsOnlyACurrentImpulseResponse)
{
    InternalPlugin::resetWebStateForTesting();
    setSharedRate (48000.0);
    E echo;
    // Signed in: uploads name the user. The shared record is put back afterwards, for the tests that follow.
    auto shared = MySharedData::getInstance();
    const auto signedOut = shared->getUserData().createCopy();
    // Puts the record back on every way out, a failed ASSERT included. It works from a copy, since
    // the shared record changes in between; a missing id becomes -1 and a missing email the
    // placeholder.
    const juce::ScopeGuard restore { [&] {
        juce::ValueTree back ("response");
        back.setProperty ("id", signedOut.getProperty ("id", -1), nullptr);
        back.setProperty ("email", signedOut.getProperty ("email", placeholderUserEmail), nullptr);
        shared->setUserData (back);
        ql::test::pumpFor (50);
        API_Adaptor::setUserData (shared->getUserData());
    } };
    juce::ValueTree user ("response");
    user.setProperty ("id", 42, nullptr);
    user.setProperty ("email", "u@x.org", nullptr);
    shared->setUserData (user);
    // The new record may not be readable at once, so messages are pumped until the id comes back
    // as 42. Only then is it passed on to API_Adaptor, which is given the user separately.
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return (int) shared->getUserData()["id"] == 42; }));
    API_Adaptor::setUserData (shared->getUserData());

    echo.uploadAsset (true);
    // Nothing is loaded yet, so there is nothing to upload. The 200 ms give an unwanted request
    // time to show up before its absence is checked.
    ql::test::pumpFor (200);
    EXPECT_TRUE (service.requestsTo ("clip/upload_audio/").empty());

    const auto hall = testFolder().getChildFile ("Hall.wav");
    ASSERT_TRUE (writeImpulseResponse (hall, 0.5));
    ASSERT_TRUE (echo.loadImpulseResponseFile (hall));
    echo.uploadAsset (true);
    ql::test::pumpFor (200);
    const auto uploads = service.requestsTo ("clip/upload_audio/");
    ASSERT_EQ (uploads.size(), 1u);
    for (const auto& r : uploads)
    {
        EXPECT_EQ (r.method, "POST");
        EXPECT_EQ (r.field ("pack"), "EchoThief");
        EXPECT_EQ (r.field ("title"), "Hall");
        ASSERT_EQ (r.parts.size(), 1u);
        EXPECT_EQ (r.parts[0].bytes.getSize(), (size_t) hall.getSize());
    }
}

//==============================================================================
// In the real instrument: EchoThief in a slot of the master, impulse responses swapped while blocks run.
namespace
{
juce::PluginDescription nativeDescription (int typeId)
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = d.fileOrIdentifier = "effect " + juce::String (typeId);
    d.pluginFormatName = "custom";
    d.category = "Native";
    d.uniqueId = typeId;
    d.numInputChannels = d.numOutputChannels = 2;
    return d;
}

// effect points into the returned master and must not be used after that is gone; it is null if
// the slot holds no InternalPlugin. Loading finishes while messages are pumped, so the slot is
// awaited first, and then up to 40 * 25 ms are allowed for the master to stop being busy.
std::unique_ptr<QuillonProcessor> masterWith (int typeId, InternalPlugin*& effect)
{
    auto processor = ql::test::rack::makeStandaloneMaster();
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    auto* host = processor->getEffectsHost();
    processor->addEffect (std::make_unique<juce::PluginDescription> (nativeDescription (typeId)));
    ql::test::rack::pumpUntil ([&] { return host->getSlot (0)->isLoaded(); });
    effect = dynamic_cast<InternalPlugin*> (host->getEffectProcessor (0));
    if (effect != nullptr)
        effect->getEnabledParam().setPlainValue (1.0f);
    for (int i = 0; i < 40 && processor->isBusy(); ++i)
        ql::test::rack::pumpMessages (25);
    return processor;
}

struct BlockRunner
{
    explicit BlockRunner (QuillonProcessor& p) : processor (p) {}

    // Feeds one block of a continuous noise stream and updates the tallies. Only processBlock sits
    // inside the allocation count; filling the buffer and pumping messages stay outside.
    void run()
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, input (c, (int64_t) count * 512 + i));
        midi.clear();
        const auto allocations = ql::test::countAllocations ([&] { processor.processBlock (buffer, midi); });
        // Blocks 0 to 4 may allocate while the chain warms up. After that a block that allocates
        // adds one, however many allocations it makes.
        if (count > 4 && allocations != 0)
            ++allocatingBlocks;
        finite = finite && ql::test::allFinite (buffer);
        // After every eighth block the message loop gets 2 ms, so work handed to it can finish
        // during the run.
        if (++count % 8 == 0)
            ql::test::rack::pumpMessages (2);
    }

    QuillonProcessor& processor;
    ql::test::SignalFn input = ql::test::whiteNoise (7, 0.5f);
    juce::AudioBuffer<float> buffer{2, 512};
    juce::MidiBuffer midi;
    int count = 0, allocatingBlocks = 0;
    bool finite = true;
};
} // namespace

TEST_F (EchoThief, SwapsInTheMasterChainNeverAllocate)
{
    InternalPlugin* effect = nullptr;
    auto master = masterWith (E::typeId, effect);
    auto* echo = dynamic_cast<E*> (effect);
    ASSERT_NE (echo, nullptr);

    juce::PluginDescription description;
    echo->fillInPluginDescription (description);
    EXPECT_EQ (description.uniqueId, 39);
    EXPECT_EQ (echo->getTailLengthSeconds(), 1.0);
    EXPECT_EQ (echo->getLatencySamples(), 0);

    const auto one = testFolder().getChildFile ("one.wav");
    const auto half = testFolder().getChildFile ("half.wav");
    const auto bad = testFolder().getChildFile ("bad.wav");
    ASSERT_TRUE (writeImpulseResponse (one, 1.0));
    ASSERT_TRUE (writeImpulseResponse (half, 0.5, 48000.0, 1, 9));
    ASSERT_TRUE (bad.replaceWithText ("RIFF but not really"));

    // The chain may run oversampled: the engine resamples each impulse response to the rate it runs at.
    const auto perSecond = (int) echo->getSampleRate();
    BlockRunner runner (*master);
    int expectedSize = 0;
    for (int swap = 0; swap < 8; ++swap)
    {
        // half.wav would be due in this turn and the broken file takes its place. expectedSize
        // keeps the full second from turn 4, so a refused file must not change the response in
        // use.
        if (swap == 5)
        {
            EXPECT_FALSE (echo->loadImpulseResponseFile (bad));
        }
        else
        {
            const auto& file = swap % 2 == 0 ? one : half;
            ASSERT_TRUE (echo->loadImpulseResponseFile (file)) << swap << ": " << echo->convolution.getLastError();
            expectedSize = swap % 2 == 0 ? perSecond : perSecond / 2;
        }
        // These twenty blocks run in each turn, so a wrong change after the refused file has time
        // to appear. A real swap may need longer: up to 2000 more blocks, each with 1 ms of sleep
        // for the loading side to catch up.
        for (int b = 0; b < 20; ++b)
            runner.run();
        for (int b = 0; b < 2000 && echo->convolution.getCurrentIRSize() != expectedSize; ++b)
        {
            runner.run();
            juce::Thread::sleep (1);
        }
        EXPECT_EQ (echo->convolution.getCurrentIRSize(), expectedSize) << swap;
    }
    EXPECT_EQ (runner.allocatingBlocks, 0);
    EXPECT_TRUE (runner.finite);
}

TEST_F (EchoThief, TheOtherEffectsRunInTheMasterChainWithoutAllocating)
{
    for (int typeId : { Vocoder::typeId, AudioVisualAP::typeId })
    {
        SCOPED_TRACE (typeId);
        InternalPlugin* effect = nullptr;
        auto master = masterWith (typeId, effect);
        ASSERT_NE (effect, nullptr);
        // A shift of 7 puts the pitch shifting to work. The cast gives null for an effect that is
        // not a Vocoder, which then runs with its settings as they are.
        if (auto* vocoder = dynamic_cast<Vocoder*> (effect))
            vocoder->params[Vocoder::pitchShiftIndex]->setPlainValue (7.0f);

        BlockRunner runner (*master);
        for (int b = 0; b < 200; ++b)
            runner.run();
        EXPECT_EQ (runner.allocatingBlocks, 0);
        EXPECT_TRUE (runner.finite);
    }
}
