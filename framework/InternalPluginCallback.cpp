/*
 * Takes a host block through MIDI tracking, oversampling on the master, modulation, the subclass's
 * hook, dry/wet mixing, effects and the output strip, and writes the result back to the host's
 * buffer. Preparation has to come first, because the block callback leaves the audio untouched
 * while the sample rate is zero. Blocks longer than the chunk length are cut up, and each piece
 * runs the same numbered steps at the internal rate. The steps share one working buffer, one dry
 * copy, two smoothers and a scratch MIDI buffer that several steps reuse, so their order matters.
 */
#include "framework/AudioCallbackScope.h"
#include "framework/EffectsChain.h"
#include "framework/InternalPlugin.h"
#include "framework/MidiBufferCopy.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/ProcessorModulation.h"
#include "framework/SimpleLimiter.h"
#include "framework/StageClock.h"

#include <cmath>

// The one audio path of every processor: preparation, the block callback around the subclass's processHook,
// and the MIDI pass. After prepareToPlay nothing here allocates or waits on a lock: the buffers, the MIDI
// copies and the oversampler are sized in preparation for the longest piece a block is cut into.

namespace
{
constexpr int maxInternalSamples = 8192; // the longest block anything inside the callback sees
// Reserved in each of the four MIDI buffers during preparation, so that filling them up to this
// size in the callback needs no allocation.
constexpr int midiReserveBytes = 8192;

// Status byte and data bytes of a raw MIDI event.
struct RawEvent
{
    int status = 0, data1 = 0, data2 = 0;

    explicit RawEvent (const juce::MidiMessageMetadata& m)
    {
        // Bytes an event does not have read as 0, so a short event is never read past its end.
        status = m.numBytes > 0 ? m.data[0] : 0;
        data1 = m.numBytes > 1 ? m.data[1] : 0;
        data2 = m.numBytes > 2 ? m.data[2] : 0;
    }

    // Drops the channel from channel messages, so 0x93 becomes 0x90. From 0xf0 up the low four
    // bits are part of the message type, and the status is kept whole.
    int kind() const noexcept { return status < 0xf0 ? (status & 0xf0) : status; }
    bool isNoteOn() const noexcept { return kind() == 0x90 && data2 > 0; }
    // By MIDI convention a note-on with velocity 0 is a note-off.
    bool isNoteOff() const noexcept { return kind() == 0x80 || (kind() == 0x90 && data2 == 0); }
};

// Moves the events of midi to positions scaled by the factor (multiplied, or divided and clamped to the
// block), through the scratch buffer.
void rescaleMidi (juce::MidiBuffer& midi, juce::MidiBuffer& scratch, int factor, bool up, int numSamples)
{
    if (factor == 1 || midi.isEmpty())
        return;

    scratch.clear();
    MidiBufferCopy::Appender appender (scratch);
    for (const auto m : midi)
    {
        int position = up ? m.samplePosition * factor : m.samplePosition / factor;
        // Going down, the division rounds towards zero, so position 7 at factor 2 becomes 3, and
        // the clamp keeps an event at or past the end inside the block: in 512 samples, 1024
        // becomes 512 and then 511. Going up needs no clamp, since a position inside the block
        // stays inside the longer one.
        if (!up)
            position = juce::jlimit (0, juce::jmax (0, numSamples - 1), position);
        appender.add (m.data, m.numBytes, position);
    }
    midi.swapWith (scratch);
    // After the swap the scratch buffer holds the old events; it is emptied for the next step that
    // borrows it.
    scratch.clear();
}

// Every channel becomes processed × ramp(a0 → a1) + dry × ramp(1 − a0 → 1 − a1), linear over the block.
void crossfadeWithDry (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& dry, float a0, float a1)
{
    const auto n = buffer.getNumSamples();
    const auto channels = juce::jmin (buffer.getNumChannels(), dry.getNumChannels());
    if (n <= 0)
        return;

    // Dividing by n rather than n - 1 stops the ramp one step short of a1, which is where the next
    // block starts. From 0 to 1 over four samples the weights are 0, 0.25, 0.5 and 0.75.
    const auto step = (a1 - a0) / (float)n;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        const auto* in = dry.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const auto a = a0 + step * (float)i;
            out[i] = out[i] * a + in[i] * (1.0f - a);
        }
    }
}

