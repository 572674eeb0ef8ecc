/*
 * Turns MIDI from a jog wheel into a speed curve for a deck, written as the difference from the
 * deck's base speed. For a block, process takes over new filter coefficients, runs the controller
 * profile and learning, lets the chosen mode queue timed speeds in events, and then renderSpeed
 * feeds the due events to the smoother and fills speedBuffer. Times count in samples from the
 * start of the current block, so state that outlives a block is shifted or carried over. A learned
 * mapping and LED messages wait in learnSlot and feedback until handOverToMessageThread takes
 * them. prepare has to run before process, because the ramp, the filter and the timing limits
 * depend on the sample rate.
 */
#include "deck/TurntableMidiAdaptor.h"

#include "deck/Turntable.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "ui/DisplayWindow.h"

#include <cmath>
#include <limits>

namespace
{
// These names are the keys of the saved settings; changing one makes loadSettings fall back to its
// default for existing sessions.
const juce::Identifier sectionId ("TT_MIDIAdaptor");
const juce::Identifier preferredDeviceId ("preferredDevice");
const juce::Identifier modeId ("midiTouchMode");
const juce::Identifier useControlId ("useControl");

constexpr double learnTimeoutMs = 5000.0;
constexpr double t7CountsPerRevolution = 2109.0;
constexpr double t7Scale = 0.00047415838; // 1 / 2109
// Speeds beyond these bounds are dropped, not clamped, so the last accepted speed stays in force.
constexpr float positionBound = 128.0f, t7Bound = 24.0f;

// Adds in double and clamps to 0 .. INT_MAX, so a sample counter that keeps growing while the
// platter rests stops at the maximum instead of overflowing. A fraction in the sum is cut off.
int saturatingAdd (int a, double b) noexcept
{
    const auto sum = (double)a + b;
    return (int)juce::jlimit (0.0, (double)std::numeric_limits<int>::max(), sum);
}

bool isController (const juce::MidiMessage& m, int channel, int number) noexcept
{
    return m.isController() && m.getChannel() == channel && m.getControllerNumber() == number;
}
} // namespace

TurntableMidiAdaptor::TurntableMidiAdaptor (Turntable& owner)
    : deck (owner)
    , sharedData (MySharedData::getInstance())
{
    events.reserve ((size_t)eventCapacity);
    speedBuffer.ensureStorageAllocated (100);

    freq = std::make_unique<MidiParam> ("Freq", juce::NormalisableRange<float> (0.0f, 1.0f));
    freq->setRange (10.0f, 50.0f);
    freq->setSkewForCentre (25.0);
    freq->setUnits ("Hz");
    freq->setPlainValue (25.0f);
    freq->setDefaultValue (25.0f, false);

    bandwidth = std::make_unique<MidiParam> ("BW", juce::NormalisableRange<float> (0.0f, 1.0f));
    bandwidth->setRange (0.0f, 100.0f);
    bandwidth->setUnits ("%");
    bandwidth->setPlainValue (75.0f);
    bandwidth->setDefaultValue (25.0f, false);

    freq->addChangeListener (this);
    bandwidth->addChangeListener (this);
    // The profile starts with no deck parameters; attachDeckParameters supplies them once the deck
    // has made them.
    profile.setDeckParameters ({});

    SystemMidiOutputs systemOutputs;
    openFeedbackOutput (systemOutputs);

    // Started last, once the members that its callback reads are set up.
    startTimer (50);
}

TurntableMidiAdaptor::~TurntableMidiAdaptor()
{
    // Cleared first, so an enableDeviceInputs call still queued on the message thread finds a null
    // reference and does nothing.
    masterReference.clear();
    stopTimer();
    profile.clear();
    freq->removeChangeListener (this);
    bandwidth->removeChangeListener (this);
    // The profile is declared before the feedback queue and therefore destroyed after it, so it
    // has to let go of its pointer to the queue here.
    profile.setOutput (nullptr);
    activeSink.store (nullptr);
}

void TurntableMidiAdaptor::attachDeckParameters()
{
    // A second call must not append another set of mirrors.
    if (!mirrors.isEmpty())
        return;
    // The order of this list fixes the indices of getMirror: 0 is sensitivity, 4 is freqTarget.
    for (auto index : { Turntable::sensitivityParam, Turntable::frictionParam, Turntable::tickForwardParam,
                        Turntable::tickBackParam, Turntable::freqTargetParam })
    {
        auto& source = deck.getParam (index);
        mirrors.add (new MidiParam (source.getName (1000), source));
    }

    juce::Array<MidiParam*> params;
    for (int i = 0; i < Turntable::numDeckParams; ++i)
        params.add (&deck.getParam (i));
    profile.setDeckParameters (params);
}

