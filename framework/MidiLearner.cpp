/*
 * Matches incoming MIDI against a learner's mappings and turns the hits into parameter values. The
 * mappings sit in a Snapshot that is replaced, not edited: writers build a new one under writeLock
 * and publish it, while the audio path reads through a ReadGuard without locking. Learning runs
 * the other way: handleIncomingMidi puts the message into a one-entry slot, and
 * commitPendingMapping later takes it out, adds it to the snapshot and stores it in the settings
 * tree. A monitor component lists recent messages.
 */
#include "framework/MidiLearner.h"

#include "framework/DisplayMessages.h"
#include "framework/MySharedData.h"
#include "framework/ProgramColourIds.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier midiMapId ("midiMap");
const juce::Identifier mapEntryId ("mapEntry");
const juce::Identifier mappedKeyId ("mappedKey");

constexpr float pitchWheelScale = 16129.0f; // 127 x 127

// The unit depends on the type: controllers and program changes keep their raw number, while a
// velocity is divided by 127, the 0 to 1 range readMidiMap needs to rebuild a note-on. A note-off
// gives 0.
float learnedValueOf (const juce::MidiMessage& m)
{
    if (m.isController())
        return (float)m.getControllerValue();
    if (m.isNoteOn())
        return (float)m.getVelocity() / 127.0f;
    if (m.isProgramChange())
        return (float)m.getProgramChangeNumber();
    if (m.isPitchWheel())
        return (float)m.getPitchWheelValue() / pitchWheelScale;
    return 0.0f;
}

// These names are stored, and readMidiMap compares against the same strings, so changing one
// breaks maps already saved. A note-off is stored as "NoteOn" too, which loses nothing for
// matching because sameNote ignores the difference.
juce::String typeNameOf (const juce::MidiMessage& m)
{
    if (m.isNoteOnOrOff())
        return "NoteOn";
    if (m.isController())
        return "Control";
    if (m.isProgramChange())
        return "Program";
    if (m.isPitchWheel())
        return "PitchWheel";
    return {};
}

int firstDataByte (const juce::MidiMessage& m)
{
    return m.getRawDataSize() > 1 ? (int)m.getRawData()[1] : 0;
}

// Ignores velocity and the on/off status, so the release of a key matches the mapping learned from
// its press.
bool sameNote (const juce::MidiMessage& a, const juce::MidiMessage& b)
{
    return a.isNoteOnOrOff() && b.isNoteOnOrOff() && a.getChannel() == b.getChannel() &&
           a.getNoteNumber() == b.getNoteNumber();
}

// The bound covers only the length of a, so b must be at least as long; both callers compare the
// sizes first. With a count of 2 it compares the status byte, which holds type and channel, and
// the first data byte.
bool sameLeadingBytes (const juce::MidiMessage& a, const juce::MidiMessage& b, int count)
{
    const auto* x = a.getRawData();
    const auto* y = b.getRawData();
    for (int i = 0; i < juce::jmin (count, a.getRawDataSize()); ++i)
        if (x[i] != y[i])
            return false;
    return true;
}

// Reads a colour the look-and-feel publishes, or a neutral one when it publishes none.
juce::Colour ownColour (const juce::Component& c, int id)
{
    // Asking first avoids findColour's assertion and its black fallback for an id that nobody
    // registered.
    if (c.isColourSpecified (id) || c.getLookAndFeel().isColourSpecified (id))
        return c.findColour (id);
    return juce::Colours::grey;
}
} // namespace

//==============================================================================
MidiMapEntry::MidiMapEntry (const juce::MidiMessage& m, const juce::String& deviceName)
    : device (deviceName)
    , message (m)
    , learnedValue (learnedValueOf (m))
{
}

// Members are copied by hand here and in operator=, so a new member must be added to both or it is
// lost whenever an entry passes through the pending slot, getMidiMap or setFineController.
MidiMapEntry::MidiMapEntry (const MidiMapEntry& other)
    : device (other.device)
    , message (other.message)
    , deviceMode (other.deviceMode)
    , learnedValue (other.learnedValue)
    , fine (other.fine)
    , lastValue (other.getLastValue())
{
}

