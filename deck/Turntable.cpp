/*
 * Sets up a deck's parameters, mixes its linked sample players block by block, and turns parameter
 * changes into stops, syncs, loop rolls and cues. In a block, the vinyl and MIDI adaptors take in
 * gestures first, then the speed is computed, then the players render at it into a separate mix
 * that replaces the first two output channels. Parameter handlers reach the audio side through the
 * loop, phase and sync calls, and reach the views by raising a flag that the timer turns into one
 * change message. Buffers are sized in prepareHook, which has to run before the first block.
 * Session state and settings go to separate child trees named after the deck's index.
 */
#include "deck/Turntable.h"

#include "deck/TurntableEffectsHost.h"
#include "deck/TurntableManager.h"
#include "framework/BarClock.h"
#include "framework/MidiBufferCopy.h"
#include "framework/MySharedData.h"
#include "library/LibraryManager.h"
#include "sampler/SamplePlayer.h"
#include "sampler/SamplePlayerEffectsHost.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
// A double that a host or a parameter produced, brought into int range before the conversion.
int toIntClamped (double x) noexcept
{
    // Converting NaN or infinity to int is undefined behaviour, so both become 0 here.
    if (!std::isfinite (x))
        return 0;
    // The limit of 2,000,000,000 lies below the largest int (2,147,483,647), so callers can add or
    // subtract moderate offsets, such as half a display span, without overflow.
    return (int)juce::jlimit (-2.0e9, 2.0e9, x);
}

// The stored value is one above the mode: mode 0 is kept as 1, and mode 1 (momentary) as 2.
void setButtonMode (MidiParam& param, int mode)
{
    param.triggerMode = mode + 1;
}

void setColour (MidiParam& param, juce::Colour colour)
{
    if (auto* object = param.getValueObject())
        object->setColour (colour, false);
}

// Each cue moves the hue on by a twelfth of the colour circle. Cue 0 is lime (120 degrees) and cue
// 7 lies 210 degrees further at 330, so eight cues stay distinct without wrapping back to lime.
juce::Colour cueColour (int i)
{
    return juce::Colours::lime.withRotatedHue ((float)i / 12.0f);
}

// Null when the application's default look is not a StyleSheet; setIcon then leaves the
// parameter's icon as it is.
StyleSheet* styleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

// The pointer to member names the icon without needing a sheet, so the path is looked up in
// whichever sheet is the default at the time of the call.
void setIcon (MidiParam& param, const StyleIcon StyleSheet::*icon)
{
    if (auto* sheet = styleSheet())
        if (auto* object = param.getValueObject())
            object->setIcon ((sheet->*icon).getPath());
}
} // namespace

