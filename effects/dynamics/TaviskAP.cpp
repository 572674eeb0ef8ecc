/*
 * Applies a drawn gain curve to the middle of three frequency bands and keeps the settings that go
 * with it in a state tree. prepareHook sizes the buffers and sets the filters; then, per block,
 * processHook applies the pre gain, splits the bands, lets processBand work out one gain per
 * sample, recombines, and ends with output gain and limiter. Bank and morph choices reach the
 * processing through atomics, while the tree holds the copy that is saved. sessionLoadRequested
 * has to come before loadStateExtras, which compares click counts to keep choices made in between.
 */
#include "effects/dynamics/TaviskAP.h"

#include "effects/dynamics/DynamicsHelpers.h"
#include "effects/dynamics/EqualiserParameters.h"
#include "framework/CommonConstants.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

using namespace DynamicsHelpers;

namespace
{
// Each crossover slope is two of these Butterworth sections in a row. Each is 3 dB down at the
// crossover, so the pair is 6 dB down and the two sides add up to a flat magnitude.
constexpr float crossoverQ = 0.70710677f;
constexpr float minHistoryRate = 20.0f;
constexpr float maxHistoryRate = 2000.0f;

// Stands in silence for NaN and infinity, so that one bad sample cannot enter the detector.
float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// A mel-ranged frequency parameter in Hz.
MidiParam* addCrossover (InternalPlugin& processor, const juce::String& name, float value)
{
    auto* p = processor.params.add (new MidiParam (name, melFrequencyRange));
    p->setUnits ("Hz");
    p->setPlainValue (value);
    p->setDefaultValue (value, false);
    return p;
}

// The toggle starts at 0 whatever resetValue is; "Use Peak", for instance, starts off although its
// default is 1.
MidiParam* addToggle (InternalPlugin& processor, const juce::String& name, const juce::String& label,
                      float resetValue, juce::Colour colour)
{
    auto* p = processor.params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    makeButton (*p);
    p->setPlainValue (0.0f);
    p->setDefaultValue (resetValue, true);
    p->setParamName (label);
    setColour (*p, colour);
    return p;
}
} // namespace

TaviskAP::TaviskAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    usesBaseMix = true;

    // Parameters are looked up by position through ParameterIndex, so the order of these additions
    // has to match that enum. Inserting or moving one shifts the meaning of each index after it.
    params.add (new MidiParam ({}, getEnabledParam()));
    EqualiserParameters::addMixMirror (*this);
    getMixParam().setNormalisedValue (1.0f, true, 0.0);

    EqualiserParameters::addRanged (*this, "PreGain", -24.0f, 24.0f, 0.0f, 0.0f, "dB");
    addCrossover (*this, "Lo Crossover", 20.0f);
    addCrossover (*this, "Hi Crossover", 20000.0f);
    EqualiserParameters::addRanged (*this, "Morph", 0.0f, 100.0f, 0.0f, 0.0f, "%");

    auto* drive = EqualiserParameters::addRanged (*this, "Drive", -48.0f, 48.0f, 0.0f, 0.0f, "dB");
    drive->setRange (-48.0f, 48.0f);

    EqualiserParameters::addRanged (*this, "Attack", 0.001f, 400.0f, 10.0f, 10.0f, "ms", 10.0);

    auto* release = params.add (new MidiParam ("Release", juce::NormalisableRange<float> (0.0f, 1.0f)));
    release->setUnits ("ms");
    release->setRange (0.0f, 5000.0f);
    release->setCurrentRange (0.01f, 5000.0f);
    release->setSkewForCentre (100.0);
    release->setPlainValue (100.0f);
    release->setDefaultValue (100.0f, false);

    auto* smooth = EqualiserParameters::addRanged (*this, "Smooth", 0.001f, 10.0f, 1.0f, 0.001f, "ms", 1.0);
    smooth->setDefaultValue (0.0f, true);

    auto* postGain = EqualiserParameters::addRanged (*this, "PostGain", -80.0f, 24.0f, 0.0f, 0.0f, "dB", 0.0);
    postGain->setParamName ("Post");

    addToggle (*this, "AutoMakeup", "Auto", 0.0f, juce::Colours::purple);
    addToggle (*this, "AutoRelease", "Auto", 0.0f, juce::Colours::purple);
    addToggle (*this, "Use Peak", "Peak", 1.0f, juce::Colours::whitesmoke);

    for (int b = 0; b < 2; ++b)
    {
        // Both banks start with the same three points, so switching or morphing between them
        // changes nothing until one is edited. The inner braces release the lock before
        // rebuildGainTable, which takes it itself.
        auto& bank = curveBanks[(size_t) b];
        {
            const juce::ScopedLock lock (bank.getLock());
            bank.addPoint (0.0f, 0.0f);
            bank.addPoint (0.333f, 0.667f);
            bank.addPoint (1.0f, 0.95f);
            bank.sortPoints();
            bank.rebuildPath (0.0f, 1.0f);
        }
        // The table gets its full length here, before its first rebuild, since the audio thread
        // reads it without a lock and relies on the length staying fixed.
        gainTables[(size_t) b].resize (tableSize);
        rebuildGainTable (b);
    }

    inputHistory = new LockFreeQueue();
    outputHistory = new LockFreeQueue();
    gainHistory = new LockFreeQueue();
    envelopeTrace = new LockFreeQueue();
    outputTrace = new LockFreeQueue();

    registerParameters();
}

