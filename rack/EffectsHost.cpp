/*
 * Runs a block through a growing list of effect slots and crossfades the result with a dry copy.
 * Changes to the list happen under slotLock and end in publishSlots, which hands the audio side a
 * new snapshot; processBlock, handleIncomingMidi and the busy checks read that snapshot without
 * locking. addSlot is the one place where the chain grows, and it also adopts slots that a view
 * was shown past the end. The remaining code builds the rack's rows and keeps their widths and
 * open panels by row position.
 */
#include "rack/EffectsHost.h"

#include "framework/CommonConstants.h"
#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/ParameterWalk.h"
#include "rack/ControlsContainer.h"
#include "rack/EffectRowUI.h"

namespace
{
constexpr double mixRampSeconds = 0.05;
constexpr int reservedMidiBytes = 4096;
constexpr int reservedChannels = 8;

// Numbers the hosts of the process (message thread only).
int hostCounter = 0;
} // namespace

EffectsHost::EffectsHost (InternalPlugin* ownerProcessor)
    : owner (ownerProcessor), sharedData (MySharedData::getInstance()), name ("Effect Host " + juce::String (++hostCounter))
{
    // The plain value runs from 0 to 100 for display, while processBlock reads the normalised one,
    // so 30 % gives a wet gain of 0.3 and a dry gain of 0.7.
    fxMix = std::make_unique<MidiParam> ("FX Mix", juce::NormalisableRange<float> (0.0f, 1.0f));
    fxMix->setParamName ("Master FX Mix");
    fxMix->setCurrentRange (0.0f, 100.0f);
    fxMix->setUnits ("%");
    fxMix->setPlainValue (100.0f);
    fxMix->setDefaultValue (1.0f, true);

    // A plain switch: a learned controller sets it by value (it is no toggle button).
    fxEnable = std::make_unique<MidiParam> ("FX Enable", toggleRange);
    if (auto* object = fxEnable->getValueObject())
        object->integerSteps = true;
    fxEnable->setDefaultValue (1.0f, true);
    fxEnable->setPlainValue (1.0f);

    // Starts fully wet, in line with the two defaults above, so the first block does not fade in.
    mixRamp.setCurrentAndTargetValue (1.0f);
    gatheredMidi.ensureSize (reservedMidiBytes);

    addSlot();
}

EffectsHost::~EffectsHost()
{
    // Weak references to the host turn null before any of its members are torn down.
    masterReference.clear();

    const juce::ScopedLock lock (slotLock);
    for (auto* slot : slots)
        slot->removeChangeListener (this);

    // Readers test this pointer for null, so a walk that begins after this point finds no slots.
    published = nullptr;
    {
        const juce::ScopedLock again (slotLock);
        heldApart.clear();
        for (int i = slots.size(); --i >= 0;)
            slots.remove (i);
        slots.clear();
    }

    for (int i = params.size(); --i >= 0;)
        params.remove (i);
}

//==============================================================================
void EffectsHost::publishSlots()
{
    // Called with slotLock held. The list is filled before its pointer is stored, so a reader gets
    // either the previous list or the complete new one. The raw pointers in it stay valid because
    // slots leave the array only in the destructor.
    auto* next = snapshots.add (new SlotList());
    for (auto* slot : slots)
        next->slots.add (slot);
    published = next;
}

void EffectsHost::addSlot()
{
    // The message lock is taken before slotLock. When it is not gained the chain keeps its length,
    // which is how the loops that call this method notice the failure.
    const juce::MessageManagerLock messageLock (juce::Thread::getCurrentThread());
    if (!messageLock.lockWasGained())
        return;

    PluginReferencer::Ptr slot;
    {
        const juce::ScopedLock lock (slotLock);
        // The size is the index about to be filled. If a view already shows a slot there, that
        // same object joins the chain, so the view stays attached to it. The local pointer keeps
        // it alive while its map entry is erased.
        if (const auto shown = heldApart.find (slots.size()); shown != heldApart.end())
        {
            slot = shown->second;
            heldApart.erase (shown);
            slot->setHeldApart (false);
        }
        else
        {
            slot = new PluginReferencer (this, slots.size() + 1);
        }
        // A rate of 0 means the host is not prepared yet. Otherwise the slot is prepared before it
        // is published, so the audio thread does not meet it unprepared.
        if (preparedRate.load() > 0.0)
            slot->getEffect()->prepareToPlay (preparedRate.load(), preparedBlock.load());
        slots.add (slot);
        publishSlots();
    }

    slot->addChangeListener (this);
    sendChangeMessage();
}

bool EffectsHost::runsNoEffects() const noexcept
{
    if (const auto* list = published.load())
        for (const auto* slot : list->slots)
            if (slot->isTaken())
                return false;
    return true;
}

int EffectsHost::getNumSlots() const
{
    const juce::ScopedLock lock (slotLock);
    return slots.size();
}

