/*
 * Runs one effect slot: it holds a processor, either a built-in effect or a hosted plug-in, mixes
 * its output with the dry signal and presents its parameters as MidiParams. A new processor
 * arrives through loadPlugin() or setProcessor(), is prepared first and then swapped in by
 * installProcessor(). A built-in effect shares value objects with the slot, while a hosted plug-in
 * trades values through the reports and exchanged arrays, the timer and changeListenerCallback().
 * Where effectLock and lifetimeLock are both taken here, effectLock comes first; keep that order,
 * or two threads can block each other.
 */
#include "rack/PluginEffect.h"

#include "framework/AudioCallbackScope.h"
#include "framework/HexText.h"
#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/ParameterWalk.h"
#include "rack/EffectsHost.h"
#include "rack/PluginReferencer.h"
#include "rack/EffectRowUI.h"
#include "rack/PluginWindow.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
constexpr int reportPollMs = 20;
constexpr int lockRetryMs = 100;
constexpr int maxTextLength = 10;
// Marks an empty report. Zero is a valid parameter value, so it could not serve. NaN compares
// unequal even to itself, hence the std::isnan tests.
const float noReport = std::numeric_limits<float>::quiet_NaN();

std::atomic<int> pluginMenuSortMethod{(int)juce::KnownPluginList::sortByManufacturer};

// A mirror of a hosted plug-in's parameter. The first ten take the learn ids "p0".."p9", which key the
// settings form whatever the parameter they show.
struct MirrorParam : public MidiParam
{
    MirrorParam (const juce::String& name, const juce::String& learnId) : MidiParam (name, {0.0f, 1.0f})
    {
        // Mirrors past the fixed ones are made with an empty id and keep whatever learn id
        // MidiParam gave them.
        if (learnId.isNotEmpty())
            setLearnIdUnconditionally (learnId);
        setDisplayName ({});
    }
};

juce::String mirrorNameFor (int index)
{
    // The eleventh mirror onwards is numbered from one: no mirror takes the number 10.
    return "plugEffectParam" + juce::String (index < PluginEffect::numFixedMirrors ? index : index + 1);
}

// Looks at the characters and not at the form: "-12.5" passes, "-inf", "0 dB" and an empty text
// fail, and "1-2" would pass too.
bool isNumericText (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789.-");
}

// Takes a lock by trying, sleeping between tries, until it is got or the calling thread is asked to stop.
bool tryLockPatiently (juce::CriticalSection& lock)
{
    for (;;)
    {
        if (lock.tryEnter())
            return true;
        // On a thread that is not a juce::Thread, such as the message thread, this is false, so
        // there the loop ends only with the lock taken.
        if (juce::Thread::currentThreadShouldExit())
            return false;
        juce::Thread::sleep (lockRetryMs);
    }
}

// Leaves a lock that was entered by tryLockPatiently.
struct LeaveOnExit
{
    // The lock must already be held by this thread when the object is made, since the destructor
    // leaves it without checking.
    juce::CriticalSection& lock;
    ~LeaveOnExit() { lock.exit(); }
};

// The mirrors of a built-in effect share the effect's value objects: the effect's own parameters are the
// instrument's. A hosted plug-in's mirrors carry their own values, exchanged with the plug-in.
void setActive (MidiParam& param, bool active)
{
    param.setEnabled (active);
}
} // namespace

int getPluginMenuSortMethod()
{
    return pluginMenuSortMethod.load();
}

void setPluginMenuSortMethod (int method)
{
    pluginMenuSortMethod.store (method);
}

