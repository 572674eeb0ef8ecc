/*
 * Turns the input or a side-chain pair into gain curves and multiplies them onto a
 * look-ahead-delayed copy of the signal. For each piece of a block, processPiece writes two rings,
 * builds and filters a detector pair, has computeGains derive envelopes and gains, then reads the
 * delayed signal back for gain, makeup and mix. The rings share one write position, and the
 * envelopes, meters and smoothers carry over from block to block. processHook copies the atomic
 * settings into blockSettings first, so all pieces of a block see the same choice. prepareHook has
 * to run before processing, since it gives the rings the length that the position arithmetic
 * divides by.
 */
#include "effects/dynamics/CompressorProcessor.h"

#include "effects/dynamics/CircularBufferFunctions.h"
#include "effects/dynamics/CompressorGainLanes.h"
#include "effects/dynamics/DynamicsHelpers.h"
#include "effects/dynamics/EqualiserParameters.h"
#include "framework/AudioCallbackScope.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/StageClock.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
using namespace DynamicsHelpers;

// A lower bound for the scratch buffers' channel count: a stereo main pair plus a stereo
// side-chain pair. prepareHook raises it if the buses have more.
constexpr int maxPreparedChannels = 4;

// The envelope after a non-finite step: 0, out of line, so that the test stays a branch (never taken with finite
// levels) rather than a select on the envelope's chain of steps.
[[gnu::cold, gnu::noipa]] float resetEnvelope() noexcept
{
    return 0.0f;
}

// A downward arrow in a 20 x 20 box; the second icon adds the side-chain's bent arrow.
juce::Path sidechainIcon (bool withSideArrow)
{
    juce::Path path;
    // These two empty sub-paths draw nothing, but they stretch the path's bounds to the whole 20 x
    // 20 box. Without them the bounds would shrink to the narrow arrow.
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (20.0f, 20.0f);
    path.addArrow ({ 10.0f, 0.0f, 10.0f, 20.0f }, 1.0f, 5.0f, 4.0f);
    if (withSideArrow)
    {
        juce::Path segment;
        segment.startNewSubPath (22.0f, 0.0f);
        segment.lineTo (22.0f, 6.0f);
        // Stroking turns the open line into an outline, so that it can be filled together with the
        // arrows.
        juce::PathStrokeType (1.0f).createStrokedPath (segment, segment);
        path.addPath (segment);
        path.addArrow ({ 22.0f, 6.0f, 14.0f, 10.0f }, 1.0f, 5.0f, 4.0f);
    }
    return path;
}
} // namespace

