#include "sampler/SamplePlayer.h"

#include "framework/BarClock.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "sampler/SamplePlayerMidiAdaptor.h"

#include <cmath>

// Live loop recording and stacking. The writer runs on the audio thread inside the block's read scope of the
// clip: a live recording lengthens the clip within a recording room reserved off the audio thread, and the
// message-thread timer offers a larger room before it runs out. Recording state changes only on the audio
// thread; calls from other threads become commands that the next block runs before its presses.

namespace
{
constexpr float fadeStep = 0.001f;
constexpr int growMargin = 100;
// Clip samples of a stacked layer stretched at a time, on the stack.
constexpr int stackChunk = 256;

// The block's input (n samples) stretched linearly over f clip samples: the layer's samples from..from+count,
// count at most stackChunk.
void stretchInput (const float* inL, const float* inR, int n, double f, int from, int count, float* layerL,
                   float* layerR) noexcept
{
    // The places in the input first, in a loop without look-ups that the compiler can vectorise. The place m is
    // never negative, so its whole part as an int is its floor.
    int whole[stackChunk];
    float frac[stackChunk];
    for (int c = 0; c < count; ++c)
    {
        const auto m = (double)(from + c) / f * (double)n;
        whole[c] = (int)m;
        frac[c] = (float)(m - (double)whole[c]);
    }
    for (int c = 0; c < count; ++c)
    {
        const auto i0 = juce::jlimit (0, n - 1, whole[c]);
        const auto i1 = juce::jlimit (0, n - 1, whole[c] + 1);
        layerL[c] = inL[i0] + (inL[i1] - inL[i0]) * frac[c];
        layerR[c] = inR[i0] + (inR[i1] - inR[i0]) * frac[c];
    }
}

// The layer mixed over the old one with a fade and a kept share that stay the same over the run.
void mixLayer (float* clip, const float* layer, int count, float fade, float keep) noexcept
{
    for (int c = 0; c < count; ++c)
        clip[c] = layer[c] * fade + keep * clip[c];
}
} // namespace

bool SamplePlayer::inAudioBlock() const noexcept
{
    return insideBlock.load() && isAudioThread();
}

double SamplePlayer::samplesPerBar() const noexcept
{
    return blockSamplesPerBar > 0.0 ? blockSamplesPerBar : (double)getSharedData()->getSamplesPerBar();
}

void SamplePlayer::refreshClipView() noexcept
{
    clipChannels[0] = clip.buffer.getNumChannels() > 0 ? clip.buffer.getReadPointer (0) : nullptr;
    clipChannels[1] = clip.buffer.getNumChannels() > 1 ? clip.buffer.getReadPointer (1) : clipChannels[0];
    clipSamples = clip.buffer.getNumChannels() > 0 ? clip.buffer.getNumSamples() : 0;
    clipLength.store (clipSamples);
}

void SamplePlayer::setRecordParams (bool on) noexcept
{
    const auto value = on ? 1.0f : 0.0f;
    const SamplePlayerMidiAdaptor::OwnChange own (*this);
    for (int index : { recordParam, stackParam })
        if (getParam (index).getValue() != value)
            getParam (index).setNormalisedValue (value, true, 0.0);
}

//==============================================================================
void SamplePlayer::startLiveRecording() noexcept
{
    if (!inAudioBlock())
    {
        startCommand.store (true);
        return;
    }
    if (liveRecording.load() || recordingFinishing.load() || clipSamples > 0)
        return;

    // The clip is empty and refers to its recording room: one cleared bar, laid out on the bar grid.
    const auto p = (int)samplesPerBar();
    if (p <= 0 || !clip.setRecordingLength (0)
        || !clip.setRecordingLength (juce::jmin (p, clip.getRecordingRoomFrames())) || clip.buffer.getNumSamples() <= 0)
        return;
    refreshClipView();

    getParam (measureLengthParam).setPlainValue (1.0f);
    getTempoParam().setPlainValue (1.0f);
    getParam (speedParam).setPlainValue (0.0f);
    getParam (pitchParam).setPlainValue (0.0f);

    auto offset = 0;
    if (playMode.load() == 0)
    {
        const auto b = (double)juce::jmax (0, getSharedData()->deviceSetup.bufferSize);
        const auto x = (juce::int64)(blockBarPhase * (double)p - b + (double)p);
        offset = (int)(((x % p) + p) % p);
    }
    recordStartOffset.store (offset);
    writePosition.store ((double)offset);
    stopArmed = false;
    stackAfterLive = false;
    stackFade = 0.0f;

    if (getParam (recordParam).getValue() != 1.0f)
    {
        const SamplePlayerMidiAdaptor::OwnChange own (*this);
        getParam (recordParam).setNormalisedValue (1.0f, true, 0.0);
    }
    liveRecording.store (true);
    if (playMode.load() == 0)
    {
        launched.store (true);
        launchToggle.store (true);
    }
    focusRequest.store (true);
    broadcastRequest.store (true);
}