// The order of the add calls is the parameter numbering: the first call makes index 0, and
// ParamIndex in the header has to follow the same order. A parameter inserted in the middle shifts
// every later index, and with it the handlers, adaptors and views that use the enum.
Turntable::Turntable (TurntableManager* ownerManager)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , owner (ownerManager)
    , speedQueue (new LockFreeQueue())
    , crossfadeQueue (new LockFreeQueue())
{
    // A new parameter takes the next free index. The returned reference is for further set-up, and
    // the range defaults to 0 to 1.
    auto add = [this] (const juce::String& name, float start = 0.0f, float end = 1.0f) -> MidiParam&
    { return *params.add (new MidiParam (name, juce::NormalisableRange<float> (start, end))); };

    // 0 - 8
    auto& play = add ("Play");
    play.setPlainValue (1.0f);
    play.setDefaultValue (1.0f, true);
    setButtonMode (play, 0);
    play.settingsMode = 1;

    add ("Stop").setDefaultValue (0.0f, true);

    auto& sync = add ("syncTrigger");
    sync.setParamName ("Sync");
    sync.setDefaultValue (0.0f, true);
    setButtonMode (sync, 0);
    sync.settingsMode = 1;
    setColour (sync, juce::Colours::goldenrod);

    auto& slip = add ("slipMode");
    slip.setParamName ("Sync Lock");
    slip.setPlainValue (1.0f);
    slip.setDefaultValue (0.0f, true);
    setButtonMode (slip, 0);
    slip.settingsMode = 1;
    setIcon (slip, &StyleSheet::lockIcon);
    setColour (slip, juce::Colours::darkgoldenrod);

    setIcon (add ("FF"), &StyleSheet::playOnIcon);
    setIcon (add ("Rew"), &StyleSheet::playIcon);

    auto& playSpeed = add ("Play Speed", -12.0f, 12.0f);
    playSpeed.setUnits ("semis");
    playSpeed.setPlainValue (0.0f);
    // With `true` the default is a place in the range from 0 to 1, not a plain value: 0.5 of -12
    // to 12 is -12 + 0.5 * 24 = 0 semitones.
    playSpeed.setDefaultValue (0.5f, true);
    playSpeed.setModeRange (ParameterValueObject::PITCH, juce::NormalisableRange<float> (-12.0f, 12.0f));
    playSpeed.setPitchQuantisation (4095);
    // The default lives in the record of the active mode: set it again now that pitch mode is on, so a
    // reset (a settings file without this value) returns to 0 semitones, not to the range's start.
    playSpeed.setDefaultValue (0.5f, true);
    playSpeed.settingsMode = 1;

    auto& touch = add ("Touch");
    touch.setPlainValue (0.0f);
    touch.setDefaultValue (0.0f, true);
    setButtonMode (touch, 1);
    setColour (touch, juce::Colours::limegreen);

    auto& freqTarget = add ("freqTarget", -16.0f, 16.0f);
    freqTarget.setParamName ("Scratch");
    freqTarget.setPlainValue (1.0f);

    // 9 - 13
    auto& useTicks = add ("Use Ticks");
    useTicks.setPlainValue (1.0f);
    useTicks.setDefaultValue (1.0f, true);
    setColour (useTicks, juce::Colours::skyblue);

    for (auto* name : { "Tick Forward", "Tick Back" })
    {
        auto& tick = add (name);
        setButtonMode (tick, 1);
        setColour (tick, juce::Colours::orange);
        // Written by the MIDI platter adaptor alone: the generic MIDI learn and control pass them by.
        tick.midiDisabled.store (true);
    }

    auto& tempoShift = add ("Tempo Shift", 0.5f, 2.0f);
    tempoShift.setSkewFactor (0.5);
    tempoShift.setPlainValue (1.0f);

    auto& pitchShift = add ("Pitch Shift", 0.5f, 2.0f);
    pitchShift.setSkewFactor (0.5);
    pitchShift.setPlainValue (1.0f);
    pitchShift.setModeRange (ParameterValueObject::PITCH, juce::NormalisableRange<float> (-24.0f, 24.0f));
    pitchShift.setPitchQuantisation (4095);

    // 14 - 29
    for (int i = 0; i < numCues; ++i)
    {
        auto& cue = add ("Cue" + juce::String (i + 1));
        cue.setParamName (juce::String (i + 1));
        setButtonMode (cue, 1);
        setColour (cue, cueColour (i));
    }
    for (int i = 0; i < numCues; ++i)
    {
        auto& clear = add ("Clear Cue" + juce::String (i + 1));
        clear.setParamName ("X");
        setButtonMode (clear, 1);
        setColour (clear, cueColour (i).withSaturation (0.2f).withBrightness (0.2f));
    }

    // 30 - 40
    auto& sliceTrigger = add ("Slice Trigger");
    setIcon (sliceTrigger, &StyleSheet::quantizeIcon);
    setColour (sliceTrigger, juce::Colours::gold);

    // Lengths are in bars, from 1/64 to 16. parameterValueChanged multiplies them by the samples
    // per bar: at 96000 samples per bar, 1/64 is a loop of 1500 samples.
    auto& sliceLength = add ("Slice Length", 0.015625f, 16.0f);
    sliceLength.setModeRange (ParameterValueObject::BEAT, juce::NormalisableRange<float> (0.015625f, 16.0f));
    sliceLength.setUnits ("meas");
    sliceLength.setSyncType (3);
    sliceLength.setPlainValue (0.015625f);
    sliceLength.setSkewFactor (0.2);
    sliceLength.displayPrefix = "1/";

    // A fraction of a bar, written by the slice buttons and read when a roll starts.
    add ("Slice Offset");

    // Slice i stands for the place i/8 into the bar; parameterValueChanged derives that from the
    // index, so these eight must stay consecutive.
    for (int i = 0; i < numCues; ++i)
    {
        auto& slice = add ("Slice " + juce::String (i + 1));
        slice.setParamName (juce::String (i + 1));
        setButtonMode (slice, 1);
    }

    // 41, 42
    auto& sensitivity = add ("Sensitivity", 1.0f, 200.0f);
    sensitivity.setUnits ("%");
    sensitivity.setSkewForCentre (25.0);
    sensitivity.setDefaultValue (100.0f, false);
    sensitivity.setPlainValue (100.0f);
    sensitivity.settingsMode = 2;

    auto& friction = add ("Friction");
    friction.setPlainValue (0.5f);
    friction.setRange (0.01f, 1.0f);
    friction.setPlainValue (0.5f); // the same plain value at its place in the new range
    friction.setDefaultValue (0.5f, true);
    friction.setSkewForCentre (0.2);
    friction.settingsMode = 2;

    // Catches a missing or surplus parameter in debug builds, but not two that have changed
    // places.
    jassert (params.size() == numDeckParams);
    // The adaptor is a member and was built before this body ran, when none of the parameters
    // above existed, so it can be attached only after the last add.
    midiAdaptor.attachDeckParameters();
    // Changes of these parameters are held back until timerCallback flushes them. The two strips'
    // parameters are set the same way below, and a parameter added to either list needs its flush
    // there too.
    for (auto* param : params)
        param->defersChanges = true;
    for (auto* strip : { &getInputStrip(), &getOutputStrip() })
        for (auto* param : { &strip->getVolume(), &strip->getPan(), &strip->getMute(), &strip->getSolo() })
            param->defersChanges = true;

    // The strips: the input is the deck's "turntable"; the output's Mute is momentary and its Volume is read per
    // sample by the crossfader gain.
    getInputStrip().setName ("turntable");
    setButtonMode (getOutputStrip().getMute(), 1);
    if (auto* volume = getOutputStrip().getVolume().getValueObject())
        volume->timedQueue = true;

    auto host = std::make_unique<TurntableEffectsHost> (this);
    // The deck counts itself as the next one in its owner: with two decks already listed, this one
    // is named "Turntable 3". Without an owner it is number 1.
    host->setHostName ("Turntable " + juce::String (owner != nullptr ? owner->getNumTurntables() + 1 : 1));
    setEffectsHost (std::move (host));
    // The deck draws its players' loop rolls and their link to it.
    SamplePlayerEffectsHost::setDeckPanelMaker (&TurntableEffectsHost::createPlayerPanel);

    // The display queues are written from the first block, whatever thread builds the deck.
    speedQueue->setSize (displayQueueSize);
    crossfadeQueue->setSize (displayQueueSize);

    // Listeners, the timer and parameter registration belong to the message thread, while the deck
    // may be built on another one; the lock makes that possible.
    const juce::MessageManagerLock lock;
    if (lock.lockWasGained())
    {
        vinylAdaptor.addChangeListener (this);
        if (auto* effects = getEffectsHostIfCreated())
            effects->addChangeListener (this);
        startTimer (100);
        registerParameters();
    }
}