// Treats -100 dB as true silence, so the bottom of the busy fade gives a gain of exactly 0 rather
// than 0.00001. At 0 dB the gain is exactly 1, which step 18 tests for.
float dbToGainOrZero (float dB)
{
    return dB <= -100.0f ? 0.0f : std::pow (10.0f, dB * 0.05f);
}
} // namespace

//==============================================================================
void InternalPlugin::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // JUCE's plug-in wrappers hold this lock around processBlock, so no block runs while the
    // buffers below are resized.
    const juce::ScopedLock callbackLock (getCallbackLock());

    maximumBlockSize = juce::jmax (1, maximumBlockSize);

    // 1. The internal rate: doubled on the master below the threshold, and never lowered again.
    if (isMaster && sampleRate < oversamplingThreshold)
        oversamplingFactor = juce::jmax (oversamplingFactor, 2);

    const auto factor = isMaster ? oversamplingFactor : 1;
    const auto internalRate = sampleRate * factor;
    const auto internalBlock = maximumBlockSize * factor;

    // Host blocks are processed in pieces that never exceed the prepared size nor 8192 internal samples.
    preparedBlockSize = maximumBlockSize;
    // The limit counts internal samples, so it is divided by the factor: a host block of 10000 at
    // factor 2 gives pieces of 4096, which become 8192 after up-sampling.
    chunkLength = juce::jmax (1, juce::jmin (maximumBlockSize, maxInternalSamples / factor));
    const auto channels = juce::jmax (1, getTotalNumInputChannels(), getTotalNumOutputChannels());

    // 2, 3.
    hostSampleRate = (float)sampleRate;
    workingBuffer.setSize (channels, juce::jmax (4 * chunkLength, chunkLength * factor));
    // The host's rate and block size are stored here, not the internal ones; processBlock tests
    // getSampleRate() before it does anything.
    setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);

    // 4. The first block starts all dry and fades in over 50 ms of internal time.
    busyFade.reset (internalRate, 0.05);
    busyFade.setCurrentAndTargetValue (-100.0f);
    busyFadeLevelDb.store (-100.0f);

    // 5, 6.
    dryBuffer.setSize (channels, 2 * chunkLength * factor);
    mixSmoother.reset (sampleRate, 0.005);
    // A disabled processor counts as fully dry, whatever its mix value. Current and target start
    // equal, so preparation itself causes no mix ramp.
    mixSmoother.setCurrentAndTargetValue (enabledParam->getPlainValue() == 0.0f ? 0.0f
                                                                                : mixParam->getPlainValue() / 100.0f);

    midiCopy.ensureSize (midiReserveBytes);
    scratchMidi.ensureSize (midiReserveBytes);
    chunkMidi.ensureSize (midiReserveBytes);
    hostMidiOut.ensureSize (midiReserveBytes);

    // 7. The master's own services.
    if (isMaster)
    {
        if (oversamplingFactor > 1)
            rebuildOversampler (channels, chunkLength);

        if (juce::PluginHostType().isBitwigStudio())
            MidiParam::gesturesImmediate = false;

        // Everything that reads the shared settings gets internal figures: a 44100 Hz host at
        // factor 2 is published as 88200 Hz with doubled blocks.
        sharedData->sampleRate = (float)internalRate;
        sharedData->deviceSetup.bufferSize = internalBlock;
        previewPlayer = sharedData->getPreviewSource();
        if (previewPlayer != nullptr)
            previewPlayer->prepareToPlay (internalBlock, internalRate);
    }

    // 8, 9.
    if (isMaster)
        getOrCreateChain();
    if (effectsHost != nullptr)
    {
        // The effects run on the working buffer before it is down-sampled, hence the internal rate
        // and block size.
        effectsHost->prepareToPlay (internalRate, internalBlock);
        effectsHost->getChangeBroadcaster().addChangeListener (this);
    }

    // 10, 11.
    prepareHook (internalRate, internalBlock);
    keyboardState.reset();

    // The audio thread starts from the newest modulator lists.
    modulators->refreshSnapshot();

    // 12.
    if (autoLoadDefaultPreset)
    {
        // The load is put off to the message thread, and the processor may be deleted before the
        // call arrives; the weak reference then gives null.
        juce::WeakReference<InternalPlugin> weakThis (this);
        juce::MessageManager::callAsync (
            [weakThis]
            {
                // The conditions are tested when the call runs, not when it was posted, so a
                // preset requested in the meantime is not replaced by the default.
                auto* processor = weakThis.get();
                if (processor != nullptr && processor->autoLoadDefaultPreset && !processor->presetRequested &&
                    processor->getPresetName().isEmpty())
                    processor->loadPresetFromFile (processor->defaultPresetName);
            });
    }
}