MidiMapEntry& MidiMapEntry::operator= (const MidiMapEntry& other)
{
    device = other.device;
    message = other.message;
    deviceMode = other.deviceMode;
    learnedValue = other.learnedValue;
    fine = other.fine;
    setLastValue (other.getLastValue());
    return *this;
}

MidiMapEntry MidiMapEntry::fromMessage (const juce::MidiMessage& m, const juce::String& deviceName)
{
    MidiMapEntry entry (m, deviceName);
    // A controller caught near its lower end counts as learned at zero: a value of 3 becomes 0,
    // while 4 stays 4.
    if (m.isController() && m.getControllerValue() <= 3)
        entry.learnedValue = 0.0f;
    return entry;
}

// A controller learned at value 90 matches the same controller at 20 when two bytes are compared,
// but not when all are. Notes match on channel and number in either mode, whatever their velocity.
bool MidiMapEntry::matches (const juce::MidiMessage& m, bool compareAllBytes) const
{
    if (m.getRawDataSize() != message.getRawDataSize())
        return false;

    if (sameNote (m, message))
        return true;

    return sameLeadingBytes (message, m, compareAllBytes ? m.getRawDataSize() : 2);
}

// Not symmetric: an entry without a device covers the same control from every device, but one with
// a device does not cover an entry that has none. Callers therefore ask the entry already held
// about the new one. The message's value plays no part.
bool MidiMapEntry::isSameMapping (const MidiMapEntry& other) const
{
    if (message.getRawDataSize() != other.message.getRawDataSize())
        return false;

    if (!(sameNote (message, other.message) || sameLeadingBytes (message, other.message, 2)))
        return false;

    return device.isEmpty() || device == other.device;
}

//==============================================================================
void MidiGlowEffect::setGlow (float newRadius, juce::Colour newColour)
{
    radius = newRadius;
    colour = newColour;
}

// Paints three layers: the blurred image as a tinted halo, the sharp image over it, and a faint
// wash of the glow colour across the whole area.
void MidiGlowEffect::applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha)
{
    juce::Image blurred (image.getFormat(), image.getWidth(), image.getHeight(), true);

    // The kernel grows with the display scale: a radius of 4 at scale 2 gives 16 cells a side. The
    // lower limit of 1 keeps the kernel from being empty.
    juce::ImageConvolutionKernel kernel (juce::jmax (1, juce::roundToInt (radius * scaleFactor * 2.0f)));
    kernel.createGaussianBlur (radius);
    // The Gaussian kernel sums to 1, so this makes it sum to the radius: a larger radius gives a
    // stronger halo as well as a wider one.
    kernel.rescaleAllValues (radius);
    kernel.applyToImage (blurred, image, image.getBounds());

    g.setColour (colour.withMultipliedAlpha (alpha));
    // The last argument makes the blurred image's alpha act as a mask for the current colour, so
    // its own colours don't show.
    g.drawImageAt (blurred, 0, 0, true);

    g.setOpacity (alpha);
    g.drawImageAt (image, 0, 0, false);

    // The wash never exceeds 20 % opacity, and a fully transparent glow colour leaves it out.
    const auto fillAlpha = juce::jmin (0.2f, colour.getFloatAlpha());
    if (fillAlpha > 0.0f)
    {
        g.setColour (colour.withAlpha (fillAlpha));
        g.fillAll();
    }
}

//==============================================================================
MidiLearner::ReadGuard::ReadGuard (const MidiLearner& l) noexcept : learner (l)
{
    // Counting must come before loading the pointer. The other way round, a writer could swap the
    // snapshot, see no readers and delete it between the two steps, leaving this guard with a
    // dangling pointer.
    learner.readers.fetch_add (1);
    snapshot = learner.snapshot.load();
}

MidiLearner::ReadGuard::~ReadGuard() noexcept
{
    learner.readers.fetch_sub (1);
}

MidiLearner::MidiLearner() : snapshot (new Snapshot()) {}

