/*
 * Records the input into a ring two bars long and, at sixteenth-of-a-bar steps, decides by chance
 * whether to repeat a slice of it forwards, backwards or at another pitch. In a block, processHook
 * fits the ring to the tempo, renderSlices records the input, lets scheduleSlice choose a slice
 * and renders it, and the result passes filter, envelope and wet strip before it is added to the
 * dry signal. The slice members carry playback across blocks, and a currentStep of -1 means that
 * no slice plays. When the ring is too small, a larger one is requested and the wet path stays
 * silent until it arrives.
 */
#include "effects/time/GlitchProcessor.h"

#include "effects/dynamics/CircularBufferFunctions.h"
#include "effects/dynamics/DynamicsHelpers.h"
#include "effects/dynamics/EmbeddedEnvelope.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "framework/MySharedData.h"
#include "modulation/WaveGenMod.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

using DynamicsHelpers::decibelsToGainOrZero;

namespace
{
using EffectParameters::addOwn;

// Length is a fraction of a bar, from 1/64 to a whole one: 0.25 of a 96000-sample bar is 24000
// samples. The setUp functions assign no value themselves, so they can run again after a load.
void setUpLength (MidiParam& length)
{
    length.setSyncType (3);
    length.setSkewForCentre (0.2);
    length.setCurrentRange (0.015625f, 1.0f);
}

void setUpRepeats (MidiParam& repeats)
{
    repeats.setCurrentRange (1.0f, 16.0f);
    if (auto* object = repeats.getValueObject())
        object->integerSteps = true;
}

// The shift becomes a playback speed of 2^(shift / 12), so this range spans half speed at -12 to
// double speed at 12.
void setUpPitchShift (MidiParam& shift)
{
    shift.setCurrentRange (-12.0f, 12.0f);
    shift.setUnits ("semis");
    shift.setModeRange ((MidiParam::RangeMode) 2, juce::NormalisableRange<float> (-12.0f, 12.0f));
    shift.setPitchQuantisation (4095);
}
} // namespace

GlitchProcessor::GlitchProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , ringHandOver ([] (int size) {
        // Builds the replacement ring already cleared, so that fitRingToBar has just to take it
        // over.
        auto fresh = std::make_unique<juce::AudioBuffer<float>> (2, size);
        fresh->clear();
        return fresh;
    }, 100)
{
    effectTypeId = typeId;
    sequence.currentStep.store (-1);

    filter.getEnabledParam().setPlainValue (1.0f);
    filter.setFilterMode (3);
    filter.autoLoadDefaultPreset = false;

    getMixParam().setNormalisedValue (1.0f, true, 0.0);
    getEnabledParam().setPlainValue (1.0f);
    // From here on the order of the additions matters, because the rendering code finds parameters
    // by index.
    EffectParameters::addMirror (*this, getEnabledParam(), EffectParameters::enabledMirrorName);
    params.add (new MidiParam ("Dry", dryStrip.getVolume()));
    params.add (new MidiParam ("Wet", wetStrip.getVolume()));

    auto& length = addOwn (*this, "Length");
    setUpLength (length);
    length.setPlainValue (0.5f);
    length.setUnits ("meas");
    length.displayPrefix = "1/";
    length.setDefaultValue (0.5f, true);

    auto& repeats = addOwn (*this, "Repeats");
    setUpRepeats (repeats);
    repeats.setPlainValue (8.0f);
    repeats.setDefaultValue (0.5f, true);

    auto& decay = addOwn (*this, "Decay");
    decay.setCurrentRange (0.0f, 3.0f);
    decay.setUnits ("dB");
    decay.setPlainValue (0.2f);
    decay.setDefaultValue (0.5f, true);

    params.add (new MidiParam ("Pan", wetStrip.getPan()));

    // value is a plain percentage but reset is a normalised position: Pitch Ramp starts at 50 %
    // with its default at the bottom of the range, while the two chances start at 0 with theirs
    // halfway.
    const auto addPercent = [this] (const char* name, float value, float reset) {
        auto& p = addOwn (*this, name);
        p.setCurrentRange (0.0f, 100.0f);
        p.setUnits ("%");
        p.setPlainValue (value);
        p.setDefaultValue (reset, true);
    };
    addPercent ("Reverse Chance", 0.0f, 0.5f);
    addPercent ("Pitch Chance", 0.0f, 0.5f);

    auto& shift = addOwn (*this, "Pitch Shift");
    setUpPitchShift (shift);
    shift.setPlainValue (0.0f);
    shift.setDefaultValue (0.5f, true);

    addPercent ("Pitch Ramp", 50.0f, 0.0f);

    for (int i = 0; i < KestroProcessor::numParameters; ++i)
        params.add (new MidiParam ("Filter " + juce::String (KestroProcessor::parameterNames[i]), *filter.params[i]));
    // Needs the filter mirrors to be in params already, since it rebinds four of them by index.
    bindFilterLfo();

    const std::pair<MidiParam*, float> envelopeMirrors[] = { { &envelope.attackParam, 0.0f },
                                                             { &envelope.decayParam, 0.5f },
                                                             { &envelope.sustainParam, 1.0f },
                                                             { &envelope.releaseParam, 1.0f } };
    const char* envelopeNames[] = { "Attack", "Decay", "Sustain", "Release" };
    for (int i = 0; i < 4; ++i)
    {
        auto* p = params.add (new MidiParam ("ADSR " + juce::String (envelopeNames[i]), *envelopeMirrors[i].first));
        p->setParamName (envelopeNames[i]);
        p->setDefaultValue (envelopeMirrors[i].second, true);
    }

    registerParameters();
}