PluginReferencer::Ptr EffectsHost::getSlot (int index)
{
    if (index < 0)
        return nullptr;

    // With one slot and index 3 this adds three. An unchanged count means addSlot gave up, and
    // without that test the loop would never end.
    while (getNumSlots() <= index)
    {
        const auto before = getNumSlots();
        addSlot();
        if (getNumSlots() == before)
            return nullptr;
    }

    return getExistingSlot (index);
}

PluginReferencer::Ptr EffectsHost::getExistingSlot (int index) const
{
    const juce::ScopedLock lock (slotLock);
    // An index out of range on either side, negative included, yields null.
    return slots[index];
}

PluginReferencer::Ptr EffectsHost::getShownSlot (int index)
{
    if (index < 0)
        return nullptr;

    const juce::ScopedLock lock (slotLock);
    if (index < slots.size())
        return slots[index];

    // The lookup creates an empty entry the first time, so later calls for the same index return
    // the same slot. Its number is already the one it will have in the chain (index 4, number 5).
    // The host neither prepares it nor listens to it until addSlot adopts it.
    auto& shown = heldApart[index];
    if (shown == nullptr)
    {
        shown = new PluginReferencer (this, index + 1);
        shown->setHeldApart (true);
    }
    return shown;
}

void EffectsHost::takeIntoChain (PluginReferencer& slot)
{
    // Stays -1 for a slot that is not held apart, and the loop below is skipped. With two slots in
    // the chain and this one held at index 4, three calls to addSlot fill indices 2, 3 and 4, the
    // last with this slot. slotLock is released first because addSlot waits for the message lock,
    // whose holder may itself want slotLock.
    int index = -1;
    {
        const juce::ScopedLock lock (slotLock);
        for (const auto& [at, shown] : heldApart)
            if (shown.get() == &slot)
                index = at;
    }
    while (index >= 0 && getNumSlots() <= index)
    {
        const auto before = getNumSlots();
        addSlot();
        if (getNumSlots() == before)
            return;
    }
}

juce::AudioProcessor* EffectsHost::getEffectProcessor (int index) const
{
    if (auto slot = getExistingSlot (index))
        return slot->getProcessor();
    return nullptr;
}

void EffectsHost::addEffect (std::unique_ptr<juce::PluginDescription> description)
{
    if (description == nullptr)
        return;

    // A slot still loading what an earlier call gave it is taken.
    for (int i = 0; i < getNumSlots(); ++i)
    {
        if (auto slot = getExistingSlot (i); slot != nullptr && !slot->isTaken())
        {
            slot->loadDescription (*description, false);
            return;
        }
    }

    addSlot();
    if (auto slot = getExistingSlot (getNumSlots() - 1))
        slot->loadDescription (*description, false);
}

bool EffectsHost::isAnyEffectBusy() const
{
    if (auto* list = published.load())
        for (auto* slot : list->slots)
            if (slot->isBusy())
                return true;

    return false;
}

void EffectsHost::setPlayHead (juce::AudioPlayHead* playHead)
{
    const juce::ScopedLock lock (slotLock);
    for (auto* slot : slots)
        if (auto* processor = slot->getProcessor())
            processor->setPlayHead (playHead);
}

void EffectsHost::setHostName (const juce::String& newName)
{
    name = newName;

    const juce::ScopedLock lock (slotLock);
    for (auto* slot : slots)
        slot->hostName = newName;
}

bool EffectsHost::visitParameters (ParameterVisitor& visitor, const juce::String& path)
{
    if (! visitor.visitAll (ParameterVisitor::join (path, "fx"), std::initializer_list<MidiParam*> { fxMix.get(), fxEnable.get() }))
        return false;

    for (int i = 0; i < getNumSlots(); ++i)
        if (auto slot = getExistingSlot (i))
            if (! slot->visitParameters (visitor, ParameterVisitor::join (path, "fx" + juce::String (i))))
                return false;
    return true;
}

void EffectsHost::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Passes on a change of any slot in the chain, so a listener need only register with the host.
    sendChangeMessage();
}

//==============================================================================
void EffectsHost::prepareToPlay (double sampleRate, int blockSize)
{
    preparedRate = sampleRate;
    preparedBlock = blockSize;

    // Allocates room for eight channels up front, so the setSize in processBlock can reuse the
    // memory for blocks within that size.
    dryBuffer.setSize (reservedChannels, juce::jmax (1, blockSize), false, true, false);
    gatheredMidi.ensureSize (reservedMidiBytes);

    {
        const juce::ScopedLock lock (slotLock);
        for (auto* slot : slots)
            slot->getEffect()->prepareToPlay (sampleRate, blockSize);
    }

    // Also jumps to the current target, ending a fade in progress. At 48000 Hz the ramp lasts 2400
    // samples.
    mixRamp.reset (sampleRate, mixRampSeconds);
    mixRampLength = (int)std::floor (mixRampSeconds * sampleRate);
}