MidiLearner::~MidiLearner()
{
    // A commit still queued must not run on a learner that is going away. Clearing the weak
    // references next makes the callback of an open learn menu find null.
    committer.cancelPendingUpdate();
    masterReference.clear();

    const juce::ScopedLock lock (writeLock);
    delete snapshot.exchange (nullptr);
    retired.clear();
}

// The caller holds writeLock, which also protects the retired list. The swap has to come before
// the reader check; if a reader is active then, the old snapshot waits in the list for a later
// publish or the destructor.
void MidiLearner::publish (std::unique_ptr<Snapshot> next)
{
    retired.emplace_back (snapshot.exchange (next.release()));
    releaseRetired();
}

void MidiLearner::releaseRetired()
{
    // With no reader active after the exchange, every later reader sees the new snapshot, so none of the
    // retired ones can still be in use.
    if (readers.load() == 0)
        retired.clear();
}

//==============================================================================
bool MidiLearner::isMapped()
{
    const juce::ScopedLock lock (writeLock);
    // A keyboard shortcut alone counts as mapped.
    return !current().entries.empty() || mappedKey.isValid();
}

bool MidiLearner::isLearning()
{
    return waitingForKey.load();
}

// This waits for a key press and is what isLearning reports. Waiting for MIDI is a separate flag,
// set by startLearning or the menu. setMappedKey ends the wait for a key.
void MidiLearner::setLearning (bool shouldLearn)
{
    waitingForKey = shouldLearn;
    sendChangeMessage();
}

void MidiLearner::startLearning()
{
    waitingForMidi = true;
    showDisplayMessage (" Waiting for Midi ");
    sendChangeMessage();
}

juce::KeyPress MidiLearner::getMappedKey()
{
    const juce::ScopedLock lock (writeLock);
    return mappedKey;
}

void MidiLearner::setMappedKey (const juce::KeyPress& key)
{
    {
        const juce::ScopedLock lock (writeLock);
        mappedKey = key;
        waitingForKey = false;
        // Stored as text because readMidiMap rebuilds the key from its description.
        getLearnNode().setProperty (mappedKeyId, key.getTextDescription(), nullptr);
    }
    sendChangeMessage();
}

// Copies the entries themselves, not the shared pointers, so the caller may keep the result after
// the lock is released; later changes to the learner don't show in it.
MidiLearner::MidiMap MidiLearner::getMidiMap()
{
    const juce::ScopedLock lock (writeLock);
    MidiMap copy;
    for (auto& entry : current().entries)
        copy.push_back (*entry);
    return copy;
}

// Creates the node when it is absent, so even a caller that only wants to read can add an empty
// child to the settings.
juce::ValueTree MidiLearner::getLearnNode()
{
    return settings.getOrCreateChildWithName (getTreeKey(), nullptr);
}

// readMidiMap and setFineController look these properties up by name, so the names must stay the
// same in all three. The controller's value is stored beside its number because the message is
// rebuilt from both.
juce::ValueTree MidiLearner::makeMapEntryTree (const MidiMapEntry& entry)
{
    const auto& m = entry.message;
    juce::ValueTree tree (mapEntryId);
    tree.setProperty ("device", entry.device, nullptr);
    tree.setProperty ("type", typeNameOf (m), nullptr);
    tree.setProperty ("channel", m.getChannel(), nullptr);
    tree.setProperty ("number", firstDataByte (m), nullptr);
    tree.setProperty ("midiValueNormalized", (double)entry.learnedValue, nullptr);
    tree.setProperty ("deviceMode", entry.deviceMode, nullptr);
    tree.setProperty ("fine", entry.fine, nullptr);

    if (m.isController())
    {
        tree.setProperty ("controllerNumber", m.getControllerNumber(), nullptr);
        tree.setProperty ("controllerValue", m.getControllerValue(), nullptr);
    }
    return tree;
}

