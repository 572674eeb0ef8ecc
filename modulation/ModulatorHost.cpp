/*
 * Keeps the lists of ordinary, meta and MIDI modulators of one processor and turns their output
 * into parameter values. Edits change the live lists under their locks, then publish a copy, the
 * snapshot, through an atomic pointer. The audio thread takes the waiting snapshot at the start of
 * a modulator pass and hands the old one back, so it neither waits for a list lock nor frees a
 * list. The control-rate pass runs the modulators, and applySumsToParameters then moves the
 * targets by the sums left in their value objects. Audio-rate modulators instead fill a per-sample
 * buffer in each target that accepts them.
 */
#include "modulation/ModulatorHost.h"

#include "framework/InternalPlugin.h"
#include "modulation/MetaMod.h"
#include "framework/ModulationPass.h"
#include "framework/MySharedData.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"

#include <cmath>

namespace
{
// One stamp per application pass, process-wide: value objects are shared between processors (mirrors), and
// a value object handled once in a pass is skipped for the rest of it.
std::atomic<juce::uint32> applyPassCounter{0};

// False for a link whose target is gone or has no value object, so a caller that gets true may
// dereference valueObjectOf for the same link.
bool acceptsAudioRate (const ModLink& link)
{
    auto* target = link.target.get();
    auto* vo = target != nullptr ? target->getValueObject() : nullptr;
    return vo != nullptr && vo->acceptsAudioMod;
}

ParameterValueObject* valueObjectOf (const ModLink& link)
{
    auto* target = link.target.get();
    return target != nullptr ? target->getValueObject() : nullptr;
}

// The modulator as an audio-rate modulator, or null.
AudioMod* asAudioMod (AutoMod* modulator)
{
    // The type is compared first, so the dynamic_cast runs only for modulators that call
    // themselves audio. One that does so without being an AudioMod still gives null.
    return modulator != nullptr && modulator->getModType() == modTypeAudio ? dynamic_cast<AudioMod*> (modulator)
                                                                           : nullptr;
}

// Runs fn on every value object that a link of the modulator targets and that accepts audio-rate modulation.
template <typename Fn> void forEachAudioTarget (AutoMod& modulator, Fn&& fn)
{
    // Must outlive the loop: it keeps the targets read from the links alive while fn works on
    // their value objects. An object targeted by two links is handed to fn twice, so fn must
    // tolerate repeats.
    const ModulationPass pass;
    for (const auto& link : modulator.getAudioLinks())
        if (acceptsAudioRate (link))
            fn (*valueObjectOf (link));
}
} // namespace

// Starts with an empty snapshot because the audio passes read current without a null check.
ModulatorHost::ModulatorHost (InternalPlugin& ownerProcessor)
    : owner (ownerProcessor)
    , current (std::make_unique<Snapshot>())
{
}

// The timer stops first so that no callback comes in while the snapshots are being freed.
ModulatorHost::~ModulatorHost()
{
    stopTimer();
    releaseAll();
}

// Replaces current directly instead of through the pending pointer, so no audio pass may be
// running during the call.
void ModulatorHost::releaseAll()
{
    for (auto& list : live)
    {
        // Modulators are reference counted and may outlive the host, so each one's pointer back to
        // this host is cleared before the lists let go of it.
        const juce::ScopedLock modulatorLock (list.modulators.getLock());
        const juce::ScopedLock stateLock (list.states.getLock());
        for (auto* modulator : list.modulators)
            release (modulator);
        list.modulators.clear();
        list.states.clear();
    }

    delete pending.exchange (nullptr);
    delete retired.exchange (nullptr);
    current = std::make_unique<Snapshot>();
}

//==============================================================================
AutoMod::Ptr ModulatorHost::makeModulator (int type)
{
    switch (type)
    {
        case modTypeLfo:
            return new WaveGenMod();
        case modTypeEnv:
            return new EnvFollMod();
        case modTypeAdsr:
            return new ADSRMod();
        case modTypeSeq:
            return new SeqMod();
        case modTypeCurve:
            return new CurveMod();
        case modTypeAudio:
            return new AudioMod();
        default:
            // modTypeNone ends here too: an empty slot is a plain AutoMod.
            return new AutoMod();
    }
}

