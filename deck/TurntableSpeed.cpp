// The deck's platter speed: the target of each block, the per-sample speed buffer, the history and display
// feed, sync and slip mode, and the deck loop with the bar phase.
#include "deck/Turntable.h"

#include "framework/BarClock.h"
#include "sampler/SamplePlayer.h"

#include <algorithm>
#include <cmath>

float Turntable::getBaseSpeed() const
{
    if (paramValue (playParam) == 0.0f)
        return 0.0f;
    return (float)std::pow (2.0, (double)paramValue (playSpeedParam) / 12.0);
}

bool Turntable::isTouched() const
{
    return paramValue (touchParam) != 0.0f;
}

bool Turntable::isAtBaseSpeed() const
{
    return std::abs (getLastSpeed() - getBaseSpeed()) < 0.05f;
}

void Turntable::setMouseTouch (bool on)
{
    if (on)
    {
        // A new gesture from where the record stands: nothing of the last gesture's movement carries over.
        mouseTravel.store (0.0, std::memory_order_relaxed);
        mouseGesture.fetch_add (1, std::memory_order_release);
    }
    mouseTouch.store (on);
    setParam (touchParam, on ? 1.0f : 0.0f);
}

void Turntable::setMidiTouch (bool on)
{
    if (midiTouch.load() == on)
        return;
    midiTouch.store (on);
    setParam (touchParam, on ? 1.0f : 0.0f);
}

void Turntable::setBarPhase (float phase)
{
    barPhase.store (phase, std::memory_order_relaxed);
    if (!onAudioThread())
    {
        requestedPhase.store (phase, std::memory_order_relaxed);
        phaseRequested.store (true, std::memory_order_release);
    }
}

void Turntable::setLoop (double length, double position)
{
    loopLength.store (length, std::memory_order_relaxed);
    loopPosition.store (position, std::memory_order_relaxed);
    if (!onAudioThread())
    {
        requestedLoopLength.store (length, std::memory_order_relaxed);
        requestedLoopPosition.store (position, std::memory_order_relaxed);
        loopRequested.store (true, std::memory_order_release);
    }
}

void Turntable::applyPendingRequests()
{
    if (jumpSpeedRequested.exchange (false, std::memory_order_acquire))
        speedSmoother.setCurrentAndTargetValue (1.0f);
    if (phaseRequested.exchange (false, std::memory_order_acquire))
        barPhase.store (requestedPhase.load (std::memory_order_relaxed), std::memory_order_relaxed);
    if (loopRequested.exchange (false, std::memory_order_acquire))
    {
        loopLength.store (requestedLoopLength.load (std::memory_order_relaxed), std::memory_order_relaxed);
        loopPosition.store (requestedLoopPosition.load (std::memory_order_relaxed), std::memory_order_relaxed);
    }
}

//==============================================================================
void Turntable::updateSpeed (int n)
{
    // The thread that runs the blocks: parameter reactions on it act at once, others post requests.
    audioThread.store (juce::Thread::getCurrentThreadId());
    applyPendingRequests();

    const auto base = getBaseSpeed();
    const auto touched = isTouched();
    float t = 0.0f;
    followingMouse = false;

    if (mouseTouch.load())
    {
        // The hand on the record moves it whether the motor runs or not.
        followingMouse = touched;
    }
    else
    {
        const auto c = speedSmoother.getCurrentValue();
        const auto friction = paramValue (frictionParam);
        if (getEnabledParam().getPlainValue() != 0.0f)
        {
            // Closes the "Friction" share of the gap every block; the snap below ends the approach.
            t = friction * (base - c) + c;
        }
        else
        {
            t = friction * ((0.0f - c) * 0.1f) + c;
            setParam (syncTriggerParam, 0.0f);
        }
    }

    if (paramValue (rewindParam) != 0.0f)
        t = -4.0f;
    if (paramValue (fastForwardParam) != 0.0f)
        t = 4.0f;
    if (paramValue (rewindParam) != 0.0f || paramValue (fastForwardParam) != 0.0f)
        followingMouse = false;

    if (std::abs (base - t) < 0.001f)
        t = base;

    if (touched && paramValue (syncTriggerParam) != 0.0f)
        setParam (syncTriggerParam, 0.0f);

    if (debugTimecode.load())
    {
        t = paramValue (freqTargetParam);
        followingMouse = false;
    }

    if (!followingMouse)
        speedSmoother.setTargetValue (t);
    fillSpeedBuffer (n);
}

