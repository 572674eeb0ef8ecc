/*
 * Renders two stereo echoes into the block and keeps tap parameters, filters and saved state in
 * step. In a block, delay times come from the tempo, stale echoes are dropped after a pause, the
 * input is written to both rings, and only then are the taps read, fed back, filtered and added to
 * the output. The taps carry positions and last-used gains from block to block, so levels glide.
 * Parameters are found by index, which makes their order of creation binding.
 */
#include "effects/time/DelayProcessor.h"

#include "effects/dynamics/CircularBufferFunctions.h"
#include "effects/dynamics/DynamicsHelpers.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "modulation/ModulatorHost.h"
#include "modulation/SweepLfo.h"
#include "framework/MySharedData.h"
#include "modulation/TransportTiming.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

using DynamicsHelpers::decibelsToGainOrZero;

namespace
{
// Equals -100 dB, measured on wet gain times tap gain: -60 dB wet with a -50 dB tap gives -110 dB,
// and the tap is not rendered.
constexpr float minimumTapGain = 0.00001f;
// Matches the 97 % top of the knob. Being below 1, it makes each pass round the ring lose level,
// so the echoes die away instead of building up.
constexpr float maximumFeedback = 0.97f;
constexpr int tapMidiCapacity = 2048;

using EffectParameters::addOwn;

MidiParam& addFilterMirror (InternalPlugin& owner, const juce::String& name, KestroProcessor& filter, int index)
{
    return *owner.params.add (new MidiParam (name, filter.param (index)));
}

void setUpLevel (MidiParam& p)
{
    p.setCurrentRange (-80.0f, 0.0f);
    p.setRange (-80.0f, 0.0f);
    p.setUnits ("dB");
    p.setSkewFactor (3.0);
    p.setDefaultValue (0.7f, true);
}

// A time in milliseconds from a parameter's plain value, read in its units.
double toMilliseconds (const MidiParam& p, const TransportTiming& timing)
{
    using UnitKind = ParameterValueObject::UnitKind;
    const auto v = (double) p.getPlainValue();
    // With a measure of 2000 ms, 0.25 measures gives 500 ms; 4 Hz gives 250 ms, and 0 Hz gives 0
    // instead of a division by zero. Other units are taken as milliseconds already.
    switch (p.getUnitKind())
    {
        case UnitKind::measures: return v * timing.msPerMeasure();
        case UnitKind::hertz: return v != 0.0 ? 1000.0 / v : 0.0;
        case UnitKind::seconds: return v * 1000.0;
        default: return v;
    }
}

// The remainder of a negative number is negative in C++, so -5 in a ring of 100 first gives -5 and
// then 95. The length must not be zero.
int wrap (double position, int length) noexcept
{
    auto index = (int) position % length;
    return index < 0 ? index + length : index;
}
} // namespace