void ModulatorHost::setAudioSourceChoicesOn (AutoMod* modulator)
{
    if (auto* audio = dynamic_cast<AudioMod*> (modulator))
        audio->setAudioSourceChoices (owner.getAudioSourceChoices());
}

// Makes this host the one that the modulator's link edits go to. Needed for each modulator
// entering a list, and undone by release when it leaves.
void ModulatorHost::adopt (AutoMod* modulator)
{
    if (modulator != nullptr)
        modulator->setLinkEditHost (this);
}

void ModulatorHost::release (AutoMod* modulator)
{
    // Another host may have adopted the modulator in the meantime; its registration must survive,
    // so only our own is cleared.
    if (modulator != nullptr && modulator->getLinkEditHost() == this)
        modulator->setLinkEditHost (nullptr);
}

// Publishes without setting a dirty bit or sending a change message, unlike the other methods that
// add to a list. The slot's state is not made in the live list here.
void ModulatorHost::addInitialEmptyModulator()
{
    auto& list = live[ordinary];
    {
        const juce::ScopedLock modulatorLock (list.modulators.getLock());
        AutoMod::Ptr modulator = new AutoMod();
        adopt (modulator.get());
        list.modulators.add (modulator);
    }
    publishSnapshot();
}

// The caller holds both list locks and calls listsChanged after releasing them. Returns null for a
// type outside the switch, such as modTypeMidi, and leaves the lists as they were.
AutoMod::Ptr ModulatorHost::createModulatorLocked (int type)
{
    switch (type)
    {
        case modTypeNone:
        case modTypeLfo:
        case modTypeEnv:
        case modTypeAdsr:
        case modTypeSeq:
        case modTypeCurve:
        case modTypeAudio:
            break;
        default:
            return nullptr;
    }

    auto& list = live[ordinary];

    // Every modulator already listed gets its state first, so the new state pairs with the new modulator by
    // index instead of only by count.
    syncModStates (list.states, list.modulators);

    auto modulator = makeModulator (type);
    setAudioSourceChoicesOn (modulator.get());
    adopt (modulator.get());
    list.modulators.add (modulator);

    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    modulator->registerModState (state.get());
    // With three modulators and three states before the call, the new modulator sits at index 3
    // and its state is inserted at 3. A surplus state would be pushed behind it rather than be
    // paired with it.
    const auto index = list.modulators.size() - 1;
    if (list.states.size() >= index)
        list.states.insert (index, state);
    else
        list.states.add (state);

    return modulator;
}

AutoMod::Ptr ModulatorHost::createModulator (int type)
{
    auto& list = live[ordinary];
    AutoMod::Ptr modulator;
    {
        const juce::ScopedLock modulatorLock (list.modulators.getLock());
        const juce::ScopedLock stateLock (list.states.getLock());
        modulator = createModulatorLocked (type);
    }

    // Runs after the locks are gone: publishSnapshot takes publishLock before the list locks, and
    // entering it with a list lock held would reverse that order and could deadlock with another
    // publisher.
    if (modulator != nullptr)
        listsChanged (1);

    return modulator;
}

AutoMod::Ptr ModulatorHost::findModulatorFor (int type, MidiParam* param)
{
    // A mirror stands for its source parameter, so a request through either one finds the same
    // modulator. getOrCreateModulatorFor resolves it the same way before it stores ownerParam.
    if (param != nullptr)
        if (auto* source = param->getMirrorSource())
            param = source;
    if (param == nullptr)
        return nullptr;

    for (auto* modulator : live[ordinary].modulators)
        if (modulator != nullptr && modulator->getModType() == type && modulator->ownerParam.get() == param)
            return modulator;
    return nullptr;
}

