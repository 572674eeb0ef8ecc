/*
 * Sets up a sampler's parameters and handles its clip, play modes, tempo sync, jumps and saved
 * state. Code on other threads mostly leaves atomic requests, which PlayerClock collects every 20
 * ms by calling serviceRequests on each live player. clipLength and transportState are the shared
 * facts that most queries rest on: a length of 0 means that nothing can play. A player joins the
 * clock as the last step of its construction and leaves it early in its destruction, since a tick
 * uses the finisher, the clip and the MIDI adaptor.
 */
#include "sampler/SamplePlayer.h"

#include "framework/BarClock.h"
#include "framework/CommonConstants.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/PresetFile.h"
#include "library/LibraryManager.h"
#include "sampler/DeckLink.h"
#include "sampler/SamplePlayerEffectsHost.h"
#include "sampler/SamplePlayerMidiAdaptor.h"
#include "sampler/SamplePlayerUI.h"
#include "sampler/ScannerPresetUploader.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
// Only counts up here, so a destroyed player's number is not handed out again.
std::atomic<int> playerCounter{0};

// The live players, against which the focused reference is checked when read.
juce::SpinLock& registryLock()
{
    static juce::SpinLock lock;
    return lock;
}

juce::Array<SamplePlayer*>& registry()
{
    static juce::Array<SamplePlayer*> players;
    return players;
}

std::atomic<SamplePlayer*> focusedSampler{nullptr};
// The player whose load menu was built last.
std::atomic<SamplePlayer*> loadMenuTarget{nullptr};

void setButtonMode (MidiParam& param, int mode)
{
    // The stored value is one above the mode passed in: 0 stores 1, and 1 stores 2.
    param.triggerMode = mode + 1;
}

void setColour (MidiParam& param, juce::Colour colour)
{
    if (auto* object = param.getValueObject())
        object->setColour (colour, false);
}

StyleSheet* styleSheet()
{
    // Null when the default look and feel is not a StyleSheet; the icon setup then does nothing.
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

// Icons are named by pointer to member, so a caller can choose one without having a style sheet at
// hand.
void setIcons (MidiParam& param, const StyleIcon StyleSheet::*icon,
               const StyleIcon StyleSheet::*second = nullptr)
{
    if (auto* sheet = styleSheet())
        if (auto* object = param.getValueObject())
        {
            object->setIcon ((sheet->*icon).getPath());
            if (second != nullptr)
                object->setSecondIcon ((sheet->*second).getPath());
        }
}

const juce::Colour launchColour = juce::Colours::limegreen;
const juce::Colour recordColour = juce::Colours::red;
const juce::Colour stopColour = juce::Colours::orangered;
const juce::Colour syncColour = juce::Colours::gold;
const juce::Colour syncPositionColour = juce::Colours::darkgoldenrod;
const juce::Colour loopColour = juce::Colours::deepskyblue;
const juce::Colour busyColour = juce::Colours::grey;
const juce::Colour downloadColour = juce::Colours::cornflowerblue;

juce::Colour cueColour (int i)
{
    // Each cue is a twelfth of the colour circle further on, so cue 3 sits a quarter turn from
    // lime.
    return juce::Colours::lime.withRotatedHue ((float)i / 12.0f);
}

} // namespace

namespace
{
// The pointer is only compared with the registry and not followed, so the address of a destroyed
// player gives null.
SamplePlayer* livePlayerOrNull (SamplePlayer* player)
{
    if (player == nullptr)
        return nullptr;
    const juce::SpinLock::ScopedLockType lock (registryLock());
    return registry().contains (player) ? player : nullptr;
}
} // namespace

SamplePlayer* getFocusedSamplePlayer()
{
    return livePlayerOrNull (focusedSampler.load());
}

SamplePlayer* getLoadMenuTarget()
{
    return livePlayerOrNull (loadMenuTarget.load());
}

int SamplePlayer::getPlayerCounter() noexcept
{
    return playerCounter.load();
}