void MidiLearner::addMidiMapEntry (const MidiMapEntry& entry)
{
    {
        const juce::ScopedLock lock (writeLock);
        // Learning ends even if the entry turns out to be mapped already.
        waitingForMidi = false;

        // The same controller learned again is already mapped: a second entry would only stop a later read of
        // the stored map at the duplicate, and with it every mapping stored after it.
        const auto& held = current().entries;
        if (std::none_of (held.begin(), held.end(), [&entry] (const auto& e) { return e->isSameMapping (entry); }))
        {
            // Copies only the list of shared pointers: the old and new snapshots hold the same
            // entry objects, so a last value written by a reader of the old one is not lost.
            auto next = std::make_unique<Snapshot> (current());
            next->entries.push_back (std::make_shared<MidiMapEntry> (entry));
            publish (std::move (next));

            devices.addIfNotAlreadyThere (entry.device);

            auto map = getLearnNode().getOrCreateChildWithName (midiMapId, nullptr);
            // The tree takes the newest entry at its front while the snapshot appends it: mappings
            // learned as A, B, C are read back as C, B, A. The order matters where the first match
            // wins, as in handleIncomingMidi.
            map.addChild (makeMapEntryTree (entry), 0, nullptr);
        }
    }
    sendChangeMessage();
}

// Adds the stored mappings to those already held instead of replacing them. Without a valid learn
// id nothing happens, and the settings tree is not taken over either.
void MidiLearner::readMidiMap (juce::ValueTree tree)
{
    if (learnId.isEmpty() || !juce::Identifier::isValidIdentifier (learnId))
        return;

    const juce::ScopedLock lock (writeLock);

    // A ValueTree is a reference to shared data, so later edits by this learner land in the
    // caller's tree.
    settings = tree;
    auto node = getLearnNode();

    const auto keyText = node.getProperty (mappedKeyId).toString();
    // With no key stored, the present one stays.
    if (keyText.isNotEmpty())
        mappedKey = juce::KeyPress::createFromDescription (keyText);

    auto map = node.getOrCreateChildWithName (midiMapId, nullptr);
    auto next = std::make_unique<Snapshot> (current());

    for (const auto& child : map)
    {
        MidiMapEntry entry;
        entry.device = child.getProperty ("device").toString();
        // Stored numbers may be out of range, and the MidiMessage factories expect channels 1 to
        // 16 and 7-bit data: a channel of 0 becomes 1, a number of 200 becomes 127.
        const auto channel = juce::jlimit (1, 16, (int)child.getProperty ("channel", 1));
        const auto number = juce::jlimit (0, 127, (int)child.getProperty ("number", 0));
        const auto controllerValue = juce::jlimit (0, 127, (int)child.getProperty ("controllerValue", 0));
        auto learned = (float)(double)child.getProperty ("midiValueNormalized", 0.0);
        // A NaN would pass through the later jlimit unchanged, since all comparisons with it are
        // false.
        if (!std::isfinite (learned))
            learned = 0.0f;
        entry.learnedValue = learned;
        entry.deviceMode = (int)child.getProperty ("deviceMode", 0);

        const auto type = child.getProperty ("type").toString();
        if (type == "NoteOn")
            entry.message = juce::MidiMessage::noteOn (channel, number, juce::jlimit (0.0f, 1.0f, learned));
        else if (type == "Control")
            entry.message = juce::MidiMessage::controllerEvent (channel, number, controllerValue);
        else if (type == "Program")
            entry.message = juce::MidiMessage::programChange (channel, number);
        else if (type == "PitchWheel")
            entry.message = juce::MidiMessage::pitchWheel (channel, number);

        const auto duplicate = std::any_of (next->entries.begin(), next->entries.end(),
                                            [&] (const auto& held) { return held->isSameMapping (entry); });
        // The first duplicate ends the whole read, not just this child. Reading the same tree
        // twice therefore adds nothing the second time, because its first child is already held.
        if (duplicate)
            break;

        entry.fine = (bool)child.getProperty ("fine", false);
        next->entries.push_back (std::make_shared<MidiMapEntry> (entry));
        devices.addIfNotAlreadyThere (entry.device);
    }

    publish (std::move (next));
}

