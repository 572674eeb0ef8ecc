#include "sampler/SamplePlayer.h"

#include "framework/BarClock.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "modulation/ModulatorHost.h"
#include "rack/EffectsHost.h"
#include "sampler/DeckLink.h"
#include "sampler/SamplePlayerMidiAdaptor.h"

#include <cmath>

namespace
{
std::atomic<juce::int64> clockOffsetMs{0};

constexpr int longPressMinMs = 2000;
constexpr int longPressMaxMs = 2500;
constexpr int oldestCueOffset = -10000;
constexpr juce::uint32 doublePressMs = 300;

// A finite position as an int, or the fallback.
int toIndex (double x, int fallback) noexcept
{
    if (!std::isfinite (x))
        return fallback;
    return (int)juce::jlimit (-2.0e9, 2.0e9, x);
}
} // namespace

juce::uint32 SamplePlayer::nowMs() noexcept
{
    return (juce::uint32)((juce::int64)juce::Time::getMillisecondCounter() + clockOffsetMs.load());
}

void SamplePlayer::setClockOffsetForTesting (juce::int64 offsetMs) noexcept
{
    clockOffsetMs.store (offsetMs);
}

//==============================================================================
// Events.

bool SamplePlayer::isAudioThread() const noexcept
{
    return audioThread.load() == juce::Thread::getCurrentThreadId();
}

void SamplePlayer::addEvent (const PlayEvent& event) noexcept
{
    const auto n = numEvents.load();
    for (int i = 0; i < n; ++i)
        if (events[(size_t)i].stop == event.stop && std::abs (events[(size_t)i].offset - event.offset) < 0.1f)
            return;
    if (n < maxEvents)
    {
        events[(size_t)n] = event;
        numEvents.store (n + 1);
    }
}

void SamplePlayer::pushToInbox (const PlayEvent& event) noexcept
{
    const juce::SpinLock::ScopedLockType lock (producerLock);
    const auto write = inboxWrite.load (std::memory_order_relaxed);
    // The dedupe that the drain applies, already against what still waits here, so that observers see one
    // event per press. An entry taken by the audio thread meanwhile is in its list for this block, where the
    // drain would have merged this one too.
    for (auto i = inboxRead.load (std::memory_order_acquire); i != write; ++i)
    {
        const auto& waiting = inbox[(size_t)(i % inboxSize)];
        if (waiting.stop == event.stop && std::abs (waiting.offset - event.offset) < 0.1f)
            return;
    }
    if (write - inboxRead.load (std::memory_order_acquire) >= (juce::uint32)inboxSize)
        return;
    inbox[(size_t)(write % inboxSize)] = event;
    inboxWrite.store (write + 1, std::memory_order_release);
}

void SamplePlayer::drainInbox() noexcept
{
    const auto write = inboxWrite.load (std::memory_order_acquire);
    auto read = inboxRead.load (std::memory_order_relaxed);
    for (; read != write; ++read)
        addEvent (inbox[(size_t)(read % inboxSize)]);
    inboxRead.store (read, std::memory_order_release);
}

void SamplePlayer::scheduleJump (double target, float offset, float value) noexcept
{
    const PlayEvent event{ target, juce::jmax (0.0f, offset), value, false };
    if (isAudioThread())
        addEvent (event);
    else
        pushToInbox (event);
}

PlayEvent* SamplePlayer::scheduleStop (float offset) noexcept
{
    stacking.store (false);
    offset = juce::jmax (0.0f, offset);
    if (!isAudioThread())
    {
        pushToInbox ({ 0.0, offset, 0.0f, true });
        return nullptr;
    }
    const auto n = numEvents.load();
    for (int i = 0; i < n; ++i)
        if (events[(size_t)i].stop && std::abs (events[(size_t)i].offset - offset) < 0.1f)
            return &events[(size_t)i];
    if (n >= maxEvents)
        return nullptr;
    events[(size_t)n] = { 0.0, offset, 0.0f, true };
    numEvents.store (n + 1);
    return &events[(size_t)n];
}

int SamplePlayer::getNumPendingEvents() const noexcept
{
    return numEvents.load() + (int)(inboxWrite.load() - inboxRead.load());
}