SamplePlayer::SamplePlayer()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    playerIndex = playerCounter.fetch_add (1);
    {
        const juce::SpinLock::ScopedLockType lock (registryLock());
        registry().add (this);
    }

    getEnabledParam().setParamName ("enabled");
    getEnabledParam().setPlainValue (1.0f);

    // Eight evenly spaced starting cues: cue 3 lies at 0.375 of the clip.
    for (int i = 0; i < CueControl::numCues; ++i)
        cues.setCue (i, (float)i * 0.125f);
    cues.onCueTriggered = [this] (int index, float)
    {
        const auto length = clipLength.load();
        if (length <= 0 || clip.loading.load())
            return;
        // The cue is read afresh here, and the fraction passed to the callback is not used. A cue
        // at 0.25 of 96000 samples jumps to 24000.
        jumpTo ((int)((double)cues.getCue (index) * (double)length), 1.0f, true);
    };

    getOutputStrip().getMute().setPlainValue (0.0f);

    // The loop points are not part of params, so deferral, flushing, visiting and saving each
    // handle them separately.
    loopIn = std::make_unique<MidiParam> ("In", juce::NormalisableRange<float> (0.0f, 1.0f));
    loopOut = std::make_unique<MidiParam> ("Out", juce::NormalisableRange<float> (0.0f, 1.0f));

    // Parameters are fetched later by index constants such as attackParam or firstCueParam + i, so
    // the order of additions from here on has to match those constants.
    auto add = [this] (const juce::String& name, float start = 0.0f, float end = 1.0f) -> MidiParam&
    { return *params.add (new MidiParam (name, juce::NormalisableRange<float> (start, end))); };

    auto& launch = add ("Launch");
    setIcons (launch, &StyleSheet::playIcon, &StyleSheet::playOnIcon);
    setColour (launch, launchColour);

    auto& record = add ("Record");
    setButtonMode (record, 0);
    setIcons (record, &StyleSheet::recordIcon, &StyleSheet::recordOnIcon);
    setColour (record, recordColour);

    auto& play = add ("Play");
    setButtonMode (play, 1);
    setIcons (play, &StyleSheet::playIcon, &StyleSheet::playOnIcon);
    setColour (play, launchColour);

    auto& stop = add ("Stop");
    setButtonMode (stop, 1);
    setIcons (stop, &StyleSheet::stopIcon, &StyleSheet::stopOnIcon);
    setColour (stop, stopColour);

    auto& stack = add ("Stack");
    setButtonMode (stack, 0);
    setIcons (stack, &StyleSheet::stackIcon);
    setColour (stack, recordColour);

    setButtonMode (add ("Clear"), 1);

    for (int i = 0; i < CueControl::numCues; ++i)
    {
        // Momentary, as the deck's cues: each press is a jump, a release none.
        auto& cue = add ("Cue" + juce::String (i + 1));
        setButtonMode (cue, 1);
        cue.setParamName (juce::String (i + 1));
        setColour (cue, cueColour (i));
    }
    for (int i = 0; i < CueControl::numCues; ++i)
    {
        auto& clearCue = add ("Clear Cue" + juce::String (i + 1));
        setButtonMode (clearCue, 1);
        clearCue.setParamName ("X");
        setColour (clearCue, cueColour (i));
    }

    auto& strip = getOutputStrip();
    for (auto* source : { &strip.getVolume(), &strip.getPan(), &strip.getMute(), &strip.getSolo() })
    {
        auto* mirror = params.add (new MidiParam (source->getName (100), *source));
        mirror->setParamName (source->getParamName());
    }

    auto& stackDecay = add ("Stack Decay", 0.0f, 100.0f);
    stackDecay.setUnits ("%");
    stackDecay.setSkewForCentre (20.0);

    for (auto* source : { &envelope.attackParam, &envelope.decayParam, &envelope.sustainParam, &envelope.releaseParam })
        params.add (new MidiParam (source->getName (100), *source));
    // A new player is a one-shot player: its envelope ranges are those of its mode from the start, so that a
    // restored player saves what a new one saved.
    applyEnvelopeMode();
    // Set after applyEnvelopeMode, because a normalised value is taken against the range in force.
    getParam (attackParam).setDefaultValue (0.0f, true);
    getParam (attackParam).setNormalisedValue (0.0f, false, 0.0);
    getParam (decayParam).setNormalisedValue (0.0f, false, 0.0);
    getParam (sustainParam).setNormalisedValue (1.0f, false, 0.0);
    getParam (releaseParam).setNormalisedValue (0.02f, false, 0.0);

    auto& tempo = add ("Tempo", 0.125f, 8.0f);
    tempo.setSkewFactor (0.4);
    tempo.setDefaultValue (1.0f, false);
    setTempo (1.0f);

    auto& pitch = add ("PitchSemis", -12.0f, 12.0f);
    pitch.setParamName ("Pitch");
    pitch.setUnits ("semis");
    pitch.setModeRange (ParameterValueObject::PITCH, juce::NormalisableRange<float> (-12.0f, 12.0f));
    pitch.setPitchQuantisation (4095);
    pitch.setDefaultValue (0.5f, true);
    pitch.setPlainValue (0.0f);

    auto& speed = add ("Speed", -24.0f, 24.0f);
    speed.setUnits ("semis");
    speed.setModeRange (ParameterValueObject::PITCH, juce::NormalisableRange<float> (-24.0f, 24.0f));
    speed.setDefaultValue (0.5f, true);
    speed.setPlainValue (0.0f);

    auto& freq = add ("Freq", -64.0f, 64.0f);
    // As a share of the range this is 0.5078125 * 128 - 64 = 1, the same value that is set next in
    // plain form.
    freq.setDefaultValue (0.5078125f, true);
    freq.setPlainValue (1.0f);

    auto& measure = add ("Measure Length Base", 0.125f, 32.0f);
    measure.setDefaultValue (1.0f, false);
    measure.setPlainValue (1.0f);

    auto& sliceTrigger = add ("Slice Trigger");
    setIcons (sliceTrigger, &StyleSheet::quantizeIcon);
    setColour (sliceTrigger, syncColour);

    auto& sliceLength = add ("Slice Length", 0.015625f, 16.0f);
    sliceLength.setModeRange (ParameterValueObject::BEAT, juce::NormalisableRange<float> (0.015625f, 16.0f));
    sliceLength.setUnits ("meas");
    sliceLength.setSyncType (3);
    sliceLength.setSkewFactor (0.2);
    sliceLength.displayPrefix = "1/";
    sliceLength.setPlainValue (0.25f);

    add ("Slice Offset");

    auto& resync = add ("Resync");
    setButtonMode (resync, 0);
    setColour (resync, syncColour);

    auto& syncPosition = add ("Sync Position");
    setButtonMode (syncPosition, 0);
    setColour (syncPosition, syncPositionColour);
    syncPosition.setDefaultValue (1.0f, true);
    syncPosition.setPlainValue (0.0f);

    auto& syncLock = add ("Sync Lock");
    setButtonMode (syncLock, 0);
    setIcons (syncLock, &StyleSheet::lockIcon);
    setColour (syncLock, syncColour);
    syncLock.setDefaultValue (1.0f, false);
    syncLock.setPlainValue (1.0f);

    // Catches a parameter that was added or dropped without its constant, but not two that changed
    // places.
    jassert (params.size() == numParams);

    // Solo can change through the strip or through its counterpart in params. updateSoloCount
    // compares with what was last counted, so two reports of one change count once.
    getOutputStrip().getSolo().onValueChange = [this] { updateSoloCount(); };
    getParam (soloParam).onValueChange = [this] { updateSoloCount(); };

    // Presses are read sample-accurately from the value queues.
    for (int index : { launchParam, playParam })
        getParam (index).getValueObject()->timedQueue = true;
    for (int i = 0; i < CueControl::numCues; ++i)
        getParam (firstCueParam + i).getValueObject()->timedQueue = true;

    // The audio thread moves these while recording, and MIDI learn moves any of them inside a block: their
    // broadcasts and host gestures wait for the timer.
    for (auto* param : params)
        param->defersChanges = true;
    for (auto* point : { loopIn.get(), loopOut.get() })
        point->defersChanges = true;

    registerParameters();

    // The clip's and the finisher's broadcasts are listened to from the timer's first tick: the player may be
    // built off the message thread.
    finisher = std::make_unique<LoopRecordHelper> (*this);

    auto host = std::make_unique<SamplePlayerEffectsHost> (this);
    host->setHostName ("Sampler" + juce::String (playerIndex));
    setEffectsHost (std::move (host));
    // Called once the effects host exists, as this is what gives it a display name. Index 0 is
    // shown as "Sampler 1".
    setPlayerIndex (playerIndex);
    midiAdaptor = std::make_unique<SamplePlayerMidiAdaptor> (*this);

    // From here on a tick can reach this player, so everything serviceRequests uses has to exist
    // by now.
    clock->add (this);
}