// Parameters are added in a fixed order, while the rest of the class reads them through index
// constants such as thresholdIndex and kneeIndex. Check those constants before inserting, removing
// or moving a parameter here.
CompressorProcessor::CompressorProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    // The compressor mixes dry and wet itself (with the dry signal delayed by the look-ahead).
    usesBaseMix = false;
    lookaheadBuffer.clear();
    rawLookaheadBuffer.clear();

    auto addParam = [this] (const juce::String& name) -> MidiParam& {
        return *params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    };

    params.add (new MidiParam ({}, getEnabledParam()));
    EqualiserParameters::addMixMirror (*this);
    getMixParam().setNormalisedValue (1.0f, true, 0.0);

    auto& preGain = addParam ("PreGain");
    preGain.setParamName ("Pre");
    preGain.setCurrentRange (0.0f, 20.0f);
    preGain.setUnits ("dB");

    auto& threshold = addParam ("Threshold");
    threshold.setRange (-60.0f, 0.0f);
    threshold.setCurrentRange (-60.0f, 0.0f);
    threshold.setDefaultValue (-12.0f, false);
    threshold.setUnits ("dB");

    auto& ratio = addParam ("Ratio");
    // The value is a slope, not an n:1 figure: computeGainChange multiplies the distance from the
    // threshold in dB by it. In mode 3 a level 10 dB over the threshold is lowered by 5 dB at 0.5,
    // and back to the threshold itself at 1.
    ratio.setRange (0.1f, 1.0f);
    ratio.setPlainValue (0.5f);

    auto& attack = addParam ("Attack");
    attack.setUnits ("ms");
    attack.setCurrentRange (0.01f, 400.0f);
    attack.setSkewFactor (0.1);
    attack.setPlainValue (1.0f);
    attack.setDefaultValue (5.0f, false);

    auto& release = addParam ("Release");
    release.setUnits ("ms");
    release.setRange (0.1f, 5000.0f);
    release.setCurrentRange (0.1f, 5000.0f);
    release.setSkewForCentre (500.0);
    release.setPlainValue (50.0f);
    release.setDefaultValue (100.0f, false);

    auto& knee = addParam ("Knee");
    knee.setNormalisedValue (0.5f, true, 0.0);
    knee.setDefaultValue (0.5f, true);

    auto& lookahead = addParam ("Lookahead");
    lookahead.setUnits ("ms");
    lookahead.setCurrentRange (0.0f, 10.0f);
    lookahead.setPlainValue (0.0f);

    auto& postGain = addParam ("PostGain");
    postGain.setParamName ("Post");
    postGain.setUnits ("dB");
    postGain.setCurrentRange (-80.0f, 24.0f);
    postGain.setSkewForCentre (0.0);
    postGain.setDefaultValue (0.0f, false);
    postGain.setPlainValue (0.0f);

    // "AutoMakeup" and "AutoRelease" are the same purple "Auto" button.
    auto addAutoButton = [&] (const juce::String& name) {
        auto& p = addParam (name);
        p.setCurrentRange (0.0f, 1.0f);
        makeButton (p);
        p.setDefaultValue (0.0f, true);
        p.setParamName ("Auto");
        setColour (p, juce::Colours::purple);
    };

    addAutoButton ("AutoMakeup");

    auto& sidechain = addParam ("Sidechain");
    sidechain.setCurrentRange (0.0f, 1.0f);
    sidechain.setPlainValue (0.0f);
    sidechain.setDefaultValue (0.0f, true);
    makeButton (sidechain);
    if (auto* object = sidechain.getValueObject())
    {
        object->setIcon (sidechainIcon (false));
        object->setSecondIcon (sidechainIcon (true));
    }

    auto& midSideMode = addParam ("Mid Side Mode");
    midSideMode.setCurrentRange (0.0f, 4.0f);
    if (auto* object = midSideMode.getValueObject())
        object->integerSteps = true;
    midSideMode.setDefaultValue (0.0f, true);

    auto& stereoLink = addParam ("Stereo Link");
    stereoLink.setCurrentRange (0.0f, 100.0f);
    stereoLink.setUnits ("%");
    stereoLink.setDefaultValue (0.0f, true);

    addAutoButton ("AutoRelease");

    // RMS detection after construction, although a reset chooses peak detection.
    auto& usePeak = addParam ("Use Peak");
    usePeak.setCurrentRange (0.0f, 1.0f);
    makeButton (usePeak);
    usePeak.setPlainValue (0.0f);
    usePeak.setDefaultValue (1.0f, true);
    usePeak.setParamName ("Peak");
    setColour (usePeak, juce::Colours::whitesmoke);

    for (const auto* name : { "Soft Clip", "Saturation", "TanH Saturation" })
    {
        auto& p = addParam (name);
        p.setCurrentRange (0.0f, 100.0f);
        p.setUnits ("%");
        if (juce::String (name) == "Soft Clip")
            setColour (p, juce::Colours::yellow);
        p.setDefaultValue (0.0f, true);
        p.setEnabled (false);
    }

    // Wraps the equaliser's own enabled parameter, the same one processPiece tests before
    // filtering the detector, so there is no second switch to keep in step.
    params.add (new MidiParam ("Enable EQ", detectorEq.getEnabledParam()))->setParamName ("Enable EQ");

    // The embedded equaliser never loads a preset of its own, and its output limiter (shown nowhere in this
    // panel) would hide every detector peak above -6 dBFS.
    detectorEq.autoLoadDefaultPreset = false;
    disableDetectorLimiter();

    // The metering methods push into these queues without a null test, so they have to exist
    // before the first block is processed.
    inputHistoryQueue = new LockFreeQueue();
    outputHistoryQueue = new LockFreeQueue();
    gainHistoryQueue = new LockFreeQueue();
    curveInQueue = new LockFreeQueue();
    curveOutQueue = new LockFreeQueue();

    // The starting threshold lies 3 dB below the default of -12 dB given above. It is set before
    // the loop below registers this object as a listener.
    threshold.setPlainValue (-15.0f);

    for (auto* p : params)
        p->addListener (this);
    registerParameters();
}

CompressorProcessor::~CompressorProcessor()
{
    // A running session load restores the detector equaliser, which is destroyed before the base stops the job.
    waitForLoadThread();
    // Mirrors the constructor's loop, so that no parameter in the list can call back into an
    // object that is being destroyed.
    for (auto* p : params)
        p->removeListener (this);
}

// Called at construction and again after each loadStateExtras, because restored equaliser settings
// could bring an enabled limiter back.
void CompressorProcessor::disableDetectorLimiter() noexcept
{
    detectorEq.limiter.enabled = false;
}

juce::AudioProcessorEditor* CompressorProcessor::createEditor()
{
    // This alters the application's default look-and-feel object, which components without one of
    // their own share, so the effect reaches beyond this editor. With another kind of default
    // look-and-feel the cast yields null and the colour is left alone.
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::steelblue.withBrightness (0.1f));
    return new AP_Editor (createUI(), this);
}

ColorShiftingComponent* CompressorProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<CompressorProcessor> (*this);
}

void CompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    // The equaliser is a member that this class drives by hand, so the play head given to the
    // compressor has to be passed on to it.
    detectorEq.setPlayHead (newPlayHead);
}

//==============================================================================
void CompressorProcessor::parameterValueChanged (int, float)
{
    // The rate is 0 until the processor has been prepared. Nothing is lost by returning, as
    // prepareHook sets the latency itself.
    if (getSampleRate() == 0.0)
        return;
    // Parameter callbacks can arrive on the audio thread, for instance from automation. There only
    // a request is left, and the latency report and the change message are not sent from that
    // thread.
    if (onMessageThreadProper())
        reportParameterChange();
    else
        parameterChange.request();
}

void CompressorProcessor::reportParameterChange()
{
    // Runs for a change of any listened-to parameter, since the callback ignores which one moved.
    // JUCE notifies the host only if the latency value really differs, so the other parameters
    // cost little here.
    setLatencySamples (getLookaheadDelay());
    sendChangeMessage();
}