//==============================================================================
PluginEffect::PluginEffect (EffectsHost* ownerHost) : ChannelStrip (""), host (ownerHost), sharedData (MySharedData::getInstance())
{
    // The wet share starts at 0, so a newly made slot fades its effect in from the dry signal
    // instead of jumping.
    mixRamp.reset (mixRampSamples);
    mixRamp.setCurrentAndTargetValue (0.0f);

    enabledParam = std::make_unique<MidiParam> ("enabled", juce::NormalisableRange<float> (0.0f, 1.0f));
    enabledParam->setPlainValue (1.0f);
    enabledParam->setDefaultValue (1.0f, true);
    enabledParam->triggerMode = 1;
    enabledParam->tint = juce::Colours::gold;
    enabledParam->setEnabled (true);

    mixParam = std::make_unique<MidiParam> ("Mix", juce::NormalisableRange<float> (0.0f, 1.0f));
    // The value is kept as 0..1 and shown as 0..100, so 50% reaches processBlock() as a share of
    // 0.5.
    mixParam->setCurrentRange (0.0f, 100.0f);
    mixParam->setUnits ("%");
    mixParam->setPlainValue (100.0f);
    mixParam->setDefaultValue (1.0f, true);

    liveParam = std::make_unique<MidiParam> ("Live", juce::NormalisableRange<float> (0.0f, 1.0f));
    liveParam->setPlainValue (0.0f);
    liveParam->triggerMode = 1;
    liveParam->tint = juce::Colours::lightblue;

    // The icons come from the application's own look; under another look-and-feel the parameters
    // work without them.
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        if (auto* object = enabledParam->getValueObject())
        {
            object->setIcon (styleSheet->powerIcon.getPath());
            object->setSecondIcon (styleSheet->powerOnIcon.getPath());
        }
        if (auto* object = liveParam->getValueObject())
            object->setIcon (styleSheet->liveIcon.getPath());
    }

    // The slot's own value objects are remembered because a built-in effect's values take their
    // place in these three parameters later. unbindOwnParameters() puts them back.
    ownEnabledValue = enabledParam->getValueObject();
    ownMixValue = mixParam->getValueObject();
    ownLiveValue = liveParam->getValueObject();

    // Mix needs no listener, as processBlock() reads it afresh for every block.
    enabledParam->addChangeListener (this);
    liveParam->addChangeListener (this);
    followEnabledValue();

    // These mirrors exist before a processor does, so their learn ids can be addressed while the
    // slot is still empty.
    for (int i = 0; i < numFixedMirrors; ++i)
    {
        auto* mirror = params.add (new MirrorParam (mirrorNameFor (i), "p" + juce::String (i)));
        mirror->addChangeListener (this);
    }

    // Reserved ahead so that collecting a block's events on the audio thread does not normally
    // have to allocate.
    midiCopy.ensureSize (reservedMidiBytes);
}

// Callbacks are cut off first: the timer, the value listener and the change listeners. The
// processor is then moved out under both locks and deleted after they are let go, so a thread that
// waits for a lock finds a null processor and not a dying one.
PluginEffect::~PluginEffect()
{
    stopTimer();
    if (followedEnabledValue != nullptr)
        followedEnabledValue->removeListener (this);
    followedEnabledValue = nullptr;
    enabledParam->removeChangeListener (this);
    liveParam->removeChangeListener (this);

    for (auto* mirror : params)
        mirror->removeChangeListener (this);

    std::unique_ptr<juce::AudioPluginInstance> old;
    {
        const juce::ScopedLock effect (effectLock);
        const juce::ScopedLock lifetime (lifetimeLock);
        old = std::move (processor);
        processorPresent = false;
    }

    if (old != nullptr)
    {
        old->removeListener (this);
        old->suspendProcessing (true);
        old->releaseResources();
        deleteProcessor (std::move (old));
    }

    for (int i = params.size(); --i >= 0;)
        params.remove (i);
}

//==============================================================================
std::pair<double, int> PluginEffect::getPreparationShape() const
{
    if (auto* chain = host.get(); chain != nullptr && chain->getPreparedSampleRate() > 0.0)
        return {chain->getPreparedSampleRate(), chain->getPreparedBlockSize()};

    return {juce::jmax ((double)sharedData->getCurrentSampleRate(), 44100.0),
            sharedData->deviceSetup.bufferSize > 0 ? sharedData->deviceSetup.bufferSize : 512};
}

void PluginEffect::prepareToPlay (double sampleRate, int blockSize)
{
    midiCopy.ensureSize (reservedMidiBytes);

    const juce::ScopedLock effect (effectLock);
    // Sized and cleared here, so that processBlock() can shrink or reuse the memory for blocks up
    // to this length without allocating.
    wetBuffer.setSize (wetChannels, juce::jmax (1, blockSize), false, true, true);

    if (processor != nullptr)
        processor->prepareToPlay (sampleRate, blockSize);
}