TaviskAP::~TaviskAP() = default;

juce::AudioProcessorEditor* TaviskAP::createEditor()
{
    // The seed colour is set before createUI runs, so the panel is built with it in place. With
    // another kind of look-and-feel this step is skipped.
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::olive.withBrightness (0.1f));
    return new AP_Editor (createUI(), this);
}

ColorShiftingComponent* TaviskAP::createUI()
{
    return EffectEditorRegistry::createPanel<TaviskAP> (*this);
}

void TaviskAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

//==============================================================================
juce::var TaviskAP::getStateProperty (const juce::Identifier& name, const juce::var& defaultValue) const
{
    return getStateTree().getProperty (name, defaultValue);
}

void TaviskAP::refreshBankSelection (const juce::ValueTree& session)
{
    // A session without "bankB" selects bank A. Relaxed order is enough because no other data is
    // published along with this flag.
    bankBSelected.store ((bool) session.getProperty ("bankB", false), std::memory_order_relaxed);
}

void TaviskAP::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    InternalPlugin::valueTreePropertyChanged (tree, property);
    if (property == juce::Identifier ("bankB"))
        refreshBankSelection (getStateTree());
}

void TaviskAP::valueTreeRedirected (juce::ValueTree& tree)
{
    InternalPlugin::valueTreeRedirected (tree);
    // A new "state" is heard of while its handle lock is held: it is read through the handle given.
    refreshBankSelection (&tree == &state ? tree : getStateTree());
}

//==============================================================================
void TaviskAP::selectBank (bool bankB)
{
    // The click is counted first, so a load already under way can tell that this choice is newer
    // than its session. Writing the property then brings valueTreePropertyChanged round to store
    // the same value again.
    ++bankClicks;
    bankBSelected.store (bankB, std::memory_order_relaxed);
    getStateTree().setProperty ("bankB", bankB, nullptr);
}

void TaviskAP::setMorphEnabled (bool on)
{
    // From here on the switch is 0 or 1 and overrides the knob's enabled flag in processBand. The
    // flag is still set so that the knob's look agrees with the switch.
    morphSwitch.store (on ? 1 : 0);
    ++morphClicks;
    getStateTree().setProperty ("morphEnabled", on, nullptr);
    param (morphIndex).setEnabled (on);
}

void TaviskAP::sessionLoadRequested()
{
    // Marks where the counts stood when the load was requested. With 3 bank clicks now and 4 when
    // loadStateExtras runs, the fourth came later and wins over the loaded value.
    bankClicksAtLoad.store (bankClicks.load());
    morphClicksAtLoad.store (morphClicks.load());
}