void TurntableMidiAdaptor::openFeedbackOutput (MidiOutputSource& outputs)
{
    if (!sharedData->isDeveloperAccount())
        return;
    // If a device with the right name fails to open, the search goes on; the first one that opens
    // is kept.
    for (const auto& device : outputs.getDevices())
        if (device.name == t7DeviceName)
            if (auto sink = outputs.open (device))
            {
                setFeedbackSink (std::move (sink));
                return;
            }
}

void TurntableMidiAdaptor::setFeedbackSink (std::unique_ptr<MidiFeedbackSink> sink)
{
    // The new pointer is published before the move at the end destroys the previous sink, so
    // activeSink does not point to a deleted object.
    activeSink.store (sink.get());
    profile.setOutput (sink != nullptr ? &feedback : nullptr);
    feedbackSink = std::move (sink);
}

//==============================================================================
void TurntableMidiAdaptor::prepare (int rate, int blockSize)
{
    sampleRate = rate;
    // A 5 ms ramp in whole samples: at 44100 Hz, 220.5 is rounded down to 220.
    smoother.reset ((int)std::floor (rate * 0.005));
    smoother.setCurrentAndTargetValue (0.0f);

    // For example, 512 samples give room for 2048 events, and a block of 10 still gets 64. The
    // reserve matches the limit that addEvent checks, so its push_back does not allocate on the
    // audio thread.
    eventCapacity = juce::jmax (64, 4 * blockSize);
    events.clear();
    events.reserve ((size_t)eventCapacity);
    speedBuffer.ensureStorageAllocated (juce::jmax (100, blockSize));
    updateControlFilter();
}

void TurntableMidiAdaptor::updateControlFilter()
{
    // Before prepare there is no sample rate to design for. A change of "Freq" or "BW" until then
    // is picked up when prepare calls this method.
    if (sampleRate <= 0.0)
        return;

    const auto cutoff = juce::jlimit (1.0 / sampleRate, sampleRate * 0.5, (double)freq->getPlainValue());
    // A wider bandwidth lowers Q: normalised 0 gives 0.707, 0.75 gives about 0.283 and 1 gives
    // about 0.141.
    const auto q = 0.70710677 * (1.0 - 0.8 * (double)bandwidth->getNormalisedValue());
    {
        const juce::SpinLock::ScopedLockType lock (filterLock);
        pendingCoefficients = BiquadLowPass::make (sampleRate, cutoff, q);
    }
    controlCutoff.store (cutoff);
    controlQ.store (q);
    // Set after the coefficients are written, so an audio thread that sees the flag also finds the
    // new values.
    filterPending.store (true);
}

void TurntableMidiAdaptor::applyPendingFilter() noexcept
{
    if (!filterPending.load (std::memory_order_acquire))
        return;
    // The audio thread only tries the lock. If the message thread holds it, the flag stays set,
    // the old coefficients serve this block and the next block tries again.
    const juce::SpinLock::ScopedTryLockType lock (filterLock);
    if (!lock.isLocked())
        return;
    controlFilter.setCoefficients (pendingCoefficients);
    controlFilter.reset();
    // Cleared while the lock is held: an update waiting for the lock sets the flag again
    // afterwards and is not lost.
    filterPending.store (false);
}

void TurntableMidiAdaptor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == freq.get() || source == bandwidth.get())
        updateControlFilter();
}

//==============================================================================
template <typename Fn>
int TurntableMidiAdaptor::forEachMessage (const juce::MidiBuffer& midi, int n, Fn&& fn) const
{
    int count = 0;
    for (const auto event : midi)
    {
        // Tested on the raw bytes before a message is built, so the callbacks do not meet SysEx or
        // truncated data.
        if (!MidiLearner::isWellFormedChannelMessage (event.data, event.numBytes))
            continue;
        // In a block of 512, position 600 becomes 511. The inner jmax keeps the upper limit at 0
        // when n is 0.
        const auto time = juce::jlimit (0, juce::jmax (0, n - 1), event.samplePosition);
        fn (juce::MidiMessage (event.data, event.numBytes, (double)time), time);
        ++count;
    }
    return count;
}

