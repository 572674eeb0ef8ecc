/*
 * Runs the decks and turns crossfader moves and cut button presses into one crossfader value per
 * sample. In each block the MIDI reaches the crossfader and cut parameters first; the cuts' timed
 * values are then rewritten as timed crossfader moves, the crossfader's buffer is fetched with
 * them applied, and each deck computes its gain from it before processing the audio. The position
 * to return to after a cut outlives the block in savedCrossfade. Session state holds only the
 * decks' data, while the crossfader's parameters are kept in the settings.
 */
#include "deck/TurntableManager.h"

#include "deck/Turntable.h"
#include "framework/MidiBufferCopy.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "rack/EffectsHost.h"
#include "sampler/SamplePlayer.h"

namespace
{
// Crossfader position per cut button, left to right. The release branch of processCutQueue repeats
// these values, so change both together.
constexpr float cutTargets[] = { 0.0f, 0.5f, 1.0f };

std::unique_ptr<MidiParam> makeParam (const juce::String& name, float start, float end, float value,
                                      int settingsMode)
{
    auto param = std::make_unique<MidiParam> (name, juce::NormalisableRange<float> (start, end));
    param->setPlainValue (value);
    param->setDefaultValue (value, false);
    param->settingsMode = settingsMode;
    return param;
}
} // namespace

TurntableManager::TurntableManager()
    : sharedData (MySharedData::getInstance())
    , focusedItem (new EffectsReferencer())
{
    focusedItem->setItemName ("focused item");

    crossfade = makeParam ("Crossfade", 0.0f, 1.0f, 0.5f, 1);
    crossfade->setDefaultValue (0.5f, true);
    if (auto* valueObject = crossfade->getValueObject())
        valueObject->timedQueue = true;

    // Unlike the crossfader and the cuts, these two get no timed queue: computeCrossfadeGain reads
    // them once per block.
    curve = makeParam ("CrossfadeCurve", 1.0f, 6.0f, 4.5f, 2);
    offset = makeParam ("CrossfadeOffset", 0.0f, 4.0f, 0.6f, 2);

    juce::Path icon;
    icon.startNewSubPath (0.0f, 0.0f);
    icon.lineTo (5.0f, 7.0f);
    icon.lineTo (10.0f, 0.0f);
    for (int i = 0; i < (int)cuts.size(); ++i)
    {
        auto cut = makeParam ("crossPoint" + juce::String (i), 0.0f, 1.0f, 0.0f, 0);
        // Shown by where it holds the crossfader; saved, learned and automated as "crossPoint" + i.
        cut->setParamName (juce::StringArray ({ "Cut Left", "Cut Centre", "Cut Right" })[i]);
        cut->triggerMode = 2;
        if (auto* valueObject = cut->getValueObject())
        {
            valueObject->timedQueue = true;
            valueObject->setIcon (icon);
            valueObject->setColour (juce::Colours::lightgoldenrodyellow, false);
        }
        cuts[(size_t)i] = std::move (cut);
    }

    // flushDeferredChanges walks the same six parameters; one that defers here but is missing
    // there would never have its changes flushed by it.
    for (auto* param : { crossfade.get(), curve.get(), offset.get(), cuts[0].get(), cuts[1].get(), cuts[2].get() })
        param->defersChanges = true;

    // Reserved here so that refilling the buffers in processBlock needs no allocation while a
    // block's events fit.
    localMidi.ensureSize (midiReserveBytes);
    deckMidi.ensureSize (midiReserveBytes);
}

void TurntableManager::flushDeferredChanges()
{
    for (auto* param : { crossfade.get(), curve.get(), offset.get(), cuts[0].get(), cuts[1].get(), cuts[2].get() })
        param->flushDeferredChanges();
}

TurntableManager::~TurntableManager()
{
    // Every deck is told first, while all the others still exist. The decks then go before the
    // parameters, because they read the curve and offset through their owner.
    for (auto* deck : turntables)
        deck->prepareForDeletion();
    turntables.clear();
    focusedItem = nullptr;
    samplePlayers.clear();
    for (auto& cut : cuts)
        cut.reset();
    crossfade.reset();
    curve.reset();
    offset.reset();
}