DelayProcessor::DelayProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    lastProcessTime = juce::Time::currentTimeMillis();

    getEnabledParam().setPlainValue (1.0f);
    EffectParameters::addMirror (*this, getEnabledParam(), EffectParameters::enabledMirrorName);
    for (const char* name : { "Wet", "Dry" })
    {
        auto& level = addOwn (*this, name);
        setUpLevel (level);
        level.setPlainValue (0.0f);
    }
    param (dryIndex).setDefaultValue (1.0f, true);

    for (int t = 0; t < numTaps; ++t)
    {
        taps[(size_t) t] = std::make_unique<DelayTap>();
        auto& tap = *taps[(size_t) t];
        const auto n = " " + juce::String (t + 1);

        // The nine parameters of a tap are added in the order of TapParameter, from gain to filter
        // shape. tapParameterIndex depends on it: the time of the second tap sits at 3 + 1 * 9 + 2
        // = 14.
        auto& gain = addOwn (*this, "Gain" + n);
        gain.setParamName ("Mix" + n);
        gain.setUnits ("dB");
        gain.setCurrentRange (-80.0f, 0.0f);
        gain.setPlainValue (-10.0f);
        gain.setSkewForCentre (-12.0);
        gain.setDefaultValue (-6.0f, false);

        auto& feedback = addOwn (*this, "Feedback" + n);
        feedback.setUnits ("%");
        feedback.setCurrentRange (0.0f, 97.0f);
        feedback.setPlainValue (0.5f);
        feedback.setDefaultValue (0.0f, true);

        // The beat mode first: it owns the "meas" units and the range the times are set in.
        auto& time = addOwn (*this, "Time" + n);
        time.setSyncType (5);
        time.setUnits ("meas");
        time.setCurrentRange (0.015625f, 1.0f);
        time.setDefaultValue (0.25f, false);
        time.setPlainValue (0.25f);
        time.setSkewForCentre (0.25);

        auto& offset = addOwn (*this, "Offset" + n);
        offset.setSyncType (5);
        offset.setUnits ("meas");
        offset.setRange (0.0f, 1.0f);
        offset.setCurrentRange (0.0f, 1.0f);
        offset.setNormalisedValue (0.0f, false, 0.0);
        offset.setDefaultValue (0.0f, true);

        auto& pan = addOwn (*this, "Pan" + n);
        pan.setUnits ("%");
        pan.setCurrentRange (-100.0f, 100.0f);
        pan.setPlainValue (0.0f);
        pan.setDefaultValue (0.5f, true);

        // The four mirrors follow the filter's knob order, since relabelFilterParameters pairs
        // sweepOffset + k with knob k.
        auto& sweep = addFilterMirror (*this, "Sweep" + n, tap.filter, KestroProcessor::freqIndex);
        sweep.setParamName ("Freq" + n);
        sweep.setUnits ("Hz");
        auto& res = addFilterMirror (*this, "Res" + n, tap.filter, KestroProcessor::resIndex);
        res.setParamName ("Res" + n);
        res.setPlainValue (0.5f);
        auto& filterGain = addFilterMirror (*this, "Filter Gain" + n, tap.filter, KestroProcessor::driveIndex);
        filterGain.setParamName ("Gain" + n);
        filterGain.setPlainValue (0.5f);
        auto& shape = addFilterMirror (*this, "Filter Shape" + n, tap.filter, KestroProcessor::slopeIndex);
        shape.setParamName ("Shape" + n);
        shape.setPlainValueUnqueued (0.5f); // below the slope's range: its lowest slope

        EffectParameters::addBuiltInSweepLfo (*this, sweep);

        // Listening first: a broadcaster with no listener drops its change message, and the mode change's
        // message is what names the tap parameters after the filter's knobs.
        tap.filter.addChangeListener (this);
        tap.filter.getEnabledParam().setPlainValue (1.0f);
        tap.filter.setFilterMode (FilterModes::bandPass);
        tap.filter.autoLoadDefaultPreset = false;
    }

    // These replace the values shared by the loop and set the taps apart: with a measure of 2000
    // ms the first echoes after 1000 ms and the second after 500 ms.
    tapParam (0, sweepOffset).setPlainValue (3000.0f);
    tapParam (0, timeOffset).setPlainValue (0.5f);
    tapParam (1, sweepOffset).setPlainValue (18000.0f);
    tapParam (1, resOffset).setNormalisedValue (0.2f, false, 0.0);
    tapParam (1, timeOffset).setPlainValue (0.25f);

    getMixParam().setNormalisedValue (1.0f, false, 0.0);
    registerParameters();
}

DelayProcessor::~DelayProcessor()
{
    // A running session load restores the tap filters, which are destroyed before the base stops it.
    waitForLoadThread();
    for (auto& tap : taps)
        tap->filter.removeChangeListener (this);
}

void DelayProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    for (auto& tap : taps)
        tap->filter.setPlayHead (newPlayHead);
}

//==============================================================================
void DelayProcessor::prepareHook (double sampleRate, int blockSize)
{
    const auto lineLength = (int) (sampleRate * lineSeconds);
    const auto workLength = juce::jmax (1, blockSize);
    for (auto& tap : taps)
    {
        resizeRing (tap->line, 2, lineLength);
        if (tap->work.getNumSamples() != workLength)
        {
            tap->work.setSize (2, workLength);
            tap->work.clear();
        }
        // A lower rate shortens the ring: going from 96 to 48 kHz, a position of 700000 would lie
        // past the end and is pulled back to 479999.
        tap->writePosition = juce::jmin (tap->writePosition, (double) juce::jmax (0, lineLength - 1));
        tap->filter.autoLoadDefaultPreset = false;
        tap->filter.prepareToPlay (sampleRate, blockSize);
    }
    tapMidi.ensureSize (tapMidiCapacity);
}