GlitchProcessor::~GlitchProcessor()
{
    // A running session load restores the embedded filter, which is destroyed before the base stops it.
    waitForLoadThread();
}

void GlitchProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    // The embedded filter is a processor of its own and has to be told about the play head
    // separately.
    filter.setPlayHead (newPlayHead);
}

void GlitchProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    preparedRate = sampleRate;

    wetBuffer.setSize (2, juce::jmax (1, blockSize));
    wetBuffer.clear();

    // Room for the bar at half the present tempo; a longer bar is handed over by the message thread.
    const auto bar = getSharedData()->getSamplesPerBar (sampleRate);
    // With a bar of 96000 samples this reserves 384000, while the ring uses 192000; the bar can
    // double before a larger ring is needed.
    ringCapacity = 4 * bar;
    // The published view is emptied before the old ring is freed, so a view taken afterwards has
    // no ring and length 0.
    publishRingView (0);
    viewRing.store (nullptr, std::memory_order_release);
    ring = std::make_unique<juce::AudioBuffer<float>> (2, ringCapacity);
    ringLength = 0;
    barLength = 0;
    // Together with the zero bar length this makes fitRingToBar size and clear the new ring
    // instead of returning early.
    ringReady = false;
    fitRingToBar (bar);

    filter.autoLoadDefaultPreset = false;
    filter.prepareToPlay (sampleRate, blockSize);
    envelope.setSampleRate ((int) sampleRate);
    EmbeddedEnvelope::reserveOutput (envelope);
}

// Makes the ring exactly two bars long and returns whether it can be used. Runs once a block: it
// adopts a ring that has been handed over, returns at once if nothing changed, and otherwise
// resizes within the reserved room or asks for more.
bool GlitchProcessor::fitRingToBar (int bar)
{
    if (ringHandOver.takeOver (ring))
    {
        ringCapacity = ring->getNumSamples();
        ringReady = false;
        viewRing.store (ring.get(), std::memory_order_release);
    }

    if (ringReady && bar == barLength)
        return true;

    // A new bar ends a playing slice: its positions belong to the old ring.
    if (bar != barLength)
        sequence.currentStep.store (-1, std::memory_order_relaxed);
    barLength = bar;

    // Two bars, so that a slice which would overlap the write position can be read one bar away.
    const auto needed = 2 * bar;
    if (ring == nullptr || needed > ringCapacity)
    {
        // Asked again every block until the message thread hands the ring over; room for half the tempo.
        ringHandOver.request (2 * needed);
        ringReady = false;
        return false;
    }

    // Within the reserved room the size changes without reallocating.
    publishRingView (juce::jmin (ringLength, needed));
    ring->setSize (2, needed, false, false, true);
    ring->clear();
    ringLength = needed;
    viewRing.store (ring.get(), std::memory_order_release);
    publishRingView (needed);
    // Positions from a longer ring are folded into the new one: 150000 becomes 54000 when the
    // length drops to 96000.
    writePosition %= ringLength;
    sliceStart %= ringLength;
    sliceEnd %= ringLength;
    readPosition = std::fmod (readPosition, (float) ringLength);
    ringReady = true;
    return true;
}

