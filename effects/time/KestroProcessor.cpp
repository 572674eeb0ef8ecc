/*
 * Runs audio through a filter engine whose type, mode and knobs can change during playback.
 * Changes made outside the audio callback mostly travel as atomic request flags, which processHook
 * takes at the start of a block before it reads the current parameter values. Changing type or
 * mode also gives the four knobs new names, ranges and sometimes values. Parameter changes come
 * back through a change message or the timer, and both end in handleAsyncUpdate, which updates the
 * display filter and tells listeners. The response curve is recomputed on request, when it is
 * marked out of date.
 */
#include "effects/time/KestroProcessor.h"

#include "effects/dynamics/EqualiserParameters.h"
#include "framework/CommonConstants.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "modulation/ModulatorHost.h"
#include "framework/MySharedData.h"
#include "modulation/WaveGenMod.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

// addLfoParameters reads this table at lfoFreqIndex + i, so the four LFO names must stay
// consecutive and in the order of its mirrors array.
const char* const KestroProcessor::parameterNames[KestroProcessor::numParameters] = {
    "intPlugEnabled", "Mix", "Freq", "Res", "Drive", "Slope", "Mode", "LFO Freq", "LFO Amp", "LFO Warp", "LFO Phase"
};

namespace
{
constexpr int numKnobs = 4;

bool isValidTopology (int type) noexcept
{
    return type >= 0 && type < numFilterTypes;
}
} // namespace

KestroProcessor::KestroProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    getEnabledParam().setPlainValue (1.0f);

    using EqualiserParameters::addRanged;
    EffectParameters::addMirror (*this, getEnabledParam(), EffectParameters::enabledMirrorName);
    EffectParameters::addMirror (*this, getMixParam(), "Mix");

    // The knob relabelling below gives "Freq" the cutoff knob's range and skew.
    addRanged (*this, "Freq", 20.0f, 20000.0f, 8000.1f, 8000.1f, "Hz")->setDefaultValue (0.5f, true);
    addRanged (*this, "Res", 0.01f, 10.0f, 1.0f, 0.707f, {}, 2.0);
    addRanged (*this, "Drive", 0.1f, 10.0f, 1.0f, 1.0f, {}, 2.0);
    addRanged (*this, "Slope", 12.0f, 96.0f, 24.0f, 24.0f, "dB");
    addRanged (*this, "Mode", 0.0f, 18.0f, 0.0f, 0.0f, {});
    engine.setCutoff (param (freqIndex).getPlainValue());
    engine.setResonance (param (resIndex).getPlainValue());

    // The effect's own LFO: the base's empty slot 0 becomes it, with no link; the empty slot follows.
    setModulatorType (0, modTypeLfo);
    auto& modulatorList = getModulatorHost().getModulators();
    // The built-in mark is set only if slot 0 really holds an LFO.
    if (AutoMod::Ptr lfo = modulatorList[0]; lfo != nullptr && lfo->getModType() == modTypeLfo)
    {
        lfo->isBuiltIn = true;
        if (! lfo->enabled.load())
        {
            lfo->enabled.store (true);
            lfo->sendChangeMessage();
        }
    }
    createModulator (modTypeNone);
    addLfoParameters();

    if (engine.filterMode.load() != FilterModes::lowPass)
        setFilterMode (FilterModes::lowPass);
    if (engine.getTypeInEffect() != FilterTypeIds::linearSVF)
        setTopology (FilterTypeIds::linearSVF);
    engine.setDrive (1.0f);

    // These are the four parameters whose per-sample values processHook hands to the engine.
    for (int i = freqIndex; i <= slopeIndex; ++i)
        if (auto* object = param (i).getValueObject())
            object->acceptsAudioMod = true;

    registerParameters();

    juce::WeakReference<InternalPlugin> weak (this);
    // Registration waits for the message loop. The processor may be deleted before then; the weak
    // reference is then null, the cast yields null and nothing is registered.
    juce::MessageManager::callAsync ([weak] {
        if (auto* processor = dynamic_cast<KestroProcessor*> (weak.get()))
            processor->registerAsParameterListener();
    });
    // Polls parameterChangePending, so a parameter change reported there reaches the display
    // within about 33 ms.
    startTimerHz (30);
}

KestroProcessor::~KestroProcessor()
{
    // The timer and the pending update both lead to handleAsyncUpdate, which uses the engine and
    // the parameters, so they are stopped before anything is torn down.
    stopTimer();
    cancelPendingUpdate();
    unregisterAsParameterListener();
}