void CompressorProcessor::prepareHook (double sampleRate, int blockSize)
{
    // The ring keeps its content while the rate keeps its half-second length.
    const auto ringLength = (int) (sampleRate * 0.5);
    for (auto* ring : { &lookaheadBuffer, &rawLookaheadBuffer })
    {
        // Compared as doubles: 44100 Hz gives 22050 samples and the ring is kept on the next call.
        // Half of 11025 Hz is 5512.5, which no length equals, so at such a rate the ring is
        // resized and cleared at each prepare.
        if ((double) ring->getNumSamples() != sampleRate * 0.5)
        {
            // A new size writes every sample, so the audio thread never waits for the memory to be mapped.
            resizeRing (*ring, 2, juce::jmax (1, ringLength));
            ring->clear();
        }
    }

    detectorEq.prepareToPlay (sampleRate, blockSize);

    preparedChannels = juce::jmax (maxPreparedChannels, getTotalNumInputChannels(), getTotalNumOutputChannels());
    const auto length = juce::jmax (1, blockSize);
    // The last flag lets a buffer keep memory it already has. processPiece can then change the
    // sizes within this capacity without allocating on the audio thread.
    for (auto* buffer : { &detectorBuffer, &delayedDryBuffer, &midSideBuffer, &delayedRawBuffer })
        buffer->setSize (preparedChannels, length, false, true, true);
    for (auto& curve : gainCurves)
    {
        curve.ensureStorageAllocated (length);
        if (curve.size() < length)
            curve.resize (length);
    }
    envelopeBuffer.setSize (2, length, false, true, true);
    // Rounds up, so that a short last sub-block gets an entry too: a length of subBlockLength + 1
    // needs two.
    const auto runs = (length + subBlockLength - 1) / subBlockLength;
    runLevels.ensureStorageAllocated (runs);
    if (runLevels.size() < runs)
        runLevels.resize (runs);

    // One millisecond of samples, cut to a whole number: 48 at 48000 Hz and 44 at 44100 Hz.
    // computeGains sets the same window, so change both together.
    const auto meterWindow = juce::jmax (1, (int) (sampleRate / 1000.0));
    for (auto& meter : detectorMeters)
        meter.setWindowLength (meterWindow);

    outputGainSmoother.reset ((int) std::floor (0.2 * sampleRate));
    mixRamp.reset (sampleRate, 0.005);
    // Current value and target are set together, so the first block starts at the chosen mix
    // instead of fading in from an older one.
    mixRamp.setCurrentAndTargetValue (plain (mixIndex) / 100.0f);

    setLatencySamples (getLookaheadDelay());
}

//==============================================================================
float CompressorProcessor::timeInMs (int index) const
{
    // Returns the plain value unless the parameter is in BEAT mode, where the value counts bars. A
    // value of 0.25 in 4/4 at 120 bpm gives 0.25 * 4 * 60 / 120 * 1000 = 500 ms. Without a play
    // head position, 120 bpm and four beats stand in, and a numerator below 1 counts as 1.
    const auto& p = param (index);
    const auto value = p.getPlainValue();
    const auto* object = p.getValueObject();
    if (object == nullptr || object->getActiveMode() != ParameterValueObject::BEAT)
        return value;

    double bpm = 120.0;
    int beatsPerBar = 4;
    if (const auto position = getSharedData()->playHead.getPosition())
    {
        bpm = getBpmOr120 (*position);
        if (const auto signature = position->getTimeSignature())
            beatsPerBar = juce::jmax (1, signature->numerator);
    }
    return (float) (value * beatsPerBar * 60.0 / bpm * 1000.0);
}

// Returns the gain change in dB for a level L, threshold T and slope r. K is half the knee's width
// in dB, and lo and hi are the output levels at T - K and T + K, which callers work out beforehand
// by calling this with K = 0. The knee is left 0.1 dB short of either end, and beyond that the
// hard curve applies.
float CompressorProcessor::computeGainChange (int mode, float L, float T, float r, float K, float lo, float hi) noexcept
{
    if (K > 0.0f && K - 0.1f > std::abs (L - T))
    {
        // A quadratic Bezier curve from lo to hi with T as its control point, where l is the
        // position within the knee. For mode 3, T = -20, r = 0.5 and K = 12, lo is -32 and hi is
        // -14. At L = -20, l is 0.5, the output is -21.5 dB and the result -1.5 dB, where the hard
        // curve would give 0.
        const auto l = juce::jlimit (0.0f, 1.0f, (L - (T - K)) / (2.0f * K));
        return ((1.0f - l) * lo + l * T) * (1.0f - l) + ((1.0f - l) * T + l * hi) * l - L;
    }

    // Modes 0 and 3 act above the threshold and raise or lower the level; modes 1 and 2 act below
    // it and lower or raise it. With T = -20 and r = 0.5, a level of -10 gives +5 in mode 0 and -5
    // in mode 3, and a level of -30 gives -5 in mode 1 and +5 in mode 2. Another mode leaves the
    // level alone.
    switch (mode)
    {
        case 0: return L > T ? (L - T) * r : 0.0f;
        case 1: return L < T ? -(T - L) * r : 0.0f;
        case 2: return L < T ? (T - L) * r : 0.0f;
        case 3: return L > T ? (T - L) * r : 0.0f;
        default: return 0.0f;
    }
}