// Undoes the registrations of the constructor, under the same lock. The timer stops first, so that
// its callback does not run against a deck being taken down.
Turntable::~Turntable()
{
    stopTimer();
    const juce::MessageManagerLock lock;
    if (lock.lockWasGained())
    {
        vinylAdaptor.removeChangeListener (this);
        if (auto* effects = getEffectsHostIfCreated())
            effects->removeChangeListener (this);
    }
}

// The index is not checked; callers pass values of ParamIndex.
float Turntable::paramValue (int index) const noexcept
{
    return params.getUnchecked (index)->getPlainValue();
}

void Turntable::setParam (int index, float plainValue)
{
    params.getUnchecked (index)->setPlainValue (plainValue);
}

// False until a thread id has been stored in audioThread, since its initial null matches no
// running thread.
bool Turntable::onAudioThread() const noexcept
{
    return audioThread.load() == juce::Thread::getCurrentThreadId();
}

//==============================================================================
void Turntable::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // The effects host gets the same play head, so that the chain reads the same transport as the
    // deck.
    juce::AudioProcessor::setPlayHead (newPlayHead);
    if (auto* effects = getEffectsHostIfCreated())
        effects->setPlayHead (newPlayHead);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Turntable::readPosition() const
{
    if (auto* head = getPlayHead())
        return head->getPosition();
    return {};
}

