/*
 * Drives a step-sequenced slice repeater that records its input into a ring two bars long and,
 * when a sixteenth step wins its roll, plays a piece of that ring again and again. The fixture
 * fixes tempo, sample rate and random seeds, so that step boundaries, slice positions and repeat
 * counts can be worked out by hand and compared with the processor's internal fields. Tests set
 * chances and parameters, call prepare, then push blocks until a slice starts. The tempo tests
 * also run the message loop, because a larger ring is handed over from the message thread and
 * taken up by a later block.
 */
#include "ColourEffectsTestSupport.h"

#include "support/TransportForTests.h"
#include "effects/time/GlitchProcessor.h"
#include "modulation/ModulatorHost.h"
#include "framework/MySharedData.h"
#include "modulation/WaveGenMod.h"
#include "support/AllocationCounter.h"
#include "support/TestProcessor.h"
#include "ui/AP_Editor.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/StyleSheet.h"

#include <cmath>

using namespace colourtest;
using G = GlitchProcessor;

namespace
{
// 48 kHz, 120 bpm 4/4 and playing: a bar is 96000 samples, a sixteenth 6000.
struct Vantrow : ServiceOff
{
    Vantrow()
    {
        transport.apply (host);
        savedRate = shared->sampleRate.load();
        shared->sampleRate.store (48000.0f);
        // Fixed seeds make the rolls the same on each run. They cover `glitch` only; tests that
        // build their own processor seed it themselves where they set a chance.
        glitch.sequence.random.setSeed (1);
        glitch.stepRandom.setSeed (2);
    }
    ~Vantrow() override { shared->sampleRate.store (savedRate); }

    // A chance of 1 makes the step certain and 0 rules it out. A step outside 0 to 15, such as -1,
    // turns all sixteen off.
    void onlyStep (int step)
    {
        for (int i = 0; i < 16; ++i)
            glitch.sequence.setProbability (i, i == step ? 1.0f : 0.0f);
    }

    // One block of a slow sine; blocks of up to 512 samples allocate nothing here.
    void block (int n = 512)
    {
        // The last argument keeps the existing storage when it is large enough. The allocation
        // counts taken around this method rely on it.
        io.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                io.setSample (c, i, 0.25f * (float) std::sin (0.01 * (double) (processed + i) + c));
        midi.clear();
        glitch.processBlock (io, midi);
        // Carries the sine's phase over, so that it runs on without a jump from block to block,
        // whatever their sizes.
        processed += n;
    }