void SamplePlayer::handleRecordPress() noexcept
{
    if (stacking.load())
    {
        liveRecording.store (false);
        stacking.store (false);
        setRecordParams (false);
        broadcastRequest.store (true);
        return;
    }
    if (playMode.load() != 0)
    {
        finishLiveRecording();
        return;
    }
    stopArmed = true;
    if (transportState.exchange (armed) != armed)
        broadcastRequest.store (true);
}

void SamplePlayer::armRecordStop() noexcept
{
    if (!inAudioBlock())
    {
        armStopCommand.store (true);
        return;
    }
    if (liveRecording.load())
        handleRecordPress();
}

void SamplePlayer::finishLiveRecording() noexcept
{
    if (!inAudioBlock())
    {
        finishCommand.store (true);
        return;
    }
    if (!liveRecording.load())
        return;
    const auto wpos = writePosition.load();
    const auto length = clip.buffer.getNumSamples();

    if (playMode.load() != 0)
    {
        liveRecording.store (false);
        if (wpos < (double)length)
            clip.setRecordingLength ((int)wpos);
        refreshClipView();
    }
    else
    {
        const auto p = samplesPerBar();
        const auto rest = p > 0.0 ? (double)((juce::int64)wpos % (juce::int64)p) : 0.0;
        const auto whole = wpos - rest;
        // The save leaves out a clip that is still being finished: mark it before the recording ends.
        const auto finishing = whole > 0.0 && (int)whole < length;
        if (finishing)
            recordingFinishing.store (true);
        liveRecording.store (false);
        if (finishing)
            finisher->start ((int)juce::jmax (p, p * std::round (whole / p)));
        if (whole > 0.0)
        {
            const auto point = (float)(rest / whole);
            loopIn->setPlainValue (point);
            loopOut->setPlainValue (point);
        }
    }
    setRecordParams (false);
    broadcastRequest.store (true);

    if (stackAfterLive)
    {
        stackAfterLive = false;
        if (recordingFinishing.load())
        {
            // Stacking waits for the finisher's jump and ends after one pass, as the armed recording did.
            stackAfterFinish = true;
            stackAfterFinishArmed = true;
        }
        else
            setStacking (true, true);
    }
}

void SamplePlayer::setStacking (bool on, bool fromRecord) noexcept
{
    if (!inAudioBlock())
    {
        stackCommand.store ((on ? 1 : 0) | (fromRecord ? 2 : 0));
        return;
    }
    if (liveRecording.load())
    {
        stackAfterLive = on;
        return;
    }
    if (recordingFinishing.load())
    {
        stackAfterFinish = on;
        stackAfterFinishArmed = false;
        return;
    }
    if (on && clipSamples <= 0)
    {
        // A layer stacked into an empty player gets one silent bar of the recording room.
        const auto p = (int)samplesPerBar();
        if (p <= 0 || !clip.setRecordingLength (0) || !clip.setRecordingLength (juce::jmin (p, clip.getRecordingRoomFrames()))
            || clip.buffer.getNumSamples() <= 0)
            return;
        refreshClipView();
    }
    if (on)
    {
        if (fromRecord)
            writePosition.store (playPosition.load());
        launched.store (true);
        launchToggle.store (true);
    }
    if (stacking.exchange (on) != on)
        broadcastRequest.store (true);
    setRecordParams (on);
}

void SamplePlayer::runRecordCommands() noexcept
{
    if (startCommand.exchange (false))
        startLiveRecording();
    if (armStopCommand.exchange (false))
        armRecordStop();
    if (finishCommand.exchange (false))
        finishLiveRecording();
    if (const auto command = stackCommand.exchange (-1); command >= 0)
        setStacking ((command & 1) != 0, (command & 2) != 0);
    if (completionCommand.exchange (false))
    {

        stopArmed = false;
        if (stackAfterFinish)
        {
            // The completion's jump waits in this block's events: stacking starts once it has been made.
            stackAfterFinish = false;
            stackWhenJumped = true;
        }
    }
}