void PluginEffect::offerMidi (const juce::MidiBuffer& midi)
{
    if (midi.isEmpty())
        return;

    mixParam->handleIncomingMidi (midi, {}, -1.0f);
    enabledParam->handleIncomingMidi (midi, {}, -1.0f);
    for (auto* mirror : params)
        mirror->handleIncomingMidi (midi, {}, -1.0f);
}

// Takes no lock itself while it reads the processor, the wet buffer and the MIDI copy, so the
// caller has to keep prepares, installs and releases out for the length of the call.
void PluginEffect::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (processor == nullptr)
        return;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    // The processor gets its own copy of the events, as it may change the buffer it is given. The
    // -1 means no end limit, so the whole block's events are copied.
    midiCopy.clear();
    midiCopy.addEvents (midi, 0, -1, 0);
    offerMidi (midiCopy);

    // The wet buffer has the processor's channel count: the block's channels up to it, silence past them.
    wetBuffer.setSize (wetChannels, numSamples, false, false, true);
    for (int ch = 0; ch < wetChannels; ++ch)
    {
        if (ch < numChannels && !buffer.hasBeenCleared())
            wetBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);
        else
            wetBuffer.clear (ch, 0, numSamples);
    }

    processor->processBlock (wetBuffer, midiCopy);
    midi.addEvents (midiCopy, 0, numSamples, 0);

    // The processor has already run at this point, even if the share becomes 0. A disabled effect
    // thus keeps its inner state moving and can be faded back in.
    auto share = mixParam->getNormalisedValue();
    if (enabledParam->getPlainValue() == 0.0f)
        share = 0.0f;
    if (internalEffect)
        if (auto* effect = getInternalEffect(); effect != nullptr && effect->isBusy())
            share = 0.0f;

    // The ramp is advanced by one block and its two ends become the gains of this block. With a
    // linear ramp four blocks long, switching on gives 0 to 0.25, then 0.25 to 0.5, and so on.
    // Each block starts where the last one ended, which avoids clicks.
    const auto w0 = mixRamp.getCurrentValue();
    mixRamp.setTargetValue (share);
    mixRamp.skip (numSamples);
    const auto w1 = mixRamp.getCurrentValue();

    if (numSamples > 0)
    {
        // Read before the first write pointer is fetched, because getWritePointer() removes the
        // buffer's clear mark.
        const auto wasClear = buffer.hasBeenCleared();
        if (wasClear) // every channel becomes real silence before the buffer stops being marked clear
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), numSamples);

        // Dry and wet gains add up to 1 at both ends of the block: a share of 0.25 leaves 0.75 of
        // the dry signal. Channels past the second keep their dry content.
        for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
        {
            if (!wasClear)
                buffer.applyGainRamp (ch, 0, numSamples, 1.0f - w0, 1.0f - w1);
            if (ch < wetChannels)
                buffer.addFromWithRamp (ch, 0, wetBuffer.getReadPointer (ch), numSamples, w0, w1);
        }
    }

    ChannelStrip::process (wetBuffer);
}

//==============================================================================
InternalPlugin* PluginEffect::getInternalEffect() const noexcept
{
    return internalEffect ? dynamic_cast<InternalPlugin*> (processor.get()) : nullptr;
}

juce::PluginDescription PluginEffect::getPluginDescription() const
{
    juce::PluginDescription description;
    if (auto* held = processor.get())
        held->fillInPluginDescription (description);
    return description;
}

juce::String PluginEffect::getName() const
{
    return processor != nullptr ? processor->getName() : juce::String ("Effect");
}

// Searches the chain for the slot that holds this effect instead of storing a position, so the
// answer stays right when slots move. Gives -1 if the chain is gone or does not hold it.
int PluginEffect::getSlotIndex() const
{
    auto* chain = host.get();
    if (chain == nullptr)
        return -1;

    for (int i = 0; i < chain->getNumSlots(); ++i)
        if (auto slot = chain->getExistingSlot (i); slot != nullptr && slot->getEffect() == this)
            return i;

    return -1;
}

juce::String PluginEffect::getPluginName() const
{
    // The name is copied under the lock, as an install or a release on another thread may be
    // replacing it.
    const juce::ScopedLock lifetime (lifetimeLock);
    return pluginName;
}

juce::ValueTree PluginEffect::getPendingState() const
{
    const juce::ScopedLock lifetime (lifetimeLock);
    return pendingState;
}

