/*
 * Checks the ring modulator as a chain: a carrier multiplies the input, then a flanger, a chorus
 * and a stereo widener can follow, and one table of twenty parameters reaches into all of them.
 * The fixture fixes the shared sample rate and the transport. Tests that measure sound build fresh
 * processors, set parameters, call prepare and then render, so that the carrier and the start-up
 * fades begin anew. The last test copies saved state into a second processor and waits for its
 * loading to finish.
 */
#include "ColourEffectsTestSupport.h"

#include "effects/time/RingModProcessor.h"
#include "modulation/ModulatorHost.h"
#include "framework/MySharedData.h"
#include "support/ProcessorTestHelpers.h"
#include "support/TransportForTests.h"

#include <cmath>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace ring_mod_processor_test
{

using namespace colourtest;
using R = RingModProcessor;
using W = WaveGenProcessor;

namespace
{
// Six blocks of 512 samples, 64 ms at 48 kHz. Comparisons and tone measurements start here, after
// the start-up fades.
constexpr int fadeSamples = 3072;

// The sample rate lives in a shared instance that outlasts the test, so the fixture saves it and
// the destructor puts it back. The members, ringMod among them, are built before the constructor
// body stores 48000; a test that needs the rate must therefore call prepare afterwards.
struct RingMod : ServiceOff
{
    RingMod()
    {
        transport.apply (host);
        savedRate = shared->sampleRate.load();
        shared->sampleRate.store (48000.0f);
    }
    ~RingMod() override { shared->sampleRate.store (savedRate); }

    ql::test::ScriptedPlayHead host;
    ql::test::SharedTransport transport;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    float savedRate = 0.0f;
    R ringMod;
};
} // namespace

TEST_F (RingMod, ParameterTableNamesTheWholeChain)
{
    EXPECT_EQ (ringMod.getName(), "RingMod");
    EXPECT_EQ (ringMod.effectTypeId, 35);
    const char* names[] = {"intPlugEnabled", "Mix", "Freq", "Warp", "Phase", "Tone", "ToneDepth",
                           "Flanger Enable", "Flanger Mix", "Flanger F", "Flanger Feedback", "Chorus Enable",
                           "Chorus Mix", "Chorus F", "Chorus Depth", "Stereo Enable", "Stereo Mix", "Stereo Width",
                           "Stereo Min", "Stereo Max"};
    ASSERT_EQ (ringMod.params.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (ringMod.params[i]->getName (256), names[i]) << i;
    // From the flanger on, the displayed name must equal the full name as well; for the seven
    // entries before it only the full name is checked.
    for (int i = R::flangerEnableIndex; i < 20; ++i)
        EXPECT_EQ (ringMod.params[i]->getParamName(), names[i]) << i;

    // Each table entry must share its value object with the parameter listed at the same place
    // here, so setting one sets the other. The order is the table's, not that of the embedded
    // effect: "Flanger F" is the flanger's params[3] and "Flanger Feedback" its params[2].
    MidiParam* sources[] = {&ringMod.getEnabledParam(), &ringMod.getMixParam(), ringMod.carrier.params[0],
                            ringMod.carrier.params[2], ringMod.carrier.params[3], ringMod.carrier.params[4],
                            ringMod.carrier.params[5], &ringMod.flanger.getEnabledParam(), ringMod.flanger.params[0],
                            ringMod.flanger.params[3], ringMod.flanger.params[2], &ringMod.chorus.getEnabledParam(),
                            ringMod.chorus.params[0], ringMod.chorus.params[1], ringMod.chorus.params[3],
                            &ringMod.widener.getEnabledParam(), ringMod.widener.params[0], ringMod.widener.params[1],
                            ringMod.widener.params[2], ringMod.widener.params[3]};
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (ringMod.params[i]->getValueObject(), sources[i]->getValueObject()) << i;
}

TEST_F (RingMod, EmbeddedEffectsStartWhereTheChainWantsThem)
{
    EXPECT_NEAR (ringMod.params[R::flangerMixIndex]->getPlainValue(), 100.0f, 1e-4);
    EXPECT_NEAR (ringMod.params[R::flangerFeedbackIndex]->getPlainValue(), 10.0f, 1e-4);
    // Depth and spread have no entry among the twenty names, so they are read from the flanger
    // itself.
    EXPECT_NEAR (ringMod.flanger.params[FlangerProcessor::depthIndex]->getPlainValue(), 0.697f, 1e-3);
    EXPECT_NEAR (ringMod.flanger.params[FlangerProcessor::spreadIndex]->getPlainValue(), 1.0f, 1e-4);
    EXPECT_NEAR (ringMod.params[R::chorusDepthIndex]->getPlainValue(), 66.0f, 1e-3);
    EXPECT_EQ (ringMod.chorus.params[ChorusProcessor::stereoIndex]->getPlainValue(), 1.0f);
    EXPECT_NEAR (ringMod.params[R::stereoMixIndex]->getPlainValue(), 100.0f, 1e-4);
    EXPECT_NEAR (ringMod.params[R::stereoWidthIndex]->getPlainValue(), 0.5f, 1e-6);
    EXPECT_EQ (ringMod.params[R::flangerFreqIndex]->getUnits(), "meas");
    for (InternalPlugin* effect : {(InternalPlugin*) &ringMod.flanger, (InternalPlugin*) &ringMod.chorus,
                                   (InternalPlugin*) &ringMod.widener})
    {
        // All three effects start switched off; a new processor gives the carrier product alone.
        EXPECT_EQ (effect->getEnabledParam().getPlainValue(), 0.0f);
        EXPECT_FALSE (effect->autoLoadDefaultPreset);
        EXPECT_TRUE (effect->usesBaseMix);
    }
    EXPECT_TRUE (ringMod.flanger.isSlotEffect);
}

// Effects off, DC 0.25 in: 2 x 0.25 x the carrier, a 2 Hz sine at 120 bpm.
TEST_F (RingMod, EffectsOffMultipliesByTwiceTheCarrier)
{
    ringMod.params[R::freqIndex]->setPlainValue (0.25f);
    for (const int channels : {2, 1})
    {
        R r;
        // A quarter of a 4/4 measure at 120 bpm lasts 0.5 s, which makes the 2 Hz measured below.
        r.params[R::freqIndex]->setPlainValue (0.25f);
        prepare (r);
        // 100 blocks are 51200 samples; without the first 3072 about two carrier cycles of 24000
        // samples remain to be measured.
        const auto out = render (r, [] (int, int) { return 0.25f; }, 100, channels);
        for (int c = 0; c < channels; ++c)
        {
            const auto tone = ql::test::measureTone (out.getReadPointer (c), out.getNumSamples(), 2.0, 48000.0, fadeSamples);
            EXPECT_NEAR (tone.magnitude, 0.5, 1e-3) << channels;
        }
        // Both buffers still hold the last block. The factor 0.5 is 2 x the input of 0.25, so this
        // ties the product to the carrier sample by sample, whatever its phase.
        EXPECT_NEAR (r.carrierBuffer.getSample (0, 100) * 0.5f, r.workBuffer.getSample (0, 100), 1e-6f);
    }
}

// The embedded chorus mixes once against this block's input: Mix 50 is the mean of Mix 0 and Mix 100.
TEST_F (RingMod, EmbeddedMixActsOnceAgainstThisBlock)
{
    R effectsOff, dry, wet, half;
    const auto input = noise();
    effectsOff.params[R::freqIndex]->setPlainValue (0.25f);
    const std::pair<R*, float> mixes[] = {{&dry, 0.0f}, {&wet, 100.0f}, {&half, 50.0f}};
    for (auto [r, mix] : mixes)
    {
        r->params[R::freqIndex]->setPlainValue (0.25f);
        r->params[R::chorusEnableIndex]->setPlainValue (1.0f);
        r->params[R::chorusMixIndex]->setPlainValue (mix);
    }
    juce::AudioBuffer<float> out[4];
    // This order fixes the meaning of out: 0 is effects off, 1 is Mix 0, 2 is Mix 100 and 3 is Mix
    // 50. All four get the same input and carrier rate, which leaves the chorus as the only
    // difference.
    R* all[] = {&effectsOff, &dry, &wet, &half};
    for (int i = 0; i < 4; ++i)
    {
        prepare (*all[i]);
        out[i] = render (*all[i], input, 20);
    }
    for (int c = 0; c < 2; ++c)
    {
        // Bit for bit once the chorus's own start-up fade is over: during it the chorus blends its output, which
        // at Mix 0 is the dry block, with that same block, and that blend rounds.
        EXPECT_TRUE (sameChannel (out[1], c, out[0], c, fadeSamples));
        float worst = 0.0f;
        // Applying Mix 50 twice would give 0.75 x dry + 0.25 x wet, a quarter of the wet-dry
        // difference away from the mean.
        for (int i = fadeSamples; i < out[0].getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (out[3].getSample (c, i) - 0.5f * (out[2].getSample (c, i) + out[1].getSample (c, i))));
        EXPECT_LE (worst, 1e-5f);
        // Without an audible chorus, the check of the mean would pass for equal signals and prove
        // nothing.
        EXPECT_FALSE (sameChannel (out[2], c, out[1], c, fadeSamples));
    }
}

TEST_F (RingMod, StateCarriesTheCarrierSessionAndWidensTheRates)
{
    ringMod.params[R::warpIndex]->setPlainValue (40.0f);
    // The wave type is set on the generator, not through a parameter, so it reaches the other
    // processor only if the carrier's own state is saved too.
    ringMod.carrier.generator->waveType.store (4);
    auto modulator = ringMod.carrier.getOrCreateModulatorFor (modTypeLfo, ringMod.carrier.params[W::phaseIndex]);
    ASSERT_NE (modulator, nullptr);
    ASSERT_EQ (modulator->getNumLinks(), 1);

    juce::ValueTree tree ("extras");
    ringMod.saveStateExtras (tree);
    EXPECT_TRUE (tree.getChildWithName (ringMod.carrier.getStateIdentifier()).isValid());

    R other;
    // Narrowed before the load, so that finding the full range afterwards shows that loading
    // widened it.
    other.params[R::flangerFreqIndex]->setCurrentRange (0.5f, 1.0f);
    copyState (ringMod, other);
    // Wait for the loading thread first, then run the message loop, so that messages the thread
    // posted before it ended are handled before the checks.
    other.carrier.getLoadSaveThread().waitForThreadToExit (10000);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_NEAR (other.carrier.params[W::warpIndex]->getPlainValue(), 40.0f, 1e-3);
    EXPECT_EQ (other.carrier.generator->waveType.load(), 4);
    EXPECT_FALSE (other.carrier.generator->stereo.load());
    bool linked = false;
    // The target must be the phase parameter of the new processor's own carrier, not the one in
    // the source. Modulator slots can be null, hence the test in the inner loop's condition.
    for (auto* m : other.carrier.getModulatorHost().getModulators())
        for (int l = 0; m != nullptr && l < m->getNumLinks(); ++l)
            linked = linked || m->getLink (l).target.get() == other.carrier.params[W::phaseIndex];
    EXPECT_TRUE (linked);

    for (auto index : {R::flangerFreqIndex, R::chorusFreqIndex})
    {
        const auto current = other.params[index]->getCurrentRange();
        const auto maximum = other.params[index]->getMaxRange();
        EXPECT_EQ (current.start, maximum.start) << index;
        EXPECT_EQ (current.end, maximum.end) << index;
    }
}
} // namespace ring_mod_processor_test