PlayEvent SamplePlayer::getPendingEvent (int i) const noexcept
{
    const auto n = numEvents.load();
    if (i < n)
        return events[(size_t)juce::jmax (0, i)];
    return inbox[(size_t)((inboxRead.load() + (juce::uint32)(i - n)) % inboxSize)];
}

//==============================================================================
// Prepare and the road.

void SamplePlayer::prepareHook (double sampleRate, int blockSize)
{
    const auto n = juce::jmax (1, blockSize);
    preparedRate = sampleRate > 0.0 ? sampleRate : 48000.0;

    if (auto* host = getEffectsHostIfCreated())
        host->prepareToPlay (preparedRate, n);

    speedSmoother.reset ((int)std::floor (0.05 * preparedRate));
    speedSmoother.setCurrentAndTargetValue (speedSmoother.getTargetValue());
    envelope.setSampleRate ((int)preparedRate);

    const auto window = (int)(preparedRate / 50.0);
    renderBuffer.setSize (2, n, false, true, false);
    renderBuffer.clear();
    speedBuffer.clearQuick();
    speedRoom = 10 * n;
    speedBuffer.ensureStorageAllocated (speedRoom);
    speedBuffer.insertMultiple (0, 0.0f, n);
    segmentSpeeds.clearQuick();
    segmentRoom = juce::jmax (4 * n, window);
    segmentSpeeds.ensureStorageAllocated (segmentRoom);
    segmentSpeeds.insertMultiple (0, 0.0f, n);

    inputCopy.setSize (2, n, false, true, false);
    grains.prepare (window);
    grainSource.setSize (2, 2 * window, false, true, false);
    grainSource.clear();
    for (auto& reader : readers)
        reader.reset (0.0f);

    // A clip that holds samples at another rate is loaded again (or resampled) at this one by the timer: the
    // host may prepare on its audio device's thread.
    const auto clipRate = clip.sampleRate.exchange ((float)preparedRate);
    if (clipRate > 0.0f && clipRate != (float)preparedRate && clipLength.load() > 0)
        rateChangeFrom.store (clipRate);
    prepared.store (true);
}