void DelayProcessor::computeDelayTimes()
{
    const auto timing = TransportTiming::read (getSharedData().get());
    const auto rate = (double) getSharedData()->getCurrentSampleRate();
    for (int t = 0; t < numTaps; ++t)
    {
        auto& tap = *taps[(size_t) t];
        // At 48 kHz, 500 ms becomes 24000 samples. processTap later limits both values to what the
        // ring can hold.
        tap.delaySamples = rate / 1000.0 * toMilliseconds (tapParam (t, timeOffset), timing);
        tap.offsetSamples = rate * 0.001 * toMilliseconds (tapParam (t, offsetOffset), timing);
    }
}

void DelayProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto n = buffer.getNumSamples();
    // An empty block would divide by zero in the gain step, and an empty ring in the modulo
    // arithmetic of processTap. One tap stands for both, as prepareHook sizes them alike.
    if (n == 0 || taps[0]->line.getNumSamples() == 0)
        return;

    if (taps[0]->work.getNumSamples() != n)
        for (auto& tap : taps)
            tap->work.setSize (2, n, true, true, true);

    computeDelayTimes();

    // Has to come before the new input is written, or that would be wiped too.
    if (pausedBeforeBlock (n))
        for (auto& tap : taps)
            tap->line.clear();

    // Input goes into the rings before the dry ramp below scales the buffer; otherwise the Dry
    // knob would turn down the echoes as well. Both rings are filled before a tap adds its output,
    // so one tap's echoes never feed the other.
    for (auto& tap : taps)
        writeToCircularBuffer (tap->line, (int) tap->writePosition, buffer, 1.0f, 1.0f);

    const auto dryGain = decibelsToGainOrZero (param (dryIndex).getPlainValue());
    // The ramp starts from the last block's gain, which avoids a click when the knob moves.
    if (! buffer.hasBeenCleared())
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.applyGainRamp (c, 0, n, previousDryGain, dryGain);
    previousDryGain = dryGain;

    const auto wetGain = decibelsToGainOrZero (param (wetIndex).getPlainValue());
    for (int t = 0; t < numTaps; ++t)
        processTap (t, buffer, midi, wetGain);
}

bool DelayProcessor::pausedBeforeBlock (int n) noexcept
{
    const auto now = juce::Time::currentTimeMillis();
    const auto sinceLastBlockMs = now - lastProcessTime;
    lastProcessTime = now;

    // A pause is measured on the clock; but when the host's transport played on from where the last block ended
    // (by less than a pause), the machine was only slow over blocks that follow on from each other: the lines keep
    // their echoes, so the same blocks give the same echoes however long the machine took over them.
    const auto rate = getSampleRate();
    bool playing = false;
    double start = 0.0, bpm = 0.0;
    if (const auto position = getSharedData()->playHead.getPosition(); position.hasValue() && position->getIsPlaying())
        if (const auto ppq = position->getPpqPosition(), tempo = position->getBpm(); ppq.hasValue() && tempo.hasValue())
            if (std::isfinite (*ppq) && std::isfinite (*tempo) && *tempo > 0.0)
            {
                playing = rate > 0.0;
                start = *ppq;
                bpm = *tempo;
            }

    // The old end is taken before it is replaced, and the new one is stored even when no pause is
    // found, so the next block is compared with its direct predecessor. 480 samples at 48 kHz and
    // 120 bpm add 0.02 quarter notes.
    const auto expected = transportBlockEnd;
    transportBlockEnd = playing ? std::optional<double> (start + (double) n / rate * bpm / 60.0) : std::nullopt;
    if (sinceLastBlockMs <= maxPauseMs)
        return false;
    if (playing && expected.has_value())
    {
        // Distance from the expected start: half a quarter note ahead at 120 bpm is 250 ms and
        // keeps the echoes, four quarter notes back is -2000 ms and counts as a pause.
        const auto skippedMs = (start - *expected) * 60.0 / bpm * 1000.0;
        return ! (skippedMs > -1.0 && skippedMs <= (double) maxPauseMs);
    }
    return true;
}