void PluginEffect::setPendingState (juce::ValueTree state)
{
    const juce::ScopedLock lifetime (lifetimeLock);
    pendingState = state;
}

ParameterValueObject* PluginEffect::getParamValueObject (int i)
{
    // The fixed mirrors exist in an empty slot too, so this check keeps them from being handed out
    // when they stand for nothing.
    return hasProcessor() ? ObjectWithParamArray::getParamValueObject (i) : nullptr;
}

//==============================================================================
void PluginEffect::installProcessor (std::unique_ptr<juce::AudioPluginInstance> next, bool isInternal)
{
    std::unique_ptr<juce::AudioPluginInstance> old;
    {
        const juce::ScopedLock lifetime (lifetimeLock);
        old = std::move (processor);
        processor = std::move (next);
        internalEffect = isInternal;
        // The larger of the input and output counts, since a processor works in place on one
        // buffer: 0 inputs and 2 outputs need 2 channels. At least 1 keeps the buffer from being
        // empty.
        wetChannels = juce::jmax (1, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        const auto [rate, block] = getPreparationShape();
        juce::ignoreUnused (rate);
        wetBuffer.setSize (wetChannels, juce::jmax (1, block), false, true, false);
        processorPresent = true;
    }

    destroyProcessor (std::move (old));
}

// The order matters: processing stops first, then windows, rows and the callback's owner let go of
// the processor while it still exists, and only then is it released and deleted. Null is accepted,
// which covers the first install into an empty slot.
void PluginEffect::destroyProcessor (std::unique_ptr<juce::AudioPluginInstance> old)
{
    if (old == nullptr)
        return;

    old->suspendProcessing (true);
    PluginWindow::closeFor (old.get());
    EffectRowUI::releaseProcessor (old.get());
    if (onProcessorReleased)
        onProcessorReleased (old.get());
    old->removeListener (this);
    old->releaseResources();
    deleteProcessor (std::move (old));
}

void PluginEffect::deleteProcessor (std::unique_ptr<juce::AudioPluginInstance> old)
{
    // A built-in effect may still be loading a state on its own thread, or storing a web reply on another whose
    // pass calls into it, while its own destructor deletes its members before the base class destructor gets to
    // stop them: both end first.
    if (auto* internal = dynamic_cast<InternalPlugin*> (old.get()))
        internal->prepareForDeletion();
    old.reset();
}

// Loads a hosted plug-in by its identifier in the known list. On an unknown identifier or a failed
// creation it returns false and the present processor stays installed, though in the second case
// its window has been closed.
bool PluginEffect::loadPlugin (const juce::String& identifier)
{
    const auto description = sharedData->knownPlugins.getTypeForIdentifierString (identifier);
    if (description == nullptr)
        return false;

    if (processor != nullptr)
        PluginWindow::closeFor (processor.get());

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
#if JUCE_PLUGINHOST_VST
    formats.addFormat (new juce::VSTPluginFormat());
#endif

    const auto [rate, block] = getPreparationShape();
    juce::String error;
    auto instance = formats.createPluginInstance (*description, rate, block, error);

    if (error.isNotEmpty() || instance == nullptr)
    {
        // A load on a background thread fails silently and reports through the return value alone.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error",
                                                    "Sorry, Plugin cannot load.\n\n" + error);
        return false;
    }

    // Asks for one stereo output, plus one stereo input unless it is an instrument. The reply is
    // not needed: installProcessor() reads the channel counts the plug-in really has.
    auto layout = instance->getBusesLayout();
    layout.inputBuses.clear();
    layout.outputBuses.clear();
    if (!description->isInstrument)
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    instance->setBusesLayout (layout);

    // Prepared before effectLock is taken, so a slow plug-in does not hold up others that wait for
    // the lock, and it is ready when it becomes visible.
    instance->prepareToPlay (rate, block);
    instance->setPlayHead (&sharedData->playHead);
    instance->addListener (this);

    {
        // Held across the install, the name and the mirrors, so that other holders of the lock see
        // them change together. updateParameterMirrors() enters it again, which a
        // juce::CriticalSection allows on the same thread.
        const juce::ScopedLock effect (effectLock);
        installProcessor (std::move (instance), false);
        {
            const juce::ScopedLock lifetime (lifetimeLock);
            pluginName = identifier;
        }
        setActive (*enabledParam, true);
        if (!juce::Thread::currentThreadShouldExit())
            updateParameterMirrors();
        sendChangeMessage();
    }

    // The timer serves hosted plug-ins, whose reports it collects. A built-in effect shares its
    // values and needs no polling.
    startTimer (reportPollMs);
    return true;
}