void SamplePlayer::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    audioThread.store (juce::Thread::getCurrentThreadId());
    const auto n = buffer.getNumSamples();
    drainInbox();

    // 1. A clip that loads, or a clear that waits for the message thread: a silent block, no presses. Pending
    // jumps and stops wait for the block that can render them.
    const AudioClip::ReadScope scope (clip);
    if (!scope.isActive() || clip.loading.load() || clearRequest.load() || recordingFinishing.load())
    {
        renderBuffer.clear();
        buffer.clear();
        return;
    }
    // A live recording moves onto a larger room that the message thread prepared.
    if (liveRecording.load())
        clip.takeOfferedRoom();
    refreshClipView();
    auto ready = clipSamples > 0;
    if (ready && positionScale.load() > 0.0)
        if (const auto scale = positionScale.exchange (0.0); std::isfinite (playPosition.load() * scale))
        {
            const auto position = playPosition.load() * scale;
            playPosition.store (position);
            refreshLoopSpan();
            placeReaders (position, false);
        }

    // 2. The render buffer takes the block's length within its prepared room.
    if (renderBuffer.getNumSamples() != n)
        renderBuffer.setSize (2, n, false, true, true);

    // 3. Without a play head nothing is rendered: the block and the render buffer go silent.
    auto* head = getPlayHead();
    if (n == 0 || head == nullptr)
    {
        renderBuffer.clear();
        buffer.clear();
        return;
    }

    // 4.
    renderBuffer.clear();
    // The input, for recording: the deck's block when a deck runs this player, else the block itself.
    const auto* deckBlock = deckInput.load (std::memory_order_relaxed);
    const auto& source = deckBlock != nullptr && deckBlock->getNumSamples() >= n ? *deckBlock : buffer;
    const auto recordIt = inputCopy.getNumSamples() >= n;
    if (recordIt)
        for (int ch = 0; ch < 2; ++ch)
        {
            if (source.getNumChannels() > 0 && !source.hasBeenCleared())
                inputCopy.copyFrom (ch, 0, source, juce::jmin (ch, source.getNumChannels() - 1), 0, n);
            else
                inputCopy.clear (ch, 0, n);
        }

    // 5. The loop-mode transport gate.
    const auto position = getSharedData()->playHead.getPosition();
    {
        const auto rate = (double)getSharedData()->getCurrentSampleRate();
        blockSamplesPerBar = position.hasValue() ? getSamplesPerBar (rate > 0.0 ? rate : preparedRate, *position)
                                                 : (double)getSharedData()->getSamplesPerBar();
        blockBarPhase = getBarPhase (position);
    }
    const auto transportRuns = position.hasValue() && position->getIsPlaying();
    if (playMode.load() == 0 && !transportRuns)
    {
        // Presses made while the transport stands are dropped, not replayed once it runs.
        for (int index : { launchParam, playParam })
            takeQueue (index, nullptr, nullptr, 0);
        for (int i = 0; i < CueControl::numCues; ++i)
            if (auto* object = getParam (firstCueParam + i).getValueObject())
            {
                // The cue's state moves on with the dropped changes: a release dropped here is no press later.
                const juce::SpinLock::ScopedLockType lock (object->getQueueLock());
                if (const auto& queue = object->getQueue(); !queue.isEmpty())
                    cueActedValues[(size_t)i] = queue[queue.size() - 1].value;
            }
        for (int i = 0; i < CueControl::numCues; ++i)
            takeQueue (firstCueParam + i, nullptr, nullptr, 0);
        return;
    }

    struct BlockScope
    {
        explicit BlockScope (std::atomic<bool>& f) : flag (f) { flag.store (true); }
        ~BlockScope() { flag.store (false); }
        std::atomic<bool>& flag;
    } blockScope (insideBlock);
    runRecordCommands();
    ready = clipSamples > 0;
    if (playingNow())
        processSlicing (n);
    processEvents (n);
    ready = clipSamples > 0;
    processVelocity();
    refreshLoopSpan();
    if (position.hasValue())
        processBarSync (*position, n);
    ready = clipSamples > 0;
    jumpedThisBlock = false;
    renderAudio (n, ready, recordIt ? inputCopy : renderBuffer);
    if (jumpedThisBlock)
        startPendingStack();

    // 11.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, renderBuffer, juce::jmin (ch, 1), 0, n);
}

//==============================================================================
void SamplePlayer::processSlicing (int n) noexcept
{
    if (paramValue (sliceTriggerParam) <= 0.0f)
    {
        sliceStart = -1.0;
        return;
    }
    if (sliceStart == -1.0)
    {
        sliceStart = playPosition.load();
        sliceElapsed = 0.0f;
    }

    auto tempo = estimateClipTempo (clipSamples, preparedRate);
    if (tempo == 0.0f)
        tempo = 120.0f;
    const auto length = paramValue (sliceLengthParam) * 240.0f / tempo * (float)preparedRate;
    if (!(length > 0.0f))
        return;

    // The slice runs for L samples of the block count, whatever the speed; a position before the slice's
    // start sends it back at once.
    if (playPosition.load() < sliceStart)
        sliceElapsed = length;
    for (int i = 0; i < n; ++i, sliceElapsed += 1.0f)
        if (sliceElapsed >= length)
        {
            scheduleJump (sliceStart, (float)i, 1.0f);
            sliceElapsed = 0.0f;
        }
}

int SamplePlayer::takeQueue (int index, float* values, double* times, int count) noexcept
{
    auto* object = getParam (index).getValueObject();
    // An empty queue (most blocks) is seen without its lock, as the queue allows the thread that empties it.
    if (object == nullptr || object->getQueue().isEmptyWithoutLock())
        return 0;
    const juce::SpinLock::ScopedLockType lock (object->getQueueLock());
    auto& queue = object->getQueue();
    const auto taken = juce::jmin (count, queue.size());
    for (int k = 0; k < taken; ++k)
    {
        values[k] = queue[k].value;
        times[k] = queue[k].time;
    }
    queue.clear();
    return taken;
}

