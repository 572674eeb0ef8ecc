// The whole instrument as a user plays it, in the stand-alone program at 48 kHz: the deck playing with its five
// players looping clips, the master chain holding the reverb, the delay, the compressor and the Kestro filter,
// the deck scratched through the mouse scratcher, an LFO moving the filter's cutoff and an envelope, gated by a
// note held and let go, moving the delay's wet level; the strips' meters on, as the main window shows them.
//
// The peer is the same audio work in plain JUCE pieces at the same internal rate: the oversampling round trip,
// ten Lagrange reads (five stereo players) mixed, a ProcessorChain of Reverb, DelayLine, Compressor and
// StateVariableTPTFilter, an ADSR and a sine per block setting the filter, and the two limiters of the master.
//
// Counters: ours_ns, peer_ns, ratio; block_fraction (one core's share of real time the callback takes);
// allocs_per_block; and the callback's split by stage, per block, from a separate run with a stage clock
// attached: split_callback_ns (the framework callback), split_deck_ns (the deck and its players), split_effects_ns,
// split_modulation_ns and split_metering_ns.
#include "InstrumentBenchSupport.h"
#include "PeerComparison.h"

#include "deck/DeckTestSupport.h"
#include "deck/MouseScratcher.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/KestroProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "framework/MySharedData.h"
#include "framework/StageClock.h"
#include "modulation/ADSRMod.h"
#include "modulation/WaveGenMod.h"
#include "rack/EffectsHost.h"
#include "rack/PluginEffect.h"
#include "rack/PluginReferencer.h"
#include "support/AllocationCounter.h"
#include "web/API_Adaptor.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using ql::bench::keepInside;
using ql::bench::PeerReads;

constexpr double hostRate = 48000.0;
constexpr double scratchTickSeconds = 0.005; // how often the hand reports a new position
constexpr double noteSeconds = 0.25;         // the envelope's note is held and let go in turns this long