// Takes ownership of the effect at once. Null is ignored and leaves the slot as it was.
void PluginEffect::setProcessor (InternalPlugin* effect)
{
    std::unique_ptr<InternalPlugin> owned (effect);
    if (owned == nullptr)
        return;

    const juce::ScopedLock lock (effectLock);
    // The old processor goes before the new one is bound, so that the slot has its own values back
    // when updateParameterMirrors() attaches those of the new effect.
    releaseProcessor();
    setActive (*enabledParam, true);

    juce::PluginDescription description;
    owned->fillInPluginDescription (description);

    owned->addListener (this);
    const auto [rate, block] = getPreparationShape();
    owned->prepareToPlay (rate, block);
    owned->setPlayHead (&sharedData->playHead);

    // Held by the chain's owner: its links are stored by paths from the top of that line.
    owned->setParentProcessor (host != nullptr ? host->getOwner() : nullptr);

    // Kept because ownership moves into installProcessor() on the next line, while the effect is
    // still needed for the display update below.
    auto* raw = owned.get();
    installProcessor (std::unique_ptr<juce::AudioPluginInstance> (owned.release()), true);
    {
        const juce::ScopedLock lifetime (lifetimeLock);
        pluginName = description.createIdentifierString();
    }

    raw->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    updateParameterMirrors();
}

// Has to run while the outgoing effect still exists, because the value listener is moved from the
// effect's "Enabled" to the slot's own.
void PluginEffect::unbindOwnParameters()
{
    // A built-in effect lent its own "Enabled", "Mix" and "Live": take the slot's own values back.
    enabledParam->attachToValueObject (ownEnabledValue.get());
    enabledParam->setParamName ("enabled");
    followEnabledValue();
    mixParam->attachToValueObject (ownMixValue.get());
    mixParam->setParamName ("Mix");
    liveParam->attachToValueObject (ownLiveValue.get());
    liveParam->setParamName ("Live");
}

// Empties the slot. The message manager lock comes before effectLock, as closing windows needs it.
// If it is not gained, because the calling thread was asked to stop, the slot is left untouched.
void PluginEffect::releaseProcessor()
{
    if (processor == nullptr)
        return;

    const juce::MessageManagerLock messageLock (juce::Thread::getCurrentThread());
    if (!messageLock.lockWasGained())
        return;

    stopTimer();
    // Switches off whichever value is bound now, which for a built-in effect is the effect's own.
    // It is set again further down, when the slot's own value is back.
    enabledParam->setPlainValue (0.0f);
    setActive (*enabledParam, false);

    std::unique_ptr<juce::AudioPluginInstance> old;
    {
        const juce::ScopedLock effect (effectLock);
        // Checked again, since another thread may have emptied the slot while this one waited.
        if (processor == nullptr)
            return;

        {
            // A built-in effect's preset save or load runs under its own processor lock: it is taken out once that
            // is over. The lock is one of the effect's members, so the effect is deleted only after letting it go.
            std::optional<juce::ScopedLock> presetWork;
            if (auto* internal = getInternalEffect())
                presetWork.emplace (internal->getProcessorLock());
            const juce::ScopedLock lifetime (lifetimeLock);
            old = std::move (processor);
            processorPresent = false;
            internalEffect = false;
            pluginName = {};
            // With no room for reports, late parameter calls from the outgoing plug-in fail the
            // index test and are dropped.
            numReports = 0;

            unbindOwnParameters();
            enabledParam->setPlainValue (0.0f);
            setActive (*enabledParam, false);
            syncWithProcessor (nullptr);
        }

        // lifetimeLock and the effect's own lock have ended with the block above, while effectLock
        // is still held.
        destroyProcessor (std::move (old));
    }

    sendChangeMessage();
}

//==============================================================================
void PluginEffect::allocateReports (int count)
{
    if (count <= numReports.load())
        return;

    numReports = 0;
    reports.reset (new std::atomic<float>[(size_t)count]);
    exchanged.reset (new std::atomic<float>[(size_t)count]);
    for (int i = 0; i < count; ++i)
    {
        reports[(size_t)i] = noReport;
        exchanged[(size_t)i] = noReport;
    }
    numReports = count;
}