void SamplePlayer::processEvents (int n) noexcept
{
    juce::ignoreUnused (n);
    constexpr int capacity = ParameterValueObject::TimedQueue::capacity;
    float values[2 * capacity];
    double times[2 * capacity];
    auto count = takeQueue (playParam, values, times, capacity);
    count += takeQueue (launchParam, values + count, times + count, capacity);

    const auto now = nowMs();
    const auto len = clipSamples;
    const auto cue1 = cues.getCue (0);
    const auto ready = len > 0;
    for (int k = 0; k < count; ++k)
    {
        const auto v = values[k];
        const auto o = times[k];
        auto target = (double)cue1 * (double)len;
        if (o < 0.0)
            target -= o;
        const auto at = (float)juce::jmax (0.0, o);

        // A second press soon after the last change of Launch or Play switches stacking in loop mode, then
        // counts as a press as well.
        if (v > 0.0f && playMode.load() == 0 && now - lastPressTime < doublePressMs)
        {
            const auto on = !stacking.load();
            {
                const SamplePlayerMidiAdaptor::OwnChange own (*this);
                getParam (recordParam).setNormalisedValue (on ? 1.0f : 0.0f, true, 0.0);
            }
            setStacking (on, true);
        }
        lastPressTime = now;

        if (v != 0.0f && liveRecording.load())
        {
            handleRecordPress();
            continue;
        }

        if (v != 0.0f && !ready)
        {
            if (armToRec)
                startLiveRecording();
            continue;
        }

        if (v != 0.0f && ready)
        {
            if (stacking.load())
                setStacking (false, true);
            else if (playMode.load() != 0)
            {
                if (playingNow() && isLongClip())
                    scheduleStop (at);
                else if (v > 0.0f)
                {
                    scheduleJump (target, at, v);
                    focusRequest.store (true);
                }
            }
            else if (v > 0.0f)
            {
                const auto toggled = !launchToggle.load();
                launchToggle.store (toggled);
                if (toggled)
                    focusRequest.store (true);
            }
        }
        else if (v == 0.0f && playMode.load() == 2)
            scheduleStop (at);
    }

    // A long press of Launch empties a loop player.
    if (playMode.load() == 0 && paramValue (launchParam) != 0.0f)
    {
        const auto changed = getParam (launchParam).getValueObject()->lastChangeMs.load();
        const auto held = (juce::int64)now - (juce::int64)changed;
        if (held > longPressMinMs && held < longPressMaxMs)
            clearRequest.store (true);
    }

    processCuePresses();
}

void SamplePlayer::processCuePresses() noexcept
{
    constexpr int capacity = ParameterValueObject::TimedQueue::capacity;
    float values[capacity];
    double times[capacity];
    const auto len = clipSamples;
    const auto fraction = len > 0 && playingNow() ? (float)juce::jmin (1.0, playPosition.load() / (double)len) : 0.0f;

    for (int i = 0; i < CueControl::numCues; ++i)
    {
        const auto count = takeQueue (firstCueParam + i, values, times, capacity);
        for (int k = 0; k < count; ++k)
        {
            // A change repeats nothing when it brings the value the player last acted on. (The parameter
            // already holds a press's value when the press arrives here, so it is no measure.)
            const auto value = values[k];
            const auto o = times[k];
            auto& acted = cueActedValues[(size_t)i];
            if (value == acted)
                continue;
            acted = value;
            auto pos = (int)((double)cues.getCue (i) * (double)len);
            if (pos < 0)
            {
                if (cues.triggerCue (i, fraction, value))
                {
                    broadcastRequest.store (true);
                    cueParamBroadcasts.fetch_or (1 << i);
                    continue;
                }
                pos = 0;
            }
            if (o < (double)oldestCueOffset)
                continue;
            const auto at = (float)juce::jmax (0.0, o);
            if (value != 0.0f)
                scheduleJump (o < 0.0 ? (double)pos - o : (double)pos, at, value);
            else if (playMode.load() == 2)
                scheduleStop (at);
        }
    }
}