void TurntableMidiAdaptor::addEvent (double time, float speed) noexcept
{
    // When the queue is full the newest speed replaces the last entry. The vector stays within its
    // reserve and the most recent platter speed still arrives.
    if ((int)events.size() < eventCapacity)
        events.push_back ({ time, speed });
    else if (!events.empty())
        events.back() = { time, speed };
}

void TurntableMidiAdaptor::process (juce::MidiBuffer& midi, int n)
{
    // Taken before anything is rendered, so one set of coefficients holds for the whole block.
    applyPendingFilter();

    // Runs ahead of learning and tracking, which therefore read the buffer as the profile leaves
    // it.
    if (profile.hasDefinition())
        profile.processMidi (midi);

    if (learningForward.load() || learningBack.load())
        learn (midi);

    switch (mode.load())
    {
        // Leaves without rendering: speedBuffer and the pending events stay as they are.
        case modeNone:
            return;
        case modePosition:
            trackPosition (midi, n);
            break;
        case modeVelocity:
            trackVelocity (midi, n);
            break;
        case modeHerculesT7:
            trackHerculesT7 (midi, n);
            break;
        // An unknown mode, which loadSettings does not filter out, tracks nothing but still
        // renders.
        default:
            break;
    }

    // With the platter free and nothing pending, one event moves the target towards the base speed
    // by the friction fraction. With base 1, target 3 and friction 0.25 the next targets are 2.5
    // and then 2.125. The event is due 1 ms into the block; in a shorter block it stays pending,
    // and no further one is added until it has been taken.
    if (!deck.isTouched() && events.empty())
    {
        const auto base = deck.getBaseSpeed();
        const auto target = smoother.getTargetValue();
        const auto friction = deck.getParam (Turntable::frictionParam).getNormalisedValue();
        addEvent (sampleRate / 1000.0, (base - target) * friction + target);
    }

    renderSpeed (n);
}

void TurntableMidiAdaptor::renderSpeed (int n)
{
    if (n <= 0)
        return;
    speedBuffer.resize (n);
    auto* out = speedBuffer.getRawDataPointer();
    const auto base = deck.getBaseSpeed();
    const auto useControl = useControlFilter.load() && controlFilter.isReady();

    size_t taken = 0;
    for (int i = 0; i < n; ++i)
    {
        // Only the front event is looked at, so events must be queued in time order. At most one
        // is taken per sample: of two events at sample 10, the second takes effect at sample 11.
        if (taken < events.size() && events[taken].time <= (double)i)
            smoother.setTargetValue (events[taken++].speed);

        auto value = smoother.getNextValue();
        if (useControl)
            value = (float)controlFilter.processSample ((double)value);
        // The deck adds this to its own speed, so a platter running at the base speed contributes
        // 0.
        out[i] = value - base;
    }

    // Events not yet taken move to the time base of the next block: with n = 512, an event at 520
    // becomes 8, and one left over at 511 becomes -1 and is taken at the first sample.
    events.erase (events.begin(), events.begin() + (std::ptrdiff_t)taken);
    for (auto& e : events)
        e.time -= n;
}