void TaviskAP::saveStateExtras (juce::ValueTree tree)
{
    tree.setProperty ("bankB", bankBSelected.load (std::memory_order_relaxed), nullptr);
    // A switch that was never set is not written, so loading this state brings back -1 and the
    // knob's flag goes on deciding.
    if (const auto morphOn = morphSwitch.load(); morphOn >= 0)
        tree.setProperty ("morphEnabled", morphOn == 1, nullptr);
    tree.setProperty ("midCompBy", midCompBy, nullptr);
    tree.setProperty ("sideCompBy", sideCompBy, nullptr);
    tree.setProperty ("useMidSideMode", useMidSideMode, nullptr);
    tree.setProperty ("bandOnly", bandOnly.load(), nullptr);
    saveCurveBank (0, tree, {});
    saveCurveBank (1, tree, "B");
    limiter.saveState (tree);
}

void TaviskAP::loadStateExtras (juce::ValueTree tree)
{
    midCompBy = (int) tree.getProperty ("midCompBy");
    sideCompBy = (int) tree.getProperty ("sideCompBy");
    useMidSideMode = (bool) tree.getProperty ("useMidSideMode");
    bandOnly.store ((bool) tree.getProperty ("bandOnly", false));

    // States saved while "Drive" ran -24..24 dB come back at 0 dB on -48..48.
    auto& drive = param (driveIndex);
    // The stored range end is what tells the old states apart; a state already at 48 keeps its
    // drive value.
    if (drive.getCurrentRange().end != 48.0f)
    {
        drive.setUnits ("dB");
        drive.setRange (-48.0f, 48.0f);
        drive.setCurrentRange (-48.0f, 48.0f);
        drive.setDefaultValue (0.0f, false);
        drive.setPlainValue (0.0f);
    }

    loadCurveBank (0, tree, {});
    loadCurveBank (1, tree, "B");
    limiter.loadState (tree);

    // Switches clicked since this load was asked for are newer than the session: they stay, and the session
    // published from this tree carries them.
    if (bankClicks.load() != bankClicksAtLoad.load())
        tree.setProperty ("bankB", bankBSelected.load (std::memory_order_relaxed), nullptr);
    if (morphClicks.load() != morphClicksAtLoad.load() && morphSwitch.load() >= 0)
        tree.setProperty ("morphEnabled", morphSwitch.load() == 1, nullptr);
    // Has to follow the write of "bankB" above, so that the atomic takes the winning choice and
    // not the one the session came with.
    refreshBankSelection (tree);

    // Restoring "Morph" switched morphing on; the session's switch says whether it is.
    if (tree.hasProperty ("morphEnabled"))
    {
        // By now the tree holds either the session's value or a newer click, so both cases are
        // applied in the same way.
        const auto on = (bool) tree.getProperty ("morphEnabled");
        morphSwitch.store (on ? 1 : 0);
        param (morphIndex).setEnabled (on);
    }
    else
    {
        morphSwitch.store (-1);
    }
}