// Tries three steps in turn: the modulator this parameter already owns, the first usable slot in
// list order, then a new modulator. An empty slot early in the list is therefore taken before a
// matching unlinked modulator further back. A null param skips the first step and gets no link.
AutoMod::Ptr ModulatorHost::getOrCreateModulatorFor (int type, MidiParam* param)
{
    // 1. A modulator of the type that this parameter asked for before.
    if (auto owned = findModulatorFor (type, param))
        return owned;

    if (param != nullptr)
        if (auto* source = param->getMirrorSource())
            param = source;

    auto& modulators = live[ordinary].modulators;
    auto* valueObject = param != nullptr ? param->getValueObject() : nullptr;

    // Gives the index of the link that reaches the parameter, or -1. Value objects are compared
    // first because different parameters can share one, and a link to either then moves the same
    // value.
    const auto linkToParam = [param, valueObject] (AutoMod& modulator) -> int
    {
        for (int i = 0; i < modulator.getNumLinks(); ++i)
        {
            auto* target = modulator.getLink (i).target.get();
            if (target != nullptr && valueObject != nullptr && target->getValueObject() == valueObject)
                return i;
            if (target != nullptr && target == param)
                return i;
        }
        return -1;
    };

    // 2. The first slot that can serve.
    for (int index = 0; index < modulators.size(); ++index)
    {
        AutoMod::Ptr modulator = modulators[index];
        if (modulator == nullptr)
            continue;

        if (modulator->getModType() == modTypeNone)
        {
            // Puts a different object at this index, so the slot must be read again; the modulator
            // held here is no longer the listed one.
            setModulatorType (index, type);
            AutoMod::Ptr replacement = modulators[index];
            if (replacement != nullptr && param != nullptr)
            {
                replacement->addLink (param, 1.0f);
                replacement->ownerParam = param;
            }
            return replacement;
        }

        // A modulator reserved by another parameter is passed over even when it has no active
        // link.
        auto* ownerParam = modulator->ownerParam.get();
        if (modulator->getModType() != type || (ownerParam != nullptr && ownerParam != param))
            continue;

        if (param == nullptr)
            return modulator;

        // A link with amount 0 does not count as use: a modulator whose links are all at 0 can
        // still be given to this parameter.
        bool hasActiveLink = false;
        for (int i = 0; i < modulator->getNumLinks(); ++i)
            hasActiveLink = hasActiveLink || modulator->getLink (i).amount != 0.0f;

        const auto existing = linkToParam (*modulator);

        if (!hasActiveLink)
        {
            if (modulator->locked)
                continue;

            modulator->ownerParam = param;
            // Raises the existing link from 0 to 1 instead of adding a second link to the same
            // target.
            if (existing >= 0)
                modulator->setLinkAmount (existing, 1.0f);
            else
                modulator->addLink (param, 1.0f);
            return modulator;
        }

        // In use, but already moving this parameter, so it is shared as it is and its amount is
        // kept. A modulator busy only with other targets falls through to the next slot.
        if (existing >= 0 && modulator->getLink (existing).amount != 0.0f)
        {
            modulator->ownerParam = param;
            return modulator;
        }
    }

    // 3. A new one.
    auto modulator = createModulator (type);
    if (modulator != nullptr && param != nullptr)
    {
        modulator->addLink (param, 1.0f);
        modulator->ownerParam = param;
    }
    return modulator;
}

// Swaps in a new object of the type while the slot's state stays at its index and is registered
// with the replacement. Does nothing for an index out of range, a locked modulator or an unchanged
// type, and then sends no message.
void ModulatorHost::setModulatorType (int index, int type)
{
    auto& list = live[ordinary];
    {
        const juce::ScopedLock modulatorLock (list.modulators.getLock());
        const juce::ScopedLock stateLock (list.states.getLock());

        // This reference keeps the old modulator alive after the list drops it, so that release
        // can still be called on it below.
        AutoMod::Ptr old = list.modulators[index];
        if (old == nullptr || old->locked || old->getModType() == type)
            return;

        // Must come before clearLinks, since the links are the only way to the value objects whose
        // offsets have to be zeroed.
        clearModulation (old.get());
        old->clearLinks();

        auto replacement = makeModulator (type);
        setAudioSourceChoicesOn (replacement.get());

        if (auto* state = list.states[index].get())
        {
            old->unregisterModState (state);
            replacement->registerModState (state);
        }

        adopt (replacement.get());
        list.modulators.set (index, replacement);
        release (old.get());

        if (type == modTypeMidi && index != list.modulators.size() - 1)
            list.modulators.move (index, list.modulators.size() - 1);
    }

    listsChanged (1);
}

void ModulatorHost::setNumModulators (int n)
{
    resizeList (ordinary, n, [] { return AutoMod::Ptr (new AutoMod()); });
}