void GlitchProcessor::bindFilterLfo()
{
    // Our own LFO moves the filter's cutoff; the filter's four LFO knobs become the LFO's own controls.
    auto lfo = getOrCreateModulatorFor (modTypeLfo, filter.params[KestroProcessor::freqIndex]);
    if (lfo == nullptr)
        return;
    lfo->isBuiltIn = true;
    if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
    {
        // The order must follow the filter's four consecutive parameters starting at lfoFreqIndex,
        // because control i is bound to the i-th of them.
        MidiParam* controls[] = { &wave->freqParam, &wave->ampParam, &wave->skewParam, &wave->phaseParam };
        for (int i = 0; i < 4; ++i)
            params[firstFilterIndex + KestroProcessor::lfoFreqIndex + i]->wrapHostParameter (controls[i], true);
    }
}

void GlitchProcessor::publishRingView (int length) noexcept
{
    // Pairs with the acquire load in getRingView: a reader that sees this length also sees the
    // ring changes made before it.
    viewLength.store (length, std::memory_order_release);
}

GlitchProcessor::RingView GlitchProcessor::getRingView() const noexcept
{
    // The length first: it fits every ring published after it.
    RingView view;
    view.length = viewLength.load (std::memory_order_acquire);
    view.ring = viewRing.load (std::memory_order_acquire);
    if (view.ring == nullptr)
        view.length = 0;
    return view;
}

// Decides at most once per step whether a new slice starts, and sets its direction, speed and
// bounds. Relies on renderSlices having advanced writePosition for the block.
void GlitchProcessor::scheduleSlice()
{
    const auto M = barLength;
    const auto S = (int) ((float) M * 0.0625f);
    if (! ringReady || S <= 0)
        return;

    // A bar of 96000 samples gives S = 6000, so write position 13000 falls in step 2.
    const auto step = (writePosition / S) % ChanceSequence::numSteps;
    if (step == lastStep)
        return;
    // Stored before the draw, so a step that loses is not drawn again in the following blocks.
    lastStep = step;

    const auto index = step % ChanceSequence::numSteps;
    const auto p = sequence.getProbability (index);
    // nextFloat lies in 0 to below 1, so probability 0 does not fire and 1 does. A lost draw
    // releases the envelope but leaves currentStep alone: a playing slice fades out instead of
    // being cut.
    if (! (p > sequence.random.nextFloat()))
    {
        envelope.noteOff (true);
        return;
    }

    sequence.currentStep.store (index, std::memory_order_relaxed);
    envelope.noteOn (true);

    const auto reverse = params[reverseChanceIndex]->getNormalisedValue() >= stepRandom.nextFloat();
    sliceRate = rate = reverse ? -1.0f : 1.0f;
    // A won pitch draw replaces the direction drawn above, so a pitched slice plays forwards, at
    // speed 2 for +12 semitones.
    if (params[pitchChanceIndex]->getNormalisedValue() > stepRandom.nextFloat())
        sliceRate = rate = std::pow (2.0f, params[pitchShiftIndex]->getPlainValue() / 12.0f);

    const auto R = ringLength;
    const auto L = (int) (params[lengthIndex]->getPlainValue() * (float) M);
    sliceStart = (int) ((float) step * (float) M * 0.0625f);
    // The span grows with the speed so that a pass still takes about L output samples: at speed 2
    // and L = 24000 it covers 48000 ring samples. The end may wrap and lie below the start.
    sliceEnd = (sliceStart + (int) (std::abs (sliceRate) * (float) L)) % R;

    // A slice never starts on the audio being written: it is then taken from the bar before.
    const auto inside = sliceStart < sliceEnd ? (sliceStart < writePosition && writePosition < sliceEnd)
                                              : (writePosition > sliceStart || writePosition < sliceEnd);
    if (inside)
    {
        // Example with a 96000-sample bar: step 2 starts at 12000 and ends at 36000; with the
        // write position at 13000 the slice moves to 108000 and 132000.
        sliceStart = (sliceStart + M) % (2 * M);
        sliceEnd = (sliceEnd + M) % (2 * M);
    }

    repeatCount = 0;
    // A backward slice reads from its end toward its start.
    readPosition = (float) (sliceRate > 0.0f ? sliceStart : sliceEnd);
}