SamplePlayer::~SamplePlayer()
{
    stopReplies();
    scanUploader.reset();
    // Leaves the clock before the adaptor and the finisher are destroyed, because a tick uses
    // both.
    clock->remove (this);
    midiAdaptor.reset();
    if (listening)
    {
        // The player may be destroyed off the message thread, while its listeners were attached in
        // a timer tick. The lock keeps broadcasts from running during the removal.
        const juce::MessageManagerLock lock;
        finisher->removeChangeListener (this);
        clip.removeChangeListener (this);
        if (auto* library = getSharedData()->getLibraryManager())
            library->api.removeChangeListener (this);
    }
    // Its destructor stops the finishing thread, which writes into the clip, so it goes while the
    // clip still exists.
    finisher.reset();
    {
        const juce::SpinLock::ScopedLockType lock (registryLock());
        registry().removeFirstMatchingValue (this);
    }
    auto* self = this;
    // Clears the reference only if it still names this player. A failed exchange overwrites self
    // with the other player's address, hence the reset before the next one.
    focusedSampler.compare_exchange_strong (self, nullptr);
    self = this;
    loadMenuTarget.compare_exchange_strong (self, nullptr);
    cues.onCueTriggered = nullptr;
    getOutputStrip().getSolo().onValueChange = nullptr;
    getParam (soloParam).onValueChange = nullptr;
    // Gives back this player's share of the solo count if it still holds one.
    if (soloCounted.exchange (false))
        getSharedData()->soloCount.fetch_sub (1);
    waitForLoadThread();
}

ColorShiftingComponent* SamplePlayer::createUI()
{
    return new SamplePlayerUI (*this);
}

void SamplePlayer::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    if (auto* host = getEffectsHostIfCreated())
        host->setPlayHead (newPlayHead);
}

bool SamplePlayer::isBusy()
{
    // The clip's loader thread stays alive between loads, waiting: a load in progress is its loading flag.
    return InternalPlugin::isBusy() || clip.loading.load();
}

void SamplePlayer::setTempo (float value)
{
    // The skewed range does not give plain values back exactly; the deck's loop jumps multiply by this one.
    auto& param = getTempoParam();
    param.setPlainValue (value);
    // Only a rounding difference below 1e-4 is corrected. If the range moved the value further
    // than that, the ranged value stays.
    if (auto* object = param.getValueObject(); object != nullptr && std::abs (object->getValue() - value) < 1e-4f)
        object->setValueAtTime (value, false);
}

void SamplePlayer::setPlayerIndex (int index)
{
    playerIndex = index;
    if (auto* host = getEffectsHostIfCreated())
        host->displayName = "Sampler " + juce::String (index + 1);
}

void SamplePlayer::setLinkedTurntable (DeckLink* deck)
{
    linkedDeck.store (deck);
}

//==============================================================================
void SamplePlayer::applyRateChange (float fromRate)
{
    // The same clip at the new rate, keeping every player setting: cues and loop points are fractions of it.
    const auto toRate = clip.sampleRate.load();
    // Written as a negated comparison so that a NaN rate is turned away too.
    if (!(toRate > 0.0f) || toRate == fromRate)
        return;
    const auto position = playPosition.load();
    if (clip.getPath().isNotEmpty())
    {
        // The audio thread stays silent until the samples at the new rate are in, then moves the position.
        if (clip.reload())
        {
            const auto pending = positionScale.exchange (0.0);
            // Changes that arrive before the audio thread has applied the scale multiply: 44100 to
            // 48000 to 96000 gives 1.088 * 2 = 2.177, which is 96000 / 44100.
            positionScale.store ((pending > 0.0 ? pending : 1.0) * (double)toRate / (double)fromRate);
        }
        return;
    }
    // A clip without a file, such as a fresh recording, has nothing to reload from and is
    // converted in memory.
    clip.resample (fromRate, toRate);
    // A playing clip resampled in memory goes on from the same moment of it.
    if (isPlaying())
        if (const auto target = position * (double)toRate / (double)fromRate; std::isfinite (target))
            scheduleJump (target, 0.0f, 1.0f);
}

juce::String SamplePlayer::getClipPath() const
{
    return clip.getPath();
}

bool SamplePlayer::isReady() const
{
    return clipLength.load() > 0 && !clip.loading.load();
}

bool SamplePlayer::hasAudio() const
{
    // A live recording counts as audio before it has a finished clip. A load in progress does not,
    // whatever the clip held before.
    if (liveRecording.load())
        return true;
    if (clip.loading.load())
        return false;
    return clip.getPath().isNotEmpty() || isReady();
}

void SamplePlayer::clearAudio()
{
    // A recording being finished is cancelled: the finisher either has the clip's writer lock already and ends
    // before the clear below, or writes nothing. Off the audio thread its end is awaited, so that the next
    // recording finds it idle.
    finisher->cancel();
    if (juce::MessageManager::existsAndIsCurrentThread() || !isAudioThread())
        finisher->waitUntilIdle (2000);
    // With this flag down, changeListenerCallback ignores the broadcast that a cancelled finisher
    // still sends.
    recordingFinishing.store (false);
    resetPlayerState();
    levelTablesReady.store (false);
    clip.clear();
    clipLength.store (0);

    // The exchange limits this broadcast to a player that was not idle already.
    if (transportState.exchange (idle) != idle)
        sendChangeMessage();
    // Lowered last: while it is up, serviceRequests does not publish the clip's length again.
    clearRequest.store (false);
}