//==============================================================================
void TurntableMidiAdaptor::trackPosition (const juce::MidiBuffer& midi, int n)
{
    // Moves the last tick into this block's time base. A tick at 500 of a 512-sample block now
    // lies at -12, so intervals across block borders come out right.
    lastTickTime -= n;

    auto& touch = deck.getParam (Turntable::touchParam);
    auto& tickForward = deck.getParam (Turntable::tickForwardParam);
    auto& tickBack = deck.getParam (Turntable::tickBackParam);

    int valid = 0;
    for (const auto event : midi)
        if (MidiLearner::isWellFormedChannelMessage (event.data, event.numBytes))
            ++valid;

    // A held platter that sends nothing for 50 ms (2205 samples at 44100 Hz) counts as standing
    // still. Setting the target to 0 at once also makes this condition false in the next block, so
    // the stop is queued only once.
    if (valid == 0 && -lastTickTime >= sampleRate / 20.0 && deck.isMidiTouch() && deck.isTouched()
        && smoother.getTargetValue() != 0.0f)
    {
        smoother.setTargetValue (0.0f);
        addEvent ((double)(n / 2), 0.0f);
    }

    // A release alone does not clear the flag; it stays until the deck is back at its base speed,
    // so the drift queued in process still reaches the deck.
    if (deck.isMidiTouch() && !deck.isTouched() && deck.isAtBaseSpeed())
        deck.setMidiTouch (false);

    juce::MidiMessage forwardMapping, backMapping;
    const auto hasForward = tickForward.getFirstMappedMessage (forwardMapping) && forwardMapping.isController();
    const auto hasBack = tickBack.getFirstMappedMessage (backMapping) && backMapping.isController();
    const auto sensitivity = deck.getParam (Turntable::sensitivityParam).getNormalisedValue();

    forEachMessage (midi, n, [&] (const juce::MidiMessage& m, int t) {
        if (touch.matchesMessage (m, {}, true, false))
        {
            // A controller value of 0 and a note-on with velocity 0 both count as letting go.
            const auto touched = m.isController() ? m.getControllerValue() > 0 : m.isNoteOn();
            touch.setNormalisedValue (touched ? 1.0f : 0.0f, true, (double)t);
            if (touched)
                deck.setMidiTouch (true);
            // A touch message is not also read as a tick, even if the tick parameters would match
            // it.
            return;
        }

        auto forward = tickForward.matchesMessage (m, {}, true, false);
        auto back = tickBack.matchesMessage (m, {}, true, false);
        int forwardSteps = 1, backSteps = 1;

        // Without an exact match, nearby controller values count as several ticks in one message.
        // With forward mapped to 65, a value of 67 means 3 steps; with back mapped to 63, a value
        // of 60 means 4. Up to 10 steps are recognised, and only for mappings that are
        // controllers.
        if (!forward && !back)
        {
            if (hasForward)
                for (int k = 0; k < 10 && !forward; ++k)
                    if (isController (m, forwardMapping.getChannel(), forwardMapping.getControllerNumber())
                        && m.getControllerValue() == forwardMapping.getControllerValue() + k)
                    {
                        forward = true;
                        forwardSteps = k + 1;
                    }
            if (hasBack)
                for (int k = 0; k < 10 && !back; ++k)
                    if (isController (m, backMapping.getChannel(), backMapping.getControllerNumber())
                        && m.getControllerValue() == backMapping.getControllerValue() - k)
                    {
                        back = true;
                        backSteps = k + 1;
                    }
            if (!forward && !back)
                return;
        }

        // If a message matches both directions, forward wins.
        direction = forward;
        tickForward.setNormalisedValue (forward ? 1.0f : 0.0f, true, (double)t);
        tickBack.setNormalisedValue (forward ? 0.0f : 1.0f, true, (double)t);

        // A second tick at the same sample gives no interval and is skipped, which also avoids a
        // division by zero.
        if ((double)t > lastTickTime)
        {
            // The shorter the gap between ticks, the higher the speed: at sensitivity 0.5 the
            // numerator is 135, so 100 samples give 1.35. A gap of 1 sample gives 135, which is
            // over the bound; the tick is dropped and lastTickTime is kept, so the next interval
            // still starts at the last accepted tick.
            auto v = (float)((sensitivity * 250.0 + 10.0) / ((double)t - lastTickTime));
            if (v >= -positionBound && v <= positionBound)
            {
                if (forwardSteps != 1 || backSteps != 1)
                    v *= (float)(direction ? forwardSteps : backSteps);
                if (!direction)
                    v = -v;
                addEvent ((double)t, v);
                // The target is set at once as well as queued, so later checks of the target
                // already see this speed.
                smoother.setTargetValue (v);
                lastTickTime = (double)t;
            }
        }
    });
}