void ModulatorHost::setNumMetaMods (int n)
{
    resizeList (meta, n, [] { return AutoMod::Ptr (new MetaMod()); });
}

// Shrinks from the end and grows with whatever the factory makes; a negative n counts as 0. Going
// from 4 to 2 takes index 3 off first, then 2, so the remaining modulators keep their indices.
void ModulatorHost::resizeList (List which, int n, const std::function<AutoMod::Ptr()>& makeModulator)
{
    auto& list = live[(size_t)which];
    {
        const juce::ScopedLock modulatorLock (list.modulators.getLock());
        const juce::ScopedLock stateLock (list.states.getLock());

        n = juce::jmax (0, n);
        while (list.modulators.size() > n)
        {
            AutoMod::Ptr last = list.modulators.getLast();
            clearModulation (last.get());
            release (last.get());
            list.modulators.removeLast();
        }

        while (list.modulators.size() < n)
        {
            // Calls the factory passed in, which hides the member function of the same name here.
            AutoMod::Ptr modulator = makeModulator();
            adopt (modulator.get());
            list.modulators.add (modulator);
        }

        syncModStates (list.states, list.modulators);
    }

    listsChanged (which == ordinary ? 1 : (which == meta ? 2 : 4));
}

// The ordinary list is never emptied by this call: a sole modulator stays as a slot of type
// modTypeNone without links, and keeps its state.
void ModulatorHost::removeModulator (int index)
{
    auto& list = live[ordinary];
    {
        const juce::ScopedLock modulatorLock (list.modulators.getLock());
        const juce::ScopedLock stateLock (list.states.getLock());

        AutoMod::Ptr modulator = list.modulators[index];
        if (modulator == nullptr)
            return;

        clearModulation (modulator.get());

        if (list.modulators.size() == 1)
        {
            modulator->clearLinks();
            modulator->setModType (modTypeNone);
        }
        else
        {
            modulator->clearLinks();
            // The state goes with its modulator. If it stayed, removing index 1 of 3 would leave
            // the modulator that moves down to 1 with the state of the removed one.
            if (auto* state = list.states[index].get())
            {
                modulator->unregisterModState (state);
                list.states.remove (index);
            }
            release (modulator.get());
            list.modulators.remove (index);
        }
    }

    listsChanged (1);
}

// Adds a new MetaMod on every call, whatever the list already holds.
AutoMod::Ptr ModulatorHost::getOrCreateMetaMod()
{
    auto& list = live[meta];
    AutoMod::Ptr modulator = new MetaMod();
    {
        const juce::ScopedLock modulatorLock (list.modulators.getLock());
        const juce::ScopedLock stateLock (list.states.getLock());
        adopt (modulator.get());
        list.modulators.add (modulator);
        syncModStates (list.states, list.modulators);
    }

    listsChanged (2);
    return modulator;
}

// The emptiness test and the additions share one hold of the locks, so two callers cannot both
// find the list empty. Returns false, with nothing changed or announced, when meta modulators
// exist or count is not positive.
bool ModulatorHost::addMetaModsWhenNone (int count)
{
    auto& list = live[meta];
    {
        const juce::ScopedLock modulatorLock (list.modulators.getLock());
        const juce::ScopedLock stateLock (list.states.getLock());
        if (! list.modulators.isEmpty() || count <= 0)
            return false;
        for (int i = 0; i < count; ++i)
        {
            AutoMod::Ptr modulator = new MetaMod();
            adopt (modulator.get());
            list.modulators.add (modulator);
        }
        syncModStates (list.states, list.modulators);
    }

    listsChanged (2);
    return true;
}

void ModulatorHost::addModulator (List which, AutoMod::Ptr modulator)
{
    if (modulator == nullptr)
        return;

    auto& list = live[(size_t)which];
    {
        const juce::ScopedLock modulatorLock (list.modulators.getLock());
        const juce::ScopedLock stateLock (list.states.getLock());
        setAudioSourceChoicesOn (modulator.get());
        adopt (modulator.get());
        list.modulators.add (modulator);
        syncModStates (list.states, list.modulators);
    }

    // The list's index picks its bit: ordinary is 1, meta 2, midi 4, the same values that
    // resizeList passes.
    listsChanged (1 << (int)which);
}