void EffectsHost::handleIncomingMidi (juce::MidiBuffer& midi, juce::MidiBuffer&)
{
    if (midi.isEmpty())
        return;

    fxMix->handleIncomingMidi (midi, {}, -1.0f);
    fxEnable->handleIncomingMidi (midi, {}, -1.0f);
    for (auto* param : params)
        param->handleIncomingMidi (midi, {}, -1.0f);

    if (auto* list = published.load())
        for (auto* slot : list->slots)
            slot->offerMidi (midi);
}

void EffectsHost::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A disabled chain keeps running its slots until the fade has reached exactly 0, which the
    // ramp does on its last step; from then on the block is left untouched. An enabled chain with
    // the mix at 0 still runs them.
    const auto enabled = fxEnable->getPlainValue() != 0.0f;
    if (!enabled && mixRamp.getCurrentValue() == 0.0f)
        return;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    dryBuffer.setSize (numChannels, numSamples, false, false, true);
    if (buffer.hasBeenCleared())
        dryBuffer.clear();
    else
        for (int ch = 0; ch < numChannels; ++ch)
            dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    gatheredMidi.clear();
    if (auto* list = published.load())
        for (auto* slot : list->slots)
            slot->processBlock (buffer, midi, gatheredMidi);
    // Whatever the slots leave here is dropped with the block.
    gatheredMidi.clear();

    // The gains at both ends of the block come from one ramp, and wet and dry always add up to 1.
    // Switching off at 48000 Hz with blocks of 480 takes g1 from 1 to 0.8, then 0.6, and reaches 0
    // after five blocks. Setting an unchanged target does not restart the ramp.
    const auto g0 = mixRamp.getCurrentValue();
    mixRamp.setTargetValue (enabled ? fxMix->getNormalisedValue() : 0.0f);
    mixRamp.skip (numSamples);
    const auto g1 = mixRamp.getCurrentValue();

    if (numSamples <= 0)
        return;

    // Read once before the loop, since the first getWritePointer drops the flag for the whole
    // buffer.
    const auto wasClear = buffer.hasBeenCleared();
    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (wasClear)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), numSamples); // no longer marked clear
        else
            buffer.applyGainRamp (ch, 0, numSamples, g0, g1);
        buffer.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), numSamples, 1.0f - g0, 1.0f - g1);
    }
}

//==============================================================================
void EffectsHost::createRowComponents (juce::Array<juce::Component*>& components)
{
    // The order must match the indices of createRowComponent. The array does not own its
    // components, so they pass to the caller.
    components.add (new EffectsMixUI());
    components.add (new ControlsContainer (this));
    appendSlotRows (components);
}

void EffectsHost::appendSlotRows (juce::Array<juce::Component*>& components)
{
    // The size is read again on each pass, so a slot appended meanwhile gets a row too.
    for (int i = 0;; ++i)
    {
        PluginReferencer::Ptr slot;
        {
            const juce::ScopedLock lock (slotLock);
            if (i >= slots.size())
                return;
            slot = slots[i];
        }
        components.add (new EffectRowUI (slot.get()));
    }
}

juce::Component* EffectsHost::createRowComponent (int index)
{
    if (index == 0)
        return new EffectsMixUI();
    if (index == 1)
        return new ControlsContainer (this);
    if (index >= 2)
        if (auto slot = getExistingSlot (index - 2))
            return new EffectRowUI (slot.get());
    return nullptr;
}

void EffectsHost::storeUIState (juce::Array<juce::Component*>& components)
{
    for (int i = 0; i < components.size(); ++i)
    {
        auto* component = components.getUnchecked (i);
        // Keys use the position in the array, so restoring needs the rows in the order in which
        // they were stored.
        uiState.setProperty ("width" + juce::String (i), component->getWidth(), nullptr);
        if (auto* container = dynamic_cast<ControlsContainer*> (component))
            uiState.setProperty ("controlName" + juce::String (i), container->getName(), nullptr);
    }
    // Empties the caller's array without deleting the components.
    components.clear();
}

void EffectsHost::restoreUIState (juce::Array<juce::Component*>& components)
{
    for (int i = 0; i < components.size(); ++i)
    {
        auto* component = components.getUnchecked (i);
        // A row with no stored width keeps the one it has.
        const int width = uiState.getProperty ("width" + juce::String (i), component->getWidth());
        component->setSize (width, component->getHeight());

        const juce::Identifier key ("controlName" + juce::String (i));
        if (auto* container = dynamic_cast<ControlsContainer*> (component); container != nullptr && uiState.hasProperty (key))
            container->openPanelByName (uiState.getProperty (key).toString());
    }
    components.clear();
}