void SamplePlayer::startPendingStack() noexcept
{
    if (!stackWhenJumped)
        return;
    stackWhenJumped = false;
    setStacking (true, true);
    stopArmed = stackAfterFinishArmed;
    stackAfterFinishArmed = false;
}

//==============================================================================
void SamplePlayer::processRecordEnds (const juce::AudioPlayHead::PositionInfo& position, int n) noexcept
{
    const auto p = samplesPerBar();
    const auto w = (double)n * (double)paramValue (freqParam);
    if (liveRecording.load() && stopArmed && p > 0.0)
    {
        const auto e = (double)recordStartOffset.load() + p / 16.0;
        auto f = (double)(int)(p * getBarPhase (juce::Optional<juce::AudioPlayHead::PositionInfo> (position)));
        if (w + e >= p)
            f += p;
        if (e <= f && f <= e + w)
            finishLiveRecording();
    }

    if (stacking.load() && stopArmed)
    {
        const auto wpos = (int)writePosition.load();
        if (wpos < (int)((float)n * speedSmoother.getCurrentValue()) || clipSamples < wpos)
        {
            stopArmed = false;
            setStacking (false, true);
        }
    }
}

void SamplePlayer::recordInput (const juce::AudioBuffer<float>& input, int n) noexcept
{
    if (n <= 0 || input.getNumChannels() <= 0)
        return;
    if (liveRecording.load())
        writeLive (input, n);
    else if (clipSamples > 0 && (stacking.load() || stackFade > 0.0f))
        writeStack (input, n);
}

void SamplePlayer::writeLive (const juce::AudioBuffer<float>& input, int n) noexcept
{
    const auto wpos = (int)writePosition.load();
    auto length = clip.buffer.getNumSamples();
    if (n + wpos + growMargin >= length)
    {
        // One bar more, or as much as the room still holds.
        const auto p = (int)samplesPerBar();
        if (!clip.setRecordingLength (length + p))
        {
            const auto room = clip.getRecordingRoomFrames();
            if (room > length)
                clip.setRecordingLength (room);
        }
        refreshClipView();
        length = clipSamples;
    }

    const auto count = juce::jlimit (0, n, length - wpos);
    for (int ch = 0; ch < 2 && count > 0; ++ch)
        clip.buffer.copyFrom (ch, wpos, input, juce::jmin (ch, input.getNumChannels() - 1), 0, count);

    const auto p = samplesPerBar();
    if (p > 0.0)
        getParam (measureLengthParam).setPlainValue ((float)(int)((double)(wpos - recordStartOffset.load()) / p + 1.0));
    clip.updateLevels (wpos, 2 * n, false);
    writePosition.store ((double)(wpos + count));

    if (count < n)
    {
        // The room is full: the recording ends at the last sample that fit.
        recordingFull.store (true);
        finishLiveRecording();
    }
}

void SamplePlayer::writeStack (const juce::AudioBuffer<float>& input, int n) noexcept
{
    const auto t = (double)getTempoParam().getPlainValue();
    const auto f = t * (double)n;
    const auto d = paramValue (stackDecayParam) / 100.0f;
    const auto length = clipSamples;
    const auto on = stacking.load();
    const auto* inL = input.getReadPointer (0);
    const auto* inR = input.getReadPointer (juce::jmin (1, input.getNumChannels() - 1));
    auto* outL = clip.buffer.getWritePointer (0);
    auto* outR = clip.buffer.getWritePointer (1);
    const auto start = writePosition.load();
    // The write index (length + start + j) wrapped into the clip: one remainder for the block's first sample,
    // then steps and runs that wrap at the clip's end, so the cost per sample stays the same wherever it lies.
    auto position = (int)((juce::int64)((double)length + start) % length);
    const auto total = f > 0.0 ? (int)std::ceil (f) : 0; // the j < f

    auto fade = stackFade;
    const auto keepFor = [on, d] (float fadeNow) { return 1.0f - fadeNow * (1.0f - (on ? d : 1.0f)); };
    float layerL[stackChunk], layerR[stackChunk];
    for (int from = 0; from < total; from += stackChunk)
    {
        const auto count = juce::jmin (stackChunk, total - from);
        stretchInput (inL, inR, n, f, from, count, layerL, layerR);

        // While the fade moves it steps before each written sample.
        auto c = 0;
        for (; c < count && fade != (on ? 1.0f : 0.0f); ++c, position = position + 1 == length ? 0 : position + 1)
        {
            if (fade < 1.0f && on)
                fade += fadeStep;
            if (fade > 0.0f && !on)
                fade -= fadeStep;
            fade = juce::jlimit (0.0f, 1.0f, fade);
            const auto keep = keepFor (fade);
            outL[position] = layerL[c] * fade + keep * outL[position];
            outR[position] = layerR[c] * fade + keep * outR[position];
        }

        // Then the fade stays where it is: the rest goes in runs up to the clip's end.
        const auto keep = keepFor (fade);
        while (c < count)
        {
            const auto run = juce::jmin (count - c, length - position);
            mixLayer (outL + position, layerL + c, run, fade, keep);
            mixLayer (outR + position, layerR + c, run, fade, keep);
            c += run;
            position = position + run == length ? 0 : position + run;
        }
    }
    stackFade = fade;

    // The level tables grow only within storage made off the audio thread.
    if (levelTablesReady.load() || clip.getRecordingRoomFrames() > 0)
        clip.updateLevels ((int)start, (int)(10.0 * f), false);

    // Kept inside the clip even when one stretched block is longer than the whole clip.
    auto next = std::fmod (start + f, (double)length);
    if (next < 0.0)
        next += (double)length;
    writePosition.store (next);
}