double Turntable::currentSamplesPerBar() const
{
    // Without a host position a default one is passed on, so the result then rests on what
    // getSamplesPerBar assumes for missing tempo and metre.
    const auto position = readPosition();
    return getSamplesPerBar ((double)sampleRate, position.hasValue() ? *position : juce::AudioPlayHead::PositionInfo{});
}

double Turntable::hostBarPhase() const
{
    // The leading `::` is needed: the deck's own getBarPhase would otherwise hide the free
    // function of that name.
    return ::getBarPhase (readPosition());
}

//==============================================================================
void Turntable::prepareHook (double rate, int blockSize)
{
    sampleRate = (float)rate;
    vinylAdaptor.prepare (rate, blockSize);
    if (auto* effects = getEffectsHostIfCreated())
        effects->prepareToPlay (rate, blockSize);
    midiAdaptor.prepare ((int)rate, blockSize);

    preparedBlock = juce::jmax (1, blockSize);
    // At least four channels are reserved, so that a block with few channels still finds a buffer
    // of ample size when the player buffer is resized in the callback.
    const auto channels = juce::jmax (4, getTotalNumInputChannels(), getTotalNumOutputChannels());
    mixBuffer.setSize (2, preparedBlock, false, true, false);
    playerBuffer.setSize (channels, preparedBlock, false, true, false);
    speedBuffer.assign ((size_t)preparedBlock, 0.0f);
    loopScratch.assign ((size_t)preparedBlock, 0.0f);
    // Unity gain, so the mix passes unchanged until computeCrossfadeGain writes its first block.
    gainBuffer.assign ((size_t)preparedBlock, 1.0f);
    // The buffer has just been refilled, so no run of held gain may be counted as already written;
    // a stale count would let the next held gain skip its write.
    heldGains.gainBufferHeld = 0;
    if (auto* volume = getOutputStrip().getVolume().getValueObject())
        volume->reserveValueBuffer (preparedBlock);
    localMidi.ensureSize (32768);

    // Both smoothers ramp over 5 ms: 240 steps at 48000 Hz, and 220 at 44100 Hz, where 220.5 is
    // rounded down.
    const auto steps = (int)std::floor (rate * 0.005);
    gainSmoother.reset (steps);
    // Jumps to the target, so that a ramp begun at the old rate is not continued at the new one.
    gainSmoother.setCurrentAndTargetValue (gainSmoother.getTargetValue());
    speedSmoother.reset (steps);
    speedSmoother.setCurrentAndTargetValue (speedSmoother.getTargetValue());

    // The share of the remaining distance that the mouse follower closes per sample. At 48000 Hz
    // it is 1 - exp(-1/240), about 0.0042, which leaves 37 % of the distance after 240 samples, or
    // 5 ms. A rate of 0 gives 1, the whole distance at once, and avoids a division by zero.
    mouseFollowStep = rate > 0.0 ? 1.0 - std::exp (-1.0 / (0.005 * rate)) : 1.0;
    if (rate > 0.0)
    {
        // A 25 Hz low-pass with a Q below 0.5, so a step passed through it settles without
        // overshoot. Making the coefficients allocates, which is why it happens here and not in
        // the callback.
        speedLowPass.coefficients = juce::dsp::IIR::Coefficients<double>::makeLowPass (rate, 25.0, 0.35355338);
        speedLowPass.reset();
    }
}

void Turntable::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto n = buffer.getNumSamples();

    // The adaptors work on a copy of the block's MIDI, and the players below receive the untouched
    // original.
    localMidi.clear();
    MidiBufferCopy::addEvents (localMidi, midi, 0, -1, 0);
    vinylAdaptor.process (buffer, localMidi);
    midiAdaptor.process (localMidi, n);
    // Has to follow both adaptors, whose gestures feed the speed, and precede the players, which
    // read the finished speed buffer.
    updateSpeed (n);
    renderLinkedPlayers (buffer, midi);
}

