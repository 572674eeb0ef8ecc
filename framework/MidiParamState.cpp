// A parameter's state in value trees: the state child that sessions, presets and modulators store, and the
// settings version the per-processor settings file keeps.
#include "framework/MidiParam.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
// These strings are the stored property names. Renaming one hides what existing trees hold under
// it, and loadState then takes its fallback instead.
const juce::Identifier freeCurrentMin ("UnQ_Prop_CurrentRange_min");
const juce::Identifier freeCurrentMax ("UnQ_Prop_CurrentRange_max");
const juce::Identifier freeMaxMin ("UnQ_Prop_MaxRange_min");
const juce::Identifier freeMaxMax ("UnQ_Prop_MaxRange_max");
const juce::Identifier beatCurrentMin ("Beat_Prop_CurrentRange_min");
const juce::Identifier beatCurrentMax ("Beat_Prop_CurrentRange_max");
const juce::Identifier pitchCurrentMin ("Pitch_Prop_CurrentRange_min");
const juce::Identifier pitchCurrentMax ("Pitch_Prop_CurrentRange_max");
const juce::Identifier unitsId ("units");
const juce::Identifier qIndexId ("QIndex");
const juce::Identifier pitchQIndexId ("pitch_QIndex");
const juce::Identifier valueId ("value");
const juce::Identifier automatorId ("Automator");
const juce::Identifier invertedId ("inverted");

// A stored number, or nothing when it is missing, not a number or not finite ("inf" and "nan" included).
std::optional<double> readNumber (const juce::ValueTree& tree, const juce::Identifier& key)
{
    if (!tree.hasProperty (key))
        return std::nullopt;

    const auto& v = tree.getProperty (key);
    double number = 0.0;

    if (v.isString())
    {
        const auto text = v.toString().trim();
        const auto utf8 = text.toStdString();
        char* end = nullptr;
        // strtod stops at the first character it can't use, and leftover text refuses the whole
        // string: "12.5" reads as 12.5, while "12.5 Hz" stops at the space and gives nothing.
        // Empty text needs its own test, since strtod returns 0 for it.
        number = std::strtod (utf8.c_str(), &end);
        if (utf8.empty() || end == nullptr || *end != '\0')
            return std::nullopt;
    }
    else
    {
        number = (double)v;
    }

    if (!std::isfinite (number))
        return std::nullopt;
    return number;
}

float readFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    const auto number = readNumber (tree, key);
    return number ? (float)*number : fallback;
}

bool isValidRange (float start, float end)
{
    return std::isfinite (start) && std::isfinite (end) && start < end;
}

// Stores a bound only where it differs from the maximum range; readCurrentRange takes a missing
// bound from there. With a maximum of 0 to 8 and a current range of 0 to 4, only the end is
// written.
void writeCurrentIfNarrowed (juce::ValueTree& child, const ParameterValueObject::ModeRecord& record,
                             const juce::Identifier& minKey, const juce::Identifier& maxKey)
{
    if (record.currentRange.start != record.maxRange.start)
        child.setProperty (minKey, (double)record.currentRange.start, nullptr);
    if (record.currentRange.end != record.maxRange.end)
        child.setProperty (maxKey, (double)record.currentRange.end, nullptr);
}

void readCurrentRange (const juce::ValueTree& child, ParameterValueObject::ModeRecord& record,
                       const juce::Identifier& minKey, const juce::Identifier& maxKey)
{
    // Starting from a copy keeps the maximum range's skew. The bounds are then taken as a pair or
    // not at all: against a maximum of 0 to 10, a lone stored minimum of 12 makes 12 to 10, which
    // is refused, leaving 0 to 10.
    record.currentRange = record.maxRange;
    const auto start = readFloat (child, minKey, record.maxRange.start);
    const auto end = readFloat (child, maxKey, record.maxRange.end);
    if (isValidRange (start, end))
    {
        record.currentRange.start = start;
        record.currentRange.end = end;
    }
}
} // namespace

void MidiParam::saveState (juce::ValueTree tree)
{
    if (getLearnId().isEmpty())
        setParamName ("noname");

    auto* vo = valueObject.get();
    if (vo == nullptr || !tree.isValid())
        return;

    auto child = tree.getOrCreateChildWithName (getTreeKey(), nullptr);
    const auto& free = vo->getModeRecord (ParameterValueObject::FREE);

    child.setProperty (freeCurrentMin, (double)free.currentRange.start, nullptr);
    child.setProperty (freeCurrentMax, (double)free.currentRange.end, nullptr);
    child.setProperty (freeMaxMin, (double)free.maxRange.start, nullptr);
    child.setProperty (freeMaxMax, (double)free.maxRange.end, nullptr);
    writeCurrentIfNarrowed (child, vo->getModeRecord (ParameterValueObject::BEAT), beatCurrentMin, beatCurrentMax);
    writeCurrentIfNarrowed (child, vo->getModeRecord (ParameterValueObject::PITCH), pitchCurrentMin, pitchCurrentMax);
    child.setProperty (unitsId, vo->getUnits(), nullptr);
    child.setProperty (qIndexId, vo->getBeatQuantisation(), nullptr);
    child.setProperty (pitchQIndexId, vo->getPitchMask(), nullptr);
    // Stored in plain units, so loadState needs the matching range to turn it back: 0.5 on a
    // linear range of 0 to 200 is stored as 100.
    child.setProperty (valueId, (double)getNormalisableRange().convertFrom0to1 (getValue()), nullptr);

    child.getOrCreateChildWithName (automatorId, nullptr);
}