//==============================================================================
void TaviskAP::prepareHook (double sampleRate, int blockSize)
{
    analyser.prepareToPlay (sampleRate, blockSize);

    // At least one sample is reserved even when the host reports a block size of zero. Reserving
    // here lets processHook resize within existing memory for blocks up to this length.
    const auto length = juce::jmax (1, blockSize);
    for (auto* buffer : { &bandBuffer, &dryBuffer, &restBuffer })
        buffer->setSize (2, length, false, true, true);
    for (auto& gains : gainBuffers)
    {
        gains.ensureStorageAllocated (length);
        if (gains.size() < length)
            gains.resize (length);
    }

    // At 48000 Hz the window is 4 samples. Below 10000 Hz it would round down to 0, so the meters
    // keep the length they have.
    if (const auto window = (int) std::floor (sampleRate / 10000.0); window > 0)
        for (auto& meter : detectorMeters)
            meter.setWindowLength (window);

    // Ramps last 20 ms, which is 960 samples at 48000 Hz.
    const auto ramp = (int) std::floor (0.02 * sampleRate);
    for (auto* smoother : { &preGainSmoother, &driveSmoother, &outputGainSmoother, &loCrossoverSmoother,
                            &hiCrossoverSmoother })
        smoother->reset (ramp);

    // Current and target values are set together, so playback starts at the chosen frequencies
    // without sweeping from earlier ones.
    loCrossoverSmoother.setCurrentAndTargetValue (juce::jlimit (20.0f, 20000.0f, plain (loCrossoverIndex)));
    hiCrossoverSmoother.setCurrentAndTargetValue (juce::jlimit (30.0f, 18000.0f, plain (hiCrossoverIndex)));

    for (auto* section : { &crossoverSections[0], &crossoverSections[1], &crossoverSections[2],
                           &crossoverSections[3], &crossoverSections[4], &crossoverSections[5], &lowBandAllPass })
    {
        section->sampleRate = sampleRate;
        section->resetStates();
    }

    if ((float) sampleRate <= 0.0f)
        return;
    // No limited frequency can equal -1, so the next call must recompute the coefficients. Without
    // this, a new sample rate with unchanged frequencies would keep coefficients meant for the old
    // rate.
    appliedLo = appliedHi = -1.0f;
    setCrossovers (loCrossoverSmoother.getCurrentValue(), hiCrossoverSmoother.getCurrentValue());
}

void TaviskAP::setCrossovers (float lo, float hi) noexcept
{
    lo = juce::jlimit (20.0f, 18000.0f, lo);
    // Keeps the middle band at least 10 Hz wide: lo 1000 with hi 1005 gives 1010. As lo stops at
    // 18000, the pushed-up value stays below 20000.
    hi = lo + 10.0f > hi ? lo + 10.0f : juce::jmin (hi, 20000.0f);
    if (lo == appliedLo && hi == appliedHi)
        return;

    // The same coefficients for the same frequencies: recomputing only on a change gives identical output.
    appliedLo = lo;
    appliedHi = hi;
    for (int s = 0; s < 3; ++s)
        crossoverSections[(size_t) s].setCoefficients (lo, crossoverQ, 0.0f);
    for (int s = 3; s < 6; ++s)
        crossoverSections[(size_t) s].setCoefficients (hi, crossoverQ, 0.0f);
    lowBandAllPass.setCoefficients (hi, crossoverQ, 0.0f);
}

