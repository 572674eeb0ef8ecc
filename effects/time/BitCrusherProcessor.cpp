/*
 * Crushes a stereo block by cutting its bit depth and holding samples, adds filtered Gaussian
 * noise and then narrows or widens the result. The noise alone passes through an embedded filter,
 * whose parameters this effect exposes as its own, and a second embedded processor does the
 * widening above 100 %. The constructor adds the parameters in a fixed order because they are
 * addressed by index, prepareHook sizes the work buffers, and processHook runs the chain on them
 * before writing back. Saving and loading carry the filter's own session in a child tree.
 */
#include "effects/time/BitCrusherProcessor.h"

#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "modulation/ModulatorHost.h"
#include "modulation/SweepLfo.h"
#include "framework/MySharedData.h"
#include "modulation/WaveGenMod.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <limits>
#include <utility>

namespace
{
constexpr int initialBlock = 512;

struct Ranged
{
    const char* name;
    const char* shownAs;
    float start, end;
    const char* units;
    double centre; // 0: no skew
    // A position from 0 to 1 within the range, not a plain value.
    float resetNormalised;
    bool wholeNumbers;
};

// Both ranges, with the value brought into them.
void setBothRanges (MidiParam& p, float start, float end)
{
    // The ranges go first and the value is clamped afterwards, so a value of 32 brought into 2 to
    // 24 ends up at 24.
    p.setRange (start, end);
    p.setCurrentRange (start, end);
    p.setPlainValue (juce::jlimit (start, end, p.getPlainValue()));
}

// Returns the parameter so that the caller can give it a starting value of its own, apart from the
// default set here. The skew is set before the default, because it changes which plain value a
// normalised position stands for.
MidiParam& addRanged (InternalPlugin& owner, const Ranged& r)
{
    auto& p = EffectParameters::addOwn (owner, r.name);
    p.setParamName (r.shownAs);
    setBothRanges (p, r.start, r.end);
    if (r.units[0] != 0)
        p.setUnits (r.units);
    if (r.centre != 0.0)
        p.setSkewForCentre (r.centre);
    p.setDefaultValue (r.resetNormalised, true);
    if (auto* object = p.getValueObject(); object != nullptr && r.wholeNumbers)
        object->integerSteps = true;
    return p;
}

// The links of the modulator that reach the parameter's value.
int countLinksTo (const AutoMod& modulator, const MidiParam& target)
{
    int count = 0;
    // Compares the value objects rather than the parameters, since two parameters can wrap the
    // same value. Links whose target has gone are skipped.
    for (int i = 0; i < modulator.getNumLinks(); ++i)
        if (auto* t = modulator.getLink (i).target.get(); t != nullptr && t->getValueObject() == target.getValueObject())
            ++count;
    return count;
}
} // namespace

