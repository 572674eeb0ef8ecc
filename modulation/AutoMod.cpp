/*
 * Holds what modulation sources have in common: three base parameters, the states registered with
 * a modulator, its display history and its links to parameters. Values travel from publishValue
 * through valueQueue into the history ring, which readModHistory unrolls for the editors. Link
 * edits travel the other way: editLinks runs the change, publishLinks copies the array into
 * pendingLinks, and refreshAudioLinks swaps that copy in for getAudioLinks. stateLock guards the
 * registered and current states, linkHandOverLock only the hand-over of link sets. publishValue
 * and refreshAudioLinks merely try their lock and carry on without it.
 */
#include "modulation/AutoMod.h"
#include "modulation/ModHistory.h"

#include "framework/MySharedData.h"
#include "modulation/AutoModUI.h"
#include "ui/StyleSheet.h"

#include <algorithm>
#include <cmath>

namespace
{
// Increased before each modulator is built, on whichever thread builds it.
std::atomic<float> modulatorsBuilt{0.0f};

// Asks for the message manager without creating one, so a call from a loading thread, or before
// the manager exists, has no side effect and gives false.
bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

// The look-and-feel's control colour. The default look-and-feel is only asked on the message thread;
// elsewhere (the load-save thread) the default palette's entry stands in.
juce::Colour controlColour()
{
    if (onMessageThread())
    {
        auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
        if (lf.isColourSpecified (StyleSheet::controlColourId))
            return lf.findColour (StyleSheet::controlColourId);
    }
    return StyleSheet::buildPalette (StyleSheet::getDefaultSeed()).control;
}

void addLine (juce::Path& p, float x1, float y1, float x2, float y2)
{
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
}

juce::Path unipolarGlyph()
{
    juce::Path p;
    addLine (p, 0, 0, 0, 20);
    addLine (p, 0, 20, 16, 20);
    addLine (p, 6, 8, 14, 8);
    addLine (p, 10, 4, 10, 12);
    return p;
}

juce::Path bipolarGlyph()
{
    juce::Path p;
    addLine (p, 0, 0, 0, 20);
    addLine (p, 0, 10, 16, 10);
    addLine (p, 7, 3, 13, 3);
    addLine (p, 10, 0, 10, 6);
    addLine (p, 6, 16, 14, 16);
    return p;
}

// Takes one link off its target's count. A target that no longer exists is skipped, and the count
// stops at 0.
void uncount (const ModLink& link)
{
    if (auto* target = link.target.get())
        if (auto* vo = target->getValueObject())
            vo->modLinkCount = std::max (0, vo->modLinkCount - 1);
}

// NaN and infinities become 0, which keeps the link but leaves it inert instead of spreading into
// the target's sums.
float finiteOrZero (float amount) noexcept
{
    return std::isfinite (amount) ? amount : 0.0f;
}
} // namespace

StyleSheet* AutoMod::defaultStyleSheet()
{
    return onMessageThread() ? dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()) : nullptr;
}

//==============================================================================
AutoMod::ModState::ModState()
{
    input.ensureStorageAllocated (maxBlockSamples);
    output.ensureStorageAllocated (maxBlockSamples);
}

void AutoMod::ModState::setLastOutput (float v) noexcept
{
    if (output.isEmpty())
        output.add (v);
    else
        output.setUnchecked (output.size() - 1, v);
}

void AutoMod::ModState::growOutputToBlock() noexcept
{
    if (output.size() < blockSize)
        output.resize (blockSize);
}

void AutoMod::ModState::setOutputSize (int n) noexcept
{
    n = std::max (0, n);
    if (output.size() > n)
        output.clearQuick(); // keeps the storage: shrinking through resize would reallocate
    // After a shrink the array is empty here, so the resize fills it with zeros: going from 512 to
    // 256 values leaves 256 zeros, not the first 256 old ones.
    if (output.size() < n)
        output.resize (n);
}

