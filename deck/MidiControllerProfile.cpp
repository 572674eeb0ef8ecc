/*
 * Translates incoming controller messages into parameter changes and queues the resulting states
 * as feedback. install resolves each mapping's target name to indices and swaps the definition in
 * atomically; processMidi then works with those indices alone. Each message is recorded, matched
 * to one mapping, decoded to a value from 0 to 127, optionally filtered, applied to the parameter
 * and reported back. The definition pointer and the audioInUse flag together decide when an old
 * definition may be deleted.
 */
#include "deck/MidiControllerProfile.h"

#include "framework/MidiLearner.h"
#include "framework/MidiParam.h"

#include <cmath>
#include <thread>

MidiProfileLimiter MidiProfileDefinition::getLimiter (int index) const
{
    if (index >= 0 && index < (int)limiters.size())
        return limiters[(size_t)index];
    return {};
}

// The first value is accepted because lastTime starts negative. After that a value is dropped only
// if it is both beyond the threshold and at least 50 ms after the last accepted one, so fast
// movement passes however far it jumps. A dropped value changes neither record.
bool MidiProfileDefinition::shouldSkip (int index, double value, double now) noexcept
{
    if (index < 0 || index >= (int)limiters.size())
        return false;

    auto& limiter = limiters[(size_t)index];
    if (limiter.lastTime >= 0.0 && std::abs (value - limiter.lastValue) > limiter.threshold
        && now - limiter.lastTime >= 0.05)
        return true;

    limiter.lastTime = now;
    limiter.lastValue = value;
    return false;
}

//==============================================================================
MidiControllerProfile::~MidiControllerProfile()
{
    clear();
}

// Indices refer to deckParams as it is now, so setDeckParameters has to be called before this. A
// null definition just removes the current one.
void MidiControllerProfile::install (std::unique_ptr<MidiProfileDefinition> next)
{
    if (next != nullptr)
    {
        for (auto& input : next->inputs)
        {
            input.paramIndex = -1;
            // Only the first 10 characters of a parameter's name are compared, so a target must be
            // that shortened name; the first match wins.
            for (int i = 0; i < deckParams.size(); ++i)
                if (deckParams[i] != nullptr && deckParams[i]->getName (1000).substring (0, 10) == input.target)
                {
                    input.paramIndex = i;
                    break;
                }

            // Mappings with the same target share one slot, and names stay across installs, so a
            // target keeps its value when the definition is replaced. Once 64 names are in use, a
            // new target gets slot -1 and its value is not stored.
            input.valueSlot = targetNames.indexOf (input.target);
            if (input.valueSlot < 0 && targetNames.size() < maxTargets)
            {
                input.valueSlot = targetNames.size();
                targetValues[(size_t)input.valueSlot].store (0.0f);
                targetNames.add (input.target);
            }

            input.limiterIndex = -1;
            for (size_t i = 0; i < next->limiters.size(); ++i)
                if (next->limiters[i].target == input.target)
                {
                    input.limiterIndex = (int)i;
                    break;
                }

            input.outputIndex = -1;
            for (size_t i = 0; i < next->outputs.size(); ++i)
                if (next->outputs[i].target == input.target)
                {
                    input.outputIndex = (int)i;
                    break;
                }
        }
    }

    // Swap first, then wait. processMidi raises its flag before it loads the pointer, so it either
    // gets the new definition or is seen here as busy; reversing either order could delete a
    // definition in use.
    auto* old = definition.exchange (next.release());
    while (audioInUse.load() != 0)
        std::this_thread::yield();
    delete old;
}

void MidiControllerProfile::clear()
{
    // Removed first, so that the audio thread is no longer writing target values when they are
    // reset.
    install (nullptr);
    targetNames.clear();
    for (auto& v : targetValues)
        v.store (0.0f);
}

float MidiControllerProfile::getTargetValue (const juce::String& target) const
{
    const auto slot = targetNames.indexOf (target);
    return slot >= 0 ? targetValues[(size_t)slot].load() : 0.0f;
}

std::vector<MidiControllerProfile::ShortMessage> MidiControllerProfile::getHistory() const
{
    std::vector<ShortMessage> result;
    // Until the ring is full the oldest entry is at 0; afterwards it is the one due to be
    // overwritten next.
    const auto first = historyCount < historySize ? 0 : historyNext;
    for (int i = 0; i < historyCount; ++i)
        result.push_back (history[(size_t)((first + i) % historySize)]);
    return result;
}

//==============================================================================
void MidiControllerProfile::processMidi (const juce::MidiBuffer& midi)
{
    // Raised before the definition is loaded, because install relies on this order.
    audioInUse.store (1);
    if (auto* def = definition.load(); def != nullptr && !deckParams.isEmpty())
        for (const auto event : midi)
            if (MidiLearner::isWellFormedChannelMessage (event.data, event.numBytes))
                handleMessage (*def, event.data, event.numBytes);
    audioInUse.store (0);
}