// Zeroes what the modulator left in its targets but keeps its links. The parameters' current
// values are not moved here; releaseQuietTargets does that once no enabled link with an amount
// reaches them.
void ModulatorHost::clearModulation (AutoMod* modulator)
{
    if (modulator == nullptr || modulator->getModType() == modTypeNone)
        return;

    const bool isAudio = modulator->getModType() == modTypeAudio;

    for (int i = 0; i < modulator->getNumLinks(); ++i)
    {
        auto* target = modulator->getLink (i).target.get();
        auto* vo = target != nullptr ? target->getValueObject() : nullptr;
        if (vo == nullptr)
            continue;

        vo->modSum = 0.0f;
        vo->publishedModOffset.store (0.0f);
        vo->modOffset = 0.0f;

        if (isAudio)
            vo->resetModulation();
    }
}

// Matches by value object, so links that reach the same value through another parameter are
// removed as well. Null objects are not collected, so a target without one never matches.
void ModulatorHost::removeLinksToParams (int firstIndex, int count)
{
    juce::Array<ParameterValueObject*> targets;
    for (int i = firstIndex; i < firstIndex + count; ++i)
        if (auto* vo = owner.getParamValueObject (i))
            targets.add (vo);

    for (auto& list : live)
    {
        const juce::ScopedLock modulatorLock (list.modulators.getLock());
        for (auto* modulator : list.modulators)
        {
            if (modulator == nullptr)
                continue;

            // Goes backwards because removing a link shifts the later ones down; counting up would
            // skip the link after each removed one.
            for (int i = modulator->getNumLinks(); --i >= 0;)
            {
                auto* target = modulator->getLink (i).target.get();
                if (target != nullptr && targets.contains (target->getValueObject()))
                    modulator->removeLink (i);
            }
        }
    }
}

void ModulatorHost::editModulatorLinks (AutoMod& modulator, const std::function<void()>& edit)
{
    // A modulator outside the lists is edited directly, with no lock and no change message.
    auto* list = findListHolding (modulator);
    if (list == nullptr)
    {
        edit();
        return;
    }

    {
        const juce::ScopedLock modulatorLock (list->modulators.getLock());
        edit();
    }

    // The modulator hands its new links to the audio thread itself; the lists are unchanged.
    dirtyMask.fetch_or (1 << (int)(list - live.data()));
    owner.getModulationBroadcaster().sendChangeMessage();
}

ModulatorHost::ListPair* ModulatorHost::findListHolding (AutoMod& modulator)
{
    for (auto& list : live)
        if (list.modulators.contains (&modulator))
            return &list;

    return nullptr;
}

//==============================================================================
void ModulatorHost::listsChanged (int mask)
{
    // The bit is set before publishing so that the new snapshot's mask includes this change.
    dirtyMask.fetch_or (mask);
    publishSnapshot();
    owner.getModulationBroadcaster().sendChangeMessage();
}

// The snapshot holds its own arrays but refers to the same modulators and states as the live
// lists, so running state carries over from one snapshot to the next. publishLock keeps publishers
// and the timer from working on the handover at the same time.
void ModulatorHost::publishSnapshot()
{
    const juce::ScopedLock lock (publishLock);
    // refreshSnapshot takes nothing while a retired snapshot is waiting, so emptying that place
    // first lets the new one be taken at the next pass.
    collectRetired();

    auto next = std::make_unique<Snapshot>();
    // Bits stay set until a snapshot is adopted. If one with mask 1 is replaced before that and a
    // meta change follows, the next carries 1 and 2, together 3.
    next->mask = dirtyMask.load();

    for (size_t i = 0; i < live.size(); ++i)
    {
        auto& source = live[i];
        auto& copy = next->lists[i];
        const juce::ScopedLock modulatorLock (source.modulators.getLock());
        const juce::ScopedLock stateLock (source.states.getLock());
        copy.modulators.addArray (source.modulators);
        copy.states.addArray (source.states);
        // States still missing (a list extended without its states) are made here, off the audio thread.
        syncModStates (copy.states, copy.modulators);
    }

    // Whatever comes out was never adopted and belongs to this thread. The exchange ensures that a
    // snapshot goes either to the audio thread or to this delete, not to both.
    delete pending.exchange (next.release());

    // The timer frees what the audio thread retires. Without a message manager it is not started,
    // and the next publish does the freeing.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (50);
}