void TurntableMidiAdaptor::trackVelocity (const juce::MidiBuffer& midi, int n)
{
    deck.setMidiTouch (true);
    double lastStepTime = 0.0;
    auto& touch = deck.getParam (Turntable::touchParam);

    forEachMessage (midi, n, [&] (const juce::MidiMessage& m, int t) {
        if (!touch.matchesMessage (m, {}, false, false))
            return;

        // The raw third byte serves both as controller value and as note velocity.
        const auto value = (m.isController() || m.isNoteOnOrOff()) ? (float)m.getRawData()[2] : 0.0f;
        const auto last = lastControllerValue.load();
        // The counter wraps at 128: after 127 the next value up is 0, and after 0 the next value
        // down is 127. A jump of more than one gives step 0 and no speed, but its value is still
        // stored as the new reference.
        const auto up = ((int)(last + 1.0f)) % 128;
        const auto down = ((int)(last - 1.0f + 128.0f)) % 128;
        const int step = (int)value == up ? 1 : ((int)value == down ? -1 : 0);

        if (step != 0)
        {
            // Two steps at one sample (or a first step at the very start) give no speed.
            const auto interval = (double)t - lastStepTime + carriedSamples;
            if (interval > 0.0)
            {
                // One step every 250 samples gives speed 2. An interval of 3 samples gives about
                // 167, which is over the bound and is dropped.
                const auto v = (float)(std::abs (500.0 / interval) * step);
                if (std::abs (v) <= positionBound)
                {
                    addEvent ((double)t, v);
                    lastTickTime = (double)t;
                    smoother.setTargetValue (v);
                }
            }
            // The carried samples belong only to the first step in a block; later intervals start
            // at lastStepTime.
            carriedSamples = 0.0f;
            lastStepTime = (double)t;
        }
        lastControllerValue.store (value);
    });

    // Keeps the time since the last step for the next block. After a step at 400 of 512 this is
    // 112, so a step at 88 in the next block has an interval of 200. Without any step the whole
    // block is added.
    carriedSamples = (float)(n - lastStepTime + carriedSamples);
}

void TurntableMidiAdaptor::trackHerculesT7 (const juce::MidiBuffer& midi, int n)
{
    if (n <= 0)
        return;

    deck.setMidiTouch (true);
    deck.getParam (Turntable::touchParam).setPlainValue (1.0f);
    bool gotJog = false;
    // Block time up to which samplesSinceRevolution has been counted. It is also the time given to
    // the speed events below.
    double b = 0.0;

    forEachMessage (midi, n, [&] (const juce::MidiMessage& m, int t) {
        const auto* data = m.getRawData();
        if ((data[0] == 0x91 || data[0] == 0x92) && data[1] == 7)
        {
            // Stored here as well because sendModeLeds returns before its own store when there is
            // no sink.
            const auto flag = !t7ModeFlag.load();
            t7ModeFlag.store (flag);
            sendModeLeds (flag, data[0] == 0x91 ? 1 : 2);
            return;
        }

        if (data[0] == 0xB2 && data[1] == 9)
        {
            gotJog = true;
            const auto w = (float)data[2];
            auto d = w - lastControllerValue.load();
            // Undoes the wrap of the 7-bit counter: from 126 to 1 the difference of -125 becomes
            // 3, and from 1 to 126 it becomes -3.
            if (d < -100.0f)
                d += 128.0f;
            if (d > 100.0f)
                d -= 128.0f;
            // A larger jump is not believed; the previous step count stays, while the new counter
            // value still becomes the reference.
            if (d > -10.0f && d < 10.0f)
                revolutionSteps = (int)d;
            samplesSinceRevolution = saturatingAdd (samplesSinceRevolution, (double)t - b);
            b = (double)t;
            lastControllerValue.store (w);
            return;
        }

        // Combines the pitch wheel position with the steps and the time left by the last counter
        // message, so it relies on that message coming first.
        if (data[0] == 0xE2)
        {
            gotJog = true;
            const auto w = m.getPitchWheelValue();
            // The difference is wrapped to 0 .. 16382; the sign comes from the revolution steps
            // below.
            double c = (double)((w - lastJogValue + 16383) % 16383);
            const auto steps = revolutionSteps;
            if (steps != 0)
            {
                // Steps beyond the first add full revolutions: 3 steps add 2 * 2109 = 4218 counts.
                if (std::abs (steps) >= 2)
                    c += (std::abs (steps) - 1) * t7CountsPerRevolution;
                if (steps < 0)
                    c = -c;
            }
            const auto f = sampleRate / 1000.0;
            const auto interval = (double)samplesSinceRevolution;
            double ratio = 1.0;
            if (interval > 0.0)
            {
                // interval / f is the time in milliseconds. At 48000 Hz, 96 samples are 2 ms, so c
                // is divided by 4; intervals up to half a millisecond leave it unscaled.
                if (interval > f * 0.5)
                    c = c / (interval / f) / (interval / f);
                if (previousInterval != 0)
                    ratio = interval / previousInterval;
                previousInterval = samplesSinceRevolution;
                samplesSinceRevolution = 0;
            }
            c *= t7Scale;
            // Damps a sudden rise in the step count: going from 1 step to 3 divides the speed by
            // 3.
            if (previousRevolutionSteps != 0 && (double)steps / previousRevolutionSteps > 1.0)
                c /= (double)steps / previousRevolutionSteps;
            // An interval that differs from the previous one by more than 20 percent, such as 600
            // after 480, repeats the latest speed instead of using c. This happens only once in a
            // row: the check is then disarmed, so a lasting change of speed gets through with the
            // next message.
            if ((ratio > 1.2 || ratio < 0.8) && ratioCheckArmed)
            {
                c = events.empty() ? smoother.getCurrentValue() : events.back().speed;
                ratioCheckArmed = false;
            }
            else
            {
                ratioCheckArmed = true;
            }
            if (c >= -t7Bound && c <= t7Bound)
                addEvent (b, (float)c);
            lastJogValue = w;
            previousRevolutionSteps = steps;
            // Steps are used up, so a wheel message without a new counter message adds no
            // revolutions.
            revolutionSteps = 0;
        }
    });

    // Once the jog has been silent for more than 4000 samples, the target loses a quarter per
    // block: 1, 0.75, 0.5625 and so on. Below 0.001 it snaps to 0, which ends the series.
    if (!gotJog && samplesSinceRevolution > 4000 && smoother.getTargetValue() != 0.0f)
    {
        auto s = smoother.getTargetValue() * 0.75f;
        if (std::abs (s) < 0.001f)
            s = 0.0f;
        addEvent ((double)(n - 1), s);
    }

    // Adds the rest of the block: a counter message at 400 of 512 leaves 112 samples, to which the
    // next block adds its own.
    samplesSinceRevolution = saturatingAdd (samplesSinceRevolution, (double)n - b);
}