//==============================================================================
void TaviskAP::processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    if (param (enabledIndex).getNormalisedValue() == 0.0f)
        return;

    // Both channels are read and written; a mono block passes untouched.
    const auto nc = block.getNumChannels();
    const auto n = block.getNumSamples();
    if (nc < 2 || n == 0)
        return;

    const auto position = getSharedData()->playHead.getPosition();
    // A host that reports no position counts as stopped, which halts the history and trace level
    // readings but not the sound.
    transportPlaying = position.hasValue() && position->getIsPlaying();

    analyser.processHook (block, midi);

    // Keeping the allocation means a shorter block only changes the length. The contents may be
    // stale, which does no harm because the copy and splitBands overwrite all n samples.
    for (auto* buffer : { &bandBuffer, &dryBuffer, &restBuffer })
        if (buffer->getNumSamples() != n)
            buffer->setSize (2, n, false, false, true);

    loCrossoverSmoother.setTargetValue (plain (loCrossoverIndex));
    hiCrossoverSmoother.setTargetValue (plain (hiCrossoverIndex));

    preGainSmoother.setTargetValue (decibelsToGainOrZero (plain (preGainIndex)));
    block.applyGain (0, n, preGainSmoother.skip (n));

    for (int c = 0; c < 2; ++c)
    {
        // Levels and the dry copy are taken after the pre gain, so auto make-up and the input
        // history compare against the signal that enters the bands.
        inputRms[(size_t) c] = block.getRMSLevel (c, 0, n);
        dryBuffer.copyFrom (c, 0, block, c, 0, n);
    }

    splitBands (block, n);

    // Drive is applied to the middle band only and before detection, so it moves the signal along
    // the curve and also remains in the output.
    driveSmoother.setTargetValue (decibelsToGainOrZero (plain (driveIndex)));
    bandBuffer.applyGain (0, n, driveSmoother.skip (n));

    processBand (bandBuffer);

    for (int c = 0; c < 2; ++c)
    {
        // The gains were worked out from this same driven band, so sample i is scaled by the gain
        // for sample i, with no look-ahead.
        juce::FloatVectorOperations::multiply (bandBuffer.getWritePointer (c), gainBuffers[(size_t) c].getRawDataPointer(), n);
        block.copyFrom (c, 0, bandBuffer, c, 0, n);
        if (! bandOnly.load (std::memory_order_relaxed))
            block.addFrom (c, 0, restBuffer, c, 0, n);
    }

    if (transportPlaying)
    {
        // The rate is written from outside the audio thread, so it is checked on each use; a NaN
        // or infinity falls back to 600.
        auto rate = historyRate.load (std::memory_order_relaxed);
        rate = std::isfinite (rate) ? juce::jlimit (minHistoryRate, maxHistoryRate, rate) : 600.0f;
        // Runs before the output gain and limiter, so the output history shows the effect of the
        // curve alone, without make-up.
        meterHistory (block, n, rate);
    }

    applyOutputGain (block, n);

    // Comes last so that it also acts on peaks raised by the post gain or auto make-up.
    limiter.process (block);
}

void TaviskAP::splitBands (juce::AudioBuffer<float>& block, int n) noexcept
{
    auto& [s0, s1, s2, s3, s4, s5] = crossoverSections;
    const float* in[2] = { block.getReadPointer (0), block.getReadPointer (1) };
    float* band[2] = { bandBuffer.getWritePointer (0), bandBuffer.getWritePointer (1) };
    float* rest[2] = { restBuffer.getWritePointer (0), restBuffer.getWritePointer (1) };

    for (int i = 0; i < n; ++i)
    {
        // The ramps advance once per sample and not once per channel, so both channels are
        // filtered with the same coefficients. While the frequencies stand still, setCrossovers
        // returns early.
        setCrossovers (loCrossoverSmoother.getNextValue(), hiCrossoverSmoother.getNextValue());
        const auto k = 2.0f * lowBandAllPass.r;
        for (int c = 0; c < 2; ++c)
        {
            const auto x = in[c][i];
            // The first three sections split at the low crossover, and the next three split its
            // upper part into mid and high. Each path goes through two sections per crossover to
            // reach the steeper slope.
            const auto split = s0.process (c, x);
            const auto low = s1.process (c, split.lp).lp;
            const auto up = s2.process (c, split.hp).hp;
            const auto upper = s3.process (c, up);
            const auto mid = s4.process (c, upper.lp).lp;
            const auto high = s5.process (c, upper.hp).hp;
            const auto lowPassed = lowBandAllPass.process (c, low);
            band[c][i] = mid;
            // Mid and high together carry the phase turn of the upper crossover, which the low
            // band never passed. Adding the all-passed low band instead of the plain one avoids
            // dips where the bands overlap.
            rest[c][i] = lowPassed.lp - k * lowPassed.bp + lowPassed.hp + high;
        }
    }

    resetNonFiniteFilterStates();
}

void TaviskAP::resetNonFiniteFilterStates() noexcept
{
    for (auto* section : { &crossoverSections[0], &crossoverSections[1], &crossoverSections[2],
                           &crossoverSections[3], &crossoverSections[4], &crossoverSections[5], &lowBandAllPass })
        if (! std::isfinite (section->s1Left + section->s2Left + section->s1Right + section->s2Right))
            section->resetStates();
}