void SamplePlayer::setVelocity (float velocity) noexcept
{
    const auto x = juce::jlimit (0.0f, 1.0f, std::pow (juce::jmax (0.0f, velocity), 0.2f));
    const auto level = 80.0f * x - 80.0f;
    const auto gain = level > -100.0f ? std::pow (10.0f, level / 20.0f) : 0.0f;
    velocityGain.store (gain);
    getOutputStrip().setMeterDecay (gain);
}

void SamplePlayer::processVelocity() noexcept
{
    const auto n = numEvents.load();
    const auto mode = playMode.load();
    if (n == 0 || (mode != 1 && mode != 2) || isLongClip() || clipSamples <= 0)
        return;
    float b = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto& event = events[(size_t)i];
        if (event.value != 0.0f)
            b = event.value;
        else if (mode == 2)
        {
            launched.store (false);
            envelope.noteOff (true);
            b = 0.0f;
        }
    }
    if (b != 0.0f)
        setVelocity (b);
}

void SamplePlayer::processBarSync (const juce::AudioPlayHead::PositionInfo& position, int n) noexcept
{
    // 1. The ends of a live recording and of stacking.
    processRecordEnds (position, n);

    const auto rate = (double)getSharedData()->getCurrentSampleRate();
    const auto perBar = getSamplesPerBar (rate > 0.0 ? rate : preparedRate, position);
    const auto phase = getBarPhase (juce::Optional<juce::AudioPlayHead::PositionInfo> (position));
    const auto bars = (double)paramValue (measureLengthParam);
    const auto u = std::fmod ((double)loopIn->getPlainValue() * bars, 1.0);
    const auto loop = playMode.load() == 0;

    // The sample of this block at which the bar clock reaches the place `at` of a bar (0 ... 1), or -1. A place
    // passed by less than a sample counts as reached at the block's start, so that the rounding of the
    // transport's position from block to block never skips a bar.
    const auto reachAt = [&] (double at) -> int
    {
        if (!(perBar > 0.0) || !std::isfinite (at))
            return -1;
        auto d = std::fmod ((at - phase) * perBar, perBar);
        if (d < 0.0)
            d += perBar;
        if (d > perBar - 1.0)
            d = 0.0;
        // The first sample at or after the place, forgiving the position's rounding.
        const auto offset = (int)std::ceil (d - 1.0e-4);
        return offset < n ? offset : -1;
    };

    if (loop && clipSamples > 0 && !liveRecording.load())
    {
        // 2. Entrance: a launched loop comes in at its place in the bar, from "In"; a loop that sounds already
        // (stepped into loop mode while playing) just counts as launched.
        if (launchToggle.load() && !launched.load())
        {
            if (const auto at = entranceType == 0 ? 0 : reachAt (u); at >= 0)
            {
                launched.store (true);
                syncToTempo();
                broadcastRequest.store (true);
                if (!playingNow())
                    scheduleJump ((double)loopFrom, (float)at, 1.0f);
            }
        }
        // 3. Exit: switched off, it leaves at the next bar line of its own exit ("Out" within the bar), at once,
        // or, clip-relative, where it passes its loop's end; the stop fades it out through a grain.
        else if (launched.load() && !launchToggle.load())
        {
            auto at = -1;
            if (entranceType == 0)
                at = 0;
            else if (entranceType == 1)
                at = reachAt (std::fmod ((double)loopOut->getPlainValue() * bars, 1.0));
            else
            {
                auto step = std::abs ((double)smoothedRate.load (std::memory_order_relaxed));
                if (auto* deck = getLinkedTurntable())
                    step *= std::abs ((double)deck->getLastSpeed());
                const auto left = (double)loopTo - wrapIntoLoop (playPosition.load());
                if (step > 0.0 && left < step * (double)n)
                    at = (int)(left / step);
            }
            if (at >= 0)
            {
                launched.store (false);
                envelope.noteOff (true);
                broadcastRequest.store (true);
                if (playingNow())
                    scheduleStop ((float)at);
            }
        }
        return;
    }

    // A long clip's launch follows its toggle at the bar clock's entrance.
    if (isLongClip() && reachAt (u) >= 0)
    {
        if (launchToggle.load() && !launched.load())
        {
            launched.store (true);
            broadcastRequest.store (true);
        }
        else if (!launchToggle.load() && launched.load())
        {
            launched.store (false);
            envelope.noteOff (true);
            broadcastRequest.store (true);
        }
    }
}