void DelayProcessor::processTap (int t, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, float wetGain)
{
    auto& tap = *taps[(size_t) t];
    const auto n = buffer.getNumSamples();
    const auto lineLength = tap.line.getNumSamples();

    const auto tapGain = decibelsToGainOrZero (tapParam (t, gainOffset).getPlainValue());
    const auto joint = wetGain * tapGain;
    if (joint < minimumTapGain)
        return;

    // A balance law without a dip in the middle: 0.5 gives 1 and 1, 0.75 gives 0.5 left and 1
    // right, and 0 silences the right.
    const auto p = juce::jlimit (0.0f, 1.0f, tapParam (t, panOffset).getNormalisedValue());
    const float pan[2] = { p <= 0.5f ? 1.0f : 2.0f * (1.0f - p), p < 0.5f ? 2.0f * p : 1.0f };

    // A delay shorter than the block is raised to it; delay and offset together stay within the line, so a
    // read never wraps past the block being written.
    tap.delaySamples = juce::jlimit ((double) n, (double) juce::jmax (n, lineLength - n), tap.delaySamples);
    // Uses the delay just limited above. In a ring of 480000 with blocks of 512, a delay of 470000
    // leaves at most 9488 samples of offset.
    tap.offsetSamples = juce::jlimit (0.0, juce::jmax (0.0, lineLength - n - tap.delaySamples), tap.offsetSamples);

    // Two ring lengths are added so the sum stays positive before the remainder. Writing at 100
    // with a delay of 24000 in a ring of 480000 gives 936100, hence position 456100.
    const auto readPosition = (int) (tap.writePosition - tap.delaySamples - tap.offsetSamples + 2.0 * lineLength) % lineLength;
    // From here on the position marks the end of this block, so the code below subtracts the block
    // length to get back to its start.
    tap.writePosition = (double) ((int) (n + tap.writePosition) % lineLength);

    const auto delayChanged = tap.delaySamples != tap.previousDelaySamples;
    // On a changed delay the new position fades in from 0 to 1 while the old one, added below,
    // fades out over the same block; a hard switch would click.
    if (readPosition >= 0 && readPosition < lineLength)
        readFromCircularBuffer (tap.work, tap.line, readPosition, delayChanged ? 0.0f : 1.0f, 1.0f);
    else
        tap.work.clear();

    if (delayChanged)
    {
        const auto oldPosition =
            wrap (tap.writePosition - n - tap.previousDelaySamples - tap.offsetSamples + lineLength, lineLength);
        addFromCircularBuffer (tap.work, tap.line, oldPosition, 1.0f, 0.0f);
        tap.previousDelaySamples = tap.delaySamples;
    }

    const auto feedback = juce::jmin (maximumFeedback, tapParam (t, feedbackOffset).getPlainValue() / 100.0f);
    // The block goes back in at its own start less the offset. The read point lies delay plus
    // offset behind, so the offset shifts the whole train but not its spacing: 500 ms delay with
    // 100 ms offset sounds at 600, 1100 and 1600 ms.
    const auto feedbackPosition =
        wrap (tap.writePosition - tap.offsetSamples - tap.work.getNumSamples() + lineLength, lineLength);
    addToCircularBuffer (tap.line, feedbackPosition, tap.work, tap.previousFeedback, feedback);
    tap.previousFeedback = feedback;

    // The filter takes a modifiable event buffer, so it works on a fresh copy and the next tap
    // still gets the original events.
    tapMidi.clear();
    tapMidi.addEvents (midi, 0, -1, 0);
    tap.filter.processBlock (tap.work, tapMidi);

    const auto* left = tap.work.getReadPointer (0);
    const auto* right = tap.work.getReadPointer (1);
    for (int k = 0; k < juce::jmin (2, buffer.getNumChannels()); ++k)
    {
        const auto target = (double) (wetGain * pan[k] * joint);
        const auto start = tap.previousOutputGain[(size_t) k];
        const auto step = (target - start) / n;
        auto* out = buffer.getWritePointer (k);
        for (int i = 0; i < n; ++i)
            out[i] += (float) ((start + step * i) * ((double) left[i] + (double) right[i]));
        tap.previousOutputGain[(size_t) k] = target;
    }
}