void SamplePlayer::resetPlayerState()
{
    sendChangeMessage();
    getLaunchParam().setPlainValue (0.0f);
    if (isPlaying())
        scheduleStop (0.0f);

    launched.store (false);
    launchToggle.store (false);
    envelope.reset();
    resetPresetTrees();

    getParam (speedParam).setPlainValue (0.0f);
    getParam (pitchParam).setPlainValue (0.0f);
    setTempo (1.0f);
    stopArmed = false;
    {
        const SamplePlayerMidiAdaptor::OwnChange own (*this);
        getParam (recordParam).setPlainValue (0.0f);
        getParam (stackParam).setPlainValue (0.0f);
    }
    liveRecording.store (false);
    stacking.store (false);
    stackFade = 0.0f;
    stackAfterLive = stackAfterFinish = stackAfterFinishArmed = stackWhenJumped = false;
    // Commands still waiting are dropped, so that none asked for before the reset acts after it.
    startCommand.store (false);
    armStopCommand.store (false);
    finishCommand.store (false);
    stackCommand.store (-1);
    offeredRoomFrames.store (0);
}

void SamplePlayer::setOwned (bool owned)
{
    changePresetMetadata ([owned] (juce::ValueTree& edited) { edited.setProperty ("owned", owned, nullptr); });
    fetchFullClipIfOwned();
}

bool SamplePlayer::isPresetOwned()
{
    const auto path = getClipPath();
    if (path.isEmpty())
        return true;
    // Ownership is read from the file name: "Beat_p.wav" is a preview and "Beat.wav" is owned. A
    // clip without a path, such as a recording, counts as owned.
    return ! juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension().endsWith ("_p");
}

bool SamplePlayer::holdsStorePreview()
{
    return hasAudio() && ! isPresetOwned();
}

//==============================================================================
bool SamplePlayer::playingNow() const noexcept
{
    const auto state = transportState.load();
    // The states are compared as numbers, so reordering the transport states would change what
    // counts as playing.
    return state >= 2 && state <= 4;
}

bool SamplePlayer::isPlaying() const
{
    return isReady() && !liveRecording.load() && !recordingFinishing.load() && playingNow();
}

bool SamplePlayer::isLongClip() const
{
    const auto rate = getSharedData() != nullptr ? getSharedData()->getCurrentSampleRate() : 0.0f;
    // More than a minute: at 48000 Hz, over 2880000 samples. Without a sample rate no clip counts
    // as long.
    return rate > 0.0f && (double)clipLength.load() > 60.0 * rate;
}

bool SamplePlayer::isPositionInClip() const
{
    const auto position = playPosition.load();
    return position >= 0.0 && !clip.loading.load() && position < (double)clipLength.load();
}

float SamplePlayer::getPlayPositionFraction() const
{
    const auto length = clipLength.load();
    // A stopped player reports 0, even if its position lies further into the clip.
    if (!isPlaying() || length <= 0)
        return 0.0f;
    return (float)juce::jmin (1.0, playPosition.load() / (double)length);
}

bool SamplePlayer::isSyncLocked() const
{
    return paramValue (syncLockParam) != 0.0f;
}

float SamplePlayer::paramValue (int index) const noexcept
{
    return params.getUnchecked (index)->getPlainValue();
}

float SamplePlayer::getWaveformLevel (int sample, int samplesPerPixel, int channel)
{
    // An override of 0 or more replaces the measured level; a negative one switches it off.
    if (const auto level = waveformLevelOverride.load(); level >= 0.0f)
        return level;
    return clip.getWaveformLevel (sample, (float)samplesPerPixel, channel);
}

juce::String SamplePlayer::getTitle() const
{
    if (const auto meta = getMetaTree(); meta.isValid() && meta.hasProperty ("title"))
        return meta["title"].toString();
    return getName();
}

juce::Colour SamplePlayer::getDisplayColour()
{
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    auto colour = lf.findColour (10000);
    const auto other = lf.findColour (10001);
    if (liveRecording.load() || stacking.load())
        colour = colour.interpolatedWith (recordColour, 0.66f);
    else if (isPlaying() && isPositionInClip())
        colour = (playMode.load() == 0 ? loopColour : launchColour)
                     .withBrightness (0.2f + 0.3f * getOutputStrip().getLevel (-1));
    else if (hasAudio())
        colour = colour.interpolatedWith (other, 0.66f);
    else if (isBusyOrSaving())
        colour = colour.interpolatedWith (busyColour, 0.66f);
    else if (getApi().countUnfinishedDownloads() > 0)
        colour = colour.interpolatedWith (downloadColour, 0.66f);

    if (isFocused())
        colour = colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * 2.0f)).withRotatedHue (0.08f);
    return colour.interpolatedWith (other.withBrightness (0.5f), 0.33f);
}

juce::Path SamplePlayer::getPadIcon()
{
    auto* sheet = styleSheet();
    if (sheet == nullptr)
        return {};
    auto icon = [] (const juce::DrawablePath& drawable) { return drawable.getPath(); };
    if (!hasAudio())
        return icon (armToRec ? sheet->recordIcon : sheet->padIdleIcon);
    // Mode 0 is the loop mode. In the other modes a playing long clip shows the stop icon, a
    // shorter one the lit play icon.
    if (playMode.load() != 0)
    {
        if (liveRecording.load())
            return icon (sheet->recordOnIcon);
        if (stacking.load())
            return icon (sheet->stackIcon);
        if (isPlaying())
            return icon (isLongClip() ? sheet->stopIcon : sheet->playOnIcon);
        return icon (sheet->playIcon);
    }
    if (liveRecording.load() || stacking.load())
        return icon (sheet->recordOnIcon);
    return icon (isPlaying() ? sheet->loopIcon : sheet->loopIcon);
}

void SamplePlayer::makeFocusedSampler()
{
    focusedSampler.store (this);
}

void SamplePlayer::makeLoadMenuTarget()
{
    loadMenuTarget.store (this);
}