void InternalPlugin::rebuildOversampler (int numChannels, int blockSize)
{
    // Each stage doubles the rate, so factor 2 needs one stage and factor 4 needs two. Rounding
    // guards against a logarithm that falls just below a whole number.
    const auto stages = (size_t)std::lround (std::log2 ((double)oversamplingFactor));
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t)juce::jmax (1, numChannels), stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true,
        false);
    // Sizes the internal buffers; later calls must not pass more than blockSize samples, which the
    // cutting into chunks ensures.
    oversampler->initProcessing ((size_t)juce::jmax (1, blockSize));
    oversamplerChannels = numChannels;
}

//==============================================================================
void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // 1.
    if (sharedData->noAudioProcessing.load())
    {
        midi.clear();
        if (!buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    // 2. Never prepared, or nothing to do.
    const auto n = buffer.getNumSamples();
    // Unlike the muted case above, the buffer and its MIDI are left as they came in.
    if (getSampleRate() <= 0.0 || n <= 0 || buffer.getNumChannels() <= 0)
        return;

    // 3.
    const juce::ScopedNoDenormals noDenormals;
    const AudioCallbackScope audioCallback;

    if (n <= chunkLength)
    {
        runChunk (buffer, midi);
        return;
    }

    // A block longer than prepared is processed in consecutive pieces, its MIDI split by position.
    hostMidiOut.clear();
    for (int start = 0; start < n; start += chunkLength)
    {
        // The last piece may be shorter: 10000 samples with a chunk length of 4096 give 4096, 4096
        // and 1808.
        const auto length = juce::jmin (chunkLength, n - start);
        // The view points into the host's own memory, so each piece's result lands in place
        // without being copied back.
        chunkView.setDataToReferTo (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

        chunkMidi.clear();
        // Positions are made relative to the piece, so an event at 5000 in the piece starting at
        // 4096 runs at 904. Adding start again below restores its place in the whole block.
        MidiBufferCopy::addEvents (chunkMidi, midi, start, length, -start);
        runChunk (chunkView, chunkMidi);
        MidiBufferCopy::addEvents (hostMidiOut, chunkMidi, 0, length, start);
    }

    midi.swapWith (hostMidiOut);
    hostMidiOut.clear();
}

// Processes at most chunkLength samples in place, continuing the step numbers of processBlock. Up
// to the return to the host's buffer, n counts host samples and wn internal ones.
void InternalPlugin::runChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto n = buffer.getNumSamples();
    const auto c = buffer.getNumChannels();
    const auto factor = isMaster ? oversamplingFactor : 1;

    // 4, 5. The keyboard state builds a message of every event it is given: events that are not well-formed
    // channel messages (SysEx, which would allocate, system and malformed events) stay out of it.
    const auto wellFormed = [] (const juce::MidiMessageMetadata& m) {
        return MidiLearner::isWellFormedChannelMessage (m.data, m.numBytes);
    };
    bool allWellFormed = true;
    for (const auto m : midi)
        allWellFormed = allWellFormed && wellFormed (m);
    if (allWellFormed)
    {
        // The last argument lets the keyboard state add notes played on an on-screen keyboard to
        // the buffer, so the steps below see them like incoming ones.
        keyboardState.processNextMidiBuffer (midi, 0, n, true);
    }
    else
    {
        // The well-formed events pass through the keyboard state alone; the others are added back
        // afterwards, so they still reach the rest of the chain.
        scratchMidi.clear();
        {
            MidiBufferCopy::Appender appender (scratchMidi);
            for (const auto m : midi)
                if (wellFormed (m))
                    appender.add (m.data, m.numBytes, m.samplePosition);
        }
        keyboardState.processNextMidiBuffer (scratchMidi, 0, n, true);
        {
            MidiBufferCopy::Appender appender (scratchMidi);
            for (const auto m : midi)
                if (!wellFormed (m))
                    appender.add (m.data, m.numBytes, m.samplePosition);
        }
        midi.clear();
        MidiBufferCopy::addEvents (midi, scratchMidi, 0, -1, 0);
        scratchMidi.clear();
    }
    for (const auto m : midi)
    {
        // Counted after the keyboard state has added its notes. A note-off with no held note is
        // ignored, which keeps the count from going below zero.
        const RawEvent event (m);
        if (event.isNoteOn())
            heldNoteCount.fetch_add (1);
        else if (event.isNoteOff() && heldNoteCount.load() > 0)
            heldNoteCount.fetch_sub (1);
    }

    // 6.
    inputStrip.process (buffer);

    // 7. The working audio: the up-sampled block on an oversampling master, else a copy.
    if (isMaster && factor > 1)
    {
        // The oversampler is built for a fixed number of channels, so a changed layout needs a new
        // one.
        if (c != oversamplerChannels)
            rebuildOversampler (c, chunkLength);

        buffer.setNotClear();
        juce::dsp::AudioBlock<float> hostBlock (buffer);
        auto up = oversampler->processSamplesUp (hostBlock);
        const auto channels = juce::jmin (c, (int)oversampledChannels.size(), (int)up.getNumChannels());
        for (int ch = 0; ch < channels; ++ch)
            oversampledChannels[(size_t)ch] = up.getChannelPointer ((size_t)ch);
        // Nothing is copied: the working buffer points at the oversampler's own up-sampled memory,
        // so the steps below edit the very samples that step 23 converts down.
        workingBuffer.setDataToReferTo (oversampledChannels.data(), channels, (int)up.getNumSamples());
    }
    else
    {
        // The last argument keeps the memory reserved in preparation whenever the block fits into
        // it.
        workingBuffer.setSize (c, n, false, false, true);
        if (buffer.hasBeenCleared())
            workingBuffer.clear();
        else
            for (int ch = 0; ch < c; ++ch)
                workingBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
    }

    // 8.
    const auto wn = workingBuffer.getNumSamples();
    if (wn == 0)
        return;

    // 9. The shared transport, moved on in real time by the host block.
    if (isMaster)
    {
        if (auto* hostPlayHead = getPlayHead())
        {
            // The transport moves by host samples at the host's rate, so oversampling does not
            // change its speed.
            if (wrapperType == wrapperType_Standalone || !followHostTransport)
                sharedData->playHead.advance (n, hostSampleRate);
            else
                sharedData->playHead.followHost (hostPlayHead);
        }
    }

    // 10. Events move to internal positions first.
    rescaleMidi (midi, scratchMidi, factor, true, wn);
    // While busy, the modulators and the hook are skipped, and this copy, taken before
    // processMidi, is what step 21 sends to the host. Otherwise it is taken again just before the
    // hook.
    midiCopy.clear();
    MidiBufferCopy::addEvents (midiCopy, midi, 0, -1, 0);
    processMidi (workingBuffer, midi);

    // 11. The dry copy. The settings pass rebuilds nothing the callback runs (the message thread applies it as it
    // applies any edit): only loads make it fade.
    const bool busy = settingsPassRunning.load() ? isLoadRunning() : isBusy();
    // The last three conditions cover every case where step 18 reads the dry copy. With the fade
    // settled at 0 dB both of its gains are 1 and a stale copy does no harm.
    if (usesBaseMix || isMaster || busy || busyFade.isSmoothing() || busyFade.getCurrentValue() < 0.0f)
    {
        dryBuffer.setSize (workingBuffer.getNumChannels(), wn, false, false, true);
        if (workingBuffer.hasBeenCleared())
            dryBuffer.clear();
        else
            for (int ch = 0; ch < workingBuffer.getNumChannels(); ++ch)
                dryBuffer.copyFrom (ch, 0, workingBuffer, ch, 0, wn);
    }

    // 12.
    if (busy)
    {
        // The hook is skipped from this block on, so the working buffer still holds the input and
        // step 18 mixes two equal signals. The falling level matters for the return, which fades
        // up from wherever it got to.
        busyFade.setTargetValue (-100.0f);
    }
    else
    {
        busyFade.setTargetValue (0.0f);

        // 13, 14.
        {
            const StageClock::Scope stage (StageClock::modulation);
            runControlRateModulators (workingBuffer, midi);
            runAudioRateModulators (workingBuffer);
        }
        // The hook works on a copy, so its MIDI changes do not reach the effects, which get midi
        // in step 19; on the master they do go out to the host in step 21.
        midiCopy.clear();
        MidiBufferCopy::addEvents (midiCopy, midi, 0, -1, 0);
        {
            const StageClock::Scope stage (StageClock::instrument);
            processHook (workingBuffer, midiCopy);
        }

        // 15.
        modulators->clearIdleAudioModulators (wn);

        // 16.
        if ((usesBaseMix || isMaster) && !isSaving() && dryBuffer.getNumChannels() > 0)
        {
            const auto wet = enabledParam->getPlainValue() == 0.0f ? 0.0f : mixParam->getPlainValue() / 100.0f;
            if (!(wet == 1.0f && !mixSmoother.isSmoothing()))
            {
                mixSmoother.setTargetValue (wet);
                const auto s0 = mixSmoother.getCurrentValue();
                // Moves the smoother over the whole block and returns the value there; the
                // crossfade then draws a straight line between the two ends.
                const auto s1 = mixSmoother.skip (wn);
                crossfadeWithDry (workingBuffer, dryBuffer, s0, s1);
            }
        }

        // 17.
        if (isMaster && previewPlayer != nullptr)
            previewPlayer->getNextAudioBlock (juce::AudioSourceChannelInfo (&workingBuffer, 0, wn));
    }

    // 18. The busy crossfade towards the unprocessed input.
    {
        // The level at the start must be read before skip moves it on. Only the two ends are
        // converted from decibels, and the gain runs linearly between them.
        const auto g0 = dbToGainOrZero (busyFade.getCurrentValue());
        const auto g1 = dbToGainOrZero (busyFade.skip (wn));
        busyFadeLevelDb.store (busyFade.getCurrentValue(), std::memory_order_relaxed);
        if (!(g0 == 1.0f && g1 == 1.0f))
            crossfadeWithDry (workingBuffer, dryBuffer, g0, g1);
    }

    // 19.
    if (effectsHost != nullptr)
    {
        const StageClock::Scope stage (StageClock::effects);
        effectsHost->handleIncomingMidi (midi, scratchMidi);
        // Runs in the busy state too, and after the crossfade, so the effects go on sounding over
        // the dry signal during a load.
        effectsHost->processBlock (workingBuffer, midi);
    }

    // 20. Block-rate modulation reaches the parameters; it acts from the next block.
    if (isMaster || isSlotEffect)
    {
        const StageClock::Scope stage (StageClock::modulation);
        modulators->applySumsToParameters();
    }

    // 21.
    if (isMaster)
    {
        {
            const StageClock::Scope stage (StageClock::modulation);
            for (auto* param : params)
                if (auto* vo = param->getValueObject())
                    vo->publishModOffset();
            modulators->publishMetaKnobs();
        }

        limiter->process (workingBuffer);

        midi.clear();
        // The host receives the hook's version of the events instead of midi, still at internal
        // positions; the next call brings them back, so 1000 at factor 2 becomes 500.
        MidiBufferCopy::addEvents (midi, midiCopy, 0, wn, 0);
        rescaleMidi (midi, scratchMidi, factor, false, n);
        midiOutLevel = updateMidiLevel (midiOutLevel, midi);
    }

    // 22.
    outputStrip.process (workingBuffer);

    // 23. Back to the host's buffer.
    if (isMaster && factor > 1)
    {
        if (c != oversamplerChannels)
            rebuildOversampler (c, chunkLength);

        if (!buffer.hasBeenCleared())
            buffer.clear();
        // The block below writes through raw pointers, which do not update the buffer's cleared
        // flag. Left set, it would make later code take the new audio for silence.
        buffer.setNotClear();
        juce::dsp::AudioBlock<float> hostBlock (buffer);
        oversampler->processSamplesDown (hostBlock);
    }
    else
    {
        const auto sources = juce::jmin (2, workingBuffer.getNumChannels());
        // Outputs beyond the second repeat the first two channels in turn, and a mono working
        // buffer feeds every output.
        for (int ch = 0; ch < c; ++ch)
            buffer.copyFrom (ch, 0, workingBuffer, ch % sources, 0, n);
    }
}

//==============================================================================
float InternalPlugin::updateMidiLevel (float level, const juce::MidiBuffer& midi)
{
    if (midi.isEmpty())
    {
        // Without events the level loses a tenth per call, so a full 1.0 reads 0 after 22 calls.
        level *= 0.9f;
        return level < 0.1f ? 0.0f : level;
    }

    // The last event with a value wins. Note-offs and other messages leave it alone, so a block of
    // only those lets the level fall.
    float a = 0.0f;
    for (const auto m : midi)
    {
        const RawEvent event (m);
        switch (event.kind())
        {
            case 0x90:
                if (event.data2 > 0)
                    a = (float)event.data2 / 127.0f;
                break;
            case 0xb0:
            case 0xa0:
                a = (float)event.data2 / 127.0f;
                break;
            case 0xe0:
                // Joins the two seven-bit halves of the pitch wheel; 16129 is 127 × 127, so the
                // centre position 8192 reads about 0.51.
                a = (float)(event.data1 | (event.data2 << 7)) / 16129.0f;
                break;
            default:
                break;
        }
    }

    // Rises at once but falls gradually: from 0.8, a value of 0.3 gives 0.72 + 0.03 = 0.75.
    level = a > level ? a : level * 0.9f + a * 0.1f;
    return level < 0.05f ? 0.0f : level;
}

void InternalPlugin::processMidi (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    // 1.
    outputStrip.handleMidi (midi);

    // 2.
    midiInLevel = updateMidiLevel (midiInLevel, midi);

    // 3. Preset stepping by program change and the recent-MIDI ring, on the master.
    if (isMaster)
    {
        for (const auto m : midi)
        {
            const RawEvent event (m);
            if (event.kind() == 0xc0)
            {
                const auto p = event.data1;
                // The first program change has nothing to be compared with and only sets the
                // reference number.
                if (lastProgramNumber != -1)
                {
                    // Only the direction counts, not the distance: going from 5 to 12 requests a
                    // single step. A jump of more than ten, such as 127 to 0, or a repeated number
                    // requests none, yet still becomes the new reference.
                    if (p > lastProgramNumber && p <= lastProgramNumber + 10)
                        programStepper->request (1);
                    else if (p >= lastProgramNumber - 10 && p < lastProgramNumber)
                        programStepper->request (-1);
                }
                lastProgramNumber = p;
            }

            sharedData->recordRecentMidi (m.data, m.numBytes);
        }
    }

    // 4. MIDI learn and mapped control of the listed parameters.
    if (!midi.isEmpty())
        for (auto* param : params)
            param->handleIncomingMidi (midi, {}, param->getValue());
}

// Mixes the buffer with the dry copy as last filled, which must belong to the same block. It moves
// the same smoother as step 16, so a block that passes through both is mixed and smoothed twice.
void InternalPlugin::applyDryWet (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto wet = enabledParam->getPlainValue() == 0.0f ? 0.0f : mixParam->getPlainValue() / 100.0f;
    mixSmoother.setTargetValue (wet);
    const auto s0 = mixSmoother.getCurrentValue();
    const auto s1 = mixSmoother.skip (n);
    crossfadeWithDry (buffer, dryBuffer, s0, s1);
}