// A built-in effect through the master's own load path, waited for; null if it never loads.
InternalPlugin* addMasterEffect (QuillonProcessor& processor, int typeId)
{
    auto* host = processor.getEffectsHost();
    const auto before = host->getNumSlots();
    int loadedBefore = 0;
    for (int i = 0; i < before; ++i)
        if (auto slot = host->getExistingSlot (i); slot != nullptr && slot->isLoaded())
            ++loadedBefore;

    for (const auto& type : MySharedData::getInstance()->knownPlugins.getTypes())
        if (type.category == "Native" && type.uniqueId == typeId)
            processor.addEffect (std::make_unique<juce::PluginDescription> (type));

    const auto slotIndex = loadedBefore;
    for (int i = 0; i < 1000; ++i)
    {
        if (auto slot = host->getExistingSlot (slotIndex); slot != nullptr && slot->isLoaded() && ! processor.isBusy())
            if (auto* effect = slot->getEffect())
                return effect->getInternalEffect();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return nullptr;
}

// The instrument as the stand-alone program runs it, set up as the file comments say.
struct PlayedInstrument
{
    explicit PlayedInstrument (int blockSize)
        : processor (ql::bench::makeInstrument (MySharedData::getInstance()->playHead, hostRate, blockSize,
                                                juce::AudioProcessor::wrapperType_Standalone)),
          block (2, blockSize),
          scratcher (&processor->getDeck())
    {
        midi.ensureSize (1024);

        for (auto typeId : { ReverbProcessor::typeId, DelayProcessor::typeId, CompressorProcessor::typeId,
                             KestroProcessor::typeId })
        {
            auto* effect = addMasterEffect (*processor, typeId);
            if (effect == nullptr)
                return;
            effects.push_back (effect);
        }

        internalRate = processor->getSamplePlayer (0).getSampleRate();
        clipLength = (int) (10.0 * internalRate);
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
        {
            auto& player = processor->getSamplePlayer (p);
            player.setPlayMode (0); // loop
            player.setClipForTesting (ql::test::makeNoiseClip (clipLength, 0.1f, (juce::uint32) (p + 1)));
            player.startForTesting (0.5 * clipLength);
        }

        // The LFO on the filter's cutoff, the envelope on the delay's wet level.
        auto* filter = effects[3];
        auto* delay = effects[1];
        lfo = processor->createModulator (modTypeLfo);
        envelope = processor->createModulator (modTypeAdsr);
        if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
            wave->freqParam.setPlainValue (2.0f);
        if (auto* adsr = dynamic_cast<ADSRMod*> (envelope.get()))
        {
            adsr->attackParam.setPlainValue (50.0f);
            adsr->decayParam.setPlainValue (100.0f);
            adsr->sustainParam.setPlainValue (50.0f);
            adsr->releaseParam.setPlainValue (100.0f);
        }
        if (lfo != nullptr)
            lfo->addLink (filter->params[KestroProcessor::freqIndex], 0.3f);
        if (envelope != nullptr)
            envelope->addLink (delay->params[DelayProcessor::wetIndex], 0.5f);

        // The meters the main window reads.
        for (auto* strip : { &processor->getInputStrip(), &processor->getOutputStrip(),
                             &processor->getDeck().getOutputStrip() })
            strip->getLevel (0);
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            processor->getSamplePlayer (p).getOutputStrip().getLevel (0);

        for (int i = 0; i < 50; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        scratcher.beginTouch (0.0f);
        ready = lfo != nullptr && envelope != nullptr;
    }

    ~PlayedInstrument() { scratcher.endTouch(); }

    // One host block: the hand positions due within it, the note's turn, the callback.
    void run()
    {
        const auto n = block.getNumSamples();
        const auto blockSeconds = n / hostRate;
        midi.clear();

        // The hand swinging the record back and forth twice a second, 150 ms of the record each way.
        for (; nextTick < elapsed + blockSeconds; nextTick += scratchTickSeconds)
            scratcher.setPosition (0.15 * hostRate * std::sin (2.0 * juce::MathConstants<double>::pi * 2.0 * nextTick));
        if (elapsed >= nextNote)
        {
            midi.addEvent (noteHeld ? juce::MidiMessage::noteOff (1, 60) : juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            noteHeld = ! noteHeld;
            nextNote += noteSeconds;
        }
        elapsed += blockSeconds;

        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            keepInside (processor->getSamplePlayer (p), clipLength);
        block.clear();
        processor->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    std::unique_ptr<QuillonProcessor> processor;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    MouseScratcher scratcher;
    std::vector<InternalPlugin*> effects;
    AutoMod::Ptr lfo, envelope;
    double internalRate = hostRate;
    int clipLength = 0;
    double elapsed = 0.0, nextTick = 0.0, nextNote = 0.0;
    bool noteHeld = false, ready = false;
};

// The same audio work in plain JUCE pieces at the instrument's internal rate.
struct PeerInstrument
{
    PeerInstrument (int hostBlock, double internalRate)
        : factor ((int) std::lround (internalRate / hostRate)),
          clip (ql::test::makeNoiseClip ((int) (10.0 * internalRate), 0.1f, 9)),
          block (2, hostBlock),
          oversampling (2, factor > 1 ? 1 : 0, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
    {
        const auto internalBlock = hostBlock * factor;
        oversampling.initProcessing ((size_t) hostBlock);
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            reads.push_back (std::make_unique<PeerReads> (clip, internalRate, internalBlock, false));

        const juce::dsp::ProcessSpec spec { internalRate, (juce::uint32) internalBlock, 2 };
        chain.prepare (spec);
        auto& delay = chain.get<1>();
        delay.setMaximumDelayInSamples ((int) internalRate);
        delay.setDelay ((float) (0.25 * internalRate));
        auto& compressor = chain.get<2>();
        compressor.setThreshold (-15.0f);
        compressor.setRatio (2.0f);
        compressor.setAttack (1.0f);
        compressor.setRelease (50.0f);
        chain.get<3>().setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        for (auto* limiter : { &limiterA, &limiterB })
            limiter->prepare (spec);
        limiterA.setThreshold (-6.0f);
        limiterB.setThreshold (0.0f);

        adsr.setSampleRate (internalRate);
        adsr.setParameters ({ 0.05f, 0.1f, 0.5f, 0.1f });
        noteSamples = (int) (noteSeconds * internalRate);
    }

    void run()
    {
        block.clear();
        juce::dsp::AudioBlock<float> hostBlock (block);
        auto up = oversampling.processSamplesUp (hostBlock);
        const auto n = (int) up.getNumSamples();

        for (auto& r : reads)
        {
            r->read (1.0);
            for (size_t ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::add (up.getChannelPointer (ch), r->out.getReadPointer ((int) ch), n);
        }

        // The modulators: the envelope gated in turns, the LFO read once per block; their sum sets the cutoff.
        float envelopeLevel = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            if (noteCounter++ % noteSamples == 0)
            {
                held = ! held;
                held ? adsr.noteOn() : adsr.noteOff();
            }
            envelopeLevel = adsr.getNextSample();
        }
        phase = std::fmod (phase + 2.0 * (double) n / (hostRate * factor), 1.0);
        const auto lfoValue = (float) std::sin (2.0 * juce::MathConstants<double>::pi * phase);
        chain.get<3>().setCutoffFrequency (2000.0f * std::exp2 (lfoValue + envelopeLevel));

        juce::dsp::ProcessContextReplacing<float> context (up);
        chain.process (context);
        limiterA.process (context);
        limiterB.process (context);
        oversampling.processSamplesDown (hostBlock);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const int factor;
    const juce::AudioBuffer<float> clip;
    juce::AudioBuffer<float> block;
    juce::dsp::Oversampling<float> oversampling;
    std::vector<std::unique_ptr<PeerReads>> reads;
    juce::dsp::ProcessorChain<juce::dsp::Reverb, juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>,
                              juce::dsp::Compressor<float>, juce::dsp::StateVariableTPTFilter<float>>
        chain;
    juce::dsp::Limiter<float> limiterA, limiterB;
    juce::ADSR adsr;
    int noteSamples = 1, noteCounter = 0;
    bool held = false;
    double phase = 0.0;
};

// Argument: the host block in samples.
void BM_WholeInstrument (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    const auto blockSize = (int) state.range (0);
    PlayedInstrument ours (blockSize);
    if (! ours.ready)
    {
        state.SkipWithError ("the master chain or the modulators did not load");
        return;
    }
    PeerInstrument peer (blockSize, ours.internalRate);

    // Past the start-up fades and the platter's run-up.
    for (int b = 0; b < (int) (0.5 * hostRate / blockSize) + 1; ++b)
    {
        ours.run();
        peer.run();
    }

    std::size_t allocations = 0, blocks = 0;
    compareWithPeer (
        state,
        [&]
        {
            ql::test::AllocationCounter counter;
            ours.run();
            allocations += counter.allocations();
            ++blocks;
        },
        [&] { peer.run(); });

    if (state.iterations() == 0)
        return;
    state.counters["block_fraction"] = state.counters["ours_ns"] / (1.0e9 * blockSize / hostRate);
    state.counters["allocs_per_block"] = blocks > 0 ? (double) allocations / (double) blocks : 0.0;

    // The split, from two seconds of blocks timed stage by stage (the clock's own readings cost a little, so
    // the split comes from a run of its own rather than from the timed loop above).
    const int splitBlocks = (int) (2.0 * hostRate / blockSize);
    StageClock clock;
    clock.attach();
    for (int b = 0; b < splitBlocks; ++b)
        ours.run();
    clock.detach();
    const std::array<std::pair<const char*, StageClock::Stage>, StageClock::numStages> stages { {
        { "split_callback_ns", StageClock::callback },
        { "split_deck_ns", StageClock::instrument },
        { "split_effects_ns", StageClock::effects },
        { "split_modulation_ns", StageClock::modulation },
        { "split_metering_ns", StageClock::metering },
    } };
    for (const auto& [name, stage] : stages)
        state.counters[name] = clock.getNanoseconds (stage) / splitBlocks;
}
BENCHMARK (BM_WholeInstrument)->Arg (128)->Arg (512);
} // namespace