void MidiControllerProfile::handleMessage (MidiProfileDefinition& def, const juce::uint8* data, int size)
{
    // Recorded before the lookup, so messages without a mapping also appear in the history.
    auto& slot = history[(size_t)historyNext];
    slot.size = size;
    for (int i = 0; i < 3; ++i)
        slot.bytes[i] = i < size ? data[i] : 0;
    historyNext = (historyNext + 1) % historySize;
    historyCount = juce::jmin (historySize, historyCount + 1);

    const auto type = (juce::uint8)(data[0] & 0xF0);
    const auto channelBits = (juce::uint8)(data[0] & 0x0F);
    const auto number = data[1];
    int value = 0;
    juce::uint8 status = data[0];

    if (type == 0xB0)
        value = data[2];
    else if (type == 0x90 && data[2] > 0)
        value = data[2];
    // Notes are matched by what they mean: 0x93 with velocity 0 becomes 0x83 with value 0, and
    // release velocity is ignored. A mapping for a note's release therefore needs an 0x8n status.
    if (type == 0x90 || type == 0x80)
        status = (juce::uint8)((value > 0 ? 0x90 : 0x80) | channelBits);

    if (def.hasShiftButton && status == def.shiftStatus && number == def.shiftNumber)
    {
        def.shiftActive = value != 0;
        return;
    }

    const MidiProfileInput* mapping = nullptr;
    // The first entry that matches wins, so the order of inputs matters when a control is listed
    // twice.
    for (auto& input : def.inputs)
        if (input.shifted == def.shiftActive && input.status == status && input.number == number)
        {
            mapping = &input;
            break;
        }
    // While shift is active, a control without a shifted mapping keeps its normal one.
    if (mapping == nullptr && def.shiftActive)
        for (auto& input : def.inputs)
            if (!input.shifted && input.status == status && input.number == number)
            {
                mapping = &input;
                break;
            }
    if (mapping == nullptr)
        return;

    const auto flags = mapping->flags;
    const auto stored = mapping->valueSlot >= 0 ? targetValues[(size_t)mapping->valueSlot].load() : 0.0f;
    const auto v = (flags & MidiProfileInput::invert) != 0 ? 127 - value : value;
    float t = (float)v;

    // The first encoding flag found in this order decides. Relative encodings add to the stored
    // value, so a mapping without a slot counts from 0 each time.
    if ((flags & MidiProfileInput::incrementDecrement) != 0)
        t = v == 1 ? stored + 1.0f : (v >= 127 ? stored - 1.0f : stored);
    else if ((flags & MidiProfileInput::relativeAround64) != 0)
    {
        const auto s = v - 64;
        // The smallest turn is a fine step and larger ones count one less: 65 adds 1/16, 67 adds 2
        // and 61 subtracts 2.
        const auto step = s == 1 ? 1.0f / 16.0f : (s == -1 ? -1.0f / 16.0f : (float)(s > 0 ? s - 1 : s + 1));
        t = stored + step;
    }
    else if ((flags & MidiProfileInput::relativeTwosComplement) != 0)
        t = stored + (float)(v >= 64 ? v - 128 : v);
    else if ((flags & MidiProfileInput::signedAbsolute) != 0)
        t = (float)(v >= 64 ? v - 128 : v);

    // Limiting before storing keeps a relative control from winding past the end, so turning back
    // takes effect at once.
    t = juce::jlimit (0.0f, 127.0f, t);
    if (mapping->valueSlot >= 0)
        targetValues[(size_t)mapping->valueSlot].store (t);

    // The value is already stored here, so relative movement still adds up while the filter holds
    // it back.
    if ((flags & MidiProfileInput::jumpFilter) != 0 && def.shouldSkip (mapping->limiterIndex, t, clock()))
        return;
    applyMapping (def, *mapping, t);
}

void MidiControllerProfile::applyMapping (MidiProfileDefinition& def, const MidiProfileInput& mapping, float value)
{
    // A target that matched no parameter still has its value stored, but sets nothing and sends no
    // feedback.
    if (mapping.paramIndex < 0 || mapping.paramIndex >= deckParams.size())
        return;
    auto& param = *deckParams.getUnchecked (mapping.paramIndex);

    float a = 0.0f;
    double sent = 0.0;
    if ((mapping.flags & (MidiProfileInput::momentary | MidiProfileInput::toggle)) != 0)
    {
        a = value > 0.0f ? 1.0f : 0.0f;
        if ((mapping.flags & MidiProfileInput::toggle) != 0)
        {
            // Only the press flips the parameter. The new state comes from the parameter itself,
            // so changes made elsewhere are respected.
            if (value <= 0.0f)
                return;
            a = param.getPlainValue() > 0.0f ? 0.0f : 1.0f;
        }
        sent = a;
    }
    else
    {
        // Spread over the parameter's current range: with a range of 0 to 10, a value of 64 sets
        // about 5.04. Feedback gets the 0 to 1 position, not the plain value.
        const auto x = value / 127.0f;
        const auto range = param.getCurrentRange();
        a = juce::jlimit (range.start, range.end, range.start + (range.end - range.start) * x);
        sent = x;
    }
    param.setPlainValue (a);
    sendFeedback (def, mapping.outputIndex, sent);
}

void MidiControllerProfile::sendFeedback (MidiProfileDefinition& def, int outputIndex, double x)
{
    auto* queue = output.load();
    if (queue == nullptr || outputIndex < 0 || outputIndex >= (int)def.outputs.size())
        return;

    auto& out = def.outputs[(size_t)outputIndex];
    x = juce::jlimit (0.0, 1.0, x);
    // One step of 1/127 is about 0.008 and still passes. lastValue starts at -1, so the first
    // state is let through whatever it is.
    if (std::abs (x - out.lastValue) < 0.005)
        return;
    out.lastValue = x;

    // Stays -1, which sends nothing, between the two thresholds: with 0.6 for on and 0.4 for off,
    // 0.5 leaves the light as it was.
    int v = -1;
    if (out.continuous)
        v = juce::jmin (127, (int)(x * 127.0));
    else if (x >= out.onThreshold)
        v = out.onValue;
    else if (x <= out.offThreshold)
        v = out.offValue;

    if (v >= 0)
        queue->push (out.status, out.number, (juce::uint8)v, 0);
}