void ModulatorHost::collectRetired()
{
    delete retired.exchange (nullptr);
}

void ModulatorHost::timerCallback()
{
    const juce::ScopedLock lock (publishLock);
    collectRetired();

    // Keeps ticking while a snapshot waits to be adopted, because its adoption will retire
    // another.
    if (pending.load() == nullptr)
        stopTimer();
}

// Runs on the audio thread, and only moves pointers: no lock, allocation or delete. When the
// previous snapshot has not been collected yet, the pending one waits for a later pass, since
// storing over retired would lose the older one.
void ModulatorHost::refreshSnapshot() noexcept
{
    if (pending.load() == nullptr || retired.load() != nullptr)
        return;

    // The pointer may have changed since the test above. A newer snapshot is just as welcome, and
    // null means it was withdrawn.
    auto* next = pending.exchange (nullptr);
    if (next == nullptr)
        return;

    // Clears just the bits this snapshot covers; a bit of another list set since it was built
    // stays.
    dirtyMask.fetch_and (~next->mask);
    retired.store (current.release());
    current.reset (next);
}

// Judges by the adopted snapshot, not the live lists. Two or more ordinary slots count as
// modulation even if all are empty; a single one counts only when it has a type.
bool ModulatorHost::hasModulation() const noexcept
{
    const auto& lists = current->lists;
    if (lists[meta].modulators.size() > 0 || lists[midi].modulators.size() > 0)
        return true;

    const auto& modulators = lists[ordinary].modulators;
    if (modulators.size() > 1)
        return true;

    auto* first = modulators.size() == 1 ? modulators.getObjectPointerUnchecked (0) : nullptr;
    return first != nullptr && first->getModType() != modTypeNone;
}

bool ModulatorHost::runsOwnModulators() const
{
    return owner.isMasterProcessor() || owner.isSlotEffect;
}

//==============================================================================
void ModulatorHost::runControlRateModulators (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer&)
{
    if (!runsOwnModulators())
        return;

    refreshSnapshot();
    if (!hasModulation())
        return;

    const auto n = buffer.getNumSamples();

    auto& metaList = current->lists[meta];
    // A modulator without a state at its index cannot be run, so the shorter of the two lists sets
    // the limit.
    for (int i = 0; i < juce::jmin (metaList.modulators.size(), metaList.states.size()); ++i)
    {
        auto* modulator = metaList.modulators.getObjectPointerUnchecked (i);
        auto* state = metaList.states.getObjectPointerUnchecked (i);
        if (modulator == nullptr || state == nullptr)
            continue;
        state->blockSize = n;
        modulator->processMod (state);
    }

    // An instrument reports 1 while any note is held and 0 otherwise. Other processors report the
    // RMS of their first channel, about 0.71 for a full-scale sine, and 0 for an empty or cleared
    // buffer.
    float inputLevel = 0.0f;
    if (owner.isInstrument())
        inputLevel = owner.heldNoteCount.load() > 0 ? 1.0f : 0.0f;
    else if (buffer.getNumChannels() > 0 && n > 0 && !buffer.hasBeenCleared())
        inputLevel = buffer.getRMSLevel (0, 0, n);

    auto& ordinaryList = current->lists[ordinary];
    for (int i = 0; i < juce::jmin (ordinaryList.modulators.size(), ordinaryList.states.size()); ++i)
    {
        auto* modulator = ordinaryList.modulators.getObjectPointerUnchecked (i);
        auto* state = ordinaryList.states.getObjectPointerUnchecked (i);
        if (modulator == nullptr || state == nullptr)
            continue;
        state->blockSize = n;
        state->inputLevel = inputLevel;
        modulator->processMod (state);
    }

    applyModulationToParams (ordinaryList.modulators, ordinaryList.states, noExtraStates, n, true, true);
    applyModulationToParams (metaList.modulators, metaList.states, noExtraStates, n, true, true);

    auto& midiList = current->lists[midi];
    if (midiList.modulators.size() > 0)
        applyModulationToParams (midiList.modulators, midiList.states, noExtraStates, n, true, true);
}