// renderSlices must read the buffer before dryStrip changes it in place, since the slices are
// recorded from the unscaled input. The envelope comes after the filter, so it shapes the filter's
// ringing too.
void GlitchProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    if (n <= 0 || channels <= 0)
        return;

    envelope.updateStageTimes();
    const auto rateForBar = preparedRate > 0.0 ? preparedRate : getSampleRate();
    const auto haveRing = fitRingToBar (getSharedData()->getSamplesPerBar (rateForBar));

    // The last argument lets the buffer keep its memory when n fits in what it already has.
    if (wetBuffer.getNumSamples() != n)
        wetBuffer.setSize (2, n, false, false, true);

    if (haveRing)
        renderSlices (buffer);
    else
        wetBuffer.clear();

    // Also runs on a cleared wet buffer, so sound still ringing in the filter can decay.
    filter.processBlock (wetBuffer, midi);
    dryStrip.process (buffer);
    envelope.applyToBuffer (wetBuffer);
    wetStrip.process (wetBuffer);

    buffer.addFrom (0, 0, wetBuffer, 0, 0, n);
    if (channels >= 2)
        buffer.addFrom (1, 0, wetBuffer, 1, 0, n);
}

// Records the block, schedules a slice and fills wetBuffer with it. Fast loops handle the
// stretches between slice edges, and a careful single step handles edges and the end of the ring.
void GlitchProcessor::renderSlices (const juce::AudioBuffer<float>& buffer)
{
    const auto n = juce::jmin (buffer.getNumSamples(), wetBuffer.getNumSamples());
    const auto R = ringLength;
    auto span = sliceEnd - sliceStart;
    // A wrapped slice from 180000 to 12000 in a ring of 192000 gives -168000 + 192000 = 24000.
    if (span < 0)
        span += R;

    const auto position = getSharedData()->playHead.getPosition();
    if (position.hasValue() && position->getIsPlaying() && n <= R)
    {
        writeToCircularBuffer (*ring, writePosition, buffer, 1.0f, 1.0f);
        writePosition = (writePosition + n) % R;
    }
    else
    {
        // Without a running transport nothing is recorded and writing goes back to the ring's
        // start; the audio already there is kept.
        writePosition = 0;
    }

    const auto u = params[pitchRampIndex]->getNormalisedValue();
    const auto repeats = (int) params[repeatsIndex]->getPlainValue();
    const auto decayDb = params[decayIndex]->getPlainValue();
    const auto L = (int) (params[lengthIndex]->getPlainValue() * (float) barLength);
    // The fade at the edges lasts a tenth of the span or 20 ms, whichever is shorter: a span of
    // 24000 at 48 kHz gives min (2400, 960) = 960 samples.
    const auto W = juce::jmin ((float) span / 10.0f, (float) getSharedData()->getCurrentSampleRate() / 50.0f);

    // The step follows the write position, which moves once a block: only the block's first sample can decide.
    if (n > 0)
        scheduleSlice();
    if (sequence.currentStep.load (std::memory_order_relaxed) == -1)
    {
        wetBuffer.clear();
        return;
    }

    const float* ringData[] = { ring->getReadPointer (0), ring->getReadPointer (1) };
    float* wet[] = { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1) };
    const auto o = sliceRate < 0.0f ? -1.0f : 1.0f;
    const auto startRate = rate;
    // Closes 2 % of the gap times u over a block: from speed 2 toward 1 with u = 0.5 it ends near
    // 1.99. The next block starts from the speed stored at the end of this one.
    const auto glide = (o - startRate) * 0.02f * u / (float) n; // the speed's move toward o per sample
    const auto speedAt = [&] (int i) { return juce::jlimit (-4.0f, 4.0f, startRate + glide * (float) i); };
    // With speed 2, target 1 and u = 0.5 this is 1.5; it also sets the length of the next pass.
    const auto restartSpeed = startRate + (o - startRate) * u; // the speed after a boundary, fixed for the block
    const auto forward = sliceRate > 0.0f;

    // The slice state lives in locals for the block: the wet stores could alias the members.
    const auto start = sliceStart;
    auto end = sliceEnd;
    auto count = repeatCount;
    auto head = readPosition;
    auto lastSpeed = startRate;
    auto gainForCount = decayGain;
    // No count equals -1, so the first sample computes the gain.
    auto decayFor = -1; // the repeat count gainForCount belongs to

    // Linear in decibels from -100 dB at an edge to 0 dB at W from it.
    const auto edgeFade = [&] (float at) {
        const auto d = juce::jmin (std::abs (at - (float) end), std::abs (at - (float) start));
        // Halfway into the fade, d = 480 with W = 960, the level is -50 dB. A W of 0 does not
        // reach the division, because d is not negative.
        return d < W ? DynamicsHelpers::approxDecibelsToGainOrZero (-100.0f * (1.0f - d / W)) : 1.0f;
    };

    // Runs of samples between the edges: a read head strictly inside `run` lies beyond the boundary test of both
    // slice ends (by more than the speed limit and the rounding of positions in a ring this long) and inside the
    // ring with a neighbour to its right, so it needs neither restart, wrap nor clamp; inside `plain` it also
    // lies beyond the edge fade. Both are found again after every sample taken step by step.
    struct Span
    {
        float lo, hi;
        bool holds (float x) const noexcept { return x > lo && x < hi; }
    };
    const auto margin = 1.0f + (float) R * 1.0e-6f;
    // 4 is the speed limit set in speedAt. With a ring of 192000 the margin is 1.192 and this
    // reach 5.192 samples.
    const auto restartReach = 4.0f + margin;
    const auto fadeReach = juce::jmax (W, 4.0f) + margin;
    Span run {}, plain {};
    const auto findRun = [&] {
        // Begins with the whole ring short of its last sample and narrows it at both edges. For a
        // head between 12000 and 36000, run becomes about 12005.2 to 35994.8. The bounds move
        // inward alone, so a range emptied by one edge stays empty.
        run = plain = { 0.0f, (float) (R - 1) };
        for (const auto edge : { (float) start, (float) end })
        {
            if (head > edge + restartReach)
            {
                run.lo = juce::jmax (run.lo, edge + restartReach);
                plain.lo = juce::jmax (plain.lo, edge + fadeReach);
            }
            else if (head < edge - restartReach)
            {
                run.hi = juce::jmin (run.hi, edge - restartReach);
                plain.hi = juce::jmin (plain.hi, edge - fadeReach);
            }
            else
            {
                run.hi = run.lo; // at an edge: step by step
                plain.hi = plain.lo;
            }
        }
    };
    findRun();

    // Interpolates linearly between two ring samples; at the last index it reuses that sample
    // rather than reading past the end.
    const auto emit = [&] (int i, int k, float f, float gain, bool lastIndex) {
        for (int c = 0; c < 2; ++c)
        {
            const auto a = ringData[c][k];
            const auto b = lastIndex ? a : ringData[c][k + 1];
            wet[c][i] = (a + f * (b - a)) * gain;
        }
    };

    auto rendered = n; // wet samples written; the rest stay silent
    for (int i = 0; i < n; ++i)
    {
        if (count != decayFor)
        {
            decayFor = count;
            // Each repeat loses decayDb more: 3 dB after 4 repeats is -12 dB, a gain of about
            // 0.25.
            gainForCount = count == 0 ? 1.0f : decibelsToGainOrZero (-decayDb * (float) count);
        }

        // Runs between the edges, plain or under the edge fade; a sample's head is committed only once it is
        // known to lie in the run.
        while (i < n)
        {
            for (; i < n; ++i)
            {
                const auto r = speedAt (i);
                const auto next = head + r;
                if (! plain.holds (next))
                    break;
                head = next;
                lastSpeed = r;
                const auto k = (int) head;
                emit (i, k, head - (float) k, gainForCount, false);
            }
            for (; i < n; ++i)
            {
                const auto r = speedAt (i);
                const auto next = head + r;
                // Stops where the fade is no longer needed or where the next head would leave the
                // run.
                if (plain.holds (next) || ! run.holds (next))
                    break;
                head = next;
                lastSpeed = r;
                const auto k = (int) head;
                emit (i, k, head - (float) k, edgeFade (head) * gainForCount, false);
            }
            // A head that has come out of the fade goes round again to the plain loop; one about
            // to leave the run needs the careful step below.
            if (i == n || ! run.holds (head + speedAt (i)))
                break;
        }
        if (i == n)
            break;

        // Sample i at an edge or the ring's end, step by step.
        const auto r = speedAt (i);
        lastSpeed = r;
        head += r;
        // Taken before any restart, so the sample that crosses an edge keeps the low gain of the
        // edge it reached.
        const auto F = edgeFade (head);

        // Asks whether this very step passed the edge: with r = 2 and end 36000, a head at 36001
        // counts. A plain head >= end would misfire on a wrapped slice, whose head starts above
        // its end.
        const auto crossed = r >= 0.0f ? ((float) end <= head && head <= (float) end + r)
                                       : ((float) start + r <= head && head < (float) start);
        if (crossed)
        {
            ++count;
            lastSpeed = restartSpeed;
            // The next pass is resized for the ramped speed: 1.5 with L = 24000 puts the end 36000
            // samples after the start, wrapped into the ring.
            end = (start + (int) (std::abs (restartSpeed) * (float) L) + R) % R;
            head = (float) (forward ? start : end);
            if (count >= repeats)
            {
                // The slice is over, and no other starts before the next block.
                sequence.currentStep.store (-1, std::memory_order_relaxed);
                // Sample i itself is not written, so the clearing after the loop starts with it.
                rendered = i;
                break;
            }
        }

        // One correction is enough, as a step moves the head by at most 4 samples.
        if (head >= (float) R)
            head -= (float) R;
        else if (head < 0.0f)
            head += (float) R;

        // The clamp matters when a tiny negative head plus R rounds to R, which would index one
        // past the end.
        const auto k = juce::jlimit (0, R - 1, (int) head);
        emit (i, k, head - (float) k, F * gainForCount, k + 1 >= R);
        // The head or the slice end may have moved, so the limits of the fast loops are worked out
        // again.
        findRun();
    }

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::clear (wet[c] + rendered, wetBuffer.getNumSamples() - rendered);

    // Hands the slice state back for the next block, where rate becomes the starting speed.
    sliceEnd = end;
    repeatCount = count;
    decayGain = gainForCount;
    readPosition = head;
    rate = lastSpeed;
}