void TaviskAP::processBand (juce::AudioBuffer<float>& band)
{
    const auto fs = getSampleRate();
    const auto n = band.getNumSamples();
    if (fs <= 0.0 || n == 0)
        return;

    const auto window = (int) std::floor (fs / 10000.0);
    // The morph switch, once set, decides; the knob's flag alone is set again by whatever enables the effect's
    // knobs (a restore, a slot switched on). An open gesture on the knob morphs either way.
    const auto& morphParam = param (morphIndex);
    const auto switchState = morphSwitch.load (std::memory_order_relaxed);
    const auto morphing = (switchState >= 0 ? switchState == 1 : morphParam.isEnabled()) || morphParam.isInGesture();
    // Without morphing the position is exactly 0 or 1, so one bank is read alone. The gain
    // smoothing below softens the jump when the bank changes.
    const auto morph = morphing ? morphParam.getNormalisedValue()
                                : (bankBSelected.load (std::memory_order_relaxed) ? 1.0f : 0.0f);

    // One-pole coefficients from times in milliseconds: 10 ms at 48000 Hz gives exp(-1/480), about
    // 0.998, so after 480 samples about 37 percent of the distance to the target is left.
    const auto attack = std::exp (-1000.0 / ((double) plain (attackIndex) * fs));
    auto release = std::exp (-1000.0 / ((double) plain (releaseIndex) * fs));
    const auto smooth = std::exp (-1000.0 / ((double) plain (smoothIndex) * fs));
    const bool usePeak = plain (usePeakIndex) != 0.0f;
    const bool autoRelease = plain (autoReleaseIndex) != 0.0f;

    auto rate = historyRate.load (std::memory_order_relaxed);
    rate = std::isfinite (rate) ? juce::jlimit (minHistoryRate, maxHistoryRate, rate) : 600.0f;
    const auto traceCadence = juce::jmax (1, (int) std::floor (fs / rate));

    for (int c = 0; c < juce::jmin (2, band.getNumChannels()); ++c)
    {
        auto& meter = detectorMeters[(size_t) c];
        if (window > 0 && meter.getWindowLength() != window)
            meter.setWindowLength (window);
        auto& gains = gainBuffers[(size_t) c];
        if (gains.size() < n)
            gains.resize (n);

        const auto* x = band.getReadPointer (c);
        auto* out = gains.getRawDataPointer();
        auto e = envelopes[(size_t) c];
        auto sg = (double) smoothedGains[(size_t) c];

        for (int i = 0; i < n; ++i)
        {
            meter.pushSample (finiteOrZero (x[i]));
            const auto rms = meter.getAverage();
            const auto peak = meter.getHistoryValue();
            const auto d = usePeak ? peak : rms;

            // Auto release follows the ratio of the two detector readings: 0.5 over 0.25 gives 20
            // * 2 = 40 ms. An average of zero cannot be divided by, so the last coefficient stays
            // in use.
            if (autoRelease && rms > 0.0f)
            {
                const auto ms = juce::jlimit (0.005, 5000.0, 20.0 * (double) peak / (double) rms);
                release = std::exp (-1000.0 / (ms * fs));
            }

            // Keeps a share of the old distance to the detector level. A rising level uses the
            // attack coefficient and a falling or equal one uses the release.
            e = (float) (((double) e - (double) d) * (d > e ? attack : release) + (double) d);
            // The envelope feeds its own next value, so a NaN left here would spoil the samples
            // that follow.
            if (! std::isfinite (e))
                e = 0.0f;

            const auto g = computeGainDb (e, morph);
            const auto linear = (double) decibelsToGainOrZero (g);
            // Smoothing works on linear gain, not decibels: moving from 1.0 towards 0.5 with a
            // coefficient of 0.9 gives 0.95 after one sample.
            sg = (sg - linear) * smooth + linear;
            if (! std::isfinite (sg))
                sg = 0.0;
            out[i] = (float) sg;

            if (c == 0)
            {
                // Only the first channel feeds the traces. At 48000 Hz and rate 600 the counter
                // runs from 0 to 79, so the level is stored once per 80 samples and the queues get
                // a pair at 0, 20, 40 and 60.
                traceCounter = (traceCounter + 1) % traceCadence;
                const auto traced = e * (float) sg;
                if (traceCounter == 0 && transportPlaying)
                    lastTraceLevelDb.store (juce::jlimit (-60.0f, 0.0f, gainToDecibels (traced)), std::memory_order_relaxed);
                if (traceCounter % 20 == 0)
                {
                    envelopeTrace->push (e);
                    outputTrace->push (traced);
                }
            }
        }

        // Envelope and gain are kept per channel across blocks, so a block boundary causes no
        // jump.
        envelopes[(size_t) c] = e;
        smoothedGains[(size_t) c] = (float) sg;
    }
}

