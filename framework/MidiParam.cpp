/*
 * Connects a plugin parameter, as the host sees it, to a ParameterValueObject that several
 * parameters can share, so that a change made through one shows in the others. Value changes
 * converge on setNormalisedValue, which turns a position into a legal plain value, adds modulation
 * and passes the result to the timed queue, the state tree, the host and the change listeners. Off
 * the message thread much of that is only flagged, and the owner must later call
 * flushDeferredChanges and reportMovedValueToHost to complete it. Learning and mapping calls go to
 * a master processor's parameter on the same value object, when updateMirror has found one.
 */
#include "framework/MidiParam.h"

#include "framework/AudioCallbackScope.h"
#include "framework/DisplayMessages.h"
#include "framework/InternalPlugin.h"
#include "framework/ModulationPass.h"
#include "framework/MySharedData.h"

#include <cmath>

namespace
{
// A gesture closed through the timer reaches the host once the value has stood still for this
// long. With the 10 ms poll below, that is roughly 100 to 110 ms after the last change.
constexpr int gestureEndDelayMs = 100;
constexpr int gestureTimerMs = 10;

// Stands in when there is no value object. getNormalisableRange returns a reference, so the
// fallback has to outlive the call, which the function-local static does.
const juce::NormalisableRange<float>& defaultRange()
{
    static const juce::NormalisableRange<float> range{0.0f, 1.0f};
    return range;
}

// The first non-empty choice wins: the given name, then the source's learn id, then "invalid". It
// is a free function because the base class needs the result before any member of the new
// parameter exists.
juce::String mirrorName (const juce::String& name, const MidiParam& source)
{
    if (name.isNotEmpty())
        return name;
    if (source.getLearnId().isNotEmpty())
        return source.getLearnId();
    return "invalid";
}

// Set while setPlainValueUnqueued runs on this thread.
thread_local bool queueSuppressed = false;

// Equal ends are refused as well as reversed ones, since converting to 0..1 divides by end -
// start. The finite checks keep out NaN and infinity.
bool isValidRange (float start, float end)
{
    return std::isfinite (start) && std::isfinite (end) && start < end;
}
} // namespace

//==============================================================================
// The state tree's value slot exists from the start, so a value set later replaces it in place: adding it then
// would allocate on whatever thread sets the value.
static void reserveValueSlot (juce::ValueTree& tree, float value)
{
    if (tree.isValid() && !tree.hasProperty ("value"))
        tree.setProperty ("value", (double)value, nullptr);
}

MidiParam::MidiParam (const juce::String& name, juce::NormalisableRange<float> range)
    : juce::RangedAudioParameter (juce::ParameterID{name, 1}, name)
{
    setLearnIdUnconditionally (name);
    if (getParamName().isEmpty())
        setNamesDirectly (name, name);

    valueObject = new ParameterValueObject();
    valueObject->setModeRange (ParameterValueObject::FREE, range);
    listenTo (valueObject.get());
    reserveValueSlot (stateTree, getValue());
}

// A mirror takes the source's value object instead of making its own, so both read and write one
// value, one gesture state and one enabled state.
MidiParam::MidiParam (const juce::String& name, MidiParam& source)
    : juce::RangedAudioParameter (juce::ParameterID{mirrorName (name, source), 1}, mirrorName (name, source))
{
    const auto effectiveName = mirrorName (name, source);
    setLearnIdUnconditionally (effectiveName);
    setNamesDirectly (effectiveName, effectiveName);

    valueObject = source.valueObject;
    listenTo (valueObject.get());
    settingsMode = source.settingsMode;
    wrapHostParameter (&source, true);
    reserveValueSlot (stateTree, getValue());
}



MidiParam::~MidiParam()
{
    // The order matters: first the timer and the listeners stop calling in, then weak references
    // and the link anchor stop handing this parameter out, and only after running modulation
    // passes have ended are the callback and the value object let go.
    stopTimer();
    stopListeningTo (valueObject.get());
    // From here weak references yield null, so a gesture message still queued by valueChanged does
    // nothing and parameters mirroring this one fall back to their own mappings.
    masterReference.clear();
    linkAnchor->param.store (nullptr);
    // A modulation pass on the audio thread may have taken this parameter from a link just before.
    ModulationPass::waitForRunningPasses();
    onValueChange = nullptr;
    mirrorSource = nullptr;
    valueObject = nullptr;
}