void KestroProcessor::addLfoParameters()
{
    // Mirrors of the LFO in slot 0: each shares the LFO parameter's value.
    auto* lfo = dynamic_cast<WaveGenMod*> (getModulatorHost().getModulators()[0].get());
    jassert (lfo != nullptr);
    const struct
    {
        MidiParam* source;
        const char* shownAs;
        bool resetToCentre;
    } mirrors[] = { { lfo != nullptr ? &lfo->freqParam : nullptr, "LFO Freq", false },
                    { lfo != nullptr ? &lfo->ampParam : nullptr, "LFO %", false },
                    { lfo != nullptr ? &lfo->skewParam : nullptr, "LFO Skew", true },
                    { lfo != nullptr ? &lfo->phaseParam : nullptr, "LFO Phase", true } };

    for (int i = 0; i < 4; ++i)
    {
        const juce::String name (parameterNames[lfoFreqIndex + i]);
        // Without an LFO in slot 0 a plain 0..1 parameter takes the place, so the number and order
        // of the parameters stay the same.
        auto* p = params.add (mirrors[i].source != nullptr
                                  ? new MidiParam (name, *mirrors[i].source)
                                  : new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setParamName (mirrors[i].shownAs);
        if (mirrors[i].resetToCentre)
            p->setDefaultValue (0.5f, true);
    }
}

void KestroProcessor::registerAsParameterListener()
{
    // The flag keeps registering and unregistering paired: a second call does nothing, and the
    // destructor skips removal if the delayed registration never ran.
    if (listeningToParameters)
        return;
    listeningToParameters = true;
    for (auto* p : params)
        p->addChangeListener (this);
}

void KestroProcessor::unregisterAsParameterListener()
{
    if (! listeningToParameters)
        return;
    listeningToParameters = false;
    for (auto* p : params)
        p->removeChangeListener (this);
}

//==============================================================================
void KestroProcessor::reset()
{
    // The engine is not touched here; the next processHook takes the request, so its state isn't
    // cleared in the middle of a block.
    resetRequested.store (true);
}

void KestroProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

bool KestroProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Input and output of the main bus must match and be mono or stereo, because the filter works
    // in place on one buffer.
    if (in != out || (in != juce::AudioChannelSet::mono() && in != juce::AudioChannelSet::stereo()))
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet (true, 1);
        return side.isDisabled() || side == juce::AudioChannelSet::mono() || side == juce::AudioChannelSet::stereo()
               || side == in;
    }
    return true;
}

//==============================================================================
void KestroProcessor::prepareHook (double newSampleRate, int blockSize)
{
    // Kept for refreshResponseCurve, which needs the rate to evaluate the filter's magnitude.
    sampleRate = newSampleRate;
    // Prepared for two channels even when the main bus is mono, and for at least one sample per
    // block.
    engine.prepare ({newSampleRate, (juce::uint32) juce::jmax (1, blockSize), 2});
    analyser.prepareToPlay (newSampleRate, blockSize);
    // 1 ms and 100 ms as sample counts: 48 and 4800 at 48 kHz.
    limiter.setAttack ((float) (newSampleRate / 1000.0));
    limiter.setRelease ((float) (newSampleRate * 100.0 / 1000.0));
}

void KestroProcessor::setEngineTargets() noexcept
{
    engine.setCutoff (param (freqIndex).getPlainValue());
    engine.setResonance (param (resIndex).getPlainValue());
    engine.setDrive (param (driveIndex).getPlainValue());
    engine.setOrder (param (slopeIndex).getPlainValue());
}

void KestroProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto n = buffer.getNumSamples();

    // Requests of the message thread first.
    if (resetRequested.exchange (false))
        engine.reset();
    // Targets come before the snap below; the other way round, the smoothed values would jump to
    // the old targets and then glide to the new ones. exchange reads and clears in one step, so a
    // request made during this block is kept for the next.
    if (targetsRequested.exchange (false))
        setEngineTargets();
    if (snapRequested.exchange (false))
        engine.jumpSmoothedValuesToTargets();

    const auto cutoff = param (freqIndex).getPlainValue();
    const auto resonance = param (resIndex).getPlainValue();
    const auto drive = param (driveIndex).getPlainValue();
    // The last values decide only whether the response curve is out of date; the engine gets its
    // cutoff and resonance in every block further down.
    if (cutoff != lastCutoff || resonance != lastResonance)
    {
        lastCutoff = cutoff;
        lastResonance = resonance;
        engine.displayDirty.store (true);
    }

    const auto slope = param (slopeIndex).getPlainValue();
    if (slope != lastSlope)
    {
        engine.setOrder (slope);
        lastSlope = slope;
        engine.displayDirty.store (true);
    }

    engine.setCutoff (cutoff);
    engine.setResonance (resonance);
    engine.setDrive (drive);

    // Null means there are no per-sample values to pass for that parameter, as when it has no
    // value object.
    const auto perSample = [this] (int index) -> const float* {
        auto* object = param (index).getValueObject();
        return object != nullptr ? object->getRenderedPerSampleValues() : nullptr;
    };
    engine.setModulationBuffers (perSample (freqIndex), perSample (resIndex), perSample (driveIndex),
                                 perSample (slopeIndex), n);

    // The main bus only: with a mono main bus, channel 1 is the side-chain.
    const auto mainChannels = juce::jmin (buffer.getNumChannels(), juce::jmax (1, getMainBusNumOutputChannels()));
    // The block below writes through raw pointers, so the buffer must not go on being treated as
    // silent.
    buffer.setNotClear();
    if (mainChannels > 0 && n > 0)
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) mainChannels, (size_t) n);
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    if (isMasterProcessor())
        limiter.process (buffer);

    // The analyser comes last and so sees the signal after the filter and, on the master, after
    // the limiter.
    analyser.processHook (buffer, midi);
}

//==============================================================================
void KestroProcessor::relabelKnobs()
{
    relabel (engine.getTypeInEffect());
}

// Takes the type as an argument because setTopology relabels before it calls applyFilterType.
void KestroProcessor::relabelKnobsForType (int type)
{
    relabel (type);
}

void KestroProcessor::shapeAfterKnob (MidiParam& p, const FilterKnobInfo& knob, const juce::String& shownAs)
{
    p.setParamName (shownAs);
    p.setUnits (knob.unit);
    // The range is set before the skew, since a skew for a centre value depends on the ends of the
    // range. A negative centreValue stands for no centre and gives a linear knob.
    p.setRange (knob.minValue, knob.maxValue);
    p.setCurrentRange (knob.minValue, knob.maxValue);
    if (knob.centreValue >= 0.0f)
        p.setSkewForCentre (knob.centreValue);
    else
        p.setSkewFactor (1.0);
    p.setDefaultValue (knob.defaultValue, false);
}

void KestroProcessor::relabel (int type)
{
    const auto mode = engine.filterMode.load();
    for (int i = 0; i < numKnobs; ++i)
    {
        const auto knob = engine.getKnobInfoForType (i, type, mode);
        // The filter has no use for this knob, so its parameter keeps its name, range and value.
        if (knob.name.isEmpty())
            continue;

        auto& p = param (freqIndex + i);
        // Read before shapeAfterKnob overwrites it; the comparison below needs the old name.
        const auto previousName = p.getParamName();
        shapeAfterKnob (p, knob, knob.name);

        // A knob that keeps its name keeps its value; one with a new name starts at its default.
        // The host takes 0..1, so on a linear knob from 0 to 10 a default of 2.5 is sent as 0.25.
        if (knob.name != previousName && ! isBusyOrSaving())
            p.setValueNotifyingHost (p.getNormalisableRange().convertTo0to1 (
                juce::jlimit (knob.minValue, knob.maxValue, knob.defaultValue)));
    }

    // The engine takes the new targets and jumps to them on the audio thread.
    targetsRequested.store (true);
    snapRequested.store (true);
}

void KestroProcessor::setTopology (int type)
{
    // An unknown type or the one already in effect returns here, so the knobs aren't relabelled
    // and no listener is told.
    if (! isValidTopology (type) || type == engine.getTypeInEffect())
        return;

    engine.setFilterType (type);
    relabelKnobsForType (type);
    engine.applyFilterType (type);
    // While this is set, refreshResponseCurve leaves the curve's values as they are.
    engine.switchPending.store (true);
    engine.displayDirty.store (true);
    sendChangeMessage();
}

void KestroProcessor::setFilterMode (int mode)
{
    if (mode == engine.filterMode.load())
        return;

    engine.setFilterMode (mode);
    engine.displayDirty.store (true);
    // Relabelling follows the engine's mode change, because relabel reads the mode back from the
    // engine to look up the knobs.
    relabelKnobs();
    sendChangeMessage();
}