// Takes a linear level and returns the gain change in dB, not the resulting level. Inputs of zero
// or less, and anything quieter, count as -100 dB, which keeps the logarithm finite. It reads the
// parameters and the atomic mode directly, not blockSettings, so it does not depend on a block
// being processed.
float CompressorProcessor::getTransferCurveLevel (float x) const
{
    const auto L = x <= 0.0f ? -100.0f : juce::jmax (-100.0f, 20.0f * std::log10 (x));
    const auto T = plain (thresholdIndex);
    const auto r = plain (ratioIndex);
    const auto k = plain (kneeIndex);
    const auto mode = compressorMode.load (std::memory_order_relaxed);
    if (k == 0.0f)
        return computeGainChange (mode, L, T, r, 0.0f, 0.0f, 0.0f);

    // A knee setting of 0.5 gives K = 12, a knee 24 dB wide in total. computeGains builds its
    // curve with the same three formulas, and the curve returned here matches the sound only as
    // long as they agree.
    const auto K = 24.0f * k;
    const auto lo = (T - K) + computeGainChange (mode, T - K, T, r, 0.0f, 0.0f, 0.0f);
    const auto hi = (T + K) + computeGainChange (mode, T + K, T, r, 0.0f, 0.0f, 0.0f);
    return computeGainChange (mode, L, T, r, K, lo, hi);
}

//==============================================================================
void CompressorProcessor::processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    // While the effect is off the block stays as it came, and the rings, envelopes and counters
    // keep their last state.
    if (getEnabledParam().getNormalisedValue() == 0.0f)
        return;

    blockSettings.mode = compressorMode.load (std::memory_order_relaxed);
    blockSettings.midSide = useMidSideMode.load (std::memory_order_relaxed);
    blockSettings.midBy = midCompBy.load (std::memory_order_relaxed);
    blockSettings.sideBy = sideCompBy.load (std::memory_order_relaxed);
    blockSettings.audition = audition.load (std::memory_order_relaxed);
    blockSettings.historyRate = juce::jlimit (20.0f, 2000.0f, historyRate.load (std::memory_order_relaxed));
    // jlimit lets a NaN through, because each of its comparisons with NaN is false, so it needs a
    // test of its own. Infinities have already been clamped to the limits.
    if (! std::isfinite (blockSettings.historyRate))
        blockSettings.historyRate = 100.0f;
    const auto position = getSharedData()->playHead.getPosition();
    blockSettings.playing = position.hasValue() && position->getIsPlaying();

    // The rings wrap only once per write or read: longer blocks go through in ring-long pieces.
    const auto ringLength = lookaheadBuffer.getNumSamples();
    const auto n = block.getNumSamples();
    if (n <= ringLength)
    {
        processPiece (block, midi);
        return;
    }

    for (int start = 0; start < n; start += ringLength)
    {
        // The piece points into the block's own memory, so the processing lands in the caller's
        // buffer. With a ring of 22050 samples, a block of 50000 goes through as 22050, 22050 and
        // 5900.
        juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), block.getNumChannels(), start,
                                        juce::jmin (ringLength, n - start));
        processPiece (piece, midi);
    }
}

void CompressorProcessor::processPiece (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const auto nc = block.getNumChannels();
    const auto n = block.getNumSamples();
    if (nc == 0 || n == 0)
        return;

    // At least two channels, so that the detector pair and the mid/side pair exist for a mono
    // block as well. The four buffers are always resized together, which is why testing the
    // detector's size is enough.
    const auto detectorChannels = juce::jmax (2, nc);
    if (detectorBuffer.getNumChannels() != detectorChannels || detectorBuffer.getNumSamples() != n)
        for (auto* buffer : { &detectorBuffer, &delayedDryBuffer, &midSideBuffer, &delayedRawBuffer })
            buffer->setSize (detectorChannels, n, false, false, true);

    // The detector listens to channels 2 and 3 if the block has them and the side-chain is on,
    // otherwise to channels 0 and 1. The levels are measured here, ahead of the pre-gain, as the
    // reference for auto makeup.
    const auto source = (nc > 2 && plain (sidechainIndex) != 0.0f) ? 2 : 0;
    inputRms[0] = source < nc ? block.getRMSLevel (source, 0, n) : 0.0f;
    inputRms[1] = source + 1 < nc ? block.getRMSLevel (source + 1, 0, n) : 0.0f;

    // The dry side of the mix is the raw input, delayed like the wet signal.
    writeToCircularBuffer (rawLookaheadBuffer, lookaheadWritePos, block, 1.0f, 1.0f);

    const auto preGainDb = plain (preGainIndex);
    preGainSmoother.setTargetValue (preGainDb > -100.0f ? std::pow (10.0f, 0.05f * preGainDb) : 0.0f);
    // One gain for the whole piece, namely the value the smoother reaches after n samples. It
    // applies to all channels, so the side-chain pair gets it too. It has to come after the raw
    // ring is written and before the other ring is, as that is the only difference between the
    // two.
    const auto preGain = preGainSmoother.skip (n);
    block.applyGain (preGain);

    writeToCircularBuffer (lookaheadBuffer, lookaheadWritePos, block, 1.0f, 1.0f);

    buildDetector (block, source, n);

    if (detectorEq.getEnabledParam().getNormalisedValue() != 0.0f)
    {
        juce::AudioBuffer<float> detectorPair (detectorBuffer.getArrayOfWritePointers(), 2, n);
        detectorEq.processBlock (detectorPair, midi);
    }

    // The gains come from the signal as it arrives but are applied to the copy read back below, so
    // a gain starts to move the look-ahead time before the peak that caused it.
    computeGains (detectorBuffer);

    const auto ring = lookaheadBuffer.getNumSamples();
    const auto delay = getLookaheadDelay();
    // In C++ the remainder of a negative number is negative, hence the added ring and the second
    // remainder. With a ring of 22050, a write position of 100 and a delay of 441, -341 becomes
    // 21709. Reading has to follow writing, since with a delay of 0 the samples read are those
    // just written.
    const auto readPos = ((lookaheadWritePos - delay) % ring + ring) % ring;
    readFromCircularBuffer (block, lookaheadBuffer, readPos, 1.0f, 1.0f);

    if (blockSettings.midSide && nc >= 2)
    {
        const auto* left = block.getReadPointer (0);
        const auto* right = block.getReadPointer (1);
        auto* mid = midSideBuffer.getWritePointer (0);
        auto* side = midSideBuffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            mid[i] = (right[i] + left[i]) * 0.5f;
            side[i] = (right[i] - left[i]) * 0.5f;
        }
    }

    // Two delayed copies with different uses: this one includes the pre-gain and feeds the input
    // graph, while the raw one is the dry side of the mix.
    readFromCircularBuffer (delayedDryBuffer, lookaheadBuffer, readPos, 1.0f, 1.0f);
    readFromCircularBuffer (delayedRawBuffer, rawLookaheadBuffer, readPos, 1.0f, 1.0f);
    // Moved on only after both rings are written and all three reads are done, because they rely
    // on the same position.
    lookaheadWritePos = (lookaheadWritePos + n) % ring;

    applyGains (block, n);

    // Placed between the compression and the output gain, so the output graph shows the compressed
    // signal without makeup or post gain.
    if (blockSettings.playing)
    {
        const StageClock::Scope stage (StageClock::metering);
        meterHistory (block, n);
    }

    applyOutputGain (block, source, n);

    // computeGains only reads detectorBuffer, so it still holds the signal as the equaliser left
    // it. The mix below still applies to what is copied here.
    if (blockSettings.audition)
        for (int c = 0; c < juce::jmin (2, nc); ++c)
            block.copyFrom (c, 0, detectorBuffer, c, 0, n);

    mixWithDelayedInput (block, n);
}