//==============================================================================
bool DelayProcessor::isFilterSource (juce::ChangeBroadcaster* source) const
{
    for (const auto& tap : taps)
    {
        if (source == &tap->filter)
            return true;
        for (int i = KestroProcessor::freqIndex; i <= KestroProcessor::slopeIndex; ++i)
            if (source == &tap->filter.param (i))
                return true;
    }
    return false;
}

void DelayProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
    if (isFilterSource (source))
        relabelFilterParameters();
    // Sent for other sources too, and after relabelling, so listeners find the new names.
    sendChangeMessage();
}

void DelayProcessor::relabelFilterParameters()
{
    for (int t = 0; t < numTaps; ++t)
    {
        const auto n = " " + juce::String (t + 1);
        for (int k = 0; k < 4; ++k)
        {
            const auto knob = taps[(size_t) t]->filter.engine.getKnobInfo (k);
            KestroProcessor::shapeAfterKnob (tapParam (t, sweepOffset + k), knob, knob.name + n);
        }
    }
}

//==============================================================================
void DelayProcessor::saveStateExtras (juce::ValueTree tree)
{
    for (int t = 0; t < numTaps; ++t)
        taps[(size_t) t]->filter.addSessionToState (tree.getOrCreateChildWithName ("filter" + juce::String (t), nullptr));
}

void DelayProcessor::loadStateExtras (juce::ValueTree tree)
{
    for (int t = 0; t < numTaps; ++t)
    {
        auto& tap = *taps[(size_t) t];
        // From zero, the first block after a load fades in instead of jumping to the restored
        // level.
        tap.previousOutputGain = {};
        const auto child = tree.getChildWithName ("filter" + juce::String (t));
        tap.filter.loadStateTreeNow (child.isValid() ? child : tree);
    }

    auto& wet = param (wetIndex);
    // A "Mix" child holds percent: 40 becomes 0.4 of the wet range. The result is also written to
    // the "wet" child, so a later read of this tree finds the same level.
    if (const auto legacyMix = tree.getChildWithName ("Mix"); legacyMix.isValid())
    {
        wet.setNormalisedValue ((float) legacyMix.getProperty ("value", 0.0) / 100.0f, false, 0.0);
        tree.getOrCreateChildWithName ("wet", nullptr).setProperty ("value", wet.getPlainValue(), nullptr);
    }

    // A range starting at 0 is not in decibels, which processHook expects of both levels.
    if (wet.getCurrentRange().start == 0.0f)
        for (int i : { wetIndex, dryIndex })
            setUpLevel (param (i));

    for (int t = 0; t < numTaps; ++t)
    {
        if (auto* object = tapParam (t, resOffset).getValueObject())
            object->resetCurrentRange();

        // The cutoff the user set stays where it was set.
        auto& sweep = tapParam (t, sweepOffset);
        const auto cutoff = sweep.getPlainValue();
        sweep.setRange (20.0f, 20000.0f);
        sweep.setCurrentRange (20.0f, 20000.0f);
        sweep.setUnits ("Hz");
        sweep.setPlainValue (juce::jlimit (20.0f, 20000.0f, cutoff));
        sweep.setDefaultValue (0.5f, true);
    }

    // "Mix" is the slot's dry/wet knob too: it keeps what the state gave it.
    for (auto& tap : taps)
        tap->filter.analyser.getEnabledParam().setPlainValue (1.0f);
}

//==============================================================================
juce::AudioProcessorEditor* DelayProcessor::createEditor()
{
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (
            juce::Colour (0xff008000).interpolatedWith (juce::Colour (0xffa52a2a), 0.33f).withBrightness (0.05f));
    auto* editor = new AP_Editor (createUI(), this);
    editor->getLayout().setAutomationToolsShown (true);
    return editor;
}

ColorShiftingComponent* DelayProcessor::createUI()
{
    // The registry supplies the panel, so the processor needs no include of a panel class.
    return EffectEditorRegistry::createPanel<DelayProcessor> (*this);
}