// The mix is gathered apart from `buffer`, because `buffer` still holds the deck's input that each
// player may record. Writing the players straight into it would let a later player record the
// earlier ones.
void Turntable::renderLinkedPlayers (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();

    // The last argument keeps the existing memory when it is large enough, so no allocation
    // happens for blocks within the prepared size.
    mixBuffer.setSize (2, n, false, false, true);
    mixBuffer.clear();

    for (auto* player : linkedPlayers)
    {
        // A player in the list may meanwhile be linked to another deck; rendering it here as well
        // would run it twice in one block.
        if (player == nullptr || player->getLinkedTurntable() != this)
            continue;

        // The player's whole callback (its render, effects chain and output strip) runs on a silent block: its
        // dry side is silence. The deck's input reaches it beside the block, for recording only, so that no
        // stage of the player passes it on into the mix, once per player.
        // An empty player with nothing to do rests: its callback would return silence.
        if (player->restsFor (midi))
            continue;
        playerBuffer.setSize (channels, n, false, false, true);
        playerBuffer.clear();
        // The pointer is lent for this callback only and taken back right after it, since the
        // buffer belongs to the current block.
        player->setDeckInput (&buffer);
        player->processBlock (playerBuffer, midi);
        player->setDeckInput (nullptr);
        player->countSilence (playerBuffer);
        if (rawPlayerRoad.load (std::memory_order_relaxed))
            player->addRawRenderTo (mixBuffer);
        else
            player->addDeckOutputTo (mixBuffer, playerBuffer);
    }

    // The gain applies only when there is a value for every sample of the block, which keeps the
    // multiplication from reading past the end of gainBuffer.
    const auto useGain = (int)gainBuffer.size() >= n;
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* mix = mixBuffer.getWritePointer (ch);
        if (useGain)
            juce::FloatVectorOperations::multiply (mix, gainBuffer.data(), n);
        // A mono block takes only the first mix channel, and channels beyond the second are left
        // as they came in.
        if (ch < channels)
            buffer.copyFrom (ch, 0, mixBuffer, ch, 0, n);
    }
}

//==============================================================================
void Turntable::parameterValueChanged (int index, float newValue)
{
    // Later lookups by index are unchecked, so anything outside 0 to 42 stops here.
    if (index < 0 || index >= numDeckParams)
        return;

    // While a session is loaded the values are only reported to the views. Acting on them would
    // stop players, start rolls or trigger cues.
    if (restoringState.load())
    {
        flagChange();
        return;
    }

    if (index == playParam)
        return;

    if (index == stopParam)
    {
        for (int i = linkedPlayers.size(); --i >= 0;)
            if (auto* player = linkedPlayers.getUnchecked (i);
                player != nullptr && player->getLinkedTurntable() == this && player->isPlaying())
                player->scheduleStop (-1.0f);
        // The button returns to 0 by itself, so that the next press is a change again.
        setParam (stopParam, 0.0f);
        return;
    }

    if (index == syncTriggerParam)
    {
        if (paramValue (syncTriggerParam) != 0.0f)
            syncNow();
        // The button shows the state as well as giving the command: releasing it while the deck is
        // still in sync sets it back to 1.
        if (isInSync())
            setParam (syncTriggerParam, 1.0f);
        return;
    }

    if (index == playSpeedParam)
    {
        // A speed offset moves the deck off the bar grid, so the sync button goes out. Returning
        // to 0 does not light it again here.
        if (paramValue (playSpeedParam) != 0.0f)
            setParam (syncTriggerParam, 0.0f);
        return;
    }

    if (index == sliceTriggerParam || index == sliceLengthParam)
    {
        if (paramValue (sliceTriggerParam) == 0.0f)
        {
            // Length 0 switches the loop off and keeps the position. This also runs when the
            // length changes while nothing is rolling.
            setLoop (0.0, getLoopPosition());
            // A release re-syncs; a length chosen before the next roll does not.
            if (index == sliceTriggerParam && paramValue (slipModeParam) != 0.0f)
                syncNow();
            return;
        }

        const auto b = (float)currentSamplesPerBar();
        auto length = (double)b * (double)paramValue (sliceLengthParam);
        if (!std::isfinite (length))
            length = 0.0;
        auto position = getLoopPosition();
        // The loop in whole samples; a length under one sample gives 0 and is skipped, since the
        // remainder below would divide by zero.
        if (const auto whole = toIntClamped (length); whole > 0)
        {
            // A new roll starts at its place on the bar grid, not at the loop's beginning. With
            // 96000 samples per bar, phase 0.25, offset 0.125 and a quarter-bar loop of 24000, the
            // sum is 24000 + 12000 = 36000, and the remainder 12000 is the start.
            if (index == sliceTriggerParam)
                position = (double)(toIntClamped ((double)getBarPhase() * b + (double)paramValue (sliceOffsetParam) * b)
                                    % whole);
            else if (position >= length)
                // A shorter length while rolling keeps the place within the new loop instead of jumping back.
                position = std::fmod (position, length);
        }
        setLoop (length, position);
        // A rolling loop no longer follows the host's bars, so the deck does not show as synced.
        setParam (syncTriggerParam, 0.0f);
    }

    // Cues of the current player: only a full press acts.
    if (newValue == 1.0f)
    {
        if (auto* player = getCurrentPlayer())
        {
            if (index >= firstCueParam && index < firstCueParam + numCues)
            {
                // The cue takes the position as a fraction of the clip: sample 48000 of 192000 is
                // 0.25. An empty clip has no such fraction and would divide by zero.
                if (const auto length = player->getClipLength(); length > 0)
                    player->getCueControl().triggerCue (index - firstCueParam,
                                                        (float)(player->getPlayPosition() / (double)length), newValue);
            }
            else if (index >= firstClearCueParam && index < firstClearCueParam + numCues)
            {
                player->clearCue (index - firstClearCueParam);
            }
        }
    }

    if (index >= firstSliceParam && index < firstSliceParam + numCues)
    {
        // The slice's place in the bar in eighths: index 35 is the third slice, 2 * 0.125 = 0.25.
        const auto f = (float)(index - firstSliceParam) * 0.125f;
        for (auto* player : linkedPlayers)
            if (player != nullptr && player->isPlaying() && player->getLinkedTurntable() == this)
                player->setSyncJumpPoint (f);
        setBarPhase (f);
        setParam (sliceOffsetParam, f);
        // Set last, because starting the roll reads the offset stored just before. A release comes
        // through here too and writes 0, which ends the roll.
        setParam (sliceTriggerParam, newValue != 0.0f ? 1.0f : 0.0f);
    }

    flagChange();
}