//==============================================================================
AutoMod::AutoMod()
    : sharedData (MySharedData::getInstance())
    , syncParam ("Sync", juce::NormalisableRange<float> (0.0f, 1.0f))
    , rangeParam ("Range", juce::NormalisableRange<float> (0.0f, 1.0f))
    , loopModeParam ("Loop Mode", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    // The count includes this modulator, so the third one built turns the hue by 0.3. After ten
    // the hues repeat, since fmod keeps only the fractional part.
    const auto count = modulatorsBuilt.fetch_add (1.0f) + 1.0f;
    colour = controlColour().withSaturation (0.9f).withBrightness (0.9f).withAlpha (1.0f).withRotatedHue (
        std::fmod (count * 0.1f, 1.0f));

    configureBaseParams();

    // The ring gets its full length at once, because readModHistory indexes all 70 places even
    // before a value has arrived.
    history.insertMultiple (0, 0.0f, historySize);
    valueQueue.setSize (100);

    // ownState keeps its own reference, so unregisterModState has a state to fall back on and
    // currentState starts out non-null.
    ownState = new ModState();
    currentState = ownState;
}

AutoMod::~AutoMod()
{
    // Weak references to this modulator turn null before its members are torn down.
    masterReference.clear();
}

void AutoMod::configureBaseParams()
{
    struct Setup
    {
        MidiParam& param;
        float value;
    };

    // The three base parameters are switches: integer steps over 0 to 1, with the starting value
    // doubling as the default. Sync starts at 0, Range and Loop Mode at 1.
    for (auto setup : {Setup{syncParam, 0.0f}, Setup{rangeParam, 1.0f}, Setup{loopModeParam, 1.0f}})
    {
        auto& p = setup.param;
        p.setRange (0.0f, 1.0f);
        p.setCurrentRange (0.0f, 1.0f);
        if (auto* vo = p.getValueObject())
            vo->integerSteps = true;
        p.setPlainValue (setup.value);
        p.setDefaultValue (setup.value, false);
    }

    if (auto* vo = syncParam.getValueObject())
    {
        vo->setColour (juce::Colours::gold, false);
        if (auto* sheet = defaultStyleSheet())
        {
            vo->setIcon (sheet->syncIcon.getPath());
            vo->setSecondIcon (sheet->syncIcon.getPath());
        }
    }

    if (auto* vo = rangeParam.getValueObject())
    {
        vo->setColour (juce::Colours::white, true);
        vo->setIcon (unipolarGlyph());
        vo->setSecondIcon (bipolarGlyph());
    }
}

//==============================================================================
void AutoMod::setModState (ModState* state, bool restart)
{
    // A null state leaves the current one in place, but modStateChanged still runs. The lock is
    // released before that call, so an override does not run under it.
    if (state != nullptr)
    {
        const juce::ScopedLock lock (stateLock);
        if (state != currentState.get())
            currentState = state;
    }
    modStateChanged (restart);
}

void AutoMod::modStateChanged (bool) {}

void AutoMod::processMod (ModState*) {}

void AutoMod::loadFromTree (juce::ValueTree)
{
    clearLinks();
}

void AutoMod::saveToTree (juce::ValueTree) {}

juce::Array<MidiParam*> AutoMod::getParams()
{
    return { &syncParam, &rangeParam, &loopModeParam };
}

juce::Component* AutoMod::createModUI()
{
    return new BlankModUI (this);
}

//==============================================================================
void AutoMod::setModType (int code)
{
    // exchange returns the previous code, so listeners hear only of a real change, and two threads
    // setting the same code cannot both announce it.
    if (modType.exchange (code) != code)
        sendChangeMessage();
}

juce::String AutoMod::getModTypeName (int code)
{
    static const char* const names[] = {"MOD", "LFO", "ENV", "ADSR", "SEQ", "META", "CURVE", "MIDI", "AUDIO"};
    // Codes outside the table fall back to the generic name: 8 gives "AUDIO", while 9 and -1 give
    // "MOD".
    return code >= 0 && code < (int)std::size (names) ? names[code] : "MOD";
}