void CompressorProcessor::buildDetector (const juce::AudioBuffer<float>& block, int source, int n)
{
    const auto nc = block.getNumChannels();
    // The channel numbers are clamped, so a mono block supplies both sides from channel 0: mid is
    // then the sample itself and side is 0.
    const auto* left = block.getReadPointer (juce::jmin (source, nc - 1));
    const auto* right = block.getReadPointer (juce::jmin (source + 1, nc - 1));
    auto* d0 = detectorBuffer.getWritePointer (0);
    auto* d1 = detectorBuffer.getWritePointer (1);
    const auto unlinked = 1.0f - param (stereoLinkIndex).getNormalisedValue();

    for (int i = 0; i < n; ++i)
    {
        const auto mid = (right[i] + left[i]) * 0.5f;
        const auto side = (right[i] - left[i]) * 0.5f;
        if (blockSettings.midSide)
        {
            d0[i] = mid;
            d1[i] = side;
        }
        else
        {
            // With no link this gives back left and right, and with full link both channels become
            // mid. For left 1.0, right 0.2 and a link of 50 %, mid is 0.6 and side -0.4, so the
            // pair becomes 0.8 and 0.4.
            d0[i] = mid - side * unlinked;
            d1[i] = mid + side * unlinked;
        }
    }
}