// Clears the mappings and the key both in memory and in the settings, and ends either kind of
// learning. The list of device names is kept, and no change message is sent from here.
void MidiLearner::clearMidiMap()
{
    const juce::ScopedLock lock (writeLock);

    // An empty snapshot is swapped in because a reader may still be walking the old list.
    publish (std::make_unique<Snapshot>());

    auto node = getLearnNode();
    node.getOrCreateChildWithName (midiMapId, nullptr).removeAllChildren (nullptr);
    waitingForMidi = false;
    waitingForKey = false;
    mappedKey = juce::KeyPress();
    node.removeProperty (mappedKeyId, nullptr);
}

// Goes by the controller or note number alone, so controller 7 changes on every channel and device
// that has it mapped.
void MidiLearner::setFineController (const juce::MidiMessage& m, bool fine)
{
    const juce::ScopedLock lock (writeLock);

    const auto sameNumber = [&m] (const juce::MidiMessage& other)
    {
        if (m.isController() && other.isController())
            return m.getControllerNumber() == other.getControllerNumber();
        if (m.isNoteOnOrOff() && other.isNoteOnOrOff())
            return m.getNoteNumber() == other.getNoteNumber();
        return false;
    };

    auto next = std::make_unique<Snapshot>();
    auto map = getLearnNode().getOrCreateChildWithName (midiMapId, nullptr);

    for (const auto& held : current().entries)
    {
        if (!sameNumber (held->message))
        {
            // Untouched entries are shared with the old snapshot, last value included.
            next->entries.push_back (held);
            continue;
        }

        // The audio thread may be reading this entry through the old snapshot, so the flag is
        // changed on a copy.
        auto changed = std::make_shared<MidiMapEntry> (*held);
        changed->fine = fine;
        next->entries.push_back (changed);

        const auto isController = held->message.isController();
        const auto number = isController ? held->message.getControllerNumber() : held->message.getNoteNumber();
        const juce::Identifier key (isController ? "controllerNumber" : "number");

        for (auto child : map)
            if (child.hasProperty (key) && (int)child.getProperty (key) == number)
            {
                child.setProperty ("fine", fine, nullptr);
                break;
            }
    }

    publish (std::move (next));
}

//==============================================================================
float MidiLearner::messageValue (const juce::MidiMessage& m)
{
    // The value that is applied, unlike the learned one, has controllers scaled to 0 to 1: 64
    // gives about 0.504 and 127 exactly 1.
    if (m.isController())
        return (float)m.getControllerValue() / 127.0f;
    if (m.isNoteOn())
        return (float)m.getVelocity() / 127.0f;
    if (m.isProgramChange())
        return (float)m.getProgramChangeNumber();
    if (m.isPitchWheel())
        return (float)m.getPitchWheelValue() / pitchWheelScale;
    return 0.0f;
}

// Updates the last value of every entry that matches instead of stopping at the first. An empty
// device name accepts entries from all devices, and fine entries take part only on request.
bool MidiLearner::matchesMessage (const juce::MidiMessage& m, const juce::String& device, bool compareAllBytes,
                                  bool includeFine)
{
    const ReadGuard guard (*this);
    bool matched = false;

    for (auto& entry : guard.get().entries)
    {
        if (entry->fine && !includeFine)
            continue;
        if (!(device.isEmpty() || entry->device == device))
            continue;
        if (entry->matches (m, compareAllBytes))
        {
            entry->setLastValue (messageValue (m));
            matched = true;
        }
    }
    return matched;
}

bool MidiLearner::isWellFormedChannelMessage (const juce::uint8* data, int size) noexcept
{
    // Status bytes 0x80 to 0xEF are channel messages; lower bytes are data without a status, and
    // 0xF0 upwards are system messages.
    if (data == nullptr || size < 2 || data[0] < 0x80 || data[0] >= 0xF0)
        return false;
    const auto type = data[0] & 0xF0;
    // Program change and channel pressure carry one data byte, the other channel messages two. B0
    // 07 64 passes, while B0 07 is refused as too short.
    const int expected = (type == 0xC0 || type == 0xD0) ? 2 : 3;
    if (size != expected)
        return false;
    for (int i = 1; i < size; ++i)
        if (data[i] >= 0x80)
            return false;
    return true;
}