    // Blocks until a slice starts; returns the samples processed from that block's first sample onwards.
    int blocksUntilASliceStarts (int n = 512)
    {
        // Must be called while no slice is playing; otherwise the first block returns at once with
        // a slice that began earlier. The limit of 1000 blocks keeps a slice that doesn't come
        // from hanging the run.
        for (int b = 0; b < 1000; ++b)
        {
            block (n);
            if (glitch.sequence.currentStep.load() != -1)
                return n;
        }
        // Records the failure without ending the test, so the caller goes on with 0 samples
        // played.
        ADD_FAILURE() << "no slice started";
        return 0;
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead host;
    float savedRate = 0.0f;
    G glitch;
    juce::AudioBuffer<float> io{ 2, 512 };
    juce::MidiBuffer midi;
    int64_t processed = 0;
};
} // namespace

TEST_F (Vantrow, ParametersAndStartingValues)
{
    EXPECT_EQ (glitch.getName(), "Vantrow");
    EXPECT_EQ (glitch.effectTypeId, 11);
    ASSERT_EQ (glitch.params.size(), G::numParameters);
    EXPECT_EQ (G::numParameters, 26);
    EXPECT_EQ (glitch.getMixParam().getNormalisedValue(), 1.0f);
    EXPECT_EQ (glitch.params[G::enabledIndex]->getPlainValue(), 1.0f);
    EXPECT_EQ (glitch.filter.getFilterMode(), 3);
    EXPECT_EQ (glitch.sequence.currentStep.load(), -1);
    EXPECT_EQ (glitch.lastStep, 0);

    const std::pair<int, float> initial[] = { { G::lengthIndex, 0.5f }, { G::repeatsIndex, 8.0f },
                                              { G::decayIndex, 0.2f },   { G::reverseChanceIndex, 0.0f },
                                              { G::pitchChanceIndex, 0.0f }, { G::pitchShiftIndex, 0.0f },
                                              { G::pitchRampIndex, 50.0f } };
    for (const auto& [index, value] : initial)
        EXPECT_NEAR (glitch.params[index]->getPlainValue(), value, 1e-5f) << index;
    // Comparing the value objects, not the numbers, shows that both parameters are one control:
    // moving either moves the other.
    EXPECT_EQ (glitch.params[G::dryIndex]->getValueObject(), glitch.dryStrip.getVolume().getValueObject());
    EXPECT_EQ (glitch.params[G::panIndex]->getValueObject(), glitch.wetStrip.getPan().getValueObject());
    EXPECT_EQ (glitch.params[G::firstFilterIndex + 2]->getValueObject(), glitch.filter.params[2]->getValueObject());
    EXPECT_EQ (glitch.params[G::attackIndex]->getParamName(), "Attack");
    EXPECT_EQ (glitch.params[G::attackIndex]->getValueObject(), glitch.envelope.attackParam.getValueObject());
}

// Sizes and the step grid: the first decision comes at step 1, in the block whose write position first reaches
// 6000; step 5's slice moves one bar when the write head lies strictly inside it.
TEST_F (Vantrow, TheRingTheStepGridAndWhereASliceStarts)
{
    // With 512, the first write position at or past 30000 is 59 * 512 = 30208. That lies inside
    // the slice, which spans 48000 samples from 30000, so the start moves one bar to 126000. With
    // 500, it is 60 * 500 = 30000 exactly, on the edge and not inside, so the start stays.
    for (const auto& [blockSize, expectedStart] : { std::pair { 512, 126000 }, std::pair { 500, 30000 } })
    {
        SCOPED_TRACE (blockSize);
        G fresh;
        fresh.sequence.random.setSeed (1);
        for (int i = 0; i < 16; ++i)
            fresh.sequence.setProbability (i, 1.0f);
        // Sixteen passes of half a bar far outlast a step, so reaching step 5 below shows that a
        // new winning step replaces a slice still playing.
        fresh.params[G::repeatsIndex]->setPlainValue (16.0f);
        prepare (fresh, 48000.0, blockSize);
        EXPECT_EQ (fresh.getRingLength(), 192000);
        EXPECT_EQ (fresh.getBarLength(), 96000);

        juce::AudioBuffer<float> buffer (2, blockSize);
        int written = 0;
        // Equivalent to `written < 30000`: the loop ends with the block that reaches step 5.
        while (written + blockSize < 30000 + blockSize)
        {
            buffer.clear();
            fresh.processBlock (buffer, midi);
            written += blockSize;
            if (written < 6000)
                EXPECT_EQ (fresh.sequence.currentStep.load(), -1) << written;
            else if (written < 6000 + blockSize)
                EXPECT_EQ (fresh.sequence.currentStep.load(), 1) << written;
        }
        EXPECT_EQ (fresh.lastStep, 5);
        EXPECT_EQ (fresh.sequence.currentStep.load(), 5);
        EXPECT_EQ (fresh.sliceStart, expectedStart);
    }
}

// Length 1/64 bar (1500 samples), Repeats 8, Decay 3 dB: the third pass at -6 dB, the slice over after the eighth.
TEST_F (Vantrow, RepeatsDecayAndTheEndOfASlice)
{
    for (const int repeats : { 8, 1 })
    {
        SCOPED_TRACE (repeats);
        G fresh;
        fresh.sequence.random.setSeed (1);
        // With the other steps at 0, the slice has to outlive later step boundaries: eight passes
        // take 12000 samples, two whole steps.
        fresh.sequence.setProbability (1, 1.0f);
        fresh.params[G::lengthIndex]->setPlainValue (0.015625f);
        fresh.params[G::repeatsIndex]->setPlainValue ((float) repeats);
        fresh.params[G::decayIndex]->setPlainValue (3.0f);
        prepare (fresh, 48000.0, 512);

        juce::AudioBuffer<float> big (2, 512);
        while (fresh.sequence.currentStep.load() == -1)
        {
            big.clear();
            fresh.processBlock (big, midi);
        }
        // The slice starts at the first sample of the block that found the step, so that whole
        // block counts as played.
        int played = 512;
        float thirdPassGain = -1.0f;
        // One-sample blocks let the end of the slice be timed to the sample and not to a block of
        // 512.
        juce::AudioBuffer<float> one (2, 1);
        // The cap ends the loop if the slice doesn't stop; the expected lengths are 12000 and
        // 1500, so reaching it fails the check below.
        while (fresh.sequence.currentStep.load() != -1 && played < 20000)
        {
            one.clear();
            fresh.processBlock (one, midi);
            ++played;
            if (fresh.repeatCount == 2)
                thirdPassGain = fresh.decayGain;
        }
        EXPECT_NEAR (played, repeats * 1500, 2);
        // Two decays of 3 dB come before the third pass: 10^(-6 / 20) = 0.5012. With a single
        // repeat there is no third pass and the gain stays at -1.
        if (repeats == 8)
            EXPECT_NEAR (thirdPassGain, 0.5012f, 1e-4f);
    }
}

TEST_F (Vantrow, APitchedSlicePlaysTwiceTheSpanAtTwiceTheSpeed)
{
    onlyStep (1);
    glitch.params[G::pitchChanceIndex]->setPlainValue (100.0f);
    glitch.params[G::pitchShiftIndex]->setPlainValue (12.0f);
    // With no ramp the slice has its full speed from the first sample, which the count below
    // depends on.
    glitch.params[G::pitchRampIndex]->setPlainValue (0.0f);
    prepare (glitch);

    auto played = blocksUntilASliceStarts();
    // Twelve semitones up is 2^(12 / 12) = 2.
    EXPECT_FLOAT_EQ (glitch.sliceRate, 2.0f);
    // Half a bar is 48000 samples, doubled for the double speed. Adding the ring length before the
    // modulo keeps the span positive when the slice runs over the end of the ring.
    EXPECT_EQ ((glitch.sliceEnd - glitch.sliceStart + 192000) % 192000, 96000);
    // Reading 96000 samples at speed 2 takes 48000 output samples. The loop stops at 93 * 512 =
    // 47616 played, and the block after it reaches 48128, past the end of the first pass.
    while (played + 512 <= 48000)
    {
        EXPECT_EQ (glitch.repeatCount, 0) << played;
        block();
        played += 512;
    }
    block();
    EXPECT_EQ (glitch.repeatCount, 1);
}

TEST_F (Vantrow, AReversedSliceReadsBackwardFromItsEnd)
{
    onlyStep (1);
    glitch.params[G::reverseChanceIndex]->setPlainValue (100.0f);
    prepare (glitch);

    blocksUntilASliceStarts();
    EXPECT_FLOAT_EQ (glitch.sliceRate, -1.0f);
    EXPECT_FLOAT_EQ (glitch.rate, -1.0f);
    // A block has already been played by now, so the position is 512 samples below the end, not at
    // the end itself.
    EXPECT_FLOAT_EQ (glitch.readPosition, (float) (glitch.sliceEnd - 512));
    const auto before = glitch.readPosition;
    block();
    EXPECT_FLOAT_EQ (glitch.readPosition, before - 512.0f);
}

// Stopped, nothing is recorded; with every chance at 0 the output is the dry strip's alone.
TEST_F (Vantrow, StoppedOrNeverRolledOnlyTheDryStripIsHeard)
{
    host.position.setIsPlaying (false);
    transport.apply (host);
    prepare (glitch);
    for (int b = 0; b < 20; ++b)
        block();
    // A write position still at 0 after 20 blocks shows that the ring took nothing in while the
    // host stood still.
    EXPECT_EQ (glitch.writePosition, 0);

    host.position.setIsPlaying (true);
    transport.apply (host);
    // A new processor is used because the comparison needs one that starts from the beginning,
    // with its chances untouched.
    G fresh;
    prepare (fresh);
    const auto ours = render (fresh, noise(), 60);

    // The same base around a lone strip: the base's own fade-in is the same on both sides.
    ChannelStrip strip{ juce::String() };
    ql::test::PlainProcessor reference;
    // The hook runs the strip at the point where the processor under test does its own work, so
    // the outputs can be compared sample for sample.
    reference.hook = [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { strip.process (buffer); };
    prepare (reference);
    const auto expected = render (reference, noise(), 60);
    EXPECT_TRUE (sameChannel (ours, 0, expected, 0));
    EXPECT_TRUE (sameChannel (ours, 1, expected, 1));
}

TEST_F (Vantrow, ChancesTravelInTheStateAndTheTailFollowsTheSlice)
{
    // A state without chances must reset them and not keep the old ones: step 4 has to fall from
    // 0.9 to 0.
    juce::ValueTree withoutChances ("state");
    glitch.sequence.setProbability (4, 0.9f);
    glitch.loadStateExtras (withoutChances);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (glitch.sequence.getProbability (i), 0.0f);

    juce::ValueTree state ("state");
    state.setProperty ("prob3", 0.7, nullptr);
    glitch.loadStateExtras (state);
    EXPECT_FLOAT_EQ (glitch.sequence.getProbability (3), 0.7f);
    juce::ValueTree saved ("state");
    glitch.saveStateExtras (saved);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE (saved.hasProperty ("prob" + juce::String (i))) << i;
    EXPECT_NEAR (glitch.params[G::repeatsIndex]->getCurrentRange().end, 16.0f, 1e-6f);

    prepare (glitch);
    // A sample rate of 0 has to give 0 for both times, not a division by it.
    shared->sampleRate.store (0.0f);
    EXPECT_EQ (glitch.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (glitch.getPositionInMeasure(), 0.0f);
    shared->sampleRate.store (48000.0f);
    // The slice is 48000 samples, one second, and the starting Repeats is 8, hence a tail of 8
    // seconds.
    glitch.sliceStart = 1000;
    glitch.sliceEnd = 49000;
    EXPECT_NEAR (glitch.getTailLengthSeconds(), 8.0, 1e-9);
}

// The bar follows the host's tempo within 20..999 bpm. A bar beyond the reserved ring waits, silent, for the
// message thread to hand a larger ring over; the audio thread never allocates for it.
TEST_F (Vantrow, ExtremeTempiAndATempoRampNeverAllocateAndSlicingResumes)
{
    for (int i = 0; i < 16; ++i)
        glitch.sequence.setProbability (i, 1.0f);
    prepare (glitch);
    for (int b = 0; b < 8; ++b)
        block();

    // Held to 999 bpm, a 4/4 bar is 240 * 48000 / 999 = 11531.5 samples, cut to 11531.
    host.position.setBpm (1.0e6);
    transport.apply (host);
    block();
    EXPECT_EQ (glitch.getBarLength(), 11531);
    EXPECT_EQ (glitch.getRingLength(), 2 * 11531);

    // Held to 20 bpm, a bar is 240 * 48000 / 20 = 576000 samples, so the ring needs 1152000, more
    // than the 192000 it had at 120 bpm.
    host.position.setBpm (0.001);
    transport.apply (host);
    EXPECT_EQ (ql::test::countAllocations ([&] { block(); }), 0u);
    EXPECT_EQ (glitch.getBarLength(), 576000);
    EXPECT_TRUE (glitch.isWaitingForRing());

    block();
    EXPECT_EQ (glitch.wetBuffer.getMagnitude (0, 512), 0.0f);

    // Both calls are needed in each round: the dispatch loop lets the message thread do its part,
    // and the block lets the audio side take the new ring. The limit is 40 rounds of 30 ms.
    for (int i = 0; i < 40 && glitch.isWaitingForRing(); ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        block();
    }
    EXPECT_FALSE (glitch.isWaitingForRing());
    EXPECT_EQ (glitch.getRingLength(), 2 * 576000);

    // 120 to 40 bpm over four seconds: the longest bar was reserved at 20 bpm.
    size_t allocations = 0;
    // 375 blocks. Only block() is counted, so allocations made while setting the host's tempo
    // don't matter.
    const auto blocks = 4 * 48000 / 512;
    for (int b = 0; b < blocks; ++b)
    {
        host.position.setBpm (120.0 - 80.0 * b / blocks);
        transport.apply (host);
        allocations += ql::test::countAllocations ([&] { block(); });
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_FALSE (glitch.isWaitingForRing());
    EXPECT_EQ (glitch.getBarLength(), shared->getSamplesPerBar (48000.0));

    const auto stepsBefore = glitch.lastStep;
    // The tempo ends near 40.2 bpm, where a sixteenth is about 17900 samples. 40 blocks are 20480,
    // so at least one step boundary is crossed.
    for (int b = 0; b < 40; ++b)
        block();
    EXPECT_NE (glitch.lastStep, stepsBefore);
}

TEST_F (Vantrow, TheEditorSeedsPlumAroundItsPanel)
{
    expectEditorSeedAndPanel (glitch, juce::Colours::plum.withBrightness (0.1f).withSaturation (0.6f), 720, 300);
}

// Our own LFO in slot 0 moves the filter's cutoff; the filter's four LFO knobs are the LFO's controls.
TEST_F (Vantrow, TheFilterLfoIsOursAndItsKnobsAreTheLfosControls)
{
    auto& list = glitch.getModulatorHost().getModulators();
    ASSERT_GE (list.size(), 1);
    auto* lfo = dynamic_cast<WaveGenMod*> (list[0].get());
    ASSERT_NE (lfo, nullptr);
    EXPECT_TRUE (lfo->isBuiltIn);
    ASSERT_EQ (lfo->getNumLinks(), 1);
    EXPECT_EQ (lfo->getLink (0).amount, 1.0f);
    // The link and the owner are checked against the filter's own cutoff, so an LFO tied to some
    // other parameter fails here.
    auto* cutoff = glitch.filter.params[KestroProcessor::freqIndex];
    EXPECT_EQ (lfo->getLink (0).target->getValueObject(), cutoff->getValueObject());
    EXPECT_EQ (lfo->ownerParam.get(), cutoff);

    // The order has to match the filter's four consecutive LFO indices, as the loop pairs them by
    // position.
    const std::pair<MidiParam*, const char*> controls[] = {
        { &lfo->freqParam, "Freq" }, { &lfo->ampParam, "Amp" }, { &lfo->skewParam, "Skew" }, { &lfo->phaseParam, "Phase" }
    };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        auto& p = *glitch.params[G::firstFilterIndex + KestroProcessor::lfoFreqIndex + i];
        EXPECT_EQ (p.getValueObject(), controls[i].first->getValueObject());
        // The knob keeps the LFO's short name as its label, while its full name comes from the
        // filter's table with a prefix.
        EXPECT_EQ (p.getParamName(), controls[i].second);
        EXPECT_EQ (p.getName (100), "Filter " + juce::String (KestroProcessor::parameterNames[KestroProcessor::lfoFreqIndex + i]));
    }
}

// The editor's view of the ring follows the ring handed over for a longer bar, never beyond its length.
TEST_F (Vantrow, TheEditorsViewOfTheRingFollowsTheHandOver)
{
    EXPECT_EQ (glitch.getRingView().ring, nullptr);
    prepare (glitch);
    block();
    auto view = glitch.getRingView();
    ASSERT_NE (view.ring, nullptr);
    EXPECT_EQ (view.length, 192000);

    host.position.setBpm (0.001);
    transport.apply (host);
    // The first round is forced: the processor can't be waiting for a ring until a block has seen
    // the new tempo.
    for (int i = 0; i < 40 && (i == 0 || glitch.isWaitingForRing()); ++i)
    {
        block();
        view = glitch.getRingView();
        // Checked in every round, since length and ring change during the hand-over and a length
        // from the new ring with the old buffer would lead a reader past its end.
        ASSERT_LE (view.length, view.ring->getNumSamples());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }
    block();
    view = glitch.getRingView();
    EXPECT_EQ (view.length, 2 * 576000);
    EXPECT_GE (view.ring->getNumSamples(), view.length);
}

// The sample whose read position falls exactly on the slice's start, where a pass restarts, is silent. The slice
// is cut once a whole bar was recorded, so that it holds audio: step 1 of the second bar reads the first bar's.
TEST_F (Vantrow, TheSampleOnASliceBoundaryIsSilent)
{
    // Turns all steps off, so that the first bar is recorded without a slice starting.
    onlyStep (-1);
    glitch.params[G::lengthIndex]->setPlainValue (0.015625f);
    glitch.params[G::pitchRampIndex]->setPlainValue (0.0f);
    prepare (glitch);
    while (glitch.writePosition < 96000)
        block();
    onlyStep (1);
    blocksUntilASliceStarts();
    // Step 1 of the second bar begins at 102000, with the write head already inside the slice.
    // Moved on one bar it is 198000, which wraps in the ring of 192000 to 6000.
    ASSERT_EQ (glitch.sliceStart, 6000);

    juce::AudioBuffer<float> one (2, 1);
    float loudest = 0.0f;
    // A pass is 1500 samples and the block that started the slice played 512, so about 988 calls
    // reach the boundary, well within 3000.
    for (int i = 0; i < 3000 && glitch.repeatCount == 0; ++i)
    {
        one.setSample (0, 0, 0.25f);
        one.setSample (1, 0, 0.25f);
        // Clearing first means that what is read afterwards can't be left over from the previous
        // call.
        glitch.wetBuffer.clear();
        glitch.renderSlices (one);
        if (glitch.repeatCount == 0)
            loudest = juce::jmax (loudest, std::abs (glitch.wetBuffer.getSample (0, 0)));
    }
    ASSERT_EQ (glitch.repeatCount, 1);
    EXPECT_EQ (glitch.readPosition, (float) glitch.sliceStart);
    EXPECT_EQ (glitch.wetBuffer.getSample (0, 0), 0.0f);
    EXPECT_EQ (glitch.wetBuffer.getSample (1, 0), 0.0f);
    // Shows that the slice held sound during its first pass, so the silence at the boundary isn't
    // just an empty ring.
    EXPECT_GT (loudest, 0.05f);
}