void CompressorProcessor::computeGains (juce::AudioBuffer<float>& detector)
{
    const auto fs = getSampleRate();
    const auto n = detector.getNumSamples();
    const auto nd = juce::jmin (2, detector.getNumChannels());
    const auto window = juce::jmax (1, (int) (fs / 1000.0));

    // The share of the distance to the target that remains after one sample. For 1 ms at 48000 Hz
    // it is exp(-1/48), about 0.979, so after 48 samples some 37 % of the distance is left. A time
    // of 0 gives a coefficient of 0, an immediate jump.
    const auto attackCoefficient = (float) std::exp (-(double) (1000.0f / timeInMs (attackIndex)) / fs);
    auto releaseCoefficient = (float) std::exp (-(double) (1000.0f / timeInMs (releaseIndex)) / fs);
    const bool peakDetection = plain (usePeakIndex) != 0.0f;
    const bool autoRelease = plain (autoReleaseIndex) != 0.0f;
    const auto T = plain (thresholdIndex);
    const auto r = plain (ratioIndex);
    const auto k = plain (kneeIndex);
    const auto mode = blockSettings.mode;

    StaticCurve curve { mode, T, r };
    if (k != 0.0f)
    {
        curve.K = 24.0f * k;
        curve.lo = (T - curve.K) + computeGainChange (mode, T - curve.K, T, r, 0.0f, 0.0f, 0.0f);
        curve.hi = (T + curve.K) + computeGainChange (mode, T + curve.K, T, r, 0.0f, 0.0f, 0.0f);
    }

    const auto link = param (stereoLinkIndex).getNormalisedValue();
    // Linking is skipped in mid/side mode, so that mid and side keep detectors of their own.
    const bool linked = link > 0.0f && detector.getNumChannels() >= 2 && ! blockSettings.midSide;
    const auto* D0 = detector.getReadPointer (0);
    const auto* D1 = detector.getNumChannels() >= 2 ? detector.getReadPointer (1) : D0;
    const auto meterPeriod = detectorMeterPeriod();

    for (int ch = 0; ch < nd; ++ch)
    {
        detectorMeters[(size_t) ch].setWindowLength (window);
        // The curves grow here only if a piece is longer than the block size announced to
        // prepareHook.
        if (gainCurves[(size_t) ch].size() < n)
            gainCurves[(size_t) ch].resize (n);
    }

    // One channel's sub-block of detector levels into its gain curve and its meter: the level R its envelope
    // moves towards. In auto-release the release coefficient follows each sub-block's crest and carries on from
    // one channel into the next.
    const auto detect = [&] (int ch, int b, int m) {
        // The gain curve doubles as scratch space: it holds the cleaned detector samples for the
        // meter until gainsAndMeters overwrites them with gains. Linking reads D0 and D1 from the
        // detector buffer, so it is not disturbed once the first channel's curve holds gains.
        const auto* d = detector.getReadPointer (ch);
        auto* g = gainCurves[(size_t) ch].getRawDataPointer();
        for (int i = b; i < b + m; ++i)
        {
            auto v = d[i];
            if (linked)
                v = link * juce::jmax (std::abs (D0[i]), std::abs (D1[i])) + (1.0f - link) * v;
            // A non-finite sample would poison the meter's running sums for good.
            g[i] = std::isfinite (v) ? v : 0.0f;
        }

        auto& meter = detectorMeters[(size_t) ch];
        meter.pushBlock (g + b, m);
        const auto rms = meter.getAverage();
        const auto peak = meter.getHistoryValue();

        if (autoRelease && rms > 0.0f)
        {
            // Works out at 20 ms times the ratio of peak to rms: a peak of twice the rms gives 40
            // ms. A spiky signal therefore releases more slowly than a dense one. With an rms of 0
            // the division is skipped and the previous coefficient stays.
            const auto t = juce::jlimit (0.005f, 5000.0f, peak * 10.0f / rms * 2.0f);
            releaseCoefficient = std::exp (-(1000.0f / t) / (float) fs);
        }
        return peakDetection ? peak : rms;
    };

    // R holds for the run, and with a coefficient of 0..1 each step moves the envelope towards R without passing
    // it (rounding keeps the order): so the side of R the envelope stands on, and with it the coefficient, is the
    // run's first sample's. Once the envelope equals R it stays there whatever the coefficient, and a non-finite R
    // makes every step NaN (reset to 0) whatever the coefficient.
    const auto coefficientFor = [&] (float R, float level) {
        // In modes 0 and 3, which act above the threshold, a rising level is the attack. In modes
        // 1 and 2, which act below it, a falling level is. Another mode gets 0, which puts the
        // envelope on R at once.
        switch (mode)
        {
            case 0:
            case 3: return R > level ? attackCoefficient : releaseCoefficient;
            case 1:
            case 2: return level > R ? attackCoefficient : releaseCoefficient;
            default: return 0.0f;
        }
    };
    // A NaN fails both comparisons, so it also leads to the path that chooses the coefficient anew
    // for each sample.
    const auto settles = [] (float c) { return c >= 0.0f && c <= 1.0f; };
    const auto step = [] (float R, float c, float& env) {
        env = R + c * (env - R);
        if (! std::isfinite (env))
            env = resetEnvelope();
        return env;
    };

    // The envelopes are moved over the whole block first, keeping each sub-block's level R for the graphs; then
    // each channel's gains follow in one pass off the envelopes' dependency chains, and the first channel's
    // detector feeds the graphs: the same values in the same order as sample by sample.
    if (envelopeBuffer.getNumSamples() < n)
        envelopeBuffer.setSize (2, n, false, false, true);
    const auto runs = (n + subBlockLength - 1) / subBlockLength;
    if (runLevels.size() < runs)
        runLevels.resize (runs);
    // Taken after the resize, which may move the array's storage.
    auto* levels = runLevels.getRawDataPointer();

    // Call this only after detect has covered the whole block for the channel, since it replaces
    // the detector samples in the gain curve. Only channel 0 feeds the graphs, and levels holds
    // that channel's values.
    const auto gainsAndMeters = [&] (int ch) {
        const auto* e = envelopeBuffer.getReadPointer (ch);
        auto* g = gainCurves[(size_t) ch].getRawDataPointer();
        gainsOfEnvelopes (curve, e, g, n);
        if (ch == 0)
        {
            const StageClock::Scope stage (StageClock::metering);
            for (int b = 0; b < n; b += subBlockLength)
                meterDetector (meterPeriod, levels[b / subBlockLength], e + b, g + b, juce::jmin (subBlockLength, n - b));
        }
    };

    if (pairedEnvelopes && nd == 2 && ! autoRelease)
    {
        // The two envelopes are independent chains of a subtract, a multiply and an add per sample: moved side by
        // side, each step of one overlaps the other's. Auto-release takes the path below, as its second channel
        // starts from the coefficient the first channel's last sub-block left.
        const bool oneSide = settles (attackCoefficient) && settles (releaseCoefficient);
        // The envelopes stay in registers over the block.
        auto env0 = envelope[0];
        auto env1 = envelope[1];
        auto* e0 = envelopeBuffer.getWritePointer (0);
        auto* e1 = envelopeBuffer.getWritePointer (1);
        for (int b = 0; b < n; b += subBlockLength)
        {
            const auto m = juce::jmin (subBlockLength, n - b);
            const auto R0 = detect (0, b, m);
            const auto R1 = detect (1, b, m);
            levels[b / subBlockLength] = R0;
            if (oneSide)
            {
                const auto c0 = coefficientFor (R0, env0), c1 = coefficientFor (R1, env1);
                for (int i = b; i < b + m; ++i)
                {
                    e0[i] = step (R0, c0, env0);
                    e1[i] = step (R1, c1, env1);
                }
            }
            else
            {
                for (int i = b; i < b + m; ++i)
                {
                    e0[i] = step (R0, coefficientFor (R0, env0), env0);
                    e1[i] = step (R1, coefficientFor (R1, env1), env1);
                }
            }
        }
        // Stored back so that the next block continues from here.
        envelope[0] = env0;
        envelope[1] = env1;
        gainsAndMeters (0);
        gainsAndMeters (1);
        return;
    }

    for (int ch = 0; ch < nd; ++ch)
    {
        auto env = envelope[(size_t) ch];
        auto* e = envelopeBuffer.getWritePointer (ch);
        for (int b = 0; b < n; b += subBlockLength)
        {
            const auto m = juce::jmin (subBlockLength, n - b);
            const auto R = detect (ch, b, m);
            if (ch == 0)
                levels[b / subBlockLength] = R;
            // Tested for each sub-block, because with auto-release the detect call just above may
            // have changed the release coefficient. For the same reason the run's coefficient is
            // chosen after detect.
            const bool oneSide = settles (attackCoefficient) && settles (releaseCoefficient);
            const auto runCoefficient = coefficientFor (R, env);
            for (int i = b; i < b + m; ++i)
                e[i] = step (R, oneSide ? runCoefficient : coefficientFor (R, env), env);
        }
        envelope[(size_t) ch] = env;
        gainsAndMeters (ch);
    }
}