// Adds the missing mirrors up to the index: with 10 present, index 12 adds three. Mirrors are kept
// when a smaller plug-in follows, so pointers to them and their learn ids last.
MidiParam* PluginEffect::getOrCreateMirror (int index)
{
    while (params.size() <= index)
    {
        auto* mirror = params.add (new MirrorParam (mirrorNameFor (params.size()), {}));
        mirror->addChangeListener (this);
    }
    return params[index];
}

// Ties the slot's parameters to the processor just installed. For a built-in effect, enabled, live
// and mix take on the effect's value objects; for a hosted plug-in, one mirror per parameter gets
// its name, range, unit and value. It gives up quietly if the thread is asked to stop while
// waiting for the lock.
void PluginEffect::updateParameterMirrors()
{
    if (processor == nullptr || juce::Thread::currentThreadShouldExit())
        return;

    if (!tryLockPatiently (effectLock))
        return;

    const LeaveOnExit effect{effectLock};
    const juce::ScopedLock lifetime (lifetimeLock);

    if (processor == nullptr)
        return;

    if (auto* effectProcessor = getInternalEffect())
    {
        enabledParam->wrapHostParameter (&effectProcessor->getEnabledParam(), true);
        // "enabled" now has another value object, so the listener has to move along with it.
        followEnabledValue();
        liveParam->wrapHostParameter (&effectProcessor->getLiveParam(), true);
        mixParam->wrapHostParameter (&effectProcessor->getMixParam(), true);
        syncWithProcessor (effectProcessor);
        effectProcessor->sendChangeMessage();
    }
    else
    {
        const auto& pluginParams = processor->getParameters();
        allocateReports (pluginParams.size());

        for (int i = 0; i < pluginParams.size(); ++i)
        {
            auto* source = pluginParams.getUnchecked (i);
            auto* mirror = getOrCreateMirror (i);
            // The texts at both ends of the travel reveal the plug-in's display range. They are
            // cut again here because a plug-in may ignore the length it was asked for.
            const auto lo = source->getText (0.0f, maxTextLength).substring (0, maxTextLength);
            const auto hi = source->getText (1.0f, maxTextLength).substring (0, maxTextLength);
            const auto current = source->getValue();

            mirror->setParamName (source->getName (maxTextLength).substring (0, maxTextLength));
            // A mirror can be reused from an earlier plug-in, so its curve is set back to linear.
            mirror->setSkewFactor (1.0);

            // "-60" and "12" give a range of -60 to 12. "Off" and "On", or a falling pair such as
            // "1" and "0", get the plain 0 to 1 range.
            if (isNumericText (lo) && isNumericText (hi) && lo.getFloatValue() < hi.getFloatValue())
            {
                mirror->setRange (lo.getFloatValue(), hi.getFloatValue());
                mirror->setCurrentRange (lo.getFloatValue(), hi.getFloatValue());
                mirror->setDefaultValue (source->getDefaultValue(), true);
                mirror->setUnits (source->getLabel());
            }
            else
            {
                mirror->setRange (0.0f, 1.0f);
                mirror->setCurrentRange (0.0f, 1.0f);
                mirror->setUnits (source->getLabel());
            }

            // Both kinds take the plug-in's current value, and remember it as exchanged: the change messages of
            // this rebuild then write nothing back into the plug-in.
            exchanged[(size_t)i] = current;
            reports[(size_t)i] = noReport;
            mirror->setNormalisedValue (current, false, 0.0);
            setActive (*mirror, enabledParam->getPlainValue() != 0.0f || liveParam->getPlainValue() != 0.0f);
        }
    }

    processor->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
}

// Used after a state has been restored, when many values may have changed at once. A waiting
// report is discarded, since it may be older than the value just read, and the value is noted as
// exchanged so that it is not sent back.
void PluginEffect::rereadMirrorsFromPlugin()
{
    if (processor == nullptr || internalEffect)
        return;

    const auto& pluginParams = processor->getParameters();
    // The three counts can differ, as mirrors and report arrays may outlast a larger plug-in, so
    // the smallest one sets the limit.
    for (int i = 0; i < juce::jmin (pluginParams.size(), numReports.load(), params.size()); ++i)
    {
        const auto current = pluginParams.getUnchecked (i)->getValue();
        exchanged[(size_t)i] = current;
        reports[(size_t)i] = noReport;
        params.getUnchecked (i)->setNormalisedValue (current, false, 0.0);
    }
}