// Three sources are watched: the object itself for value changes, and its gestureOpen and enabled
// values, which both arrive in valueChanged. stopListeningTo has to undo exactly these
// registrations.
void MidiParam::listenTo (ParameterValueObject* object)
{
    if (object == nullptr)
        return;

    object->addListener (this);
    object->gestureOpen.addListener (this);
    object->enabled.addListener (this);
    if (auto* handOff = changeHandOff.load())
        object->setNotificationHandOff (handOff);
}

void MidiParam::stopListeningTo (ParameterValueObject* object)
{
    if (object == nullptr)
        return;

    object->removeListener (this);
    object->gestureOpen.removeListener (this);
    object->enabled.removeListener (this);
    object->releaseNotificationHandOff (changeHandOff.load());
}

// Only the pointer is kept, so the hand-off must stay alive until it is replaced or cleared with
// null. The exchange comes first so that other threads pick up the new one at once. Setting the
// same pointer again does nothing.
void MidiParam::setChangeHandOff (PolledRequest* handOff)
{
    auto* previous = changeHandOff.exchange (handOff);
    if (valueObject == nullptr || previous == handOff)
        return;
    valueObject->releaseNotificationHandOff (previous);
    if (handOff != nullptr)
        valueObject->setNotificationHandOff (handOff);
}

//==============================================================================
void MidiParam::attachToValueObject (ParameterValueObject* object)
{
    // Listeners come off before the assignment, because that gives up this parameter's hold on the
    // old object. updateMirror runs last since it searches by the new value object.
    stopListeningTo (valueObject.get());
    valueObject = object;
    listenTo (valueObject.get());
    sendChangeMessage();
    updateMirror();
}

// With a parameter given, this one shares its value object and takes over its prefix, its enabled
// state and, if asked, its display name. With null it is detached: a fresh value object of its
// own, disabled and with an empty display name.
void MidiParam::wrapHostParameter (MidiParam* other, bool copyName)
{
    if (other != nullptr)
    {
        displayPrefix = other->displayPrefix;
        if (copyName)
            setDisplayName (other->getParamName());

        attachToValueObject (other->valueObject.get());
        setEnabled (other->isEnabled());
    }
    else
    {
        attachToValueObject (new ParameterValueObject());
        setEnabled (false);
        setDisplayName ({});
    }

    sendChangeMessage();
}

void MidiParam::updateMirror()
{
    auto shared = MySharedData::getInstanceIfAlive();
    if (shared == nullptr)
    {
        mirrorSource = nullptr;
        return;
    }

    // Held for both passes, so the list of processors cannot change between finding out whether
    // this parameter is a master's own and searching for a source.
    const juce::ScopedLock lock (shared->processors.getLock());

    bool belongsToMaster = false;
    for (auto* processor : shared->processors)
        if (processor->isMasterProcessor() && processor->params.contains (this))
            belongsToMaster = true;

    // A master's own parameter never searches for a source, but it keeps one it already has while
    // both still share the value object. In other cases the old source is dropped before the
    // search.
    if (belongsToMaster)
        if (auto* source = mirrorSource.get(); source != nullptr && source->valueObject == valueObject)
            return;

    mirrorSource = nullptr;

    if (belongsToMaster || valueObject == nullptr)
        return;

    for (auto* processor : shared->processors)
    {
        if (!processor->isMasterProcessor())
            continue;

        // The first master parameter with the same value object wins. Leaving out this one
        // prevents a parameter from mirroring itself.
        for (auto* param : processor->params)
            if (param != this && param->valueObject == valueObject)
            {
                mirrorSource = param;
                return;
            }
    }
}