BitCrusherProcessor::BitCrusherProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;

    EffectParameters::addMirror (*this, getEnabledParam(), EffectParameters::enabledMirrorName);
    EffectParameters::addMirror (*this, getMixParam(), "Mix");
    getMixParam().setDefaultValue (0.5f, true);

    addRanged (*this, { "Noise", "Noise", -100.0f, 0.0f, "dB", -20.0, 0.5f, false }).setPlainValue (-60.0f);
    addRanged (*this, { "Bits", "Bits", 2.0f, 32.0f, "", 16.0, 0.5f, true });
    addRanged (*this, { "Rate Reduction", "Rate Redux", 1.0f, 200.0f, "", 10.0, 0.25f, true }).setPlainValue (1.0f);
    auto& noiseMode = addRanged (*this, { "Noise Mode", "Noise Mode", 0.0f, 1.0f, "", 0.0, 1.0f, true });
    EffectParameters::makeButton (noiseMode);
    noiseMode.setPlainValue (1.0f);

    auto& spread = EffectParameters::addOwn (*this, "Spread");
    spread.setCurrentRange (0.0f, 200.0f);
    spread.setUnits ("%");
    spread.setDefaultValue (0.5f, true);
    spread.setPlainValue (150.0f);

    for (int i = 0; i < KestroProcessor::numParameters; ++i)
    {
        // Stored and automated under the filter's own keys; the filter's switch reads as a word.
        const auto name = "Filter " + juce::String (KestroProcessor::parameterNames[i]);
        const auto shown = i == KestroProcessor::enabledIndex ? "Filter " + EffectParameters::enabledMirrorName : name;
        // Each wrapper is built on the filter's own parameter, so a change made here reaches the
        // embedded filter without any copying in processHook.
        params.add (new MidiParam (name, filter.param (i)))->setParamName (shown);
    }

    auto lfo = EffectParameters::addBuiltInSweepLfo (*this, param (filterFreqIndex));
    if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
    {
        // One index off on purpose: saved sessions address these by index.
        param (lfoRateIndex).wrapHostParameter (&wave->freqParam, true);
        param (lfoAmountIndex).wrapHostParameter (&wave->ampParam, true);
        param (lfoSkewIndex).wrapHostParameter (&wave->skewParam, true);
        param (lfoPhaseIndex).wrapHostParameter (&wave->phaseParam, true);
    }
    addParamGroup (firstFilterIndex + 1, lfoPhaseIndex, "Filter");

    filter.autoLoadDefaultPreset = false;
    widener.autoLoadDefaultPreset = false;
    widener.usesBaseMix = true;
    // "Spread" above 100 % moves these two from the audio thread.
    widener.params[WiveloProcessor::mixIndex]->defersChanges = true;
    widener.params[WiveloProcessor::widthIndex]->defersChanges = true;

    noiseBuffer.setSize (2, initialBlock);
    noiseBuffer.clear();
    crushBuffer.setSize (2, initialBlock);
    crushBuffer.clear();
    for (auto& queue : scopeQueues)
    {
        queue = new LockFreeQueue();
        queue->setSize (scopeQueueSize);
    }

    // Comes after the last parameter has been added.
    registerParameters();
}

BitCrusherProcessor::~BitCrusherProcessor()
{
    // A running session load restores the embedded filter, which is destroyed before the base stops it.
    waitForLoadThread();
}

void BitCrusherProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // The embedded processors are not known to the host, so they get the play head from here.
    InternalPlugin::setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead);
    widener.setPlayHead (newPlayHead);
}

AutoMod::Ptr BitCrusherProcessor::getLfo()
{
    return getOrCreateModulatorFor (modTypeLfo, &param (filterFreqIndex));
}

//==============================================================================
void BitCrusherProcessor::prepareHook (double sampleRate, int blockSize)
{
    filter.autoLoadDefaultPreset = false;
    widener.autoLoadDefaultPreset = false;
    filter.prepareToPlay (sampleRate, blockSize);
    widener.prepareToPlay (sampleRate, blockSize);

    const auto n = juce::jmax (1, blockSize);
    noiseBuffer.setSize (2, n);
    noiseBuffer.clear();
    crushBuffer.setSize (2, n);
    crushBuffer.clear();
    // Room for twice the block size lets processHook lengthen the array for a larger block, up to
    // that size, without allocating on the audio thread.
    noiseSamples.ensureStorageAllocated (2 * n);
    noiseSamples.clearQuick();
    noiseSamples.insertMultiple (0, 0.0f, n);
    // Each channel has its own seed, so the left and right noise differ. A new source also drops a
    // spare value left from before.
    for (size_t c = 0; c < noise.size(); ++c)
        noise[c] = NoiseSource (noiseSeed + (juce::int64) c);
}