// Controls respond while the slot is enabled or live. Live counts by itself because "enabled" is
// then a momentary button that rests at off.
bool PluginEffect::areControlsActive() const
{
    return hasProcessor() && (enabledParam->getPlainValue() != 0.0f || liveParam->getPlainValue() != 0.0f);
}

void PluginEffect::updateMirrorsActive()
{
    const auto active = areControlsActive();
    for (auto* mirror : params)
        setActive (*mirror, active);
}

// Moves the listener to the value object that "enabled" uses now, and does nothing if that is the
// one already followed. Call it after each re-binding, or changes of the new object go unnoticed.
void PluginEffect::followEnabledValue()
{
    auto* current = enabledParam->getValueObject();
    if (current == followedEnabledValue.get())
        return;
    if (followedEnabledValue != nullptr)
        followedEnabledValue->removeListener (this);
    followedEnabledValue = current;
    if (current != nullptr)
        current->addListener (this);
}

void PluginEffect::valueObjectChanged (ParameterValueObject& object)
{
    // A message from an object no longer followed is ignored, as are changes in an empty slot or
    // off the message thread.
    if (&object != followedEnabledValue.get() || !processorPresent.load() || !onMessageThreadProper())
        return;
    updateMirrorsActive();
}

void PluginEffect::setLiveMode (bool live)
{
    const auto value = live ? 1.0f : 0.0f;
    // Written only if it differs. This method also runs as the answer to a change of the live
    // parameter, and an unconditional write would announce another change.
    if (liveParam->getNormalisedValue() != value)
        liveParam->setNormalisedValue (value, true, 0.0);

    // "enabled" becomes a momentary button while live, a toggle otherwise; its range is 0..1 either way.
    enabledParam->triggerMode = live ? 2 : 1;
    enabledParam->setRange (0.0f, 1.0f);
    enabledParam->setCurrentRange (0.0f, 1.0f);
    enabledParam->tint = live ? juce::Colours::lightblue : juce::Colours::gold;
    if (processorPresent.load())
        updateMirrorsActive();
    sendChangeMessage();
}

//==============================================================================
void PluginEffect::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    // May arrive on the audio thread: only stored here, taken into the mirror by the timer.
    if (internalEffect || index < 0 || index >= numReports.load())
        return;

    reports[(size_t)index].store (value);
}

void PluginEffect::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        sendChangeMessage();
}

void PluginEffect::timerCallback()
{
    // Merely tries the lock, so the timer does not stall behind a load. The reports stay in place
    // and are picked up by a later tick.
    const juce::ScopedTryLock effect (effectLock);
    if (!effect.isLocked() || processor == nullptr || internalEffect)
        return;

    for (int i = 0; i < juce::jmin (numReports.load(), params.size()); ++i)
    {
        // Reading and emptying are one atomic step, so a report that arrives just after it is kept
        // for the next tick.
        const auto value = reports[(size_t)i].exchange (noReport);
        if (std::isnan (value))
            continue;

        // Noted before the mirror moves. If the plug-in reports 0.3, the mirror's change message
        // then finds 0.3 already exchanged and sends nothing back, which breaks the loop.
        exchanged[(size_t)i] = value;
        auto* mirror = params.getUnchecked (i);
        if (mirror->getValue() != value)
            mirror->setNormalisedValue (value, true, 0.0);
    }
}