//==============================================================================
void MidiParam::setNormalisedValue (float a, bool notify, double time)
{
    auto* vo = valueObject.get();
    if (vo == nullptr || !std::isfinite (a))
        return;

    // An equal value is normally ignored. While firstSetDone is still false one equal value is let
    // through, so a first set to the initial position is processed too.
    if (getValue() == a)
    {
        if (vo->firstSetDone.load())
            return;
        vo->firstSetDone = true;
    }

    // timerCallback measures its quiet time from here, so each further change keeps a closing host
    // gesture open longer.
    lastChangeMs = juce::Time::getMillisecondCounter();
    lastNormalised = a;

    // The stored position is not inverted: on an inverted parameter 0.8 from outside becomes 0.2
    // here, and getValue turns it back to 0.8.
    const auto h = juce::jlimit (0.0f, 1.0f, isInverted() ? 1.0f - a : a);
    const auto& maxRange = vo->getMaxRange();
    const auto d = maxRange.convertFrom0to1 (h);

    auto m = vo->quantise (d);
    if (vo->integerSteps)
        m = std::round (m);

    // The position is derived again from the legal value, so it sits on a step. On an unskewed 0
    // to 10 range with integer steps, 0.26 gives 2.6, which rounds to 3 if quantise leaves it
    // alone, and 0.3 is stored.
    const auto o = convertTo0to1 (m);
    const auto hostChanged = o != vo->getNormalisedValue();
    vo->setNormalisedValueField (o);

    // Modulation is added to the plain value only, never to the stored position, so the host does
    // not see it. With 0.3 stored and an offset of 0.5 on a 0 to 10 range the plain value becomes
    // 8.
    auto v = convertFrom0to1 (o + vo->modOffset);
    // The current range can be narrower than the maximum range and is applied first. Quantising
    // may move the value again, hence the second snap to the maximum range and the final rounding.
    v = vo->getCurrentRange().snapToLegalValue (v);
    v = vo->quantise (v);
    v = maxRange.snapToLegalValue (v);
    if (vo->integerSteps)
        v = std::round (v);

    // Everything below is for a real change of the plain value: the queue, the tree, the callback,
    // the host and the listeners.
    if (v == vo->getValue())
        return;

    vo->setValueAtTime (v, notify);

    if (vo->timedQueue && !queueSuppressed)
        vo->pushTimedValue (v, (float)time);

    // The tree belongs to the message thread outside the audio callback: loading replaces it there or on the
    // load-save thread. A change made in an audio callback (or to a parameter that defers its changes) reaches
    // the tree when the owner flushes it.
    if (onMessageThreadProper())
    {
        writeValueToTree();
    }
    else if (AudioCallbackScope::isActive() || defersChanges)
    {
        treeDeferred.store (true, std::memory_order_relaxed);
        if (auto* handOff = changeHandOff.load())
            handOff->request();
    }

    // Runs on whichever thread set the value, the audio thread included, and also when notify is
    // false.
    if (onValueChange)
        onValueChange();

    if (notify)
    {
        if (hostChanged)
        {
            // The host hears of it at once only on the message thread; elsewhere the owner's timer tells it.
            const auto known = valueHostKnows.load();
            // setValueNotifyingHost calls back into setValue, which overwrites valueHostKnows and
            // then stops, as the value is already the same. Off the message thread the earlier
            // figure is put back, so reportMovedValueToHost still finds a difference and tells the
            // host.
            setValueNotifyingHost (getValue());
            valueHostKnows.store (juce::MessageManager::existsAndIsCurrentThread() ? getValue() : known);
        }
        broadcastChange();
    }
}

void MidiParam::reportMovedValueToHost()
{
    if (valueObject == nullptr || !hasHostIndex())
        return;
    // The first call only notes the value: the host reads every value itself when it takes the parameter.
    const auto value = getValue();
    // A negative figure means nothing has been noted yet. The exchange records the new value in
    // the same step, so one move is reported once.
    const auto known = valueHostKnows.exchange (value);
    if (known >= 0.0f && known != value)
        sendValueChangedMessageToListeners (value);
}

// On the message thread the change message goes out directly. Elsewhere it becomes a flag for
// flushDeferredChanges if something will flush it, and several changes before a flush then merge
// into one message. Without such an owner it is sent from the calling thread.
void MidiParam::broadcastChange()
{
    if (onMessageThreadProper())
    {
        sendChangeMessage();
        return;
    }

    auto* handOff = changeHandOff.load();
    if (defersChanges || handOff != nullptr)
    {
        changeDeferred.store (true, std::memory_order_relaxed);
        if (handOff != nullptr)
            handOff->request();
        return;
    }
    sendChangeMessage();
}

void MidiParam::flushDeferredChanges()
{
    // This goes first: if notifying the listeners leads back to valueObjectChanged and sets
    // changeDeferred, the last step below still picks it up in the same flush.
    if (valueObject != nullptr && valueObject->takePendingNotification())
        valueObject->notifyListeners (true);
    // Each flag is cleared before its work is done, so a change arriving meanwhile raises it again
    // for the next flush. The gesture flag is cleared even when there is no host index to report
    // to.
    if (gestureDeferred.exchange (false) && hasHostIndex())
    {
        juce::AudioProcessorParameter::beginChangeGesture();
        juce::AudioProcessorParameter::endChangeGesture();
    }
    if (treeDeferred.exchange (false))
        writeValueToTree();
    if (changeDeferred.exchange (false))
        sendChangeMessage();
}