void CompressorProcessor::gainsOfEnvelopes (const StaticCurve& curve, const float* e, float* g, int m) noexcept
{
    CompressorGainLanes::gainsOfEnvelopes (curve, e, g, m);
}

CompressorProcessor::MeterPeriod CompressorProcessor::detectorMeterPeriod() const noexcept
{
    // Samples per graph reading, kept both as a fraction for the averaging and as a whole number
    // of at least 1 for the counter: 44100 Hz at 2000 readings per second gives 22.05 and 22.
    // processHook has limited the rate to 20..2000, so the divisor is not 0.
    const auto X = (float) (getSampleRate() / blockSettings.historyRate);
    return { X, juce::jmax (1, (int) X) };
}

void CompressorProcessor::meterDetector (MeterPeriod period, float R, const float* e, const float* g, int m)
{
    const auto X = period.samples;
    const auto P = period.whole;
    // Each array has room for one entry per sample, so m must not exceed subBlockLength; the
    // caller cuts its runs to that length.
    std::array<float, subBlockLength> gainReadings, curveIn, curveOut;
    int gains = 0, curves = 0;
    const bool playing = blockSettings.playing;

    // The held values and the counter stay in registers over the run.
    auto counter = meterCounter;
    auto inputLevel = heldInputLevel;
    auto minGain = heldMinGain;
    for (int i = 0; i < m; ++i)
    {
        const auto next = counter + 1;
        // The remainder also covers a period that has become shorter since the last block: a
        // counter of 400 with a new P of 100 goes to 401 % 100 = 1.
        counter = next >= P ? next % P : next;

        // An R above the held value replaces it at once with the envelope; otherwise the held
        // value moves 1/X of the way to R per sample. With X = 480, a held 0.5 and an R of 0.02,
        // the next value is about 0.499.
        if (R > inputLevel)
            inputLevel = e[i];
        else
            inputLevel = (inputLevel * (X - 1.0f) + R) / X;

        // The opposite direction to the level above: a lower gain is taken at once and recovery is
        // slow, so a short dip between two readings still shows.
        if (minGain > g[i])
            minGain = g[i];
        else
            minGain = (minGain * (X - 1.0f) + g[i]) / X;

        // The counter runs on while playback is stopped, but gain readings are kept only during
        // playback. A gain of 0 or less is entered as -60 instead of going through a logarithm.
        if (counter == 0 && playing)
            gainReadings[(size_t) gains++] = minGain <= 0.0f ? -60.0f : historyDecibels (minGain, 60.0f);

        // Points for the curve display are taken whether or not playback runs. With a period of
        // 480 samples the counts 0, 20 and so on up to 460 give 24 points per period.
        if (counter % 20 == 0)
        {
            curveIn[(size_t) curves] = inputLevel;
            curveOut[(size_t) curves++] = e[i] * g[i];
        }
    }
    meterCounter = counter;
    heldInputLevel = inputLevel;
    heldMinGain = minGain;

    gainHistoryQueue->pushSamples (gainReadings.data(), gains);
    curveInQueue->pushSamples (curveIn.data(), curves);
    curveOutQueue->pushSamples (curveOut.data(), curves);
}

void CompressorProcessor::applyGains (juce::AudioBuffer<float>& block, int n)
{
    const auto nc = block.getNumChannels();
    if (! blockSettings.midSide || nc < 2)
    {
        // Even channels use curve 0 and odd ones curve 1, so channels beyond the first pair share
        // the pair's gains.
        for (int c = 0; c < nc; ++c)
            juce::FloatVectorOperations::multiply (block.getWritePointer (c), gainCurves[(size_t) (c % 2)].getRawDataPointer(), n);
        return;
    }

    auto applyBy = [this, n] (int channel, int by) {
        // The number picks which detector's curve drives this component, so mid can be compressed
        // by side and the reverse. A value other than 0 or 1 leaves the component at its delayed
        // level.
        switch (by)
        {
            case 0:
            case 1:
                juce::FloatVectorOperations::multiply (midSideBuffer.getWritePointer (channel),
                                                       gainCurves[(size_t) by].getRawDataPointer(), n);
                break;
            default: break;
        }
    };
    applyBy (0, blockSettings.midBy);
    applyBy (1, blockSettings.sideBy);

    const auto* mid = midSideBuffer.getReadPointer (0);
    const auto* side = midSideBuffer.getReadPointer (1);
    auto* left = block.getWritePointer (0);
    auto* right = block.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        // Undoes the split made in processPiece, where side is (right - left) / 2. A left of 1.0
        // and a right of 0.2 became mid 0.6 and side -0.4, which with unchanged gains return 1.0
        // and 0.2.
        left[i] = mid[i] - side[i];
        right[i] = side[i] + mid[i];
    }
}