void TurntableMidiAdaptor::sendModeLeds (bool flag, int deckNumber)
{
    if (activeSink.load() == nullptr)
        return;
    t7ModeFlag.store (flag);
    const auto status = (juce::uint8)(0x90 | (deckNumber & 0x0F)); // channel deckNumber + 1;
    const auto velocity = (juce::uint8)(flag ? 127 : 0);
    // Only queued here, since this runs on the audio thread; handOverToMessageThread passes the
    // messages to the sink.
    feedback.push (status, 7, velocity, 2);
    feedback.push (status, 127, velocity, 4);
}

//==============================================================================
void TurntableMidiAdaptor::learn (const juce::MidiBuffer& midi)
{
    bool finished = false;
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction stays right when the millisecond counter wraps: a start of 4294967000
    // and a now of 704 give 1000.
    if ((double)(now - learnStart.load()) > learnTimeoutMs)
    {
        auto expected = (int)learnFree;
        // Reported only if the slot is free, so a mapping that still waits for the message thread
        // is not overwritten.
        learnSlot.compare_exchange_strong (expected, learnTimedOut);
        finished = true;
    }

    const auto forward = learningForward.load();
    auto& touch = deck.getParam (Turntable::touchParam);

    forEachMessage (midi, juce::jmax (1, speedBuffer.size()), [&] (const juce::MidiMessage& m, int) {
        if (touch.matchesMessage (m, {}, false, false) || !m.isController())
            return;
        const auto v = m.getControllerValue();
        int mapped = -1;
        // Stores the one-step value of the range instead of the one received, because
        // trackPosition counts steps from it. Learning forward from a value of 68 stores 65, and
        // 68 then counts as 4 steps.
        if (forward)
            mapped = (v >= 65 && v <= 75) ? 65 : ((v >= 0 && v <= 10) ? 1 : -1);
        else
            mapped = (v >= 53 && v <= 63) ? 63 : ((v >= 117 && v <= 128) ? 127 : -1);
        if (mapped < 0)
            return;

        // A mapping replaces a pending time-out; a mapping still waiting for the message thread is kept.
        auto state = learnSlot.load();
        if (state == learnMapped || state == learnWriting)
            return;
        // Claims the slot first; handOverToMessageThread ignores learnWriting and so cannot read
        // half-written bytes.
        if (!learnSlot.compare_exchange_strong (state, learnWriting))
            return;
        learnedBytes[0] = m.getRawData()[0];
        learnedBytes[1] = (juce::uint8)m.getControllerNumber();
        learnedBytes[2] = (juce::uint8)mapped;
        learnedForward = forward;
        // The release store pairs with the acquire load in handOverToMessageThread, which makes
        // the plain fields above visible there.
        learnSlot.store (learnMapped, std::memory_order_release);
        finished = true;
    });

    if (finished)
    {
        learningForward.store (false);
        learningBack.store (false);
    }
}