//==============================================================================
void Turntable::setSamplePlayers (const juce::Array<SamplePlayer*>& players)
{
    // getSamplePlayers hands out a reference to this very list, so a caller may pass it back; the
    // copy is then skipped and only the current player is reset.
    if (&players != &linkedPlayers)
        linkedPlayers = players;
    currentPlayerIndex.store (players.isEmpty() ? -1 : 0);
}

juce::Array<SamplePlayer*> Turntable::getLinkedSamplePlayers() const
{
    return owner != nullptr ? owner->getSamplePlayers() : linkedPlayers;
}

SamplePlayer* Turntable::getCurrentPlayer() const noexcept
{
    // The index and the list change separately, so the index is checked against the list's present
    // size. An index of -1 or one past the end gives null.
    const auto index = currentPlayerIndex.load();
    return juce::isPositiveAndBelow (index, linkedPlayers.size()) ? linkedPlayers.getUnchecked (index) : nullptr;
}

int Turntable::getDeckIndex() const
{
    if (owner == nullptr)
        return 0;
    for (int i = 0; i < owner->getNumTurntables(); ++i)
        if (owner->getTurntable (i) == this)
            return i;
    return -1;
}

// Deferred changes are delivered first, so that whatever they flag is still sent to the views in
// this same tick.
void Turntable::timerCallback()
{
    for (auto* param : params)
        param->flushDeferredChanges();
    for (auto* strip : { &getInputStrip(), &getOutputStrip() })
        for (auto* param : { &strip->getVolume(), &strip->getPan(), &strip->getMute(), &strip->getSolo() })
            param->flushDeferredChanges();
    for (int i = 0; i < VinylAdaptor::numParams; ++i)
        vinylAdaptor.getParam ((VinylAdaptor::ParamIndex)i).flushDeferredChanges();
    // The owner's parameters are shared by its decks, so the first deck alone flushes them, once
    // per tick.
    if (owner != nullptr && getDeckIndex() == 0)
        owner->flushDeferredChanges();

    // Focusing a player that is linked to this deck makes it the current one, the player that the
    // cue buttons act on.
    if (auto* focused = getFocusedSamplePlayer(); focused != nullptr && focused != getCurrentPlayer()
                                                  && focused->getLinkedTurntable() == this)
    {
        const auto index = linkedPlayers.indexOf (focused);
        if (index >= 0)
        {
            currentPlayerIndex.store (index);
            flagChange();
        }
    }

    // Reads and clears the flag in one step: many changes since the last tick make one message,
    // and a flag raised just afterwards is kept for the next tick.
    if (changePending.exchange (false))
        sendChangeMessage();
}