void TaviskAP::meterHistory (const juce::AudioBuffer<float>& block, int n, float rate) noexcept
{
    const auto fs = getSampleRate();
    // At 48000 Hz and rate 600 a reading is due every 160 samples.
    const auto period = juce::jmax (1, (int) std::floor (2.0 * fs / (double) rate));
    inputHistoryMeter.setPeriod (period);
    outputHistoryMeter.setPeriod (period);

    const auto* dryL = dryBuffer.getReadPointer (0);
    const auto* dryR = dryBuffer.getReadPointer (1);
    const auto* outL = block.getReadPointer (0);
    const auto* outR = block.getReadPointer (1);
    const auto& gains = gainBuffers[0];

    for (int i = 0; i < n;)
    {
        // Cuts the block at the points where a reading falls due. historyCounter carries over
        // between blocks, so the spacing does not depend on the block size.
        const auto run = HistoryRun::next (historyCounter, period, n - i);
        inputHistoryMeter.addMix (dryL + i, dryR + i, run.length);
        outputHistoryMeter.addMix (outL + i, outR + i, run.length);
        i += run.length;
        if (run.endsWithReading)
        {
            const auto at = i - 1; // the reading's sample
            const auto in = juce::jlimit (-60.0f, 20.0f, gainToDecibels (inputHistoryMeter.takeReading()));
            const auto out = juce::jlimit (-60.0f, 20.0f, gainToDecibels (outputHistoryMeter.takeReading()));
            inputHistory->pushSamples (&in, 1);
            outputHistory->pushSamples (&out, 1);
            if (! gains.isEmpty())
                gainHistory->push (
                    juce::jlimit (-60.0f, 60.0f, gainToDecibels (gains[juce::jmin (gains.size() - 1, at)])));
        }
    }
}

void TaviskAP::applyOutputGain (juce::AudioBuffer<float>& block, int n) noexcept
{
    if (param (autoMakeupIndex).getNormalisedValue() == 1.0f)
    {
        for (int c = 0; c < 2; ++c)
        {
            // With no samples, or a block flagged as cleared, there is no level to measure and the
            // earlier target stays.
            if (n <= 0 || block.hasBeenCleared())
                continue;
            const auto* x = block.getReadPointer (c);
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += (double) x[i] * (double) x[i];
            const auto rms = std::sqrt (sum / n);
            // Silence would mean a division by zero, so the gain holds its last target through
            // pauses.
            if (rms == 0.0)
                continue;
            // The square root makes up half the loss in decibels: 0.4 in and 0.1 out give 2, or +6
            // dB against a drop of 12. A quiet output cannot ask for more than maxMakeupGain.
            const auto candidate = (float) std::sqrt ((double) inputRms[(size_t) c] / rms);
            if (std::isfinite (candidate))
                outputGainSmoother.setTargetValue (juce::jmin (candidate, maxMakeupGain));
        }
    }
    else
    {
        outputGainSmoother.setTargetValue (decibelsToGainOrZero (plain (postGainIndex)));
    }

    // A single gain covers both channels, so the balance between left and right is left as it was.
    block.applyGain (0, n, outputGainSmoother.skip (n));
}