void ModulatorHost::runAudioRateModulators (juce::AudioBuffer<float>& buffer)
{
    // Needed here as well because this pass can run without the control-rate one.
    refreshSnapshot();

    auto& list = current->lists[ordinary];
    const auto n = buffer.getNumSamples();
    bool anyAudio = false;

    for (auto* modulator : list.modulators)
    {
        if (modulator == nullptr || modulator->getModType() != modTypeAudio)
            continue;

        // Links and colours are refreshed even for a processor that does not run its own
        // modulators; the return below comes only after this loop.
        anyAudio = true;
        modulator->refreshAudioLinks();
        forEachAudioTarget (*modulator,
                            [modulator] (ParameterValueObject& vo) { vo.audioModColour = modulator->colour; });
    }

    if (!anyAudio || !runsOwnModulators())
        return;

    // The targets of all audio modulators are prepared before any modulator runs, since two of
    // them may share a target and its buffer.
    for (auto* modulator : list.modulators)
    {
        auto* audio = asAudioMod (modulator);
        if (audio == nullptr)
            continue;

        // clearIdleAudioModulators treats a modulator whose flag is still false as idle.
        audio->hasNewData = false;
        forEachAudioTarget (*audio, [n] (ParameterValueObject& vo) { vo.prepareAudioModBuffer (n); });
    }

    // Stays at 120 when the play head gives no position or no tempo.
    double tempo = 120.0;
    if (auto position = owner.getSharedData()->playHead.getPosition())
        if (auto bpm = position->getBpm())
            tempo = *bpm;

    for (int i = 0; i < list.modulators.size(); ++i)
    {
        auto* modulator = list.modulators.getObjectPointerUnchecked (i);
        auto* audio = asAudioMod (modulator);
        if (audio == nullptr || !audio->enabled.load())
            continue;

        if (audio->getAudioSourceChoices().isEmpty())
            audio->setAudioSourceChoices (owner.getAudioSourceChoices());

        if (i < list.states.size())
            if (auto* state = list.states.getObjectPointerUnchecked (i))
                state->blockSize = n;

        audio->processAudioBlock (buffer, owner.getSampleRate(), tempo);
        // The first loop coloured the targets for disabled modulators too. If an enabled A and a
        // later, disabled B share a target, that loop leaves B's colour and this line sets A's.
        forEachAudioTarget (*audio, [audio] (ParameterValueObject& vo) { vo.audioModColour = audio->colour; });
    }

    // Comes last so that the contributions of all enabled modulators are in the buffers when the
    // per-sample values are rendered.
    for (auto* modulator : list.modulators)
        if (modulator != nullptr && modulator->getModType() == modTypeAudio)
            forEachAudioTarget (*modulator, [n] (ParameterValueObject& vo) { vo.renderPerSampleValues (n); });
}

void ModulatorHost::clearIdleAudioModulators (int numSamples)
{
    // Keeps the fill below within the buffer size, and turns a negative count into 0.
    const auto n = juce::jlimit (0, ParameterValueObject::maxBlockSize, numSamples);

    for (auto* modulator : current->lists[ordinary].modulators)
    {
        auto* audio = asAudioMod (modulator);
        if (audio == nullptr || audio->hasNewData.load())
            continue;

        forEachAudioTarget (*audio,
                            [n] (ParameterValueObject& vo)
                            {
                                vo.audioModMax.store (0.0f);
                                vo.audioModMin.store (0.0f);
                                vo.modHistoryIndex.store (0, std::memory_order_relaxed);
                                if (auto* block = vo.getAudioModBuffer())
                                    std::fill_n (block, n, 0.0f);
                            });
    }
}