// Call it before prepareToPlay and setPlayHead, which reach only the decks that exist by then. A
// second call appends decks and goes on counting, since the number is the list's size after
// adding: the first deck is "Turntable 1".
void TurntableManager::createTurntables (int count)
{
    for (int i = 0; i < count; ++i)
    {
        auto* deck = turntables.add (new Turntable (this));
        if (auto* host = deck->getEffectsHost())
        {
            // Its name and the title its views show (the deck's mixing strip among them).
            host->setHostName ("Turntable " + juce::String (turntables.size()));
            host->displayName = host->getHostName();
        }
    }

    focusedItem->setHost (turntables.isEmpty() ? nullptr : turntables.getFirst()->getEffectsHost());
}

void TurntableManager::addSamplePlayers (const juce::Array<SamplePlayer*>& players)
{
    samplePlayers.addArray (players);
}

void TurntableManager::prepareToPlay (double rate, int blockSize)
{
    sampleRate = rate;
    // Makes room ahead of time for the per-sample values that updateCrossfader asks for on the
    // audio thread.
    if (auto* object = crossfade->getValueObject())
        object->reserveValueBuffer (blockSize);
    for (auto* deck : turntables)
        deck->prepareToPlay (rate, blockSize);
}

void TurntableManager::setPlayHead (juce::AudioPlayHead* playHead)
{
    for (auto* deck : turntables)
        deck->setPlayHead (playHead);
}

//==============================================================================
void TurntableManager::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    localMidi.clear();
    MidiBufferCopy::addEvents (localMidi, midi, 0, -1, 0);
    // Has to run before updateCrossfader, so that presses arriving in this block's MIDI can still
    // cut in this block.
    crossfade->handleIncomingMidi (localMidi, {}, -1.0f);
    for (auto& cut : cuts)
        cut->handleIncomingMidi (localMidi, {}, -1.0f);

    updateCrossfader (buffer);

    for (auto* deck : turntables)
    {
        // Refilled from the untouched input for each deck, so that what one deck does to its
        // events does not reach the next.
        deckMidi.clear();
        MidiBufferCopy::addEvents (deckMidi, midi, 0, -1, 0);
        deck->processBlock (buffer, deckMidi);
    }
}

void TurntableManager::moveCrossfader (float value, double time)
{
    crossfade->setPlainValueUnqueued (value);
    // Queues the value read back from the parameter, so the queue and the parameter agree on the
    // position.
    if (auto* valueObject = crossfade->getValueObject())
        valueObject->pushTimedValue (crossfade->getPlainValue(), (float)time);
}

// Turns one button's timed values into crossfader moves; zero is a release, anything else a press.
// Example for button 2 with the crossfader at 0.25, values {1, 0} at times {100, 300} and no cut
// still held: 0.25 is saved, queued moves from 100 to 300 are dropped, 1.0 is queued at 100 and
// 0.25 at 300, and savedCrossfade returns to -1. A press without a release leaves the position
// saved for a later block.
void TurntableManager::processCutQueue (int button, const float* values, const double* times, int count,
                                        double blockEnd)
{
    auto* crossfadeObject = crossfade->getValueObject();
    int first = 0;
    while (first < count)
    {
        const auto a = values[first];
        const auto ta = times[first];
        double b = ta;
        bool release = a == 0.0f;

        if (!release)
        {
            const auto u = cutTargets[button];
            // The position the crossfader stands at, as a plain value: its stored normalised position (which
            // queued automation has not moved yet), read without the inverted flag.
            if (savedCrossfade == -1.0 && crossfadeObject != nullptr)
                savedCrossfade = crossfadeObject->getMaxRange().convertFrom0to1 (crossfadeObject->getNormalisedValue());
            crossfade->setPlainValueUnqueued (u);

            b = blockEnd;
            // A release that directly follows is handled together with its press, which limits the
            // dropped moves to the time the button was down.
            if (first + 1 < count && values[first + 1] == 0.0f)
            {
                b = times[first + 1];
                release = true;
            }

            if (crossfadeObject != nullptr)
            {
                {
                    // Queued crossfader moves during the cut would pull it off the target. The
                    // inner scope frees the lock before pushTimedValue, as a juce::SpinLock is not
                    // re-entrant.
                    const juce::SpinLock::ScopedLockType lock (crossfadeObject->getQueueLock());
                    crossfadeObject->getQueue().removeIf ([ta, b] (const ParameterValueObject::TimedValue& entry)
                                                          { return entry.time >= ta && entry.time <= b; });
                }
                crossfadeObject->pushTimedValue (u, (float)ta);
            }
        }

        if (release)
        {
            // Another button still down takes over, the leftmost first; only when none is held
            // does the crossfader go back to the saved position.
            float h;
            if (cuts[0]->getPlainValue() != 0.0f)
                h = 0.0f;
            else if (cuts[1]->getPlainValue() != 0.0f)
                h = 0.5f;
            else if (cuts[2]->getPlainValue() != 0.0f)
                h = 1.0f;
            else
            {
                h = (float)savedCrossfade;
                savedCrossfade = -1.0;
            }
            moveCrossfader (h, b);
        }

        // Steps over the release already handled with its press; a repeated zero after a lone
        // release is skipped too.
        ++first;
        if (first < count && values[first] == 0.0f)
            ++first;
    }
}

