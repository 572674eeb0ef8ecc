/*
 * Runs ten filter engines in series and keeps them in step with their parameters and display
 * state. Knob values live in the parameters and are pushed into the engines at prepare, after
 * relabelling and in each block for active bands. Audio passes the input analyser, the bands, the
 * output and difference analysers, the post gain and the limiter, in that order. Changing a band's
 * model or mode also relabels its four parameters, whose meaning depends on both.
 */
#include "effects/dynamics/TandricEQAP.h"

#include "effects/dynamics/EqualiserParameters.h"
#include "framework/CommonConstants.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/MidiParam.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
// A whole number from a state property that may be damaged: absent or not a finite number gives the default.
int readInt (const juce::ValueTree& tree, const juce::String& key, int defaultValue)
{
    const auto& value = tree.getProperty (key);
    if (value.isVoid() || value.isUndefined())
        return defaultValue;
    if (value.isInt() || value.isInt64() || value.isBool())
        return (int) juce::jlimit<juce::int64> (-1000000, 1000000, (juce::int64) value);

    // Other kinds, such as the text that a tree read from XML holds, go through double.
    const auto number = (double) value;
    if (! std::isfinite (number))
        return defaultValue;
    return (int) juce::jlimit (-1.0e6, 1.0e6, number);
}

// Fractions are truncated first, so 0.5 reads as false and 1.5 as true.
bool readBool (const juce::ValueTree& tree, const juce::String& key, bool defaultValue)
{
    return readInt (tree, key, defaultValue ? 1 : 0) != 0;
}

juce::String bandKey (const char* name, int band)
{
    return juce::String (name) + juce::String (band);
}
} // namespace

TandricEQAP::TandricEQAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    usesBaseMix = true;

    for (int b = 0; b < numBands; ++b)
    {
        auto* band = bands.add (new CreativeFilter());
        band->bandSet = band->bandEnabled = b < 4;
        band->bandColour = juce::Colours::red.withRotatedHue ((float) b / 10.0f);
        band->setFilterMode (FilterModes::peak);
        band->setFilterType (FilterTypeIds::linearSVF);
    }

    getEnabledParam().setPlainValue (1.0f);

    // The order of the additions fixes the parameter indices: mix at 0, post gain at 1, then four
    // per band, which firstParamOfBand relies on. Band 3 starts at 2 + 4 * 3 = 14.
    EqualiserParameters::addMixMirror (*this, 1.0f);
    EqualiserParameters::addRanged (*this, "Post Gain", -12.0f, 12.0f, 0.0f, 0.0f, {});

    for (int b = 0; b < numBands; ++b)
    {
        const auto number = juce::String (b + 1);

        auto* freq = params.add (new MidiParam ("Freq " + number, melFrequencyRange));
        freq->setUnits ("Hz");
        // setValue takes the normalised position: the first four bands sit at 0.2, 0.4, 0.6 and
        // 0.8 of the mel axis.
        freq->setValue (b < 4 ? 0.2f * (float) (b + 1) : 0.5f);

        EqualiserParameters::addRanged (*this, "Res " + number, 0.1f, 10.0f, 2.0f, 0.70710677f, {});

        auto* drive = params.add (new MidiParam ("Drive " + number, juce::NormalisableRange<float> (0.0f, 1.0f)));
        drive->setPlainValue (0.5f);
        drive->setDefaultValue (0.5f, false);

        EqualiserParameters::addRanged (*this, "Slope " + number, 12.0f, 96.0f, 12.0f, 12.0f, "dB/Oct");
    }

    registerParameters();
}

TandricEQAP::~TandricEQAP() = default;

juce::AudioProcessorEditor* TandricEQAP::createEditor()
{
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::aquamarine.withBrightness (0.1f));

    auto* frame = new AP_Editor (createUI(), this);
    frame->getLayout().setAutomationButtonVisible (true);
    return frame;
}

ColorShiftingComponent* TandricEQAP::createUI()
{
    return EffectEditorRegistry::createPanel<TandricEQAP> (*this);
}

void TandricEQAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    inputAnalyser.setPlayHead (newPlayHead);
    outputAnalyser.setPlayHead (newPlayHead);
    differenceAnalyser.setPlayHead (newPlayHead);
}

//==============================================================================
void TandricEQAP::pushBandValues (int b)
{
    auto& band = *bands.getUnchecked (b);
    const auto first = firstParamOfBand (b);
    band.setCutoff (params.getUnchecked (first)->getPlainValue());
    band.setResonance (params.getUnchecked (first + 1)->getPlainValue());
    band.setDrive (params.getUnchecked (first + 2)->getPlainValue());
    band.setOrder (params.getUnchecked (first + 3)->getPlainValue());
}

void TandricEQAP::prepareHook (double sampleRate, int blockSize)
{
    processSpec = { sampleRate, (juce::uint32) juce::jmax (1, blockSize), 2 };

    inputAnalyser.prepareToPlay (sampleRate, blockSize);
    outputAnalyser.prepareToPlay (sampleRate, blockSize);
    differenceAnalyser.prepareToPlay (sampleRate, blockSize);

    // Keeps band edits on other threads from changing a model or its labels while the engines are
    // prepared.
    const juce::ScopedLock lock (bandEditLock);
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = *bands.getUnchecked (b);
        // The engines start from the parameters, so the graph is right before the first block.
        pushBandValues (b);
        band.prepare (processSpec);
        // A model switch asked for before this prepare was built for the old rate: build it again for this one.
        if (const auto* waiting = band.next.load(); waiting != nullptr && band.switchPending.load())
            band.applyFilterType (waiting->typeId);
        // The display takes the smoothers' targets, so the curve shows where the knobs settle and
        // not a point of the glide.
        band.updateDisplayFilter (band.smoothedCutoff.getTargetValue(), band.smoothedResonance.getTargetValue(),
                                  band.smoothedDrive.getTargetValue(), band.smoothedOrder.getTargetValue());
        band.displayDirty = true;
    }

    // Sized here so that processHook need not allocate for blocks within the announced size and
    // channel count.
    const auto channels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());
    dryBuffer.setSize (channels, (int) processSpec.maximumBlockSize);
}

void TandricEQAP::processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const auto numChannels = block.getNumChannels();
    const auto n = block.getNumSamples();

    inputAnalyser.processHook (block, midi);

    // The last argument keeps the allocated memory when it is large enough. Old samples then
    // remain, hence the explicit clear for a silent block.
    dryBuffer.setSize (numChannels, n, false, false, true);
    if (block.hasBeenCleared())
        dryBuffer.clear();
    else
        for (int c = 0; c < numChannels; ++c)
            dryBuffer.copyFrom (c, 0, block, c, 0, n);

    // Bands that filter both channels of a stereo block run together, each in turn as far as the block is
    // concerned; a band on one channel ends the run before it.
    CreativeFilter* run[numBands];
    int runLength = 0;
    const auto runBands = [&]
    {
        // Taking write pointers marks the block as not clear, so an empty run must not take them:
        // a silent block then keeps its flag.
        if (runLength > 0)
            CreativeFilter::processInSeries (run, runLength, block.getWritePointer (0), block.getWritePointer (1), n);
        runLength = 0;
    };
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = *bands.getUnchecked (b);
        if (! isActive (band))
            continue;

        pushBandValues (b);
        if (band.isSmoothing())
            band.displayDirty = true;

        if (numChannels >= 2 && band.useLeft && band.useRight)
        {
            run[runLength++] = &band;
            continue;
        }
        // The waiting bands must run before this one to keep the series order. With bands 0, 1 and
        // 3 on both channels and band 2 on the left, the calls are 0 and 1 together, then 2, then
        // 3.
        runBands();

        if (band.useLeft && band.useRight)
        {
            juce::dsp::AudioBlock<float> whole (block);
            band.process (juce::dsp::ProcessContextReplacing<float> (whole));
        }
        else
        {
            // A mono block has only channel 0, so a band set to the right alone leaves it
            // unchanged.
            for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
                if (c == 0 ? band.useLeft : band.useRight)
                    band.processMono (block.getWritePointer (c), n);
        }
    }
    runBands();

    // Both analysers are fed before post gain and limiter, so the difference shows the work of the
    // bands alone.
    outputAnalyser.processHook (block, midi);
    differenceAnalyser.pushInputOutput (dryBuffer, block);

    const auto dB = params.getUnchecked (postGainIndex)->getPlainValue();
    // Dividing by 6.0206 dB per doubling matches 10^(dB / 20): 12 dB gives about 3.98.
    const auto gain = dB > -100.0f ? std::pow (2.0f, dB / 6.0206f) : 0.0f;
    // The ramp runs from the previous block's gain to avoid a step. lastPostGain starts at 0, so a
    // first block with signal fades in.
    if (! block.hasBeenCleared())
        for (int c = 0; c < numChannels; ++c)
            block.applyGainRamp (c, 0, n, lastPostGain, gain);
    lastPostGain = gain;

    limiter.process (block);
}