// The message is copied while the guard holds the snapshot; without mappings, result is left as it
// was.
bool MidiLearner::getFirstMappedMessage (juce::MidiMessage& result) const
{
    const ReadGuard guard (*this);
    const auto& entries = guard.get().entries;
    if (entries.empty())
        return false;
    result = entries.front()->message;
    return true;
}

bool MidiLearner::anyTriggerFullyOn()
{
    const ReadGuard guard (*this);
    // The exact comparison works because a velocity or controller value of 127 divided by 127 is
    // exactly 1.
    for (auto& entry : guard.get().entries)
        if (entry->getLastValue() == 1.0f)
            return true;
    return false;
}

// Returns true when at least one message was applied; a message used for learning doesn't count.
// The device name restricts matching to entries from that device, and an empty one accepts them
// all.
bool MidiLearner::handleIncomingMidi (const juce::MidiBuffer& buffer, const juce::String& device, float currentValue)
{
    if (midiDisabled.load())
        return false;

    // A negative currentValue means the caller has none to give. The result is the base for fine
    // controllers in this block, until a coarse message replaces it.
    lastValue = currentValue < 0.0f ? getOwnNormalisedValue() : currentValue;

    // Most blocks carry no MIDI: nothing to match, so the mapping snapshot is not even looked at.
    if (buffer.isEmpty())
        return false;

    // The guard lives until the function returns, which keeps the raw entry pointers taken in the
    // loop valid.
    const ReadGuard guard (*this);
    const auto& entries = guard.get().entries;

    // While learning, an empty map must not end the call, or the first mapping could never be
    // made.
    if (!waitingForMidi.load() && entries.empty())
        return false;

    bool applied = false;

    for (const auto metadata : buffer)
    {
        // The raw bytes are checked before getMessage builds a message, so a long system exclusive
        // is skipped without being copied, which could allocate.
        if (!isWellFormedChannelMessage (metadata.data, metadata.numBytes))
            continue;
        const auto message = metadata.getMessage();
        if (!(message.isNoteOnOrOff() || message.isController()))
            continue;

        const auto time = (double)metadata.samplePosition;

        if (waitingForMidi.load())
        {
            // Posting switches waitingForMidi off, so the next message in this buffer is matched
            // normally. If the slot is still taken, this message is dropped and learning goes on.
            if (postMidiMapEntry (MidiMapEntry (message, device), false, "Mapped "))
                lastMidiTime = time;
            continue;
        }

        const auto deviceMatches = [&device] (const MidiMapEntry& e) { return device.isEmpty() || e.device == device; };

        MidiMapEntry* coarse = nullptr;
        // Coarse entries go first, and the first match in list order wins, even if several entries
        // fit.
        for (auto& entry : entries)
            if (!entry->fine && deviceMatches (*entry) && entry->matches (message, false))
            {
                coarse = entry.get();
                break;
            }

        float value = 0.0f;

        if (coarse != nullptr)
        {
            value = messageValue (message);
            coarse->setLastValue (value);
            lastValue = value;
        }
        else
        {
            MidiMapEntry* fineEntry = nullptr;
            // The first search found no coarse entry, so a match here must be a fine one.
            for (auto& entry : entries)
                if (deviceMatches (*entry) && entry->matches (message, false))
                {
                    fineEntry = entry.get();
                    break;
                }

            if (fineEntry == nullptr)
                continue;

            fineEntry->setLastValue (messageValue (message));
            constexpr float step = 1.0f / 127.0f;
            // A fine controller moves within one 1/127 step. From 0.5, the remainder 0.0039 is
            // removed, leaving 63/127 = 0.4961; a fine value of 64 adds 0.504 / 127 = 0.0040,
            // giving about 0.5000. lastValue is not updated here, so repeated fine messages in a
            // block start from the same base instead of adding up.
            value = lastValue - std::fmod (lastValue, step) + messageValue (message) / 127.0f;
        }

        applyMidiValue (value, time);
        lastMidiTime = time;
        applied = true;
    }

    return applied;
}