// Cuts each sample to a multiple of 2 to the power of -bits, rounding towards zero: with 2 bits
// the step is 0.25, so 0.6 becomes 0.5 and -0.6 becomes -0.5. With a hold of 4, samples 1 to 3
// repeat sample 0 and samples 5 to 7 repeat sample 4, counted from the start of the call. The
// repeated sample has already been cut. Testing hold > 1 first keeps a hold of 0 away from the
// modulo.
void BitCrusherProcessor::crush (float* samples, int numSamples, float bits, int hold) noexcept
{
    const auto step = 1.0f / std::pow (2.0f, bits);
    for (int j = 0; j < numSamples; ++j)
    {
        if (hold > 1 && j % hold != 0)
            samples[j] = samples[j - j % hold];
        else
            samples[j] -= std::fmod (samples[j], step);
    }
}

// Uses the Box-Muller transform, which makes two normal values from two uniform ones. The second
// is kept in the channel's source for the next sample, even across blocks, so an odd block length
// wastes nothing.
void BitCrusherProcessor::fillGaussian (int channel, float* destination, int numSamples) noexcept
{
    constexpr auto smallestNormal = std::numeric_limits<float>::min();
    auto& source = noise[(size_t) juce::jlimit (0, (int) noise.size() - 1, channel)];
    for (int i = 0; i < numSamples; ++i)
    {
        if (std::exchange (source.hasSpare, false))
        {
            destination[i] = source.spare;
            continue;
        }

        float u1 = 0.0f, u2 = 0.0f;
        do
        {
            // Drawn again while u1 is zero or nearly so, because its logarithm would not be finite
            // at 0. For example, u1 of about 0.135 gives a radius of 2.
            u1 = source.random.nextFloat();
            u2 = source.random.nextFloat();
        } while (! (u1 > smallestNormal));

        const auto r = (float) std::sqrt (-2.0 * std::log ((double) u1));
        const auto theta = juce::MathConstants<float>::twoPi * u2;
        destination[i] = r * std::cos (theta);
        source.spare = r * std::sin (theta);
        source.hasSpare = true;
    }
}

void BitCrusherProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (getSharedData()->getCurrentSampleRate() == 0.0f)
        return;

    const auto n = buffer.getNumSamples();
    const auto inputChannels = buffer.getNumChannels();
    if (n == 0 || inputChannels == 0)
        return;
    if (crushBuffer.getNumSamples() != n)
    {
        // The buffers must be exactly n long, since the filter and the widener process whatever
        // length they are handed. The last argument keeps the existing memory when it is large
        // enough.
        noiseBuffer.setSize (2, n, false, false, true);
        crushBuffer.setSize (2, n, false, false, true);
    }
    if (noiseSamples.size() < n)
        noiseSamples.insertMultiple (noiseSamples.size(), 0.0f, n - noiseSamples.size());

    // A mono block is crushed as a centred pair, so the stereo stages see no stale second channel.
    crushBuffer.copyFrom (0, 0, buffer, 0, 0, n);
    crushBuffer.copyFrom (1, 0, buffer, inputChannels > 1 ? 1 : 0, 0, n);

    const auto noiseDb = param (noiseIndex).getPlainValue();
    // The bottom of the range, -100 dB, means no noise at all rather than a very small gain. Above
    // it, -60 dB gives 0.001 and -20 dB gives 0.1.
    const auto noiseGain = juce::jlimit (0.0f, 1.0f, noiseDb > -100.0f ? std::pow (10.0f, noiseDb / 20.0f) : 0.0f);
    const auto bits = param (bitsIndex).getPlainValue();
    const auto hold = (int) param (rateReductionIndex).getPlainValue();

    // Crushing comes before the noise, which may be multiplied by the crushed signal below.
    for (int c = 0; c < 2; ++c)
        crush (crushBuffer.getWritePointer (c), n, bits, hold);

    noiseBuffer.clear();
    const auto multiplyByCrushed = param (noiseModeIndex).getPlainValue() != 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        fillGaussian (c, noiseSamples.getRawDataPointer(), n);
        noiseBuffer.copyFrom (c, 0, noiseSamples.getRawDataPointer(), n, noiseGain);
        // In this mode the noise follows the signal and falls silent where the signal does.
        if (multiplyByCrushed)
            juce::FloatVectorOperations::multiply (noiseBuffer.getWritePointer (c), crushBuffer.getReadPointer (c), n);
    }

    // The filter runs before the two are added, so it shapes the noise and leaves the crushed
    // signal alone.
    filter.processBlock (noiseBuffer, midi);
    for (int c = 0; c < 2; ++c)
        crushBuffer.addFrom (c, 0, noiseBuffer, c, 0, n);

    // 1 stands for 100 %. Up to there the side signal is scaled here, and above it the excess
    // drives the widener: 150 % gives s = 1.5 and sets its mix and width to 0.5.
    const auto s = 2.0f * param (spreadIndex).getValue();
    if (s <= 1.0f)
    {
        auto* left = crushBuffer.getWritePointer (0);
        auto* right = crushBuffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            // A spread of 0 leaves both channels at the mid, and 1 gives the input back. With left
            // 1, right 0 and s = 0.5, mid is 0.5 and side is -0.25, so the result is 0.75 and
            // 0.25.
            const auto mid = (left[i] + right[i]) * 0.5f;
            const auto side = (right[i] - left[i]) * 0.5f * s;
            left[i] = mid - side;
            right[i] = mid + side;
        }
    }
    else
    {
        // Set from the audio thread without telling a host.
        widener.params[WiveloProcessor::mixIndex]->setNormalisedValue (s - 1.0f, false, 0.0);
        widener.params[WiveloProcessor::widthIndex]->setNormalisedValue (s - 1.0f, false, 0.0);
        widener.processBlock (crushBuffer, midi);
    }

    // Every tenth sample to the scope, the phase carried across blocks.
    const auto p = scopePhase;
    for (int t = 0; t < (n - p) / 10; ++t)
        for (int c = 0; c < 2; ++c)
            scopeQueues[(size_t) c]->push (crushBuffer.getSample (c, p + 10 * t));
    scopePhase = (p + n) % 10;

    buffer.copyFrom (0, 0, crushBuffer, 0, 0, n);
    // A mono buffer takes just the left side of the processed pair.
    if (inputChannels > 1)
        buffer.copyFrom (1, 0, crushBuffer, 1, 0, n);
}