// Writes the position at the time of the call, not the one that raised the flag, so a late flush
// stores the newest value. The lock covers the tree being replaced by a load.
void MidiParam::writeValueToTree()
{
    const juce::SpinLock::ScopedLockType lock (stateTreeLock);
    if (stateTree.isValid())
        stateTree.setProperty ("value", (double)getValue(), nullptr);
}

void MidiParam::setPlainValue (float x)
{
    if (valueObject == nullptr || !std::isfinite (x))
        return;
    setNormalisedValue (valueObject->getMaxRange().convertTo0to1 (x), true, 0.0);
}

void MidiParam::setPlainValueUnqueued (float x)
{
    if (valueObject == nullptr || !std::isfinite (x))
        return;
    // The flag is per thread and restored on exit, so values set by other threads in the meantime
    // still enter the timed queue.
    const juce::ScopedValueSetter<bool> suppress (queueSuppressed, true);
    const auto& range = valueObject->getMaxRange();
    const auto normalised = range.convertTo0to1 (juce::jlimit (range.start, range.end, x));
    // setNormalisedValue inverts its argument, so it is inverted here beforehand. On an inverted 0
    // to 10 parameter, 2 is normalised to 0.2, passed as 0.8 and turned back into 0.2, giving 2.
    setNormalisedValue (isInverted() ? 1.0f - normalised : normalised, true, 0.0);
}

float MidiParam::getPlainValue() const
{
    return valueObject != nullptr ? valueObject->getValue() : 0.0f;
}

// Differs from getValue: this is the position of the plain value with modulation included and
// without inversion, while getValue gives the unmodulated position as the host sees it.
float MidiParam::getNormalisedValue() const
{
    return valueObject != nullptr ? valueObject->getMaxRange().convertTo0to1 (valueObject->getValue()) : 0.0f;
}

// Storing the offset does not move the value. It is in normalised units and takes effect when
// setNormalisedValue next computes a plain value.
void MidiParam::setModOffset (float x)
{
    if (valueObject != nullptr)
        valueObject->modOffset = x;
}

bool MidiParam::isModulated() const
{
    return valueObject != nullptr && (valueObject->modOffset != 0.0f || valueObject->modSum != 0.0f);
}

float MidiParam::getPublishedModulation() const
{
    return valueObject != nullptr ? valueObject->publishedModOffset.load() : 0.0f;
}

// Uses the same curve as the range's own conversion without symmetric skew: with a skew of 0.5,
// 0.25 becomes 0.5. NaN gives 0 and other input is clamped to 0..1.
float MidiParam::applySkew (float u) const
{
    if (std::isnan (u))
        return 0.0f;

    u = juce::jlimit (0.0f, 1.0f, u);
    const auto skew = getNormalisableRange().skew;
    if (skew != 1.0f && u != 0.0f)
        u = std::pow (u, skew);
    return juce::jlimit (0.0f, 1.0f, u);
}

//==============================================================================
juce::NormalisableRange<float> MidiParam::getMaxRange() const
{
    return getNormalisableRange();
}

juce::NormalisableRange<float> MidiParam::getCurrentRange() const
{
    return valueObject != nullptr ? valueObject->getCurrentRange() : defaultRange();
}

void MidiParam::setRange (float start, float end)
{
    if (valueObject != nullptr && isValidRange (start, end))
        valueObject->setRanges (start, end);
}

void MidiParam::setCurrentRange (float start, float end)
{
    auto* vo = valueObject.get();
    if (vo == nullptr || !isValidRange (start, end))
        return;

    const auto& current = vo->getCurrentRange();
    if (current.start == start && current.end == end)
        return;

    const auto& maxRange = vo->getMaxRange();
    // A maximum range of 0 to 1 counts as not yet configured. So 20 to 200 on a new parameter sets
    // both ranges, and a later 50 to 100 only narrows the current one. A request reaching beyond
    // the maximum widens both.
    if ((maxRange.start == 0.0f && maxRange.end == 1.0f) || start < maxRange.start || end > maxRange.end)
        vo->setRanges (start, end);
    else
        vo->setCurrentRange (start, end);

    const auto clamped = juce::jlimit (start, end, vo->getValue());
    setNormalisedValue (vo->getMaxRange().convertTo0to1 (clamped), true, 0.0);
    sendChangeMessage();
}