// The slot goes from free to writing, ready and back to free. The exchange lets one caller claim
// it; the others get false at once instead of waiting, which suits the audio thread.
bool MidiLearner::postMidiMapEntry (const MidiMapEntry& entry, bool clearFirst, const char* displayPrefix)
{
    int expected = slotFree;
    if (!pendingState.compare_exchange_strong (expected, slotWriting))
        return false;

    pendingEntry = entry;
    pendingClearFirst = clearFirst;
    pendingPrefix = displayPrefix != nullptr ? displayPrefix : "";
    waitingForMidi = false;
    // Ready is set only after all fields are filled, and the update is triggered only after that,
    // or the commit could find nothing and return with no further wake-up to follow.
    pendingState.store (slotReady);
    committer.triggerAsyncUpdate();
    return true;
}

void MidiLearner::commitPendingMapping()
{
    if (pendingState.load() != slotReady)
        return;

    const auto entry = pendingEntry;
    const auto clearFirst = pendingClearFirst;
    const juce::String prefix (pendingPrefix);
    // The slot's strings are released here so the audio thread never drops the last reference to one.
    pendingEntry = MidiMapEntry();
    // Freed only once everything has been copied out, since a new post may overwrite the fields
    // from here on. The slower work below then uses the local copies.
    pendingState.store (slotFree);

    // Clearing before adding makes the new mapping the only one.
    if (clearFirst)
        clearMidiMap();

    addMidiMapEntry (entry);
    showDisplayMessage (prefix + entry.device + entry.message.getDescription());
}

void MidiLearner::applyMidiValue (float, double) {}

int MidiLearner::getMidiValue()
{
    return 0;
}

//==============================================================================
void MidiLearner::addLearnItemsToMenu (juce::PopupMenu& menu, int firstMappingId)
{
    menu.addItem (addMidiTriggerId, "Add Midi Trigger", true);
    menu.addItem (addKeyboardTriggerId, "Add Keyboard Trigger", true);
    menu.addItem (clearTriggersId, "Clear Triggers", true);

    const auto key = getMappedKey();
    if (key.isValid())
    {
        menu.addSectionHeader ("Keyboard Shortcut:");
        menu.addColouredItem (keyItemId, "Key: " + key.getTextDescription(), juce::Colour (0xff00ffff), false);
    }

    const auto map = getMidiMap();
    if (!map.empty())
    {
        menu.addSectionHeader ("Mapped MIDI:");
        // Counts down, so the mapping added last is at the top. Each id is firstMappingId plus the
        // entry's index in the list as it was when the menu was built.
        for (int i = (int)map.size(); --i >= 0;)
            menu.addColouredItem (i + firstMappingId, map[(size_t)i].message.getDescription(),
                                  juce::Colour (0xff008000), true);
    }
}

bool MidiLearner::showLearnMenu (juce::Component* target)
{
    // While a mapping is awaited, a click with any button only repeats the hint. True tells the
    // caller that the click was used here.
    if (waitingForMidi.load())
    {
        showDisplayMessage (" Waiting for Midi ");
        sendChangeMessage();
        return true;
    }

    if (!juce::ModifierKeys::getCurrentModifiers().isRightButtonDown())
        return false;

    juce::PopupMenu menu;
    addLearnItemsToMenu (menu);

    // The menu is asynchronous, and the learner may be deleted while it is open.
    juce::WeakReference<MidiLearner> weakThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                        [weakThis] (int result)
                        {
                            if (auto* learner = weakThis.get())
                                learner->handleLearnMenuResult (result);
                        });
    return true;
}

void MidiLearner::handleLearnMenuResult (int id)
{
    switch (id)
    {
        case addMidiTriggerId:
            waitingForMidi = true;
            showDisplayMessage (" Waiting for Midi ");
            sendChangeMessage();
            break;
        case clearTriggersId:
            clearMidiMap();
            break;
        case addKeyboardTriggerId:
            setLearning (true);
            showDisplayMessage ("Press any key to map it to this parameter");
            break;
        // Covers a dismissed menu, which gives 0, and the ids of mapped messages, for which
        // nothing happens here.
        default:
            break;
    }
}