void TurntableManager::updateCrossfader (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();

    // The three local queues: the cut buttons' pending values of this block, taken out in one go so that a
    // press arriving meanwhile waits for the next block instead of being lost.
    constexpr int capacity = ParameterValueObject::TimedQueue::capacity;
    // Sized to the queue's capacity, so a full queue fits and nothing is allocated.
    float values[3][capacity];
    double times[3][capacity];
    int counts[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        auto* object = cuts[(size_t)i]->getValueObject();
        if (object == nullptr || object->getQueue().isEmptyWithoutLock())
            continue;
        const juce::SpinLock::ScopedLockType lock (object->getQueueLock());
        auto& queue = object->getQueue();
        counts[i] = queue.size();
        for (int k = 0; k < counts[i]; ++k)
        {
            values[i][k] = queue[k].value;
            times[i][k] = queue[k].time;
        }
        queue.clear();
    }

    const auto blockEnd = (double)sharedData->deviceSetup.bufferSize;
    // Must finish before the crossfader's buffer is fetched below, or the cuts would miss this
    // block.
    for (int i = 0; i < 3; ++i)
        processCutQueue (i, values[i], times[i], counts[i], blockEnd);

    bool held = false;
    // held reports that the whole block has one value, which spares each deck comparing the
    // samples itself.
    if (auto* object = crossfade->getValueObject())
        crossfaderBuffer = object->getValueBuffer (n, (int)sampleRate, &held);

    if (crossfaderBuffer != nullptr)
        for (auto* deck : turntables)
            deck->computeCrossfadeGain (crossfaderBuffer, n, held);
}

//==============================================================================
void TurntableManager::loadState (juce::ValueTree session)
{
    if (!session.isValid())
        return;
    // A ValueTree refers to shared data, so a child created here also appears in the caller's
    // tree, even when loading.
    auto child = session.getOrCreateChildWithName ("turntableManager", nullptr);
    for (auto* deck : turntables)
        deck->loadStateExtras (child);
}

void TurntableManager::saveState (juce::ValueTree session)
{
    if (!session.isValid())
        return;
    auto child = session.getOrCreateChildWithName ("turntableManager", nullptr);
    for (auto* deck : turntables)
        deck->saveStateExtras (child);
}

void TurntableManager::saveSettings (juce::ValueTree settings)
{
    if (!settings.isValid())
        return;
    auto child = settings.getOrCreateChildWithName ("ttManager", nullptr);
    curve->saveStateAndInverted (child);
    offset->saveStateAndInverted (child);
    crossfade->saveStateAndInverted (child);
    for (auto& cut : cuts)
        cut->saveStateAndInverted (child);
    for (auto* deck : turntables)
        deck->saveSettings (child);
}

void TurntableManager::loadSettings (juce::ValueTree settings)
{
    if (!settings.isValid())
        return;
    auto child = settings.getOrCreateChildWithName ("ttManager", nullptr);
    // Restores the MIDI mapping along with the state; the loaded position is replaced at the end.
    crossfade->loadStateAndMidiMap (child);
    for (auto& cut : cuts)
        cut->loadStateAndMidiMap (child);
    for (auto* deck : turntables)
        deck->loadSettings (child);
    curve->loadStateAndMidiMap (child);
    offset->loadStateAndMidiMap (child);

    // The crossfader always starts in the middle.
    crossfade->setPlainValue (0.5f);
}