//==============================================================================
float SamplePlayer::estimateClipTempo (int numSamples, double sampleRate)
{
    const auto r = (juce::int64)sampleRate;
    if (r <= 0 || numSamples <= 0)
        return 120.0f;
    // A clip of more than a minute is not taken for one bar, and 0 stands for no estimate.
    if ((double)numSamples > 60.0 * (double)r)
        return 0.0f;
    // The tempo at which the clip is one bar of four beats, folded into 80...200 in at most 20 steps.
    auto t = 240.0 * (double)r / (double)numSamples;
    if (t == 0.0)
        return 120.0f;
    int steps = 0;
    // Two seconds at 48000 Hz give 120 directly; eight seconds give 30, which doubles to 60 and
    // then 120. The range from 80 to 200 is wider than a factor of two, so no doubling or halving
    // can step over it.
    while (t < 80.0 && steps < 20)
    {
        t *= 2.0;
        ++steps;
    }
    while (t > 200.0 && steps < 20)
    {
        t *= 0.5;
        ++steps;
    }
    return t >= 80.0 && t <= 200.0 ? (float)t : 120.0f;
}

double SamplePlayer::getTempoRatio() const
{
    const auto& head = getSharedData()->playHead;
    const auto position = head.getPosition();
    const auto bpm = position.hasValue() ? position->getBpm() : juce::Optional<double>();
    // A tempo of 0 from the host would give a ratio of 0, so it leaves the speed alone.
    if (bpm.hasValue() && *bpm == 0.0)
        return 1.0;
    // A long clip follows the ratio of the tempos: 126 from the host against a clip at 120 gives
    // 1.05.
    if (playMode.load() == 3)
        return (bpm.hasValue() ? *bpm : 120.0) / clipTempo;
    if (!isReady() || playMode.load() != 0 || liveRecording.load())
        return 1.0;

    const auto rate = getSharedData()->getCurrentSampleRate();
    // Without a host position the shared bar length is used instead.
    const auto perBar = position.hasValue() ? getSamplesPerBar (rate, *position) : (double)getSharedData()->getSamplesPerBar();
    const auto bars = (double)paramValue (measureLengthParam) * perBar;
    // Guards the division, and the negated form also catches NaN.
    if (!(bars > 0.0))
        return 1.0;
    // The deck's "Play Speed" is not counted in: the deck's speed carries it to every player already.
    return (double)clipLength.load() / bars;
}

void SamplePlayer::syncToTempo()
{
    syncToTempoCount.fetch_add (1);
    // The audio thread only asks: the message thread sets the parameters.
    if (isAudioThread())
    {
        syncRequest.store (true);
        return;
    }
    // Resync at 1 marks a sync already made, so further calls end here until serviceRequests sets
    // it back to 0.
    if (isBusyOrSaving() || paramValue (resyncParam) == 1.0f)
        return;
    // Frequency, speed and pitch return to neutral, which leaves the tempo as the one factor that
    // carries the sync. This happens even when no clip is ready.
    getParam (resyncParam).setPlainValue (1.0f);
    getParam (freqParam).setPlainValue (1.0f);
    getParam (speedParam).setPlainValue (0.0f);
    getParam (pitchParam).setPlainValue (0.0f);

    if (!isReady() || liveRecording.load() || getPlayHead() == nullptr)
        return;

    // Three cases: a long clip takes the tempo ratio, a one-shot plays at its own speed, and a
    // loop is stretched to its measure length.
    if (isLongClip())
    {
        const auto position = getSharedData()->playHead.getPosition();
        const auto bpm = position.hasValue() ? getBpmOr120 (*position) : 120.0;
        setTempo (bpm != 0.0 ? (float)(bpm / clipTempo) : 1.0f);
    }
    else if (playMode.load() != 0)
        setTempo (1.0f);
    else
        setTempo ((float)getTempoRatio());
}

void SamplePlayer::updatePlayMode()
{
    // Without a sample rate isLongClip answers false, which would wrongly take a long clip out of
    // mode 3.
    if (getSharedData()->getCurrentSampleRate() <= 0.0f)
        return;
    // Mode 3 is decided by length alone: a long clip is forced into it, and a shorter one that is
    // still in it falls back to mode 1.
    if (isLongClip())
        playMode.store (3);
    else if (playMode.load() == 3)
        playMode.store (1);

    // Track mode leaves the envelope as it was.
    if (playMode.load() != 3)
    {
        applyEnvelopeMode();
        envelope.sendChangeMessage();
    }

    auto* deck = getLinkedTurntable();
    // No sync while the platter or the waveform is held, since it would reset speed and pitch
    // under the user's hand.
    if (isSyncLocked() && !(deck != nullptr && deck->isTouched()) && !waveformHeld.load())
        syncToTempo();
}

void SamplePlayer::applyEnvelopeMode()
{
    if (playMode.load() == 0)
    {
        // Loops play without an envelope; the other modes switch it on and give attack and release
        // their ranges.
        envelope.enabled.store (false);
        return;
    }
    envelope.enabled.store (true);
    for (auto* param : { &getParam (attackParam), &getParam (releaseParam) })
    {
        param->setSyncType (0);
        param->setRange (0.1f, 6000.0f);
        param->setCurrentRange (0.1f, 6000.0f);
    }
}

void SamplePlayer::setLoopMode (bool on)
{
    const auto mode = playMode.load();
    // Switching loops off keeps whichever other mode is set; only a player in mode 0 moves to mode
    // 1.
    if ((on && mode == 0) || (!on && mode != 0))
        return;
    playMode.store (on ? 0 : 1);
    getOutputStrip().setMeterDecay (1.0f);
    if (on && isSyncLocked() && isPlaying())
        setTempo ((float)getTempoRatio());
}

void SamplePlayer::stepPlayMode()
{
    // The cycle runs 1, 2, 0 and back to 1, while mode 3 stays where it is.
    switch (playMode.load())
    {
        case 0:
            playMode.store (1);
            getOutputStrip().setMeterDecay (1.0f);
            break;
        case 1:
            playMode.store (2);
            break;
        case 2:
            // A clip has to fill at least 0.8 of a bar to loop: with 96000 samples per bar that is
            // 76800. A shorter one goes from 2 straight back to 1.
            if ((double)clipLength.load() >= 0.8 * getSharedData()->getSamplesPerBar())
                setLoopMode (true);
            else
                playMode.store (1);
            break;
        default:
            break;
    }
    // Run after the step, because the clip's length can overrule the mode just chosen.
    updatePlayMode();
    sendChangeMessage();
}