void PluginEffect::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Handled ahead of the processor check, so that live mode can be switched in an empty slot
    // too.
    if (source == liveParam.get())
    {
        setLiveMode (liveParam->getPlainValue() != 0.0f);
        return;
    }

    if (processor == nullptr)
        return;

    if (source == enabledParam.get())
    {
        updateMirrorsActive();
        sendChangeMessage();
        return;
    }

    if (internalEffect)
        return;

    // The processor is tested again below, because it may have been released while this thread
    // waited for the lock.
    const juce::ScopedLock effect (effectLock);
    auto* mirror = dynamic_cast<MidiParam*> (source);
    const auto index = params.indexOf (mirror);
    if (processor == nullptr || index < 0 || index >= numReports.load())
        return;

    auto* target = processor->getParameters()[index];
    if (target == nullptr)
        return;

    // Only a value that did not come from the plug-in goes back to it.
    const auto value = mirror->getValue();
    const auto last = exchanged[(size_t)index].load();
    // With 0.5 exchanged last, a mirror moved to 0.6 differs by 0.1 and is sent; one still at 0.5
    // is an echo and stops here. The tiny tolerance absorbs float rounding.
    if ((!std::isnan (last) && std::abs (last - value) < 1.0e-7f) || target->getValue() == value)
        return;

    // Stored before the call, since the plug-in may report the same value back from inside it. The
    // timer then finds the mirror already there and leaves it alone.
    exchanged[(size_t)index] = value;
    target->setValueNotifyingHost (value);
}

//==============================================================================
bool PluginEffect::visitParameters (ParameterVisitor& visitor, const juce::String& path)
{
    const juce::ScopedLock lifetime (lifetimeLock);
    if (! visitor.visitAll (ParameterVisitor::join (path, "slot"),
                            std::initializer_list<MidiParam*> { enabledParam.get(), mixParam.get(), liveParam.get() }))
        return false;
    if (! visitor.visitAll (ParameterVisitor::join (path, "strip"),
                            std::initializer_list<MidiParam*> { &getVolume(), &getPan(), &getMute(), &getSolo() }))
        return false;
    if (! visitor.visitAll (ParameterVisitor::join (path, "mirror"), params))
        return false;

    if (auto* internal = getInternalEffect())
        return internal->visitParameters (visitor, path);
    return true;
}

void PluginEffect::saveState (juce::ValueTree payload)
{
    // Hosted plug-ins hand their state over under the message manager lock, and the message thread may be
    // installing a processor under the lifetime lock: take the message manager lock first, as everywhere.
    const juce::MessageManagerLock messageLock (juce::Thread::getCurrentThread());
    if (!messageLock.lockWasGained())
        return;

    const juce::ScopedLock lifetime (lifetimeLock);

    enabledParam->saveState (payload);
    mixParam->saveState (payload);
    liveParam->saveState (payload);

    // An empty slot saves just its three parameters, with no plug-in name or state.
    if (processor == nullptr || pluginName.isEmpty())
        return;

    if (auto* effect = getInternalEffect())
    {
        effect->addSessionToState (payload);
    }
    else
    {
        juce::MemoryBlock data;
        processor->getStateInformation (data);
        // The plug-in's binary state is stored as text, two hex digits per byte with a space
        // between bytes: 0x0A 0xFF becomes "0a ff".
        payload.setProperty ("state", juce::String::toHexString (data.getData(), (int)data.getSize(), 1), nullptr);
    }

    payload.setProperty ("pluginName", pluginName, nullptr);
}

// Expects the matching processor to be installed already: it does not read "pluginName", and an
// empty slot ignores the payload. The wait for the lock ends early if the thread is asked to stop.
void PluginEffect::loadState (juce::ValueTree payload)
{
    if (processor == nullptr || juce::Thread::currentThreadShouldExit())
        return;

    if (!tryLockPatiently (effectLock))
        return;

    const LeaveOnExit effect{effectLock};
    if (processor == nullptr)
        return;

    enabledParam->loadState (payload);
    mixParam->loadState (payload);
    liveParam->loadState (payload);
    // Called directly, so that the button mode and colour fit the restored value without waiting
    // for a change message.
    setLiveMode (liveParam->getPlainValue() != 0.0f);

    if (auto* internal = getInternalEffect())
    {
        // Restored right here, from a private copy, as the players are: the slot keeps its payload tree, and no
        // load thread of the effect's own works on a tree this thread still reads.
        if (payload.getChildWithName (internal->getStateIdentifier()).isValid())
            internal->loadStateTreeNow (payload);
        return;
    }

    const auto text = payload.getProperty ("state").toString();
    if (text.isNotEmpty())
    {
        const auto data = decodeHexText (text);
        // A missing or undecodable state is skipped, and the plug-in keeps the state it has.
        if (data.getSize() > 0)
            processor->setStateInformation (data.getData(), (int)data.getSize());
    }

    // A plug-in need not report the values a restored state brings, so they are read back from it.
    rereadMirrorsFromPlugin();
}