void MidiParam::loadState (juce::ValueTree tree)
{
    // On a JUCE thread that has been asked to stop, the load ends before it changes anything; on
    // other threads that check is false.
    if (!tree.isValid() || isMetaParameter() || juce::Thread::currentThreadShouldExit())
        return;

    auto* vo = valueObject.get();
    if (vo == nullptr)
        return;

    auto child = tree.getOrCreateChildWithName (getTreeKey(), nullptr);
    {
        const juce::SpinLock::ScopedLockType lock (stateTreeLock);
        stateTree = child.createCopy();
        // As from construction, the value slot exists before any later write of the value (see MidiParam.cpp).
        if (!stateTree.hasProperty (valueId))
            stateTree.setProperty (valueId, (double)getValue(), nullptr);
    }

    vo->clearModBuffer (0);
    vo->modOffset = 0.0f;
    vo->resetModulation();

    // Read from child, not from stateTree, whose value slot has just been filled if it was missing
    // and would hide that nothing was stored.
    const auto storedValue = readNumber (child, valueId);

    if (!storedValue)
    {
        // The default is kept as a linear position in the maximum range (as setDefaultValue takes a plain value):
        // on a skewed range its normalised place is that position raised to the skew, as a knob's reset puts it.
        auto d = juce::jlimit (0.0f, 1.0f, vo->getDefaultValue());
        // For example, a default of 0.25 with a skew of 0.5 becomes 0.5.
        const auto s = vo->getMaxRange().skew;
        if (s != 1.0f && d != 0.0f)
            d = juce::jlimit (0.0f, 1.0f, std::pow (d, s));
        // Without a usable value the load ends here, so stored ranges, quantisation and units stay
        // unread.
        setNormalisedValue (d, true, 0.0);
        return;
    }

    setEnabled (true);
    if (juce::Thread::currentThreadShouldExit())
        return;

    // In mode 2 the stored ranges, quantisation and units are skipped, and the value is converted
    // with the range the parameter already has.
    if (settingsMode != 2)
    {
        auto& free = vo->getModeRecord (ParameterValueObject::FREE);
        const auto maxStart = readFloat (child, freeMaxMin, free.maxRange.start);
        const auto maxEnd = readFloat (child, freeMaxMax, free.maxRange.end);

        // A stored maximum range that is empty, reversed or not finite is ignored: both ranges keep their bounds.
        if (isValidRange (maxStart, maxEnd))
        {
            free.maxRange.start = maxStart;
            free.maxRange.end = maxEnd;
            free.currentRange = free.maxRange;
            free.currentRange.start = readFloat (child, freeCurrentMin, maxStart);
            free.currentRange.end = readFloat (child, freeCurrentMax, maxEnd);
        }

        readCurrentRange (child, vo->getModeRecord (ParameterValueObject::BEAT), beatCurrentMin, beatCurrentMax);
        readCurrentRange (child, vo->getModeRecord (ParameterValueObject::PITCH), pitchCurrentMin, pitchCurrentMax);

        auto q = (int)child.getProperty (qIndexId, 0);
        const auto p = (int)child.getProperty (pitchQIndexId, 1);

        // These two cases override whatever ranges the tree held, and q = 0 drops its stored beat
        // quantisation. The units tested are those the parameter has before the load, because the
        // stored units are applied further down.
        if (vo->getUnits() == "%" && getHostName().contains ("Mix"))
        {
            vo->setRanges (0.0f, 100.0f);
            setCurrentRange (0.0f, 100.0f);
            q = 0;
        }
        else if (getHostName() == "Pan")
        {
            vo->setRanges (-100.0f, 100.0f);
            setCurrentRange (-100.0f, 100.0f);
            q = 0;
        }

        if (vo->getModeRecord (ParameterValueObject::BEAT).configured && q != vo->getBeatQuantisation())
            setSyncType (q);
        if (vo->getModeRecord (ParameterValueObject::PITCH).configured && p != vo->getPitchMask())
            setPitchQuantisation (p);

        // Read after the two setters above, so a missing property falls back on the units now in
        // force. "meas" is refused for a parameter whose beat mode isn't configured.
        const auto units = child.getProperty (unitsId, vo->getUnits()).toString();
        if (units != vo->getUnits() && !(units == "meas" && !vo->getModeRecord (ParameterValueObject::BEAT).configured))
            vo->setUnits (units);

        if (!(free.currentRange.start < free.currentRange.end))
            vo->resetCurrentRange();
    }

    // Comes last because the conversion depends on the ranges and units restored above: a stored
    // 50 is 0.5 on a linear range of 0 to 100 but 0.25 on 0 to 200.
    setNormalisedValue (getNormalisableRange().convertTo0to1 ((float)*storedValue), true, 0.0);
    sendChangeMessage();
}

void MidiParam::saveStateAndInverted (juce::ValueTree settingsTree)
{
    if (!settingsTree.isValid())
        return;

    auto node = settingsTree.getOrCreateChildWithName (getTreeKey(), nullptr);
    node.setProperty (invertedId, isInverted(), nullptr);

    // saveState receives the node, not the settings tree, so the full state lies one level deeper,
    // in a child inside the node. loadStateAndMidiMap passes its node in the same way, and the two
    // must stay matched.
    if (settingsMode == 1 || settingsMode == 2)
        saveState (node);
}

void MidiParam::loadStateAndMidiMap (juce::ValueTree settingsTree)
{
    if (!settingsTree.isValid())
        return;

    auto node = settingsTree.getOrCreateChildWithName (getTreeKey(), nullptr);
    readMidiMap (node);
    // A node without the property clears the inversion. The flag is set before loadState, so it is
    // already in place when the value arrives.
    setInverted ((bool)node.getProperty (invertedId, false));

    if (settingsMode == 1 || settingsMode == 2)
        loadState (node);
}