//==============================================================================
int SamplePlayer::recordingRoomFrames() const noexcept
{
    const auto seconds = testRoomSeconds.load();
    return (int)std::ceil ((seconds > 0.0 ? seconds : recordingRoomSeconds) * preparedRate);
}

void SamplePlayer::serviceRecordingRoom (bool& roomMade)
{
    if (!prepared.load() || clip.loading.load())
        return;
    const auto frames = clip.getRecordingRoomFrames();

    if (!liveRecording.load())
    {
        // A clip's level tables are built here once, so that stacking only refreshes entries that exist.
        if (!levelTablesReady.load() && clipLength.load() > 0 && !recordingFinishing.load())
        {
            if (clip.getLevelResolution() <= 0.0f)
                clip.buildLevelTables (512.0f);
            levelTablesReady.store (true);
        }
        offeredRoomFrames.store (0);
        if (frames == 0 && clipLength.load() == 0 && clip.getNumSamples() == 0 && clip.getPath().isEmpty()
            && !recordingFinishing.load() && !roomMade)
        {
            // A room offered to an earlier recording is dropped: without a room the audio thread takes none.
            clip.offerRoom (nullptr);
            roomMade = clip.reserveRecordingRoom (recordingRoomFrames());
        }
        return;
    }

    // A room offered earlier and taken: count it.
    if (const auto offered = offeredRoomFrames.load(); offered > 0 && offered == frames)
    {
        offeredRoomFrames.store (0);
        roomTakeOvers.fetch_add (1);
    }
    if (offeredRoomFrames.load() > 0 || roomHeld.load() || frames <= 0)
        return;

    // Half full (or, with a test room, within half a step of full): one twice as large, with what is written.
    const auto growth = testRoomSeconds.load() > 0.0 ? recordingRoomFrames() : frames;
    const auto written = (int)writePosition.load();
    if ((double)written < (double)frames - 0.5 * (double)growth)
        return;
    offeredRoomFrames.store (frames + growth);
    clip.offerRoom (clip.prepareLargerRoom (frames + growth, written));
}

void SamplePlayer::completeLoopRecording()
{
    setTempo (1.0f);
    getParam (pitchParam).setPlainValue (0.0f);
    const auto position = getSharedData()->playHead.getPosition();
    const auto rate = (double)getSharedData()->getCurrentSampleRate();
    const auto d = position.hasValue() ? (int)getSamplesPerBar (rate > 0.0 ? rate : preparedRate, *position)
                                       : getSharedData()->getSamplesPerBar();
    const auto phase = getBarPhase (position);
    const auto samples = clip.getNumSamples();
    clipLength.store (samples);
    if (d > 0)
        getParam (measureLengthParam).setPlainValue ((float)(samples / d));
    setLoopMode (true);
    // The jump waits in the inbox before the audio thread hears of the completion, so that stacking asked for
    // meanwhile starts once the jump has been made.
    recordingFinishing.store (false);
    jumpTo ((int)((double)d * phase), 1.0f, false);
    completionCommand.store (true);
    sendChangeMessage();
}