//==============================================================================
juce::String MidiLearner::filterLearnId (const juce::String& text)
{
    // Keeps only characters that are valid in an identifier: "Filter Cutoff 1" becomes
    // "FilterCutoff1".
    return text.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

void MidiLearner::setParamName (const juce::String& newName)
{
    paramName = newName;
    if (hostName.isEmpty())
        hostName = newName;

    if (newName.isNotEmpty())
    {
        const auto filtered = filterLearnId (newName);
        // The id follows the name only while it is still "none". A later rename keeps it, so
        // stored mappings are still found under the old key.
        if (learnId == "none")
            learnId = filtered;
    }

    sendChangeMessage();
}

// Replaces an id already set. Mappings stored under the former id stay in the settings under that
// key, and text with no usable character changes nothing.
void MidiLearner::setLearnIdUnconditionally (const juce::String& text)
{
    const auto filtered = filterLearnId (text);
    if (filtered.isNotEmpty())
        learnId = filtered;
}

// Leaves the learn id alone and sends no change message, unlike setParamName.
void MidiLearner::setNamesDirectly (const juce::String& display, const juce::String& host)
{
    paramName = display;
    hostName = host;
}

juce::Identifier MidiLearner::getTreeKey() const
{
    // An Identifier must not be built from empty or unsuitable text, so such ids share one fixed
    // key.
    if (learnId.isEmpty() || !juce::Identifier::isValidIdentifier (learnId))
        return "invalid";
    return learnId;
}

//==============================================================================
MidiMonitor::MidiMonitor (std::shared_ptr<MySharedData> shared) : sharedData (std::move (shared))
{
    startTimer (100);
}

MidiMonitor::MidiMonitor() : MidiMonitor (MySharedData::getInstance()) {}

MidiMonitor::~MidiMonitor()
{
    stopTimer();
}

void MidiMonitor::paint (juce::Graphics& g)
{
    g.fillAll (ownColour (*this, ProgramColourIds::track));
    const auto text = ownColour (*this, ProgramColourIds::text);
    g.setColour (text);

    // Without shared data the list is empty, and the placeholder text is drawn.
    const auto recent = sharedData != nullptr ? sharedData->getRecentMidi() : juce::Array<juce::MidiMessage>();

    if (recent.isEmpty())
    {
        g.setColour (text.withAlpha (0.5f));
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.drawText ("last message received", getLocalBounds(), juce::Justification::centred);
    }
    else if (getHeight() < 26)
    {
        g.drawText (recent.getReference (0).getDescription(), getLocalBounds(), juce::Justification::centred);
    }
    else
    {
        const auto accent = ownColour (*this, ProgramColourIds::accent);
        const auto sameSource = [] (const juce::MidiMessage& a, const juce::MidiMessage& b)
        {
            // The controller's value is ignored, so the highlight stays on a selected knob while
            // it turns. Messages other than controllers and notes are never highlighted.
            if (a.isController() && b.isController())
                return a.getChannel() == b.getChannel() && a.getControllerNumber() == b.getControllerNumber();
            return sameNote (a, b);
        };

        for (int row = 0; row < juce::jmin (numRows, recent.size()); ++row)
        {
            const auto& m = recent.getReference (row);
            g.setColour (sameSource (m, selected) ? accent : text);
            g.drawText (m.getDescription(), 4, rowHeight * row, getWidth() - 8, 22, juce::Justification::centredLeft);
        }
    }

    g.setColour (ownColour (*this, ProgramColourIds::control));
    g.drawRect (getLocalBounds(), 2);
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    if (sharedData == nullptr)
        return;

    const auto recent = sharedData->getRecentMidi();
    // Rounding down before the cast turns a click just above the top edge into row -1, which is
    // refused; a plain cast would make it row 0.
    const auto row = (int)std::floor ((double)e.position.y / rowHeight);

    if (juce::isPositiveAndBelow (row, recent.size()))
        selected = recent.getReference (row);

    repaint();
}