//==============================================================================
void TandricEQAP::relabelBand (int b, std::optional<int> newType, bool resetValues)
{
    auto& band = *bands.getUnchecked (b);

    for (int k = 0; k < 4; ++k)
    {
        // A model about to be set is described through its type, because the engine has not been
        // switched to it yet.
        const auto info = newType.has_value() ? band.getKnobInfoForType (k, *newType, band.filterMode.load())
                                              : band.getKnobInfo (k);
        // A knob without a name is skipped: its parameter keeps its label, range and value.
        if (info.name.isEmpty())
            continue;

        auto* p = params.getUnchecked (firstParamOfBand (b) + k);
        const auto oldName = p->getParamName().substring (0, 10);

        p->setParamName (info.name);
        p->setUnits (info.unit);
        p->setRange (info.minValue, info.maxValue);
        p->setCurrentRange (info.minValue, info.maxValue);
        if (const auto v = p->getPlainValue(); v < info.minValue || v > info.maxValue)
            p->setPlainValue (juce::jlimit (info.minValue, info.maxValue, v));
        // A negative centre means that none is given, and the knob becomes linear.
        if (info.centreValue >= 0.0f)
            p->setSkewForCentre (info.centreValue);
        else
            p->setSkewFactor (1.0);
        p->setDefaultValue (info.defaultValue, false);

        // A renamed knob goes to its default, except when the caller passes a new type without
        // resetValues. The conversion uses the range and skew set above, so it must follow them.
        if (info.name != oldName && (! newType.has_value() || resetValues))
            p->setValue (p->getNormalisableRange().convertTo0to1 (info.defaultValue));
    }

    // The engine takes the new values at once, since a glide from a number that belonged to a
    // differently labelled knob would pass through unrelated settings.
    pushBandValues (b);
    band.jumpSmoothedValuesToTargets();
}

void TandricEQAP::setBandTopology (int b, int type, bool resetValues)
{
    if (! isValidBand (b))
        return;

    const juce::ScopedLock lock (bandEditLock);
    relabelBand (b, type, resetValues);

    auto& band = *bands.getUnchecked (b);
    band.setFilterType (type);
    band.applyFilterType (type);
    // Raised after applyFilterType, so the switch is not announced before that call has finished.
    band.switchPending = true;
    band.displayDirty = true;
}

void TandricEQAP::setBandFilterMode (int b, int mode)
{
    if (! isValidBand (b))
        return;

    // The lock is re-entrant, so refreshBandParameters can take it again.
    const juce::ScopedLock lock (bandEditLock);
    bands.getUnchecked (b)->setFilterMode (mode);
    refreshBandParameters (b);
}

void TandricEQAP::setBandPlaced (int b, bool placed)
{
    if (! isValidBand (b))
        return;
    const juce::ScopedLock lock (bandEditLock);
    bands.getUnchecked (b)->bandSet.store (placed, std::memory_order_relaxed);
    bands.getUnchecked (b)->displayDirty = true;
}