double GlitchProcessor::getTailLengthSeconds() const
{
    // This local is the sample rate and hides the member of the same name, which is a playback
    // speed.
    const auto rate = getSharedData()->getCurrentSampleRate();
    if (rate <= 0.0 || ringLength <= 0)
        return 0.0;
    const auto span = ((sliceEnd + ringLength - sliceStart) % ringLength);
    // Eight repeats of a 24000-sample span at 48 kHz give 4 seconds; decay and speed are left out
    // of the estimate.
    return params[repeatsIndex]->getPlainValue() * span / rate;
}

// Folds the two-bar read position into one bar and returns a fraction: 108000 with a bar of 96000
// gives 12000 / 96000 = 0.125. An unknown tempo is accepted, a known one of zero or less returns
// 0.
float GlitchProcessor::getPositionInMeasure() const
{
    const auto position = getSharedData()->playHead.getPosition();
    const auto bpm = position.hasValue() ? position->getBpm() : juce::Optional<double>();
    if ((bpm.hasValue() && *bpm <= 0.0) || getSharedData()->getCurrentSampleRate() <= 0.0 || barLength <= 0)
        return 0.0f;
    return std::fmod (readPosition, (float) barLength) / (float) barLength;
}

juce::AudioProcessorEditor* GlitchProcessor::createEditor()
{
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::plum.withBrightness (0.1f).withSaturation (0.6f));
    return new AP_Editor (createUI(), this);
}

ColorShiftingComponent* GlitchProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<GlitchProcessor> (*this);
}

void GlitchProcessor::saveStateExtras (juce::ValueTree tree)
{
    filter.addSessionToState (tree);
    sequence.saveTo (tree);
}

void GlitchProcessor::loadStateExtras (juce::ValueTree tree)
{
    filter.loadStateTreeNow (tree);
    sequence.loadFrom (tree);
    // Comes last so that ranges and units brought in by the load do not outlast it.
    setUpReloadedParameters();
}

// Reapplies the constructor's ranges, units and default to the reloaded parameters while leaving
// out its setPlainValue calls, which would overwrite the loaded settings.
void GlitchProcessor::setUpReloadedParameters()
{
    setUpRepeats (*params[repeatsIndex]);
    setUpPitchShift (*params[pitchShiftIndex]);
    auto& length = *params[lengthIndex];
    setUpLength (length);
    length.setUnits ("meas");
    length.displayPrefix = "1/";
    length.setDefaultValue (0.5f, true);
}