juce::String AutoMod::getModTypeName() const
{
    return customName.isNotEmpty() ? customName : getModTypeName (getModType());
}

juce::Path AutoMod::getModTypeIcon() const
{
    // Without a style sheet, which is also the case away from the message thread, the icon is an
    // empty path.
    auto* sheet = defaultStyleSheet();
    if (sheet == nullptr)
        return {};

    switch (getModType())
    {
        case modTypeLfo:
            return sheet->lfoIcon.getPath();
        case modTypeEnv:
        case modTypeCurve:
            return sheet->envFollowerIcon.getPath();
        case modTypeAdsr:
            return sheet->adsrIcon.getPath();
        case modTypeSeq:
            return sheet->seqIcon.getPath();
        case modTypeAudio:
            return sheet->audioIcon.getPath();
        default:
            return {};
    }
}

//==============================================================================
void AutoMod::registerModState (ModState* state)
{
    if (state == nullptr)
        return;
    const juce::ScopedLock lock (stateLock);
    registeredStates.addIfNotAlreadyThere (state);
    anyRegisteredState.store (true, std::memory_order_relaxed);
}

void AutoMod::unregisterModState (ModState* state)
{
    if (state == nullptr)
        return;
    const juce::ScopedLock lock (stateLock);
    registeredStates.removeObject (state);
    anyRegisteredState.store (!registeredStates.isEmpty(), std::memory_order_relaxed);
    // The editors must not stay on a state that has left the list, so the modulator's own state
    // takes over.
    if (currentState.get() == state)
        currentState = ownState;
}

AutoMod::ModState::Ptr AutoMod::getCurrentState() const
{
    const juce::ScopedLock lock (stateLock);
    return currentState;
}

int AutoMod::getNumRegisteredStates() const
{
    const juce::ScopedLock lock (stateLock);
    return registeredStates.size();
}

void AutoMod::publishValue (ModState* state)
{
    // This early exit costs no lock when nobody is registered. The flag may be out of date by a
    // moment, so the list is checked again once the lock is held.
    if (state == nullptr || !state->publishes || !anyRegisteredState.load (std::memory_order_relaxed))
        return;

    const juce::ScopedTryLock lock (stateLock);
    // When another thread holds the lock this value is simply not shown; the next call tries again
    // with a newer one.
    if (!lock.isLocked())
        return;

    if (!registeredStates.isEmpty() && state->publishes)
    {
        // The state that published last becomes the one the editors show. Comparing first avoids
        // needless reference counting.
        if (currentState.get() != state)
            currentState = state;
        valueQueue.push (state->getLastOutput());
    }
}

juce::Array<float> AutoMod::readHistory()
{
    juce::Array<float> ordered;
    readModHistory (*this, ordered);
    return ordered;
}

void readModHistory (AutoMod& modulator, juce::Array<float>& ordered)
{
    auto& queue = modulator.valueQueue;
    auto& writePos = modulator.historyWritePos;
    // The queue is drained only once at least three values wait; until then the old history is
    // returned unchanged.
    if (queue.getNumReady() > 2)
    {
        const auto moved = queue.readIntoRing (modulator.history, writePos);
        // The position after the newest value is also that of the oldest. From position 68, five
        // moved values lead to 73 % 70 = 3, so the loop below reads 3 to 69 and then 0 to 2.
        writePos = (writePos + moved) % AutoMod::historySize;
    }

    ordered.clearQuick();
    ordered.ensureStorageAllocated (AutoMod::historySize);
    for (int i = 0; i < AutoMod::historySize; ++i)
        ordered.add (modulator.history[(writePos + i) % AutoMod::historySize]);
}

//==============================================================================
void AutoMod::setLinkEditHost (LinkEditHost* host)
{
    linkHost = host;
}