//==============================================================================
// Reading the clip.

void SamplePlayer::buildSpeedBuffer (int n) noexcept
{
    // A loop plays at its "Tempo" (what tempo sync sets so that the loop lasts its bars at the transport's
    // tempo): that keeps it in phase with the bar clock, and it is the rate at which stacking writes and by which
    // the deck's loop roll jumps.
    auto rate = paramValue (freqParam) * std::pow (2.0f, paramValue (speedParam) / 12.0f);
    if (looping)
        rate *= paramValue (tempoParam);
    auto* deck = getLinkedTurntable();
    if ((deck != nullptr && deck->isTouched()) || waveformHeld.load())
        if (paramValue (resyncParam) != 0.0f)
            resyncDropRequest.store (true);

    if (std::isfinite (rate))
        speedSmoother.setTargetValue (rate);
    for (int i = 0; i < n; ++i)
        speedBuffer.getReference (i) = speedSmoother.getNextValue();
    smoothedRate.store (speedSmoother.getCurrentValue(), std::memory_order_relaxed);

    if (deck != nullptr && deck->getSpeedBufferSize() >= n)
    {
        const auto* deckSpeed = deck->getSpeedBuffer();
        for (int i = 0; i < n; ++i)
            speedBuffer.getReference (i) *= deckSpeed[i];
    }
}

void SamplePlayer::setSegmentSpeeds (const float* values, int count) noexcept
{
    segmentSpeeds.clearQuick();
    segmentSpeeds.addArray (values, juce::jmin (count, segmentRoom));
}

void SamplePlayer::fillSegmentSpeeds (float value, int count) noexcept
{
    segmentSpeeds.clearQuick();
    segmentSpeeds.insertMultiple (0, value, juce::jmin (count, segmentRoom));
}

void SamplePlayer::refreshLoopSpan() noexcept
{
    looping = playMode.load() == 0 && !liveRecording.load() && clipSamples > 1;
    if (!looping)
        return;
    const auto len = clipSamples;
    loopFrom = juce::jlimit (0, len - 1, toIndex ((double)loopIn->getPlainValue() * (double)len, 0));
    loopTo = toIndex ((double)loopOut->getPlainValue() * (double)len, len);
    if (loopTo <= loopFrom || loopTo > len)
        loopTo = len;
}

double SamplePlayer::wrapIntoLoop (double c) const noexcept
{
    const auto span = (double)(loopTo - loopFrom);
    if (!looping || !(span > 0.0) || !std::isfinite (c))
        return c;
    auto x = std::fmod (c - (double)loopFrom, span);
    if (x < 0.0)
        x += span;
    return (double)loopFrom + x;
}

double SamplePlayer::readClip (float* const* outputs, double c, const juce::Array<float>& speeds) noexcept
{
    if (!looping)
        return ResamplingReader::readAtRates (readers, outputs, clipChannels, clipSamples, c, speeds, false);
    const float* span[] = { clipChannels[0] + loopFrom, clipChannels[1] + loopFrom };
    return ResamplingReader::readAtRates (readers, outputs, span, loopTo - loopFrom, c - (double)loopFrom, speeds, true);
}

void SamplePlayer::placeReaders (double c, bool backwards) noexcept
{
    auto index = backwards ? (int)std::floor (c) : (int)std::ceil (c);
    if (looping && loopTo > loopFrom)
        index = (int)(((juce::int64)index - loopFrom) % (loopTo - loopFrom) + (loopTo - loopFrom)) % (loopTo - loopFrom);
    for (auto& reader : readers)
    {
        reader.reset (0.0f);
        reader.setLastIndex (index);
    }
}