void Turntable::fillSpeedBuffer (int n)
{
    n = juce::jmax (0, n);
    if ((size_t)n > speedBuffer.size())
    {
        // Only a caller that skips the framework's block split gets here.
        speedBuffer.resize ((size_t)n);
        loopScratch.resize ((size_t)n);
    }
    speedBufferSize = n;
    auto* speed = speedBuffer.data();

    if (followingMouse)
    {
        // The platter follows the mouse's travel; its speed is the distance it closes each sample.
        if (const auto gesture = mouseGesture.load (std::memory_order_acquire); gesture != followedGesture)
        {
            followedGesture = gesture;
            mouseFollowed = 0.0;
        }
        auto target = mouseTravel.load (std::memory_order_relaxed) * (double)paramValue (sensitivityParam) / 100.0;
        if (!std::isfinite (target))
            target = mouseFollowed;
        // However far the hand jumps, the record turns at most 16 times its normal speed: the travel comes a
        // little later, never shorter.
        constexpr double fastest = 16.0;
        for (int i = 0; i < n; ++i)
        {
            // The travel counts what the buffer carries, so rounding never adds up to a distance.
            const auto v = (float)juce::jlimit (-fastest, fastest, (target - mouseFollowed) * mouseFollowStep);
            mouseFollowed += (double)v;
            speed[i] = v;
        }
        // The friction takes over from this speed once the record is let go.
        if (n > 0)
            speedSmoother.setCurrentAndTargetValue (speed[n - 1]);
    }
    else
    {
        for (int i = 0; i < n; ++i)
            speed[i] = speedSmoother.getNextValue();
    }

    if (speedLowPass.coefficients != nullptr)
        for (int i = 0; i < n; ++i)
            speed[i] = (float)speedLowPass.processSample ((double)speed[i]);

    const auto debug = debugTimecode.load();
    if (!debug)
    {
        if (vinylAdaptor.getVinylType() != 0)
            if (auto& vinyl = vinylAdaptor.getSpeedBuffer(); vinyl.size() == n)
                juce::FloatVectorOperations::multiply (speed, vinyl.getRawDataPointer(), n);

        if (midiTouch.load())
            if (auto& midiSpeed = midiAdaptor.getSpeedBuffer(); midiSpeed.size() == n)
                juce::FloatVectorOperations::add (speed, midiSpeed.getRawDataPointer(), n);
    }

    // History and display feed: every 32nd sample from the block's start.
    speedHistory.beginWrite();
    for (int j = 0; j < n / 32; ++j)
    {
        const auto x = speed[j * 32];
        speedHistory.append (x);
        speedQueue->push (juce::jlimit (-1.0f, 1.0f, x * 0.25f));
    }
    speedHistory.endWrite();

    // On-speed count: any block that starts off speed resets it.
    const auto first = n > 0 ? speed[0] : 0.0f;
    if (first >= 0.95f && first <= 1.05f)
    {
        onSpeedCount += (float)n;
    }
    else
    {
        if (paramValue (syncTriggerParam) == 1.0f)
            setParam (syncTriggerParam, 0.0f);
        onSpeedCount = 0.0f;
    }

    // Slip mode: back in sync at an even host beat once the deck has run at speed for an eighth of a bar.
    if (paramValue (slipModeParam) != 0.0f && paramValue (syncTriggerParam) == 0.0f
        && paramValue (sliceTriggerParam) == 0.0f)
    {
        const auto position = readPosition();
        auto p = position.hasValue() ? position->getPpqPosition().orFallback (0.0) : 0.0;
        if (!std::isfinite (p))
            p = 0.0;
        p = juce::jlimit (-1.0e9, 1.0e9, p);

        const auto spb = getSamplesPerBar ((double)sampleRate,
                                           position.hasValue() ? *position : juce::AudioPlayHead::PositionInfo{});
        if ((int)p / 2 != (int)lastHostBeat / 2 && (double)onSpeedCount > spb * 0.125)
            setParam (syncTriggerParam, 1.0f);
        lastHostBeat = (float)p;
    }

    std::copy (speed, speed + n, loopScratch.data());
    applyDeckLoop (loopScratch.data(), n);

    const auto last = n > 0 ? speed[n - 1] : 0.0f;
    if (!debug)
    {
        // The mirror keeps within its range (a speed that reaches 16 may round a hair beyond it).
        const auto& range = getParam (freqTargetParam).getNormalisableRange();
        setParam (freqTargetParam, juce::jlimit (range.start, range.end, last));
    }
    lastSpeed.store (last, std::memory_order_relaxed);
}