void SamplePlayer::setMeasureLength (float bars)
{
    // Zero bars is ignored, as the loop ratio divides by this length.
    if (bars == 0.0f || getPlayHead() == nullptr)
        return;
    getParam (measureLengthParam).setPlainValue (bars);
    if (isSyncLocked() && !isBusyOrSaving())
        syncToTempo();
}

void SamplePlayer::resetTempoParamModes()
{
    if (!isSyncLocked() || !(playMode.load() == 0 || isLongClip()))
        return;
    // Tempo sync owns these three now: they go inactive.
    for (int index : { tempoParam, pitchParam, speedParam })
        getParam (index).setEnabled (false);
}

void SamplePlayer::setSyncJumpPoint (double bars) noexcept
{
    const auto perBar = (double)getSharedData()->getSamplesPerBar();
    if (perBar > 0.0)
    {
        const auto position = playPosition.load();
        // Counted from the start of the current bar: at position 250000 with 96000 per bar, a jump
        // of 1 bar targets 192000 + 96000 = 288000.
        syncTarget.store (std::floor (position / perBar) * perBar + bars * perBar);
    }
    const auto n = numSyncJumpPoints.load();
    if (n < logSize)
    {
        // The entry is written before the count is raised, so a reader going by the count finds it
        // filled. Once the log is full, further points are not recorded.
        syncJumpPoints[(size_t)n] = bars;
        numSyncJumpPoints.store (n + 1);
    }
}

//==============================================================================
void SamplePlayer::jumpTo (int target, float velocity, bool focus)
{
    // A target of -1 stands for the first cue.
    if (target == -1)
        target = (int)((double)cues.getCue (0) * (double)clipLength.load());
    if (!isReady())
        return;
    scheduleJump ((double)target, 0.0f, 1.0f);
    setVelocity (velocity);
    // Left to the next tick, as a jump may be asked for off the message thread.
    if (focus)
        focusRequest.store (true);
}

void SamplePlayer::scrubTo (int target)
{
    if (getSharedData()->deviceSetup.bufferSize == 0)
        return;
    // The speed that would reach the target in a tenth of a second: 9600 samples away at 48000 Hz
    // gives 9600 / 4800 = 2.
    const auto d = ((double)target - playPosition.load()) / (0.1 * preparedRate);
    // An unset rate would make this infinite or NaN.
    if (!std::isfinite (d))
        return;
    // A distance beyond 32, which is 3.2 seconds of clip, is jumped, with the speed held within 4
    // either way. Nearer targets are chased at up to 16.
    if (d < -32.0 || d > 32.0)
    {
        getFreqParam().setPlainValue ((float)juce::jlimit (-4.0, 4.0, d));
        jumpTo (target, 1.0f, false);
    }
    else
        getFreqParam().setPlainValue ((float)juce::jlimit (-16.0, 16.0, d));
}

void SamplePlayer::setDownloadStateForTesting (bool running, float progress) noexcept
{
    // A negative progress ends the hold, and the next tick reports the real downloads again.
    downloadStateHeld.store (progress >= 0.0f);
    downloading.store (running);
    downloadProgress.store (juce::jmax (0.0f, progress));
}

void SamplePlayer::stopIfFinished()
{
    // Mode 2 stops at once, wherever the position is; the other modes stop only at the clip's end.
    if (playMode.load() == 2 || getPlayPositionFraction() >= 1.0f)
        scheduleStop (0.0f);
}

//==============================================================================
void PlayerClock::add (SamplePlayer* player)
{
    const juce::ScopedLock sl (lock);
    players.addIfNotAlreadyThere (player);
    // The first player starts the timer, and the last one to leave stops it.
    if (! isTimerRunning())
        startTimer (20);
}

void PlayerClock::remove (SamplePlayer* player)
{
    const juce::ScopedLock sl (lock);
    players.removeFirstMatchingValue (player);
    if (players.isEmpty())
        stopTimer();
}

void PlayerClock::timerCallback()
{
    // Each player is served outside the lock: a player made or ending on another thread meanwhile waits for no
    // player's service.
    const auto now = juce::Time::getMillisecondCounter();
    const bool roomsWait = now - lastRoomMs < roomSpacingMs;
    // Starting out true during the spacing tells each player that this tick's room is already
    // taken. Only a room made in this very tick moves the time stamp below.
    bool roomMade = roomsWait;
    for (int i = 0;; ++i)
    {
        SamplePlayer* player = nullptr;
        {
            const juce::ScopedLock sl (lock);
            // The size is checked anew on each pass, because the list can change while a player is
            // being served.
            if (i >= players.size())
                break;
            player = players.getUnchecked (i);
        }
        player->serviceRequests (roomMade);
    }
    if (roomMade && ! roomsWait)
        lastRoomMs = now;
}