int SamplePlayer::clipEndWithin (int from, int to, double c) const noexcept
{
    if (looping || liveRecording.load() || clipSamples <= 0)
        return -1;
    const auto end = (double)clipSamples;
    const auto window = (double)grains.getWindowLength();
    to = juce::jmin (to, speedBuffer.size());
    for (int i = from; i < to; ++i)
    {
        const auto s = (double)speedBuffer.getUnchecked (i);
        if (s > 0.0 && c + window * s >= end)
            return i;
        c += s;
    }
    return -1;
}

void SamplePlayer::readSegment (int from, int to, double& c, bool read) noexcept
{
    const auto count = to - from;
    if (count <= 0)
        return;
    if (read && clipSamples > 0)
    {
        setSegmentSpeeds (speedBuffer.getRawDataPointer() + from, juce::jmin (count, speedBuffer.size() - from));
        if (segmentSpeeds.size() == count)
        {
            float* outputs[] = {renderBuffer.getWritePointer (0, from), renderBuffer.getWritePointer (1, from)};
            const auto moved = readClip (outputs, c, segmentSpeeds);
            if (std::isfinite (moved))
                c = wrapIntoLoop (c + moved);
        }
    }
    juce::dsp::AudioBlock<float> block (renderBuffer);
    auto segment = block.getSubBlock ((size_t)from, (size_t)count);
    grains.renderBlock (segment);
}

void SamplePlayer::addTailGrain (int g, double c) noexcept
{
    const auto window = grains.getWindowLength();
    if (window <= 0 || window > grainSource.getNumSamples() || speedBuffer.isEmpty())
        return;
    fillSegmentSpeeds (speedBuffer[juce::jlimit (0, speedBuffer.size() - 1, g)], window);
    if (segmentSpeeds.size() != window)
        return;
    float* outputs[] = {grainSource.getWritePointer (0), grainSource.getWritePointer (1)};
    readClip (outputs, c, segmentSpeeds);
    grains.addGrain (0.0, grainSource, 1.0f, 1.0f);
}

void SamplePlayer::renderAudio (int n, bool ready, const juce::AudioBuffer<float>& input) noexcept
{
    const auto live = liveRecording.load();
    const auto playingBefore = ready && !live && playingNow();
    const auto k = numEvents.load();
    refreshLoopSpan();

    // 1. Pending events wait for a clip.
    if (!ready && !live)
        return;

    // 2.
    speedBuffer.clearQuick();
    speedBuffer.insertMultiple (0, 0.0f, juce::jmin (n, speedRoom));
    if (speedBuffer.size() < n)
    {
        numEvents.store (0);
        return;
    }
    if (k >= 1 || playingBefore)
        buildSpeedBuffer (n);

    // 3. The input is written into the clip, never straight to the output.
    if ((live || stacking.load() || stackFade > 0.0f) && &input != &renderBuffer)
        recordInput (input, n);

    // 4.
    if (k == 0 && !(playingBefore && transportState.load() != stopped))
    {
        grains.render (renderBuffer);
        return;
    }

    // 5.
    if (k >= 1 && transportState.exchange (playing) != playing)
        broadcastRequest.store (true);

    // 6.
    auto c = playPosition.load();
    renderBuffer.clear();
    int g = 0;
    auto sounding = playingBefore;
    auto somethingPlayed = playingBefore;

    const auto stopAt = [&] (double position)
    {
        if (transportState.exchange (stopped) != stopped)
            broadcastRequest.store (true);
        playPosition.store (position);
        sounding = false;
        // A loop that was stopped comes in again from the next press of Launch.
        if (playMode.load() == 0 && !live)
        {
            launched.store (false);
            launchToggle.store (false);
        }
    };

    // Renders up to sample `to`: the clip where it sounds, the grains' ring everywhere. A one-shot that reaches
    // its clip's end stops there, its last grain fading out the clip's last samples.
    const auto renderTo = [&] (int to)
    {
        while (g < to)
        {
            const auto end = sounding ? clipEndWithin (g, to, c) : -1;
            const auto segmentEnd = end >= 0 ? end : to;
            readSegment (g, segmentEnd, c, sounding);
            g = segmentEnd;
            if (end < 0)
                break;
            if (somethingPlayed)
                addTailGrain (g, c);
            stopAt (c);
        }
    };

    // 7.
    for (int e = 0; e < k; ++e)
    {
        const auto event = events[(size_t)e];
        const auto m = juce::jlimit (0, n, toIndex (event.offset, n));

        renderTo (m);
        // The old position fades out while the new one starts.
        if (sounding && somethingPlayed)
            addTailGrain (g, c);

        if (event.stop)
        {
            if (sounding || transportState.load() != stopped)
                stopAt (c);
            continue;
        }

        if (std::isfinite (event.target))
            c = event.target;
        placeReaders (c, speedBuffer[juce::jmin (g, n - 1)] < 0.0f);
        grains.setGainDb (-80.0f);
        jumpedThisBlock = true;
        if (transportState.exchange (playing) != playing)
            broadcastRequest.store (true);
        sounding = true;
        somethingPlayed = true;
    }

    // 8.
    renderTo (n);

    // 9.
    playPosition.store (c);
    numEvents.store (0);
}