void Turntable::applyDeckLoop (const float* speeds, int n)
{
    auto position = loopPosition.load (std::memory_order_relaxed);
    const auto length = loopLength.load (std::memory_order_relaxed);
    double sum = 0.0;

    auto jumpPlayers = [this] (double distance, int offset)
    {
        for (auto* player : linkedPlayers)
        {
            if (player == nullptr || !player->hasAudio() || !player->isPlaying() || player->getLinkedTurntable() != this)
                continue;

            const auto clip = (double)player->getClipLength();
            auto x = player->getPlayPosition() + (double)player->getTempoParam().getPlainValue() * distance;
            if (x < 0.0)
                x += clip;
            if (x >= clip)
                x -= clip;
            player->scheduleJump (x, (float)offset, 1.0f);
        }
    };

    for (int c = 0; c < n; ++c)
    {
        position += (double)speeds[c];
        sum += (double)speeds[c];

        if (length != 0.0)
        {
            if (position >= length)
            {
                jumpPlayers (-length, c);
                position -= length;
                sum -= length;
            }
            else if (position < 0.0)
            {
                jumpPlayers (length, c);
                position += length;
                sum += length;
            }
        }
    }
    loopPosition.store (position, std::memory_order_relaxed);

    const auto spb = currentSamplesPerBar();
    auto phase = barPhase.load (std::memory_order_relaxed) + (float)(sum / spb);
    if (phase >= 1.0f)
        phase -= 1.0f;
    barPhase.store (phase, std::memory_order_relaxed);
}

//==============================================================================
void Turntable::syncNow()
{
    if (paramValue (syncTriggerParam) != 0.0f)
        setParam (syncTriggerParam, 1.0f);

    for (auto* player : linkedPlayers)
        if (player != nullptr && player->getLinkedTurntable() == this && player->getPlayMode() == 0)
            player->syncToTempo();

    if (isInSync())
        return;

    if (onAudioThread())
        speedSmoother.setCurrentAndTargetValue (1.0f);
    else
        jumpSpeedRequested.store (true, std::memory_order_release);

    getOutputStrip().getMute().setPlainValue (0.0f);
    setParam (pitchShiftParam, 1.0f);
    setParam (tempoShiftParam, 1.0f);
    setParam (playSpeedParam, 0.0f);
    setBarPhase ((float)hostBarPhase());
    setParam (sliceTriggerParam, 0.0f);
}

bool Turntable::isInSync()
{
    if (paramValue (playSpeedParam) != 0.0f || paramValue (tempoShiftParam) != 1.0f
        || paramValue (pitchShiftParam) != 1.0f || paramValue (sliceTriggerParam) != 0.0f
        || getBarPhase() != (float)hostBarPhase())
        return false;

    if (paramValue (syncTriggerParam) == 0.0f)
        setParam (syncTriggerParam, 1.0f);
    return true;
}