void TandricEQAP::setBandEnabled (int b, bool enabled)
{
    if (! isValidBand (b))
        return;
    const juce::ScopedLock lock (bandEditLock);
    bands.getUnchecked (b)->bandEnabled.store (enabled, std::memory_order_relaxed);
    bands.getUnchecked (b)->displayDirty = true;
}

// With both channels off an active band stays in the chain but changes no samples.
void TandricEQAP::setBandChannels (int b, bool left, bool right)
{
    if (! isValidBand (b))
        return;
    const juce::ScopedLock lock (bandEditLock);
    bands.getUnchecked (b)->useLeft.store (left, std::memory_order_relaxed);
    bands.getUnchecked (b)->useRight.store (right, std::memory_order_relaxed);
    bands.getUnchecked (b)->displayDirty = true;
}

void TandricEQAP::refreshBandParameters (int b)
{
    if (! isValidBand (b))
        return;

    {
        const juce::ScopedLock lock (bandEditLock);
        // Without a new type, knobs that a mode change renames go back to their defaults.
        relabelBand (b, std::nullopt, false);
        auto& band = *bands.getUnchecked (b);
        band.updateDisplayFilter (band.smoothedCutoff.getTargetValue(), band.smoothedResonance.getTargetValue(),
                                  band.smoothedDrive.getTargetValue(), band.smoothedOrder.getTargetValue());
    }
    sendChangeMessage();
}

void TandricEQAP::selectBand (int b)
{
    if (b < -1 || b >= numBands || b == selectedBand)
        return;

    if (b != -1 && ! bands.getUnchecked (b)->bandSet)
    {
        // The cutoff comes from "Freq" every block: place the band there.
        params.getUnchecked (firstParamOfBand (b))->setPlainValue (1000.0f);
        auto& band = *bands.getUnchecked (b);
        // bandSet goes last because isActive needs both flags: the band joins the chain only with
        // its frequency in place.
        band.bandEnabled = true;
        band.bandSet = true;
    }

    selectedBand = b;
    sendChangeMessage();
}

//==============================================================================
void TandricEQAP::saveStateExtras (juce::ValueTree tree)
{
    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = *bands.getUnchecked (b);
        tree.setProperty (bandKey ("enabled", b), band.bandEnabled.load(), nullptr);
        tree.setProperty (bandKey ("set", b), band.bandSet.load(), nullptr);
        // The filterType key holds the mode; the model is stored under topology.
        tree.setProperty (bandKey ("filterType", b), (int) band.filterMode.load(), nullptr);
        // While a switch is pending the requested model is saved, so a save right after a choice
        // keeps that choice.
        tree.setProperty (bandKey ("topology", b),
                          (int) (band.switchPending.load() ? band.pendingType.load() : band.currentType.load()), nullptr);
        tree.setProperty (bandKey ("use_L", b), band.useLeft.load(), nullptr);
        tree.setProperty (bandKey ("use_R", b), band.useRight.load(), nullptr);
    }
    limiter.saveState (tree);
}

void TandricEQAP::loadStateExtras (juce::ValueTree tree)
{
    {
        const juce::ScopedLock lock (bandEditLock);
        for (int b = 0; b < numBands; ++b)
        {
            auto& band = *bands.getUnchecked (b);
            // Absent keys leave a band off and unplaced, also for the four that the constructor
            // switches on.
            band.bandEnabled = readBool (tree, bandKey ("enabled", b), false);
            band.bandSet = readBool (tree, bandKey ("set", b), false);
            band.useLeft = readBool (tree, bandKey ("use_L", b), true);
            band.useRight = readBool (tree, bandKey ("use_R", b), true);

            auto mode = readInt (tree, bandKey ("filterType", b), FilterModes::peak);
            if (mode == 8)
                mode = FilterModes::peak;
            // The mode must be set before setBandTopology, which picks the knob descriptions by
            // it.
            band.setFilterMode (mode);

            // Passing false for resetValues lets renamed knobs keep their values, as long as the
            // new range admits them.
            setBandTopology (b, readInt (tree, bandKey ("topology", b), FilterTypeIds::linearSVF), false);
        }
    }
    limiter.loadState (tree);
}