//==============================================================================
juce::AudioProcessorEditor* BitCrusherProcessor::createEditor()
{
    // The seed colour is set before the panel below is created, and just when the default look is
    // a StyleSheet.
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::teal.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));
    return new AP_Editor (createUI(), this);
}

ColorShiftingComponent* BitCrusherProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<BitCrusherProcessor> (*this);
}

void BitCrusherProcessor::saveStateExtras (juce::ValueTree tree)
{
    filter.addSessionToState (tree.getOrCreateChildWithName ("filter", nullptr));
}

void BitCrusherProcessor::loadStateExtras (juce::ValueTree tree)
{
    // A session without this child leaves the filter as it is.
    if (const auto child = tree.getChildWithName ("filter"); child.isValid())
        filter.loadStateTreeNow (child);

    setBothRanges (param (bitsIndex), 2.0f, 24.0f);
    setBothRanges (param (rateReductionIndex), 1.0f, 200.0f);

    // The second link only when the session did not bring it back already, so the depth never grows.
    if (auto lfo = getLfo())
    {
        if (countLinksTo (*lfo, param (filterFreqIndex)) <= 1)
            lfo->addLink (&param (filterFreqIndex), 0.5f);

        auto& modulators = getModulatorHost().getModulators();
        auto& states = getModulatorHost().getStates();
        // The modulator's index is used to pick its state, so the two lists have to be brought in
        // line first. The lock is held while the state is looked up and changed.
        syncModStates (states, modulators);
        const auto index = findModulatorIndex (modulators, lfo.get());
        const juce::ScopedLock lock (states.getLock());
        if (auto* state = states[index].get())
            state->publishes = true;
    }

    // Sent last, so listeners read the restored filter, ranges and links.
    sendChangeMessage();
}