void Turntable::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The deck's views show the vinyl adaptor's state: its changes are the deck's.
    if (source == &vinylAdaptor)
        sendChangeMessage();
    InternalPlugin::changeListenerCallback (source);
}

//==============================================================================
int Turntable::getDisplaySpan (float barsShown) const
{
    auto shared = getSharedData();
    if (shared == nullptr)
        return 0;
    auto w = (double)shared->getSamplesPerBar() * (double)barsShown;
    // Without a usable bar length, or with no bars asked for, the display spans 16 seconds: 768000
    // samples at 48000 Hz.
    if (w == 0.0)
        w = (double)sampleRate * 16.0;
    return std::isfinite (w) ? toIntClamped (w) : 0;
}

int Turntable::getDisplayStep (int numPoints, float barsShown) const
{
    // Whole samples per point, rounded down: 192000 samples over 1000 points give 192. It is 0
    // when there are more points than samples.
    return numPoints > 0 ? getDisplaySpan (barsShown) / numPoints : 0;
}

// The result refers to a member that the next call overwrites. When nothing can be measured, it
// holds numPoints zeros.
const std::vector<float>& Turntable::getDisplayLevels (int numPoints, float barsShown)
{
    displayBarsShown = barsShown;
    const auto n = juce::jmax (0, numPoints);
    displayLevels.assign ((size_t)n, 0.0f);

    auto shared = getSharedData();
    if (getPlayHead() == nullptr || shared == nullptr || !(shared->deviceSetup.sampleRate > 0.0))
        return displayLevels;

    const auto wi = getDisplaySpan (barsShown);
    const auto step = getDisplayStep (n, barsShown);
    if (wi == 0 || n == 0)
        return displayLevels;
    for (auto* player : linkedPlayers)
    {
        if (player == nullptr || player->getLinkedTurntable() != this || !player->isPlaying()
            || player->isLiveRecording() || player->getClipLength() <= 0)
            continue;

        const auto length = player->getClipLength();
        // The play position sits in the middle of the display, so the start may lie before the
        // clip's beginning and be negative.
        const auto start = toIntClamped (player->getPlayPosition()) - wi / 2;
        for (int j = 0; j < n; ++j)
        {
            const auto t = (float)((double)start + (double)j * (double)step);
            // In play mode 0 the clip is drawn as repeating; in the other modes nothing is drawn
            // beyond its ends.
            if (player->getPlayMode() != 0 && (t < 0.0f || t >= (float)length))
                continue;
            // The remainder of a negative number is negative in C++, hence the second step: -100
            // in a clip of 1000 gives -100, then 900.
            const auto v = ((toIntClamped (t) % length) + length) % length;
            displayLevels[(size_t)j] += player->getWaveformLevel (v, step, -1);
        }
    }

    for (auto& d : displayLevels)
    {
        // The summed level in decibels, with a floor of -100 that also keeps zero away from the
        // logarithm.
        const auto e = d > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (d)) : -100.0f;
        // Maps -48 dB to 0 and +3 dB to 1; full scale at 0 dB lands at 48/51, about 0.94.
        d = juce::jlimit (0.0f, 1.0f, (e + 48.0f) / 51.0f);
    }
    return displayLevels;
}

void Turntable::downloadFromURL (const juce::URL& url)
{
    if (auto shared = getSharedData())
        if (auto* library = shared->getLibraryManager())
            library->downloadFromURL (url);
}

void Turntable::addScanFolder (const juce::String& path)
{
    // A juce::File has to be made from an absolute path, so a relative one is ignored.
    if (auto shared = getSharedData())
        if (auto* library = shared->getLibraryManager(); library != nullptr && juce::File::isAbsolutePath (path))
            library->addScanFolder (juce::File (path));
}

//==============================================================================
void Turntable::saveStateExtras (juce::ValueTree parent)
{
    if (!parent.isValid())
        return;
    // A deck that its owner does not list has index -1 and uses the child of deck 0.
    auto child = parent.getOrCreateChildWithName ("Turntable" + juce::String (juce::jmax (0, getDeckIndex())), nullptr);
    getOutputStrip().saveParams (child);
    if (auto* effects = getEffectsHostIfCreated())
        effects->saveEffectsChain (child);
    saveParamStates (child);
    getEnabledParam().saveState (child);
}