//==============================================================================
void KestroProcessor::refreshResponseCurve (int numPoints)
{
    numPoints = juce::jmin (numPoints, maxResponsePoints);
    if (numPoints < 4)
        return;

    auto& curve = engine.responseCurve;
    const auto previousSize = curve.size();
    if (previousSize != numPoints)
    {
        // The size is adjusted before the early return below, so the curve has the requested
        // length even when its values aren't recomputed. Added points start at 0; when the curve
        // shrinks, the loop doesn't run.
        curve.resize (numPoints);
        for (int i = previousSize; i < numPoints; ++i)
            curve.set (i, 0.0);
    }

    if ((! engine.displayDirty.load() && numPoints == previousSize) || engine.switchPending.load())
        return;

    for (int i = 0; i < numPoints; ++i)
    {
        // Using i + 1 skips the bottom of the range: 100 points run from 0.01 to 1.
        const auto f = melFrequencyRange.convertFrom0to1 ((float) (i + 1) / (float) numPoints);
        const auto m = juce::jmax (responseFloor, engine.getMagnitudeForFrequency (f, (float) sampleRate));
        // Levels are stored with the sign turned: a magnitude of 1 gives 0, 0.1 gives 20, and no
        // value exceeds 100.
        const auto level = m > 0.0f ? juce::jmax (-100.0, 20.0 * std::log10 ((double) m)) : -100.0;
        curve.set (i, -level);
    }

    // While the engine is still smoothing, the curve stays marked, so the next call computes it
    // again until the values settle.
    if (! engine.isSmoothing())
        engine.displayDirty.store (false);

    juce::WeakReference<InternalPlugin> weak (this);
    juce::MessageManager::callAsync ([weak] {
        if (auto* processor = dynamic_cast<KestroProcessor*> (weak.get()))
            processor->engine.responsePath.clear();
    });
}

//==============================================================================
void KestroProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
    // Several changes before the message loop runs are merged into one handleAsyncUpdate.
    triggerAsyncUpdate();
}

void KestroProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    // Until a sample rate is known the change is dropped here, before the base class sees it.
    if (getSharedData()->getCurrentSampleRate() == 0.0f)
        return;

    InternalPlugin::parameterValueChanged (parameterIndex, newValue);
    // May be the audio thread: the timer takes it from here.
    parameterChangePending.store (true);
}

void KestroProcessor::timerCallback()
{
    // Any number of changes since the last tick leads to a single update.
    if (parameterChangePending.exchange (false))
        handleAsyncUpdate();
}

void KestroProcessor::handleAsyncUpdate()
{
    // The audio engine gets its targets through the flag, while the display filter is updated
    // directly on this thread.
    targetsRequested.store (true);
    engine.updateDisplayFilter (param (freqIndex).getPlainValue(), param (resIndex).getPlainValue(),
                                param (driveIndex).getPlainValue(), param (slopeIndex).getPlainValue());
    engine.displayDirty.store (true);
    sendChangeMessage();
}

//==============================================================================
void KestroProcessor::saveStateExtras (juce::ValueTree tree)
{
    // The property names differ from the members: "topology" holds the engine's type and
    // "filterType" holds its mode.
    tree.setProperty ("topology", engine.getTypeInEffect(), nullptr);
    tree.setProperty ("filterType", engine.filterMode.load(), nullptr);
}

void KestroProcessor::loadStateExtras (juce::ValueTree tree)
{
    auto topology = (int) tree.getProperty ("topology", FilterTypeIds::linearSVF);
    // Type 0 passes isValidTopology but is not accepted from a saved state; it loads as linearSVF,
    // like a missing or out-of-range value.
    if (topology == 0 || ! isValidTopology (topology))
        topology = FilterTypeIds::linearSVF;
    setTopology (topology);

    const auto mode = (int) tree.getProperty ("filterType", FilterModes::lowPass);
    if (mode != engine.filterMode.load())
    {
        engine.setFilterMode (mode);
        engine.displayDirty.store (true);
        relabelKnobs();
        sendChangeMessage();
    }

    // saveStateExtras writes no "order", but a tree that has one sets the slope. This comes after
    // the relabelling above, which can change the slope's range and put it back to its default.
    if (tree.hasProperty ("order"))
        param (slopeIndex).setPlainValue ((float) tree.getProperty ("order", 1.0f));

    resetRequested.store (true);
    sendChangeMessage();
}

//==============================================================================
juce::AudioProcessorEditor* KestroProcessor::createEditor()
{
    // This changes the application-wide look, not just this editor's; with another look-and-feel
    // class the colour step is skipped.
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::teal.withSaturation (0.05f).withBrightness (0.05f));
    // The caller takes ownership of the returned editor, as JUCE's createEditor requires.
    auto* editor = new AP_Editor (createUI(), this);
    editor->getLayout().setAutomationToolsShown (true);
    return editor;
}

ColorShiftingComponent* KestroProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<KestroProcessor> (*this);
}