void ModulatorHost::applySumsToParameters()
{
    // Modulation that has just been removed still needs a pass: as long as targets are recorded,
    // the method runs on so that they can return to their owners' values.
    if (!hasModulation() && numModulatedTargets == 0)
        return;

    // If the counter stands at 41, this pass is 42. Taking the number from the shared counter
    // keeps two processors from using the same stamp for their passes.
    passStamp = applyPassCounter.fetch_add (1) + 1;
    // The targets taken from the links below stay alive until the pass ends.
    const ModulationPass pass;

    for (auto& list : current->lists)
    {
        for (auto* modulator : list.modulators)
        {
            if (modulator == nullptr || !modulator->enabled.load (std::memory_order_relaxed))
                continue;

            const auto type = modulator->getModType();
            if (type == modTypeNone || type == modTypeAudio)
                continue;

            for (const auto& link : modulator->getAudioLinks())
            {
                // Skipped before stamping, so a target whose links are all at 0 counts as quiet
                // and is released below.
                if (link.amount == 0.0f)
                    continue;

                auto* target = link.target.get();
                auto* vo = target != nullptr ? target->getValueObject() : nullptr;
                if (vo == nullptr || vo->applyStamp == passStamp)
                    continue;

                // modSum is emptied by the first link that reaches the object. Without the stamp a
                // second link would read 0 and move the value straight back.
                vo->applyStamp = passStamp;

                const auto sum = vo->modSum.exchange (0.0f);

                if (target->isMasterParam)
                    vo->modOffset = sum;
                else
                    // The controls of a parameter of another processor (the deck's, a player's, an effect's) show
                    // this block's modulation as the master's own do through their offsets.
                    vo->publishedModOffset.store (sum);

                // A sum back at zero (a meta knob turned back to its middle) moves the value back to what its
                // owner set: the link still holds it, so it is not released below.
                const auto u = juce::jlimit (0.0f, 1.0f, vo->getNormalisedValue() + sum);
                // The offset is added to the normalised value, not to the last modulated one, so
                // it does not build up from block to block. A value of 0.8 with a sum of 0.5 gives
                // 1.3, limited to 1.0, the top of the range.
                moveModulatedValue (*vo, vo->getMaxRange().convertFrom0to1 (u));

                trackModulatedTarget (vo);
            }
        }
    }

    releaseQuietTargets();
}

void ModulatorHost::moveModulatedValue (ParameterValueObject& vo, float value) noexcept
{
    // An unchanged value is not set again and adds nothing to the timed queue.
    if (value == vo.getValue())
        return;
    vo.setValueAtTime (value, false);
    // A value read sample by sample from its timed queue (a deck's volume, the crossfader) hears the move from
    // the start of the next block, as the readers of the current value do.
    if (vo.timedQueue)
        vo.pushTimedValue (vo.getValue(), 0.0f);
}

// Records each target once and holds a reference to it. The table has a fixed size, so recording
// needs no allocation; when it is full, a further target is not recorded.
void ModulatorHost::trackModulatedTarget (ParameterValueObject* vo) noexcept
{
    if (numModulatedTargets >= (int) modulatedTargets.size())
        return;
    for (int i = 0; i < numModulatedTargets; ++i)
        if (modulatedTargets[(size_t) i].get() == vo)
            return;
    modulatedTargets[(size_t) numModulatedTargets++] = vo;
}

void ModulatorHost::releaseQuietTargets() noexcept
{
    // Runs downwards because a released entry is filled with the last one. With three entries and
    // 0 quiet, entry 2 moves to 0 and the count becomes 2; entry 2 was already checked, so none is
    // missed.
    for (int i = numModulatedTargets; --i >= 0;)
    {
        auto& entry = modulatedTargets[(size_t) i];
        auto* vo = entry.get();
        if (vo->applyStamp == passStamp)
            continue;
        // Its parameters are gone and this is the last reference: kept until the host goes, so that the audio
        // thread never destroys a value object.
        if (vo->getReferenceCount() <= 1)
            continue;

        // No enabled link with an amount moves it any more: back to the value its owner set.
        vo->modOffset = 0.0f;
        vo->publishedModOffset.store (0.0f);
        // Uses the normalised value without a sum, the same formula as in the pass above with an
        // offset of 0.
        moveModulatedValue (*vo, vo->getMaxRange().convertFrom0to1 (vo->getNormalisedValue()));
        entry = modulatedTargets[(size_t) (numModulatedTargets - 1)];
        modulatedTargets[(size_t) (numModulatedTargets - 1)] = nullptr;
        --numModulatedTargets;
    }
}

// Reads the snapshot adopted by the last pass and does not fetch a newer one. Entries that are not
// a MetaMod, or whose parameter has no value object, are passed over.
void ModulatorHost::publishMetaKnobs()
{
    for (auto* modulator : current->lists[meta].modulators)
        if (auto* metaMod = dynamic_cast<MetaMod*> (modulator))
            if (auto* vo = metaMod->metaParam.getValueObject())
                vo->publishModOffset();
}