void AutoMod::editLinks (const std::function<void()>& edit)
{
    // Edit and publication form one function, so a host runs both under the same lock. It refers
    // to edit by reference and must therefore be run before editLinks returns.
    const std::function<void()> editAndPublish = [this, &edit]
    {
        edit();
        publishLinks();
    };

    if (auto* host = linkHost.get())
        host->editModulatorLinks (*this, editAndPublish);
    else
        editAndPublish();
}

void AutoMod::publishLinks()
{
    // The array is copied before the spin lock is taken, which keeps the locked part down to a
    // swap and a flag.
    LinkSet::Ptr next = new LinkSet();
    next->links = links;
    {
        const juce::SpinLock::ScopedLockType lock (linkHandOverLock);
        std::swap (pendingLinks, next);
        pendingFresh = true;
    }
    // next now holds the set the audio thread gave back (or an unseen one): released here, off the audio thread.
}

void AutoMod::refreshAudioLinks() noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (linkHandOverLock);
    // A failed try leaves pendingFresh set, so the next call picks the set up. Without the flag, a
    // second call would swap the older set back in.
    if (lock.isLocked() && pendingFresh)
    {
        // Swapping hands the old set back through pendingLinks, so no reference is dropped on the
        // audio thread.
        std::swap (audioLinks, pendingLinks);
        pendingFresh = false;
    }
}

namespace
{
// Made when the program starts, not at the first call: a function's own static would register its destructor
// (an allocation) from the audio thread.
const juce::Array<ModLink> noAudioLinks;
} // namespace

const juce::Array<ModLink>& AutoMod::getAudioLinks() const noexcept
{
    return audioLinks != nullptr ? audioLinks->links : noAudioLinks;
}

void AutoMod::addLink (MidiParam* target, float amount)
{
    editLinks (
        [this, target, amount]
        {
            // A null target still gets an entry in the list; only the counting below depends on a
            // live value object.
            links.add ({target, finiteOrZero (amount)});
            if (target != nullptr)
                if (auto* vo = target->getValueObject())
                    ++vo->modLinkCount;
        });
}

void AutoMod::setLinkAmount (int index, float amount)
{
    editLinks (
        [this, index, amount]
        {
            if (juce::isPositiveAndBelow (index, links.size()))
                links.getReference (index).amount = finiteOrZero (amount);
        });
}

void AutoMod::removeLink (int index)
{
    editLinks (
        [this, index]
        {
            if (!juce::isPositiveAndBelow (index, links.size()))
                return;
            // Uncounting comes first, because after the removal the index refers to another link
            // or to none.
            uncount (links.getReference (index));
            links.remove (index);
        });
}

void AutoMod::clearLinks()
{
    editLinks (
        [this]
        {
            for (const auto& link : links)
                uncount (link);
            links.clear();
        });
}

void AutoMod::shapeParam (MidiParam& param, const ParamShape& shape)
{
    if (shape.label.isNotEmpty())
        param.setParamName (shape.label);
    param.setUnits (shape.units);
    param.setRange (shape.start, shape.end);
    param.setCurrentRange (shape.start, shape.end);
    param.setSkewFactor (shape.skew);
    // The starting value is either a 0 to 1 position within the range or a plain value in the
    // parameter's units, while the reset value is given as a position in both cases.
    if (shape.initialIsNormalised)
        param.setNormalisedValue (shape.initial, true, 0.0);
    else
        param.setPlainValue (shape.initial);
    param.setDefaultValue (shape.resetNormalised, true);
}

//==============================================================================
void AutoMod::fillBlock (ModState& state, float v) noexcept
{
    // The size is set first, so the fill covers exactly this block and getLastOutput then returns
    // v. A block size of 0 leaves the output empty.
    state.setOutputSize (state.blockSize);
    juce::FloatVectorOperations::fill (state.output.getRawDataPointer(), v, state.output.size());
}