//==============================================================================
void SamplePlayer::addDeckOutputTo (juce::AudioBuffer<float>& mix, const juce::AudioBuffer<float>& processed) noexcept
{
    if (getSharedData()->soloCount.load() > 0 && getOutputStrip().getSolo().getPlainValue() == 0.0f)
        return;

    const auto n = juce::jmin (mix.getNumSamples(), processed.getNumSamples());
    const auto sources = processed.getNumChannels();
    if (n <= 0 || sources <= 0)
        return;

    const auto wasClear = mix.hasBeenCleared();
    for (int ch = 0; ch < juce::jmin (2, mix.getNumChannels()); ++ch)
    {
        const auto from = juce::jmin (ch, sources - 1);
        if (wasClear)
            mix.copyFrom (ch, 0, processed, from, 0, n);
        else
            mix.addFrom (ch, 0, processed, from, 0, n);
    }
}

bool SamplePlayer::hasNothingToDo() noexcept
{
    if (clipSamples > 0 || clipLength.load() > 0 || clip.loading.load() || clearRequest.load() || liveRecording.load()
        || stacking.load() || recordingFinishing.load() || launched.load() || launchToggle.load()
        || transportState.load() != idle || positionScale.load() > 0.0 || startCommand.load() || armStopCommand.load()
        || finishCommand.load() || stackCommand.load() >= 0 || completionCommand.load() || stopArmed || stackAfterFinish
        || stackWhenJumped || inboxRead.load() != inboxWrite.load() || numEvents.load() > 0
        || paramValue (recordParam) != 0.0f || isBusy())
        return false;
    const auto queued = [this] (int index)
    {
        auto* object = getParam (index).getValueObject();
        return object != nullptr && ! object->getQueue().isEmptyWithoutLock();
    };
    if (queued (launchParam) || queued (playParam))
        return false;
    for (int i = 0; i < CueControl::numCues; ++i)
        if (queued (firstCueParam + i))
            return false;
    if (getModulatorHost().hasModulation())
        return false;
    const auto* effects = getEffectsHostIfCreated();
    return effects == nullptr || effects->runsNoEffects();
}

bool SamplePlayer::restsFor (const juce::MidiBuffer& midi) noexcept
{
    if (silentSamples < (juce::int64) preparedRate || ! midi.isEmpty() || ! hasNothingToDo())
        return false;
    restedBlocks.fetch_add (1, std::memory_order_relaxed);
    return true;
}

void SamplePlayer::countSilence (const juce::AudioBuffer<float>& output) noexcept
{
    auto silent = hasNothingToDo();
    for (int ch = 0; silent && ch < output.getNumChannels(); ++ch)
        silent = output.hasBeenCleared()
                 || juce::FloatVectorOperations::findMinAndMax (output.getReadPointer (ch), output.getNumSamples())
                        == juce::Range<float>();
    silentSamples = silent ? silentSamples + output.getNumSamples() : 0;
}

void SamplePlayer::addRawRenderTo (juce::AudioBuffer<float>& mix) noexcept
{
    if (renderBuffer.getNumSamples() != mix.getNumSamples())
        renderBuffer.setSize (2, mix.getNumSamples(), false, true, true);
    addDeckOutputTo (mix, renderBuffer);
}