void SamplePlayer::serviceRequests (bool& roomMade)
{
    // Listeners are attached once, on the first tick, and the destructor removes them only if this
    // has happened.
    if (!listening)
    {
        listening = true;
        finisher->addChangeListener (this);
        clip.addChangeListener (this);
        if (auto* library = getSharedData()->getLibraryManager())
            library->api.addChangeListener (this);
    }
    // A load that ended before the player listened is applied here.
    if (isLoadPending() && !clip.loading.load())
        onClipBroadcast();
    if (clearRequest.load())
    {
        // A session load clears and restores this player under its lock on the owner's load thread.
        const juce::ScopedTryLock lock (getProcessorLock());
        // A clear that cannot be carried out now is dropped rather than retried, and Launch goes
        // back to 0.
        if (! lock.isLocked() || isBusy())
        {
            clearRequest.store (false);
            getLaunchParam().setPlainValue (0.0f);
        }
        else
            clearAudio();
    }
    // Each exchange reads and lowers its request in one step, so one raised during the handling is
    // kept for the next tick.
    if (focusRequest.exchange (false))
    {
        makeFocused();
        makeFocusedSampler();
    }
    // Handled before the sync request, because syncToTempo does nothing while Resync is still 1. A
    // drop and a sync asked for together therefore both take effect.
    if (resyncDropRequest.exchange (false))
        getParam (resyncParam).setPlainValue (0.0f);
    if (syncRequest.exchange (false))
        syncToTempo();
    if (const auto fromRate = rateChangeFrom.exchange (0.0f); fromRate > 0.0f)
        applyRateChange (fromRate);
    // Keeps the published length in step with the clip, except while a load or a pending clear
    // makes the clip's own count unreliable.
    if (!clip.loading.load() && !clearRequest.load())
        clipLength.store (clip.getNumSamples());
    serviceRecordingRoom (roomMade);
    // A state held by setDownloadStateForTesting is not overwritten by the real one.
    if (!downloadStateHeld.load())
    {
        downloading.store (getApi().countUnfinishedDownloads() > 0);
        downloadProgress.store (juce::jlimit (0.0f, 1.0f, (float)getApi().downloadProgress.load() / 100.0f));
    }
    loadPendingDownload();
    // The asset is looked at once the player is idle: a restore may still be loading the saved file.
    if (assetCheckRequest.load() && !isBusy() && assetCheckRequest.exchange (false))
        loadOrDownloadAsset();
    if (recordingFull.exchange (false))
        showDisplayMessage ("Recording Full");
    if (midiAdaptor != nullptr)
        midiAdaptor->serviceRequests();
    {
        // A session load replaces the parameters' state trees under the processor lock on the owner's load
        // thread: the deferred changes are written into them only while no load runs, else at a later tick.
        const juce::ScopedTryLock lock (getProcessorLock());
        if (lock.isLocked() && !isBusy())
        {
            for (auto* param : params)
                param->flushDeferredChanges();
            for (auto* point : { loopIn.get(), loopOut.get() })
                point->flushDeferredChanges();
        }
    }
    if (const auto cleared = cueClearRequests.exchange (0); cleared != 0)
    {
        // Bit i stands for cue i: a mask of 5 clears cues 0 and 2. The broadcast flag set
        // afterwards is read at the end of this same tick.
        for (int i = 0; i < CueControl::numCues; ++i)
            if ((cleared & (1 << i)) != 0)
                cues.clearCue (i);
        broadcastRequest.store (true);
    }
    if (const auto stored = cueParamBroadcasts.exchange (0); stored != 0)
        for (int i = 0; i < CueControl::numCues; ++i)
            if ((stored & (1 << i)) != 0)
                getParam (firstCueParam + i).sendChangeMessage();
    if (broadcastRequest.exchange (false))
        sendChangeMessage();
}

void SamplePlayer::clearCue (int index)
{
    if (!juce::isPositiveAndBelow (index, CueControl::numCues))
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cues.clearCue (index);
        sendChangeMessage();
        return;
    }
    // Several clears before the next tick merge into one mask, and repeating one changes nothing.
    cueClearRequests.fetch_or (1 << index);
}

void SamplePlayer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Dispatch is by sender: the finisher, the clip and the library are handled here, and the rest
    // goes to the base class.
    if (finisher != nullptr && source == finisher.get())
    {
        // The finisher broadcasts once the clip is folded and cut.
        if (recordingFinishing.load())
            completeLoopRecording();
        return;
    }
    if (source == &clip)
    {
        onClipBroadcast();
        return;
    }
    if (auto* library = getSharedData()->getLibraryManager(); library != nullptr && source == &library->api)
    {
        // The library's store replies may have made the asset owned: an owned preview asks for its full clip.
        if (const auto id = getAssetId(); id != -1 && holdsStorePreview() && isAssetOwned())
            getApi().downloadClip (id, {}, false);
        return;
    }
    InternalPlugin::changeListenerCallback (source);
    if (auto* host = getEffectsHostIfCreated(); host != nullptr && source == host)
        sendChangeMessage();
}

void SamplePlayer::updateSoloCount()
{
    const auto on = getOutputStrip().getSolo().getPlainValue() != 0.0f;
    // The exchange returns what was counted before, so the shared count moves only on a real
    // change and holds at most one for this player.
    if (soloCounted.exchange (on) != on)
        getSharedData()->soloCount.fetch_add (on ? 1 : -1);
}

//==============================================================================
juce::Identifier SamplePlayer::getSettingsKey() const
{
    // Settings are keyed by the player's index, for example "samplePlayer0", and so belong to its
    // place and not to the clip it holds.
    return juce::Identifier ("samplePlayer" + juce::String (playerIndex));
}

void SamplePlayer::loadSettings (juce::ValueTree settingsTree)
{
    if (! settingsTree.isValid())
        return;
    auto child = settingsTree.getOrCreateChildWithName (getSettingsKey(), nullptr);
    getOutputStrip().loadMidiMaps (child);
    loadParamStatesAndMidiMaps (child);
}

void SamplePlayer::saveSettings (juce::ValueTree settingsTree)
{
    if (! settingsTree.isValid())
        return;
    saveParamStatesAndInverted (settingsTree.getOrCreateChildWithName (getSettingsKey(), nullptr));
}

void SamplePlayer::saveStateExtras (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName ("samplePlayer", nullptr);
    if (auto* host = getEffectsHostIfCreated())
        host->saveEffectsChain (child);
    envelope.saveToTree (child);
    child.setProperty ("playMode", playMode.load(), nullptr);
    // A loop still being recorded or finished is left out; a finished recording is kept as a file of its own
    // first.
    const auto recording = liveRecording.load() || recordingFinishing.load();
    // Comes before the clip's state is written below, so that a new recording already has its file
    // by then.
    if (!recording)
        saveRecordingToMediaCache();
    uploadAsset (false);
    if (!recording)
        clip.saveState (child);

    // Stored one above the deck's index, so the first deck is 1. Zero stands for no deck, and also
    // for a deck that its owner does not list, as -1 + 1 = 0.
    int linked = 0;
    if (auto* deck = getLinkedTurntable())
        linked = deck->getDeckIndex() + 1;
    child.setProperty ("linkedTT", linked, nullptr);

    for (int i = CueControl::numCues; --i >= 0;)
        child.setProperty ("playPoint" + juce::String (i), cues.getCue (i), nullptr);
    child.setProperty ("loopPoint1", loopOut->getPlainValue(), nullptr);
    child.setProperty ("loopPoint0", loopIn->getPlainValue(), nullptr);
    child.setProperty ("entranceType", entranceType, nullptr);
    child.setProperty ("soloEntranceType", soloEntranceType, nullptr);
    child.setProperty ("tempoEntranceType", tempoEntranceType, nullptr);

    // The library remembers cues, loop points and play mode per file.
    if (auto* library = getSharedData()->getLibraryManager())
        if (const auto path = getClipPath(); path.isNotEmpty())
            if (auto record = library->findItemByPath (path); record.isValid())
                record.copyPropertiesFrom (child, nullptr);
}