// Passes on the visitor's wish to stop: a false result from the first group ends the visit before
// the vinyl parameters.
bool Turntable::visitOwnParts (ParameterVisitor& visitor, const juce::String& path)
{
    if (! visitor.visitAll (ParameterVisitor::join (path, "midi"),
                            std::initializer_list<MidiParam*> { &midiAdaptor.getFreqParam(), &midiAdaptor.getBandwidthParam() }))
        return false;

    juce::Array<MidiParam*> vinyl;
    for (int i = 0; i < VinylAdaptor::numParams; ++i)
        vinyl.add (&vinylAdaptor.getParam ((VinylAdaptor::ParamIndex) i));
    auto& input = vinylAdaptor.getInputLevelSource();
    vinyl.addArray ({ &input.getVolume(), &input.getPan(), &input.getMute(), &input.getSolo() });
    return visitor.visitAll (ParameterVisitor::join (path, "vinyl"), vinyl);
}

void Turntable::loadStateExtras (juce::ValueTree parent)
{
    if (!parent.isValid())
        return;
    auto child = parent.getOrCreateChildWithName ("Turntable" + juce::String (juce::jmax (0, getDeckIndex())), nullptr);
    // From here to the end of the function, parameterValueChanged only flags changes. The flag
    // must be cleared on every way out, or the deck's controls would stop acting.
    restoringState.store (true);
    getOutputStrip().loadParams (child);
    if (auto* effects = getEffectsHostIfCreated())
        effects->loadEffectsChain (child);
    getEnabledParam().setPlainValue (1.0f);
    loadParamStates (child);
    // Whatever was saved, the deck comes back at rest: synced, not rolling, at 0 semitones and
    // untouched. This has to follow loadParamStates, which would otherwise overwrite it, and
    // precede clearing the flag, so that it starts no sync or loop change.
    setParam (syncTriggerParam, 1.0f);
    setParam (sliceTriggerParam, 0.0f);
    setParam (playSpeedParam, 0.0f);
    setParam (touchParam, 0.0f);
    restoringState.store (false);
}

void Turntable::saveSettings (juce::ValueTree parent)
{
    if (!parent.isValid())
        return;
    // Tree names are case-sensitive, so "turntable0" here is a different child from the session
    // state's "Turntable0".
    auto child = parent.getOrCreateChildWithName ("turntable" + juce::String (juce::jmax (0, getDeckIndex())), nullptr);
    midiAdaptor.saveSettings (child);
    vinylAdaptor.saveSettings (child);
    saveParamStatesAndInverted (parent);
    if (auto* effects = getEffectsHostIfCreated())
        effects->saveChainSettings (child);
}

void Turntable::loadSettings (juce::ValueTree parent)
{
    if (!parent.isValid())
        return;
    auto child = parent.getOrCreateChildWithName ("turntable" + juce::String (juce::jmax (0, getDeckIndex())), nullptr);
    vinylAdaptor.loadSettings (child);
    midiAdaptor.loadSettings (child);
    loadParamStatesAndMidiMaps (parent);
    if (auto* effects = getEffectsHostIfCreated())
        effects->loadChainSettings (child);
    getOutputStrip().loadMidiMaps (child);
    // Comes after the loading, so that the fixed icons and colours below win over anything loaded.
    // It also gives the icons to a deck that was built before a StyleSheet was the default look.
    updateParamIcons();
}

void Turntable::updateParamIcons()
{
    setIcon (getParam (playParam), &StyleSheet::playIcon);
    setIcon (getParam (stopParam), &StyleSheet::stopIcon);
    setIcon (getParam (fastForwardParam), &StyleSheet::playOnIcon);
    setIcon (getParam (rewindParam), &StyleSheet::playIcon);

    setColour (getParam (syncTriggerParam), juce::Colours::goldenrod);
    setColour (getParam (playParam), juce::Colours::green);
    setColour (getParam (stopParam), juce::Colours::blue);
    setColour (getParam (fastForwardParam), juce::Colours::yellowgreen);
    setColour (getParam (rewindParam), juce::Colours::yellowgreen);
}