void MidiParam::setModeRange (RangeMode mode, juce::NormalisableRange<float> range, int baseKey, bool offersBaseKey)
{
    if (valueObject != nullptr)
        valueObject->setModeRange (mode, range, baseKey, offersBaseKey);
}

void MidiParam::setSkewFactor (double skew)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative skews.
    if (valueObject == nullptr || (float)skew == valueObject->getMaxRange().skew || !(skew > 0.0) ||
        !std::isfinite (skew))
        return;

    const auto kept = getValue();
    valueObject->setSkew (skew);
    setNormalisedValue (kept, true, 0.0);
}

void MidiParam::setSkewForCentre (double centre)
{
    if (valueObject == nullptr)
        return;

    auto& range = valueObject->getMaxRange();
    // The centre must lie strictly inside the range: at either end the logarithm below would be
    // infinite or zero. The negated test also catches the NaN of an empty range.
    const auto proportion = (centre - (double)range.start) / ((double)range.end - (double)range.start);
    if (!(proportion > 0.0 && proportion < 1.0))
        return;

    const auto kept = getValue();
    range.symmetricSkew = false;
    // Solves proportion ^ skew = 0.5. For a centre of 250 in 0 to 1000 the proportion is 0.25 and
    // the skew 0.5, which places 250 at the middle position.
    range.skew = (float)(std::log (0.5) / std::log (proportion));
    setNormalisedValue (kept, true, 0.0);
}

void MidiParam::setDefaultValue (float x, bool isNormalised)
{
    if (valueObject != nullptr)
        valueObject->setDefaultValue (x, isNormalised);
}

void MidiParam::setUnits (const juce::String& u)
{
    if (valueObject == nullptr || valueObject->getUnits() == u)
        return;

    // "meas" is silently ignored until the beat mode has been configured, and the previous units
    // stay.
    if (u == "meas" && !valueObject->getModeRecord (ParameterValueObject::BEAT).configured)
        return;

    valueObject->setUnits (u);
}

juce::String MidiParam::getUnits() const
{
    return valueObject != nullptr ? valueObject->getUnits() : juce::String();
}

void MidiParam::setSyncType (int type)
{
    if (valueObject != nullptr)
        valueObject->setBeatQuantisation (type);
}

void MidiParam::setPitchQuantisation (int mask)
{
    if (valueObject != nullptr)
        valueObject->setPitchQuantisation (mask);
}

void MidiParam::setBaseKey (int key)
{
    if (valueObject != nullptr)
        valueObject->setBaseKey (key);
}

//==============================================================================
void MidiParam::setEnabled (bool on)
{
    if (valueObject == nullptr || (bool)valueObject->enabled.getValue() == on)
        return;

    valueObject->enabled = on;
    sendChangeMessage();
}

bool MidiParam::isEnabled() const
{
    // An open gesture counts as enabled, so a control being moved stays active. setEnabled
    // compares with the stored flag alone.
    return valueObject != nullptr &&
           ((bool)valueObject->enabled.getValue() || (bool)valueObject->gestureOpen.getValue());
}

bool MidiParam::isInGesture() const
{
    return valueObject != nullptr && (bool)valueObject->gestureOpen.getValue();
}

void MidiParam::beginChangeGesture()
{
    if (valueObject == nullptr || isInGesture())
        return;

    // The host is told here only in immediate mode. Otherwise the change of gestureOpen leads to
    // valueChanged, which tells it through a posted message.
    if (gesturesImmediate.load() && hasHostIndex())
        juce::AudioProcessorParameter::beginChangeGesture();

    valueObject->openGesture();
}

void MidiParam::endChangeGesture()
{
    if (valueObject == nullptr || !isInGesture())
        return;

    if (gesturesImmediate.load() && hasHostIndex())
        juce::AudioProcessorParameter::endChangeGesture();

    valueObject->gestureOpen = false;
}