juce::File SamplePlayer::getRecordingFile() const
{
    // Pack and title come from store replies and files: a name that is not one plain path component falls back.
    const auto& folder = mediaCacheFolder();
    const auto user = juce::String (getSharedData()->getUserId());
    const auto meta = getMetaTree();
    auto pack = meta.getProperty ("pack", PresetFile::userPack).toString();
    auto title = meta.getProperty ("title", "untitled").toString();
    // The pack is tested without the title, so that a bad title costs only the title and the pack
    // is kept.
    if (PresetFile::childInside (folder, { user, pack }) == juce::File())
        pack = PresetFile::userPack;
    if (PresetFile::childInside (folder, { user, pack, title + ".wav" }) == juce::File())
        title = "untitled";
    return PresetFile::childInside (folder, { user, pack, title + ".wav" });
}

void SamplePlayer::saveRecordingToMediaCache()
{
    // Only a clip that has samples and no file yet is written; this also keeps a second save from
    // making another copy.
    if (clip.loading.load() || clip.getNumSamples() <= 0 || clip.getPath().isNotEmpty())
        return;
    auto file = getRecordingFile();
    if (file == juce::File())
        return;
    // Another player's recording (or any other file) keeps its name: this one takes the next free one.
    const auto base = file.getFileNameWithoutExtension();
    // If "Take.wav" exists, "Take (2).wav" is tried, then "Take (3).wav" and so on.
    for (int n = 2; file.exists(); ++n)
        file = file.getSiblingFile (base + " (" + juce::String (n) + ").wav");
    if (!file.getParentDirectory().createDirectory())
        return;
    clip.saveToFile (file);
}

bool SamplePlayer::visitOwnParts (ParameterVisitor& visitor, const juce::String& path)
{
    // A visitor that returns false ends the walk, so the envelope is then not visited.
    if (! visitor.visitAll (ParameterVisitor::join (path, "loop"), std::initializer_list<MidiParam*> { loopIn.get(), loopOut.get() }))
        return false;
    return visitor.visitAll (ParameterVisitor::join (path, "envelope"), envelope.getParams());
}

void SamplePlayer::loadStateExtras (juce::ValueTree tree)
{
    // The old clip goes before the tree is examined, so a state without a sampler part leaves the
    // player empty.
    levelTablesReady.store (false);
    clip.clear();
    clipLength.store (0);
    // Once the application is quitting, nothing further is restored.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstanceWithoutCreating()->hasStopMessageBeenSent())
        return;

    auto child = tree.getChildWithName ("samplePlayer");
    if (!child.isValid())
        return;

    launched.store (false);
    launchToggle.store (false);
    if (auto* host = getEffectsHostIfCreated())
        host->loadEffectsChain (child);
    envelope.loadFromTree (child);

    for (int i = CueControl::numCues; --i >= 0;)
    {
        // A property missing from the tree keeps the present cue. Among the first four cues an
        // empty one gets its quarter, so cue 3 becomes 0.75, while later ones may stay empty.
        auto position = (float)child.getProperty ("playPoint" + juce::String (i), cues.getCue (i));
        if (position < 0.0f && i < 4)
            position = (float)i * 0.25f;
        cues.setCue (i, position);
    }
    loopIn->setPlainValue ((float)child.getProperty ("loopPoint0", 0.0f));
    loopOut->setPlainValue ((float)child.getProperty ("loopPoint1", 0.0f));
    entranceType = child.getProperty ("entranceType", entranceType);
    soloEntranceType = child.getProperty ("soloEntranceType", false);
    tempoEntranceType = child.getProperty ("tempoEntranceType", tempoEntranceType);
    {
        const SamplePlayerMidiAdaptor::OwnChange own (*this);
        getParam (recordParam).setPlainValue (0.0f);
    }
    playMode.store (child.getProperty ("playMode", playMode.load()));

    // Follows the stored mode and the cleared clip, since it works out the envelope and the sync
    // from both.
    updatePlayMode();
    resetTempoParamModes();

    // Set before the load, so that the clip carries the rate currently prepared.
    clip.sampleRate.store ((float)preparedRate);
    clip.loadState (child);
    // The file is loaded here only if it exists and loadState has not already given the clip this
    // path.
    const auto path = child["path"].toString();
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile()
        && clip.getPath() != path)
        clip.loadFile (path, ! AudioClip::savedWithEnds (child));
    requestAssetOnRestore (path);

    broadcastRequest.store (true);
}

//==============================================================================
void SamplePlayer::setClipForTesting (const juce::AudioBuffer<float>& testClip)
{
    {
        const AudioClip::ExclusiveScope scope (clip);
        const juce::ScopedLock lock (clip.lock);
        clip.buffer.setSize (2, testClip.getNumSamples());
        // The channel index is capped at the last one of the source, so a mono clip fills both
        // sides.
        for (int ch = 0; ch < 2; ++ch)
            clip.buffer.copyFrom (ch, 0, testClip, juce::jmin (ch, testClip.getNumChannels() - 1), 0,
                                  testClip.getNumSamples());
    }
    // Published directly, without waiting for a tick to do it.
    clipLength.store (testClip.getNumSamples());
}

void SamplePlayer::startForTesting (double position) noexcept
{
    playPosition.store (position);
    for (auto& reader : readers)
    {
        reader.reset (0.0f);
        // The readers continue from the next whole sample: a position of 100.5 gives 101.
        reader.setLastIndex ((int)std::ceil (position));
    }
    // The state changes last, so that playback starts only once position and readers are in place.
    transportState.store (playing);
}