void CompressorProcessor::meterHistory (const juce::AudioBuffer<float>& block, int n)
{
    const auto P = juce::jmax (1, (int) (getSampleRate() / (double) blockSettings.historyRate));
    historyInMeter.setPeriod (P);
    historyOutMeter.setPeriod (P);

    const auto nc = block.getNumChannels();
    const auto* in0 = delayedDryBuffer.getReadPointer (0);
    const auto* in1 = delayedDryBuffer.getReadPointer (1);
    const auto* out0 = block.getReadPointer (0);
    // A mono block supplies channel 0 twice, while the delayed dry buffer has at least two
    // channels in any case.
    const auto* out1 = block.getReadPointer (nc > 1 ? 1 : 0);

    for (int i = 0; i < n;)
    {
        // Input and output are gathered over the same runs and read at the same sample, so their
        // two graphs stay aligned.
        const auto run = HistoryRun::next (historyCounter, P, n - i);
        historyInMeter.addMix (in1 + i, in0 + i, run.length);
        historyOutMeter.addMix (out1 + i, out0 + i, run.length);
        if (run.endsWithReading)
        {
            inputHistoryQueue->push (historyDecibels (historyInMeter.takeReading(), 20.0f));
            outputHistoryQueue->push (historyDecibels (historyOutMeter.takeReading(), 20.0f));
        }
        i += run.length;
    }
}

void CompressorProcessor::applyOutputGain (juce::AudioBuffer<float>& block, int source, int n)
{
    if (param (autoMakeupIndex).getNormalisedValue() == 1.0f)
    {
        if (n > 0 && ! block.hasBeenCleared() && source < block.getNumChannels())
        {
            const auto out = block.getRMSLevel (source, 0, n);
            if (out != 0.0f)
            {
                // The square root makes up half of the level difference in dB. An input of 0.4 and
                // an output of 0.1 give a gain of 2, about 6 of the 12 dB lost. With a silent
                // output or a non-finite result the earlier target stays.
                const auto target = std::sqrt (inputRms[0] / out);
                if (std::isfinite (target))
                    outputGainSmoother.setTargetValue (juce::jmin (target, maxMakeupGain));
            }
        }
    }
    else
    {
        outputGainSmoother.setTargetValue (decibelsToGainOrZero (plain (postGainIndex)));
    }

    // The ramp starts at the value the last block ended on, so the gain has no step at block
    // borders.
    const auto g0 = outputGainSmoother.getCurrentValue();
    const auto g1 = outputGainSmoother.skip (n);
    if (g0 == g1)
        block.applyGain (g0);
    else
        block.applyGainRamp (0, n, g0, g1);
}

void CompressorProcessor::mixWithDelayedInput (juce::AudioBuffer<float>& block, int n)
{
    mixRamp.setTargetValue (plain (mixIndex) / 100.0f);
    // Fully wet and settled, the mix would leave the block as it is, so the work is skipped.
    if (mixRamp.getCurrentValue() == 1.0f && ! mixRamp.isSmoothing())
        return;

    const auto m0 = mixRamp.getCurrentValue();
    const auto m1 = mixRamp.skip (n);
    // The last sample stops one step short of m1, and the next block starts on m1. With 4 samples,
    // m0 = 0.2 and m1 = 0.6, the mix values are 0.2, 0.3, 0.4 and 0.5.
    const auto step = (m1 - m0) / (float) n;
    for (int c = 0; c < juce::jmin (2, block.getNumChannels()); ++c)
    {
        auto* wet = block.getWritePointer (c);
        const auto* dry = delayedRawBuffer.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            const auto m = m0 + step * (float) i;
            wet[i] = dry[i] + m * (wet[i] - dry[i]);
        }
    }
}

//==============================================================================
void CompressorProcessor::saveStateExtras (juce::ValueTree tree)
{
    // A ValueTree copy refers to the same shared data, so these properties reach the caller's
    // tree. The equaliser writes into that tree too, so property names here must not clash with
    // its own.
    tree.setProperty ("compressorMode", compressorMode.load(), nullptr);
    tree.setProperty ("midCompBy", midCompBy.load(), nullptr);
    tree.setProperty ("sideCompBy", sideCompBy.load(), nullptr);
    tree.setProperty ("useMidSideMode", useMidSideMode.load(), nullptr);
    detectorEq.saveStateExtras (tree);
}

void CompressorProcessor::loadStateExtras (juce::ValueTree tree)
{
    // A missing property falls back to 0 or false. The numbers are stored without a range check:
    // computeGainChange answers 0 for a mode it does not know, and applyGains skips an unknown
    // curve number.
    compressorMode.store ((int) tree.getProperty ("compressorMode", 0));
    midCompBy.store ((int) tree.getProperty ("midCompBy", 0));
    sideCompBy.store ((int) tree.getProperty ("sideCompBy", 0));
    useMidSideMode.store ((bool) tree.getProperty ("useMidSideMode", false));
    detectorEq.loadStateExtras (tree);
    disableDetectorLimiter();
}