void MidiParam::valueChanged (juce::Value& changed)
{
    if (valueObject == nullptr)
        return;

    if (changed.refersToSameSourceAs (valueObject->gestureOpen))
    {
        if (!hasHostIndex() || gesturesImmediate.load())
            return;

        // The parameter may be deleted before the message runs, so the lambda holds a weak
        // reference instead of this.
        juce::WeakReference<MidiParam> weakThis (this);
        juce::MessageManager::callAsync (
            [weakThis]
            {
                auto* param = weakThis.get();
                if (param == nullptr)
                    return;

                if (param->isInGesture())
                    param->juce::AudioProcessorParameter::beginChangeGesture();
                else
                    param->startTimer (gestureTimerMs);
            });
    }
    else if (changed.refersToSameSourceAs (valueObject->enabled))
    {
        sendChangeMessage();
    }
}

void MidiParam::timerCallback()
{
    // Millisecond counters wrap: compare by unsigned difference.
    const auto elapsed = juce::Time::getMillisecondCounter() - lastChangeMs.load();
    if (elapsed < (juce::uint32)gestureEndDelayMs)
        return;

    stopTimer();
    juce::AudioProcessorParameter::endChangeGesture();
}

void MidiParam::valueObjectChanged (ParameterValueObject& object)
{
    // Ignores a notification from an object that this parameter no longer uses.
    if (&object == valueObject.get())
        broadcastChange();
}

//==============================================================================
float MidiParam::getValue() const
{
    if (valueObject == nullptr)
        return 0.0f;

    const auto n = valueObject->getNormalisedValue();
    return isInverted() ? 1.0f - n : n;
}

void MidiParam::setValue (float newValue)
{
    // While a gesture is open the user's movement wins and host values are dropped. Otherwise the
    // value is set without notification, so it is not echoed to the host.
    if (!std::isfinite (newValue) || isInGesture())
        return;
    valueHostKnows.store (newValue); // the host's own value

    if (newValue != getValue())
        setNormalisedValue (newValue, false, 0.0);
}

float MidiParam::getDefaultValue() const
{
    return valueObject != nullptr ? valueObject->getDefaultValue() : 0.0f;
}

juce::String MidiParam::getName (int) const
{
    return getHostName();
}

juce::String MidiParam::getLabel() const
{
    return getUnits();
}

int MidiParam::getNumSteps() const
{
    if (isBoolean())
        return 2;

    if (valueObject != nullptr)
    {
        const auto& range = valueObject->getMaxRange();
        // Both ends count: an integer range of 0 to 4 has 5 steps.
        if (valueObject->integerSteps)
            return (int)(range.end - range.start) + 1;
        if (valueObject->getActiveMode() != ParameterValueObject::FREE)
            return 32767;
    }

    return juce::RangedAudioParameter::getNumSteps();
}

bool MidiParam::isDiscrete() const
{
    return isBoolean() || (valueObject != nullptr &&
                           (valueObject->integerSteps || valueObject->getActiveMode() != ParameterValueObject::FREE));
}

bool MidiParam::isBoolean() const
{
    if (valueObject == nullptr)
        return false;

    const auto& range = valueObject->getMaxRange();
    return range.start == 0.0f && range.end == 1.0f && valueObject->integerSteps;
}

juce::String MidiParam::getText (float normalised, int) const
{
    return juce::String (getNormalisableRange().convertFrom0to1 (normalised));
}

float MidiParam::getValueForText (const juce::String& text) const
{
    // Text without a leading number reads as 0, and the conversion clamps to the range: "25" on a
    // 0 to 10 range gives 1.
    return getNormalisableRange().convertTo0to1 (text.getFloatValue());
}

bool MidiParam::isOrientationInverted() const
{
    return isInverted();
}

juce::String MidiParam::getCurrentValueAsText() const
{
    // Shows the plain value, modulation included, whereas getText converts whatever position it is
    // given.
    return juce::String (getPlainValue(), 2);
}

const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    return valueObject != nullptr ? static_cast<const ParameterValueObject&> (*valueObject).getMaxRange()
                                  : defaultRange();
}

//==============================================================================
MidiParam* MidiParam::forwardTarget() const
{
    // Null once the source has been deleted. A source equal to this is treated as none, since
    // forwarding to it would recurse without end.
    auto* source = mirrorSource.get();
    return source != this ? source : nullptr;
}

// This and the following overrides share one pattern: use the mirror source if there is one, else
// call the base class by qualified name. Mirrored parameters thus show and edit a single set of
// mappings.
bool MidiParam::isMapped()
{
    if (auto* source = forwardTarget())
        return source->isMapped();
    return MidiLearner::isMapped();
}