void TurntableMidiAdaptor::handOverToMessageThread()
{
    const auto state = learnSlot.load (std::memory_order_acquire);
    if (state == learnMapped)
    {
        const juce::MidiMessage message (learnedBytes[0], learnedBytes[1], learnedBytes[2]);
        auto& param = deck.getParam (learnedForward ? Turntable::tickForwardParam : Turntable::tickBackParam);
        // Removes earlier mappings, so the learned message becomes the only one for this tick
        // direction.
        param.clearMidiMap();
        param.addMidiMapEntry (MidiMapEntry::fromMessage (message, {}));
        // Freed only after the bytes and the direction have been read, because the audio thread
        // may then write them again.
        learnSlot.store (learnFree);
        showDisplayMessage ("Success, mapped " + message.getDescription());
    }
    else if (state == learnTimedOut)
    {
        learnSlot.store (learnFree);
        showDisplayMessage ("No Messages Recieved - Try Again");
    }

    auto* sink = activeSink.load();
    // Runs without a sink too, so old LED messages do not pile up and reach a sink set later.
    feedback.drain ([sink] (const juce::MidiMessage& m, int position) {
        if (sink != nullptr)
            sink->send (m, position);
    });
}

//==============================================================================
void TurntableMidiAdaptor::listenToDevice (const juce::String& deviceName)
{
    {
        const juce::ScopedLock lock (deviceLock);
        preferredDevice = deviceName;
    }
    if (deck.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        return;

    // The call may run after the adaptor is gone, so it holds a weak reference and its own copy of
    // the name.
    juce::WeakReference<TurntableMidiAdaptor> self (this);
    auto* devices = sharedData->getAudioDeviceManager();
    juce::MessageManager::callAsync ([self, deviceName, devices] { enableDeviceInputs (self, deviceName, devices); });
}

juce::String TurntableMidiAdaptor::getPreferredDevice() const
{
    const juce::ScopedLock lock (deviceLock);
    return preferredDevice;
}

bool TurntableMidiAdaptor::enableDeviceInputs (juce::WeakReference<TurntableMidiAdaptor> adaptor,
                                               const juce::String& deviceName, juce::AudioDeviceManager* devices)
{
    if (adaptor.get() == nullptr)
        return false;
    // Inputs that do not match are switched off, not just left alone. Without a device manager
    // nothing changes, but the result is still true.
    if (devices != nullptr)
        for (const auto& device : juce::MidiInput::getAvailableDevices())
            devices->setMidiInputDeviceEnabled (device.identifier,
                                                deviceName.startsWith ("all") || deviceName == device.name);
    return true;
}

//==============================================================================
void TurntableMidiAdaptor::saveSettings (juce::ValueTree settings)
{
    if (!settings.isValid())
        return;
    auto section = settings.getOrCreateChildWithName (sectionId, nullptr);
    section.setProperty (preferredDeviceId, getPreferredDevice(), nullptr);
    section.setProperty (modeId, mode.load(), nullptr);
    section.setProperty (useControlId, useControlFilter.load(), nullptr);
    // The two filter parameters are stored in the settings tree itself, not in the adaptor's
    // section.
    freq->saveStateAndInverted (settings);
    bandwidth->saveStateAndInverted (settings);
}

void TurntableMidiAdaptor::loadSettings (juce::ValueTree settings)
{
    if (!settings.isValid())
        return;
    // A missing section is created empty, so the defaults below apply: all devices, position mode
    // and the control filter on.
    auto section = settings.getOrCreateChildWithName (sectionId, nullptr);
    listenToDevice (section.getProperty (preferredDeviceId, "all").toString());
    mode.store ((int)section.getProperty (modeId, modePosition));
    useControlFilter.store ((bool)section.getProperty (useControlId, true));
    freq->loadStateAndMidiMap (settings);
    bandwidth->loadStateAndMidiMap (settings);
}