bool MidiParam::isLearning()
{
    if (auto* source = forwardTarget())
        return source->isLearning();
    return MidiLearner::isLearning();
}

void MidiParam::setLearning (bool shouldLearn)
{
    if (auto* source = forwardTarget())
        source->setLearning (shouldLearn);
    else
        MidiLearner::setLearning (shouldLearn);
}

juce::KeyPress MidiParam::getMappedKey()
{
    if (auto* source = forwardTarget())
        return source->getMappedKey();
    return MidiLearner::getMappedKey();
}

void MidiParam::setMappedKey (const juce::KeyPress& key)
{
    if (auto* source = forwardTarget())
        source->setMappedKey (key);
    else
        MidiLearner::setMappedKey (key);
}

MidiLearner::MidiMap MidiParam::getMidiMap()
{
    if (auto* source = forwardTarget())
        return source->getMidiMap();
    return MidiLearner::getMidiMap();
}

void MidiParam::addMidiMapEntry (const MidiMapEntry& entry)
{
    if (auto* source = forwardTarget())
        source->addMidiMapEntry (entry);
    else
        MidiLearner::addMidiMapEntry (entry);
}

void MidiParam::clearMidiMap()
{
    if (auto* source = forwardTarget())
        source->clearMidiMap();
    else
        MidiLearner::clearMidiMap();
}

void MidiParam::applyMidiValue (float a, double time)
{
    // In modes 1 and 2 any positive value counts as fully on, so velocity does not matter. In mode
    // 2 a release is ignored while another mapped trigger is still fully on.
    if ((triggerMode == 1 || triggerMode == 2) && a > 0.0f)
        a = 1.0f;
    else if (a == 0.0f && triggerMode == 2 && anyTriggerFullyOn())
        return;

    // Mode 1 toggles on a press and ignores the release. With a plain value of 0.2, a press at
    // velocity 0.6 gives 1, the release changes nothing and the next press gives 0.
    if (triggerMode == 1)
    {
        if (a == 0.0f)
            return;
        a = getPlainValue() < 0.5f ? 1.0f : 0.0f;
    }

    // Off the message thread (an audio callback included) the gesture's value object state would notify through
    // a posted message, which can allocate: the owner's timer does the host gesture instead. That needs an owner
    // that flushes: a parameter that defers its changes, or one with the processor's hand-off attached.
    auto* handOff = changeHandOff.load();
    if ((defersChanges || handOff != nullptr) && !onMessageThreadProper())
    {
        setNormalisedValue (a, true, time);
        gestureDeferred.store (true, std::memory_order_relaxed);
        if (handOff != nullptr)
            handOff->request();
        return;
    }

    beginChangeGesture();
    setNormalisedValue (a, true, time);
    endChangeGesture();
}

int MidiParam::getMidiValue()
{
    // The fraction is cut off, so 0.5 gives 63 and only a full 1.0 reaches 127.
    return (int)(getValue() * 127.0f);
}

//==============================================================================
bool MidiParam::handleKeyPress (const juce::KeyPress& key, bool isKeyDown)
{
    // While learning, the pressed key becomes the mapping and is consumed without changing the
    // value.
    if (isLearning() && isKeyDown)
    {
        setMappedKey (key);
        showDisplayMessage ("Mapped Key: " + key.getTextDescription());
        return true;
    }

    const auto mapped = getMappedKey();
    if (!mapped.isValid())
        return false;

    // A key mapped without modifiers also fires when some are held: a mapping of A responds to
    // shift+A. A mapping with modifiers needs an exact match.
    const auto matches =
        key == mapped || (mapped.getModifiers() == juce::ModifierKeys() && key.getKeyCode() == mapped.getKeyCode());
    if (!matches)
        return false;

    float target = 0.0f;
    if (triggerMode == 1)
    {
        // In toggle mode the release is consumed but changes nothing, otherwise one keystroke
        // would toggle twice. In other modes the value is 1 while the key is down and 0 after it.
        if (!isKeyDown)
            return true;
        target = getPlainValue() >= 0.5f ? 0.0f : 1.0f;
    }
    else
    {
        target = isKeyDown ? 1.0f : 0.0f;
    }

    beginChangeGesture();
    setNormalisedValue (target, true, 0.0);
    endChangeGesture();
    return true;
}
