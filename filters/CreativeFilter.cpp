/*
 * Plays audio through a left and a right filter model whose type can change while sound is
 * running. A new pair is built outside the block and left in next; the start of a block takes it
 * over, the old pair becomes fading, and both run until the fade is complete. Pairs that are
 * finished with go through a retire list, so that the block does not have to free them. Smoothed
 * or modulated values reach the models when they have moved far enough from the last applied ones.
 * A separate display model behind displayLock serves the response graph.
 */
#include "filters/CreativeFilter.h"

#include "filters/CreativeFilterUnitTest.h"
#include "filters/StateVariableCascade.h"

#include <cmath>

namespace
{
// Runs one sample through a model so that nothing non-finite gets in or stays in: a non-finite input is not given
// to the model, and a non-finite input or output gives 0 and clears the model's state.
inline float processGuarded (FilterTopology& model, float input) noexcept
{
    // A recursive model feeds its state back, so a single NaN let in would keep coming out of
    // later samples.
    if (! std::isfinite (input))
    {
        model.reset();
        return 0.0f;
    }
    const float output = model.processSample (input);
    if (! std::isfinite (output))
    {
        model.reset();
        return 0.0f;
    }
    return output;
}

// The same for a left and a right model through their stereo function.
inline void processPairGuarded (FilterTopology::StereoSampleFunction stereo, FilterTopology& leftModel,
                                FilterTopology& rightModel, float& left, float& right) noexcept
{
    // The joint function would take both channels at once, so a bad input sends each side its own
    // way. With a NaN on the left and 0.5 on the right, the left model is cleared and gives 0
    // while the right one plays on undisturbed.
    if (! std::isfinite (left) || ! std::isfinite (right))
    {
        left = processGuarded (leftModel, left);
        right = processGuarded (rightModel, right);
        return;
    }
    stereo (leftModel, rightModel, left, right);
    if (! std::isfinite (left))
    {
        leftModel.reset();
        left = 0.0f;
    }
    if (! std::isfinite (right))
    {
        rightModel.reset();
        right = 0.0f;
    }
}

// setParameters on a left and a right model with the same values, through their stereo parameter function when
// they share one.
inline void setPairParameters (FilterTopology& leftModel, FilterTopology& rightModel, float cutoff, float knob1,
                               float knob2, float slopeDb) noexcept
{
    // Function pointers are compared, not type ids: equal and non-null means that both models take
    // the same joint call. Otherwise each gets the same four values by itself.
    if (leftModel.stereoParameters != nullptr && leftModel.stereoParameters == rightModel.stereoParameters)
    {
        leftModel.stereoParameters (leftModel, rightModel, cutoff, knob1, knob2, slopeDb);
        return;
    }
    leftModel.setParameters (cutoff, knob1, knob2, slopeDb);
    rightModel.setParameters (cutoff, knob1, knob2, slopeDb);
}

// Whether every sample of both channels is finite: x - x is 0 for a finite x and NaN otherwise.
inline bool allFinite (const float* left, const float* right, int numSamples) noexcept
{
    // One NaN sticks in the sum, and NaN never equals 0, so a bad sample at any position makes the
    // result false. This rests on IEEE arithmetic: a fast-math build may fold x - x to 0.
    float sum = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        sum += (left[i] - left[i]) + (right[i] - right[i]);
    return sum == 0.0f;
}

inline void processModel (FilterTopology& model, float* data, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        data[i] = processGuarded (model, data[i]);
}

// A left and a right model over their channels, through their stereo function when they share one.
inline void processModelPair (FilterTopology& leftModel, FilterTopology& rightModel, float* left, float* right,
                              int numSamples) noexcept
{
    // Two models without a stereo function also compare equal; the pointer is then null and they
    // run separately.
    const auto stereo = leftModel.stereoSample == rightModel.stereoSample ? leftModel.stereoSample : nullptr;
    if (stereo == nullptr)
    {
        processModel (leftModel, left, numSamples);
        processModel (rightModel, right, numSamples);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
        processPairGuarded (stereo, leftModel, rightModel, left[i], right[i]);
}
} // namespace

//==============================================================================
bool CreativeFilter::RetireList::push (ModelPair* pair) noexcept
{
    for (auto& slot : slots)
    {
        // Must be set anew for each slot: a failed exchange writes the slot's content into
        // expected, and with that left in it an empty slot would no longer match.
        ModelPair* expected = nullptr;
        if (slot.compare_exchange_strong (expected, pair))
            return true;
    }
    // With all slots taken, the pair still belongs to the caller.
    return false;
}

void CreativeFilter::RetireList::drain() noexcept
{
    // The exchange empties a slot and takes its pair in one step, so a push from another thread
    // finds the slot either still full or free for use. Deleting null does nothing.
    for (auto& slot : slots)
        delete slot.exchange (nullptr);
}

//==============================================================================
CreativeFilter::CreativeFilter()
{
    // Gives crossFade a usable chunk length before prepare has run: its loop advances by the
    // buffer's length and would not move on with 0.
    workBuffer.setSize (2, 512);

    current = std::make_unique<ModelPair>();
    current->typeId = FilterTypeIds::linearSVF;
    current->left = createFilterTopology (FilterTypeIds::linearSVF);
    current->right = createFilterTopology (FilterTypeIds::linearSVF);
    current->left->channelPosition = 0.0f;
    current->right->channelPosition = 1.0f;
}

CreativeFilter::~CreativeFilter()
{
    // next and the retire list hold raw pointers that nothing else owns, so they are emptied by
    // hand. The current and fading pairs free themselves.
    delete next.exchange (nullptr);
    retired.drain();
}

//==============================================================================
void CreativeFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    // This replaces buffers and prepares the playing models without a lock, so it must not overlap
    // a process call.
    retired.drain();
    sampleRate = spec.sampleRate;

    current->left->prepare (spec);
    current->right->prepare (spec);

    // A display model that already fits the rate is kept; a change of up to 0.5 Hz does not count
    // as a new rate.
    if (display == nullptr || std::abs (displaySampleRate - sampleRate) > 0.5)
        installDisplay (buildModel (currentType.load(), 0.0f, spec, targetValues(), true));

    // At least one sample, because crossFade uses this length as its step and applyFilterType
    // passes it on as the block size.
    workBuffer.setSize (2, (int) juce::jmax (1u, spec.maximumBlockSize));
    workBuffer.clear();

    // Fade progress per sample: 10 ms at 48 kHz gives 1 / 480. Without a fade time the step is 1,
    // so the fade is over after one sample.
    fadeIncrement = (fadeTime > 0.0f && sampleRate > 0.0) ? (float) (1.0 / (fadeTime * sampleRate)) : 1.0f;

    // Ramp lengths in whole samples: 5 ms for cutoff and resonance, 50 ms for drive and order,
    // which is 240 and 2400 steps at 48 kHz.
    const int fastSteps = sampleRate > 0.0 ? (int) std::floor (sampleRate * 0.005) : 0;
    const int slowSteps = sampleRate > 0.0 ? (int) std::floor (sampleRate * 0.05) : 0;
    smoothedCutoff.reset (fastSteps);
    smoothedResonance.reset (fastSteps);
    smoothedDrive.reset (slowSteps);
    smoothedOrder.reset (slowSteps);

    const auto values = currentValues();
    current->left->setParameters (values.cutoff, values.resonance, values.drive, values.order);
    current->right->setParameters (values.cutoff, values.resonance, values.drive, values.order);
    // Makes finishBlock give both models a forced computation once the ramps are at rest.
    settlePending[0] = settlePending[1] = true;
}

void CreativeFilter::reset()
{
    // Clears the memory of the playing pair only; parameters, ramps and the fade position stay as
    // they are.
    current->left->reset();
    current->right->reset();
}

//==============================================================================
void CreativeFilter::setCutoff (float hz)
{
    // The limit belongs to the knob path; values from a modulation buffer reach the models as
    // given.
    smoothedCutoff.setTargetValue (juce::jlimit (20.0f, 20000.0f, hz));
}

void CreativeFilter::setResonance (float value)
{
    smoothedResonance.setTargetValue (value);
}

void CreativeFilter::setDrive (float value)
{
    smoothedDrive.setTargetValue (value);
}

void CreativeFilter::setOrder (float slopeDb)
{
    smoothedOrder.setTargetValue (slopeDb);
    displayDirty = true;
}

void CreativeFilter::setFilterMode (int32_t mode)
{
    // Stored before the flag is raised, so that a block that sees the flag also reads the new
    // mode.
    filterMode = mode;
    modeChangePending = true; // the audio thread gives it to the current pair at its next block

    const juce::ScopedLock lock (displayLock);
    if (display != nullptr)
    {
        const auto values = targetValues();
        display->setFilterMode (mode);
        // A model may hold a mode change back until its next coefficient computation, as CleanSVF
        // does. Forcing one and then setting the parameters makes the graph show the mode at once.
        display->forceCoefficientUpdate();
        display->setParameters (values.cutoff, values.resonance, values.drive, values.order);
    }
}

void CreativeFilter::setFilterType (int32_t typeId)
{
    // An id that is already pending, or one at or above numFilterTypes, changes nothing.
    if (typeId != pendingType.load() && typeId < numFilterTypes)
        pendingType = typeId;
}

void CreativeFilter::applyFilterType (int32_t typeId)
{
    // Frees what the audio thread has handed back and makes room in the list before another swap
    // can fill it. This function allocates and frees, so it does not belong on the audio thread.
    retired.drain();

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) workBuffer.getNumSamples(), 2 };
    auto pair = std::make_unique<ModelPair>();
    pair->typeId = typeId;
    // The pair starts from the values sounding now, in the middle of a ramp if need be, while the
    // display model below gets the targets the ramps are heading for.
    pair->left = buildModel (typeId, 0.0f, spec, currentValues(), false);
    pair->right = buildModel (typeId, 1.0f, spec, currentValues(), false);

    installDisplay (buildModel (typeId, 0.0f, spec, targetValues(), true));

    // A pair that is still waiting was never taken by the audio thread: it is ours to free.
    delete next.exchange (pair.release());
}

std::unique_ptr<FilterTopology> CreativeFilter::buildModel (int32_t typeId, float position,
                                                            const juce::dsp::ProcessSpec& spec, const Values& values,
                                                            bool forDisplay) const
{
    // The order matters: setParameters comes last so that what it computes can use the rate,
    // channel position and mode set before it. For the display the forced update makes that
    // computation happen now.
    auto model = createFilterTopology (typeId);
    model->prepare (spec);
    model->reset();
    model->channelPosition = position;
    model->setFilterMode (filterMode.load());
    if (forDisplay)
        model->forceCoefficientUpdate();
    model->setParameters (values.cutoff, values.resonance, values.drive, values.order);
    return model;
}

void CreativeFilter::installDisplay (std::unique_ptr<FilterTopology> model)
{
    {
        // Only the swap is done under the lock. The audio thread merely tries this lock, and its
        // display update is put off while another thread holds it.
        const juce::ScopedLock lock (displayLock);
        std::swap (display, model);
        displaySampleRate = sampleRate;
    }
    // the old display model is freed here, outside the lock
}

void CreativeFilter::setModulationBuffers (const float* cutoffValues, const float* resonanceValues,
                                           const float* driveValues, const float* orderValues, int length)
{
    // The pointers are borrowed, not copied. The arrays must stay valid until finishBlock drops
    // them, and they have to be given again for the next block. A null pointer leaves that
    // parameter to its smoothed value.
    cutoffModulation = cutoffValues;
    resonanceModulation = resonanceValues;
    driveModulation = driveValues;
    orderModulation = orderValues;
    // A negative length counts as 0, which makes nextValues use the smoothed values throughout.
    modulationLength = juce::jmax (0, length);
}

void CreativeFilter::updateDisplayFilter (float cutoff, float resonance, float drive, float order)
{
    // Changes the drawn curve only; the playing pair and the smoothed targets are untouched.
    const juce::ScopedLock lock (displayLock);
    if (display != nullptr)
    {
        display->forceCoefficientUpdate();
        display->setParameters (cutoff, resonance, drive, order);
    }
}

float CreativeFilter::getMagnitudeForFrequency (float frequency, float rate)
{
    const juce::ScopedLock lock (displayLock);
    if (display != nullptr)
        return display->getMagnitudeForFrequency (frequency, rate);
    // The playing left model answers only while no display model exists; prepare and
    // applyFilterType install one. With neither, the response is flat.
    if (current != nullptr && current->left != nullptr)
        return current->left->getMagnitudeForFrequency (frequency, rate);
    return 1.0f;
}

FilterKnobInfo CreativeFilter::getKnobInfo (int knobIndex) const
{
    // Answered from a model of our own, never from the audio thread's pair.
    return getKnobInfoForType (knobIndex, getTypeInEffect(), filterMode.load());
}

FilterKnobInfo CreativeFilter::getKnobInfoForType (int knobIndex, int32_t typeId, int32_t mode) const
{
    // Builds a model for the question and throws it away again, without preparing it. That costs
    // an allocation on each call, so keep it out of the audio path.
    const auto model = createFilterTopology (typeId);
    if (model == nullptr)
        return {};
    return model->getKnobInfo (knobIndex, mode);
}

juce::String CreativeFilter::getKnobName (int knobIndex) const
{
    return getKnobInfo (knobIndex).name;
}

bool CreativeFilter::offersMorphingModes() const
{
    // While a switch waits, the answer follows the pending id, in line with getTypeInEffect.
    // Otherwise the display model is asked, and that can wait for the lock.
    if (switchPending.load())
    {
        const auto pending = pendingType.load();
        return pending == FilterTypeIds::quorran || pending == FilterTypeIds::morph;
    }
    const juce::ScopedLock lock (displayLock);
    return display != nullptr && display->isMorphing();
}

int32_t CreativeFilter::getTypeInEffect() const noexcept
{
    return switchPending.load() ? pendingType.load() : currentType.load();
}

bool CreativeFilter::isSmoothing() const noexcept
{
    return smoothedCutoff.isSmoothing() || smoothedResonance.isSmoothing() || smoothedDrive.isSmoothing()
           || smoothedOrder.isSmoothing();
}

void CreativeFilter::jumpSmoothedValuesToTargets() noexcept
{
    // Ends the ramps at once but does not tell the models; they get the values at the next look in
    // a processing loop.
    smoothedCutoff.setCurrentAndTargetValue (smoothedCutoff.getTargetValue());
    smoothedResonance.setCurrentAndTargetValue (smoothedResonance.getTargetValue());
    smoothedDrive.setCurrentAndTargetValue (smoothedDrive.getTargetValue());
    smoothedOrder.setCurrentAndTargetValue (smoothedOrder.getTargetValue());
}

//==============================================================================
CreativeFilter::Values CreativeFilter::currentValues() const noexcept
{
    return { smoothedCutoff.getCurrentValue(), smoothedResonance.getCurrentValue(), smoothedDrive.getCurrentValue(),
             smoothedOrder.getCurrentValue() };
}

CreativeFilter::Values CreativeFilter::targetValues() const noexcept
{
    return { smoothedCutoff.getTargetValue(), smoothedResonance.getTargetValue(), smoothedDrive.getTargetValue(),
             smoothedOrder.getTargetValue() };
}

CreativeFilter::Values CreativeFilter::nextValues (int i) noexcept
{
    // Must run once per sample, since a smoothed value moves one step each time it is read. With
    // 64 modulation values in a block of 100, samples 64 to 99 come from the ramp; finishBlock
    // makes up the 64 steps not taken.
    const bool inRange = i < modulationLength;
    return { cutoffModulation != nullptr && inRange ? cutoffModulation[i] : smoothedCutoff.getNextValue(),
             resonanceModulation != nullptr && inRange ? resonanceModulation[i] : smoothedResonance.getNextValue(),
             driveModulation != nullptr && inRange ? driveModulation[i] : smoothedDrive.getNextValue(),
             orderModulation != nullptr && inRange ? orderModulation[i] : smoothedOrder.getNextValue() };
}

bool CreativeFilter::movedFromApplied (const Values& v) const noexcept
{
    // Compares with the values last applied, not with the previous sample, so slow drift adds up:
    // a cutoff rising by 0.4 Hz per sample is passed on at the third, 1.2 Hz away. finishBlock
    // delivers a remainder below the thresholds when an update has left the model unsettled.
    return std::abs (v.cutoff - appliedCutoff) > 1.0f || std::abs (v.resonance - appliedResonance) > 0.01f
           || std::abs (v.drive - appliedDrive) > 0.01f || std::abs (v.order - appliedOrder) > 0.01f;
}

void CreativeFilter::setApplied (const Values& v) noexcept
{
    appliedCutoff = v.cutoff;
    appliedResonance = v.resonance;
    appliedDrive = v.drive;
    appliedOrder = v.order;
}

bool CreativeFilter::hasModulation() const noexcept
{
    // Pointers alone decide, so a buffer of length 0 also counts as modulation.
    return cutoffModulation != nullptr || resonanceModulation != nullptr || driveModulation != nullptr
           || orderModulation != nullptr;
}

bool CreativeFilter::isFading() const noexcept
{
    // The position has to be checked as well as the pair: a mono fade leaves its old pair in place
    // when it ends. Equal types mean that there is nothing to fade.
    return fadePosition.load (std::memory_order_relaxed) < 1.0f
           && currentType.load (std::memory_order_relaxed) != previousType.load (std::memory_order_relaxed)
           && fading != nullptr && fading->left != nullptr;
}

void CreativeFilter::retire (std::unique_ptr<ModelPair>& pair) noexcept
{
    if (pair == nullptr)
        return;
    // From the push on, another thread may free the pair, so only the pointer is let go
    // afterwards. If the list is full, the pair stays with its present owner.
    if (retired.push (pair.get()))
        pair.release();
    else
        jassertfalse; // cannot happen: at most two pairs are retired between two emptyings of the list
}

//==============================================================================
void CreativeFilter::beginBlock() noexcept
{
    // The swap comes first so that a waiting mode change goes to the pair that will play this
    // block, not to the one being faded out.
    if (switchPending.exchange (false))
        swapInNextPair();

    if (modeChangePending.exchange (false))
    {
        const int32_t mode = filterMode.load();
        current->left->setFilterMode (mode);
        current->right->setFilterMode (mode);
        applyToCurrentPair (currentValues(), true);
    }
}

void CreativeFilter::applyToCurrentPair (const Values& v, bool force) noexcept
{
    for (auto* model : { current->left.get(), current->right.get() })
    {
        // The request must come before setParameters, which is the call that acts on it.
        if (force)
            model->forceCoefficientUpdate();
        model->setParameters (v.cutoff, v.resonance, v.drive, v.order);
    }
    // Recording the values keeps the loop in the same block from applying them a second time.
    setApplied (v);
    settlePending[0] = settlePending[1] = true;
}

void CreativeFilter::swapInNextPair() noexcept
{
    // Takes ownership in one step, so applyFilterType can no longer find this pair in next and
    // delete it.
    std::unique_ptr<ModelPair> incoming (next.exchange (nullptr));
    if (incoming == nullptr)
        return; // nothing was built: the current pair stays

    previousType = currentType.load();
    currentType = incoming->typeId;

    // The older fading pair is handed off before current moves into its place; the assignment
    // would otherwise delete it here, on the audio thread. A swap during a fade therefore drops
    // the oldest pair and starts again from the one that was fading in.
    retire (fading);
    fading = std::move (current);
    current = std::move (incoming);

    // The new pair plays in the engine's mode with the values of this moment.
    const int32_t mode = filterMode.load();
    current->left->setFilterMode (mode);
    current->right->setFilterMode (mode);
    applyToCurrentPair (currentValues(), true);

    displayDirty = true;
    updateDisplayFromAudioThread (true);

    // A swap to the type already current takes over at once, without a fade.
    fadePosition = currentType.load() != previousType.load() ? 0.0f : 1.0f;
}

void CreativeFilter::updateDisplayFromAudioThread (bool applyMode) noexcept
{
    // The audio thread must not wait for a thread that is drawing, so it only tries the lock.
    const juce::ScopedTryLock lock (displayLock);
    if (! lock.isLocked())
    {
        // A caller holds the display: try again at the next block.
        displayUpdatePending = true;
        // A mode still owed to the display stays noted through further failed tries, even when
        // those calls did not ask for it.
        displayModePending = displayModePending || applyMode;
        return;
    }

    if (display != nullptr)
    {
        if (applyMode || displayModePending)
            display->setFilterMode (filterMode.load());
        // Targets rather than current values: the curve goes straight to where the ramps will end.
        const auto values = targetValues();
        display->forceCoefficientUpdate();
        display->setParameters (values.cutoff, values.resonance, values.drive, values.order);
    }
    displayUpdatePending = false;
    displayModePending = false;
}

//==============================================================================
void CreativeFilter::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    auto& block = context.getOutputBlock();
    const int numChannels = (int) block.getNumChannels();
    const int numSamples = (int) block.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
        return; // a pending swap waits for the next real block

    beginBlock();

    float* left = block.getChannelPointer (0);
    // With one channel only the left model plays; channels beyond the second are left as they are.
    float* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    // A fading block runs no parameter looks and does not advance the smoothed values, so ramps
    // stand still until the fade is over.
    if (isFading())
    {
        crossFade (left, right, numSamples);
        return;
    }

    if (right == nullptr)
        processMonoBody (left, numSamples);
    else
        processStereoBody (left, right, numSamples);
}

void CreativeFilter::processMono (float* data, int numSamples)
{
    if (data == nullptr || numSamples <= 0)
        return;

    beginBlock();

    // Same choice as in process, but the mono fade uses its own fixed scratch array instead of the
    // work buffer.
    if (isFading())
        crossFadeMono (data, numSamples);
    else
        processMonoBody (data, numSamples);
}

// Inlined: the modulated path looks at every sample.
forcedinline void CreativeFilter::applyToPairIfMoved (const Values& values, FilterTopology& leftModel,
                                                      FilterTopology& rightModel) noexcept
{
    // Small movements are skipped to save coefficient work in the per-sample path.
    if (movedFromApplied (values))
    {
        setApplied (values);
        setPairParameters (leftModel, rightModel, values.cutoff, values.resonance, values.drive, values.order);
        settlePending[0] = settlePending[1] = true;
    }
}

void CreativeFilter::processStereoBody (float* left, float* right, int numSamples) noexcept
{
    auto& leftModel = *current->left;
    auto& rightModel = *current->right;
    const auto stereo = leftModel.stereoSample == rightModel.stereoSample ? leftModel.stereoSample : nullptr;
    // Without modulation or a running ramp every sample reads the targets: the first sample's look is enough.
    const bool steady = isSteady();

    // The first sample is always checked, as a setter may have run since the last block. If the
    // block function returns false, the loop carries on from sample 0, so it must then have left
    // the samples and the models' states alone.
    for (int i = 0; i < numSamples; ++i)
    {
        if (i == 0 || ! steady)
            applyToPairIfMoved (nextValues (i), leftModel, rightModel);
        // Parameters that hold for the whole block and finite inputs: the pair's block function, where it has
        // one, runs the rest at once.
        if (i == 0 && steady && stereo != nullptr && leftModel.stereoBlock != nullptr
            && leftModel.stereoBlock == rightModel.stereoBlock && allFinite (left, right, numSamples)
            && leftModel.stereoBlock (leftModel, rightModel, left, right, numSamples))
            break;
        if (stereo != nullptr)
        {
            processPairGuarded (stereo, leftModel, rightModel, left[i], right[i]);
        }
        else
        {
            left[i] = processGuarded (leftModel, left[i]);
            right[i] = processGuarded (rightModel, right[i]);
        }
    }

    finishBlock (numSamples, hasModulation(), true);
}

void CreativeFilter::processInSeries (CreativeFilter* const* engines, int count, float* left, float* right,
                                      int numSamples)
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;

    constexpr int maxJoint = FilterTopology::maxStages;
    bool joint = count <= maxJoint;
    for (int e = 0; e < count; ++e)
    {
        // beginBlock runs exactly once for each engine and before its test, even when joint is
        // already false: it may swap the pair or start a fade, and the test has to see the result.
        auto& engine = *engines[e];
        engine.beginBlock();
        const auto& pair = *engine.current;
        // Joint running needs every engine steady, not fading, and using the cascade's own block
        // function on both sides. That last condition is what justifies the static casts below.
        joint = joint && ! engine.isFading() && engine.isSteady()
                && pair.left->stereoBlock == &StateVariableCascade::processStereoBlock
                && pair.right->stereoBlock == &StateVariableCascade::processStereoBlock;
    }

    if (joint)
    {
        StateVariableCascade* lefts[maxJoint];
        StateVariableCascade* rights[maxJoint];
        for (int e = 0; e < count; ++e)
        {
            auto& engine = *engines[e];
            // Steady values hold for the whole block, so looking at sample 0 is enough.
            engine.applyToPairIfMoved (engine.nextValues (0), *engine.current->left, *engine.current->right);
            lefts[e] = static_cast<StateVariableCascade*> (engine.current->left.get());
            rights[e] = static_cast<StateVariableCascade*> (engine.current->right.get());
        }
        // On refusal the engines run one by one over the same buffers, so the joint function must
        // not have changed them when it returns false.
        if (allFinite (left, right, numSamples)
            && StateVariableCascade::processStereoBlockInSeries (lefts, rights, count, left, right, numSamples))
        {
            for (int e = 0; e < count; ++e)
                engines[e]->finishBlock (numSamples, false, true);
            return;
        }
    }

    // One engine after the other; a steady engine's first look finds the values it has already taken.
    for (int e = 0; e < count; ++e)
    {
        // Each engine works in place on what the one before it left in the buffers, so the order
        // of the array is the order of the chain.
        auto& engine = *engines[e];
        if (engine.isFading())
            engine.crossFade (left, right, numSamples);
        else
            engine.processStereoBody (left, right, numSamples);
    }
}

void CreativeFilter::processMonoBody (float* data, int numSamples) noexcept
{
    auto& model = *current->left;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto values = nextValues (i);
        if (movedFromApplied (values))
        {
            // Only the left model is updated here, and so only its settle flag is raised.
            setApplied (values);
            model.setParameters (values.cutoff, values.resonance, values.drive, values.order);
            settlePending[0] = true;
        }
        data[i] = processGuarded (model, data[i]);
    }

    finishBlock (numSamples, hasModulation(), false);
}

void CreativeFilter::finishBlock (int numSamples, bool modulated, bool stereo) noexcept
{
    if (modulated)
    {
        // The loop read the buffers instead of these smoothed values: let them catch up by the steps it skipped.
        const int skipped = juce::jmin (numSamples, modulationLength);
        if (cutoffModulation != nullptr)
            smoothedCutoff.skip (skipped);
        if (resonanceModulation != nullptr)
            smoothedResonance.skip (skipped);
        if (driveModulation != nullptr)
            smoothedDrive.skip (skipped);
        if (orderModulation != nullptr)
            smoothedOrder.skip (skipped);

        // A stereo pair leaves a modulated block with the smoothed values, ready to go on from
        // there if the next block brings no modulation.
        if (stereo)
        {
            const auto values = currentValues();
            setPairParameters (*current->left, *current->right, values.cutoff, values.resonance, values.drive,
                               values.order);
            setApplied (values);
            settlePending[0] = settlePending[1] = true;
        }
    }
    else if (! isSmoothing())
    {
        // Once nothing moves any more, give the models the final values with a full coefficient computation:
        // models that recompute only on some calls would otherwise keep an intermediate value.
        const auto values = currentValues();
        // A mono block settles the left model alone; the right one's flag stays up for a later
        // stereo block.
        const int models = stereo ? 2 : 1;
        FilterTopology* pair[2] = { current->left.get(), current->right.get() };
        for (int m = 0; m < models; ++m)
        {
            if (! settlePending[m])
                continue;
            // Done once per change: the flag then stays down until new values are applied, so
            // resting parameters cost no further computation.
            pair[m]->forceCoefficientUpdate();
            pair[m]->setParameters (values.cutoff, values.resonance, values.drive, values.order);
            settlePending[m] = false;
            setApplied (values);
        }
    }

    updateDisplayFromAudioThread (false);
    displayDirty = true;

    cutoffModulation = resonanceModulation = driveModulation = orderModulation = nullptr;
    modulationLength = 0;
}

//==============================================================================
void CreativeFilter::crossFade (float* left, float* right, int numSamples) noexcept
{
    const int numFaded = right != nullptr ? 2 : 1;
    float* channels[2] = { left, right };
    FilterTopology* oldModels[2] = { fading->left.get(), fading->right.get() };
    FilterTopology* newModels[2] = { current->left.get(), current->right.get() };
    const int chunk = workBuffer.getNumSamples();
    float position = fadePosition.load (std::memory_order_relaxed);

    for (int start = 0; start < numSamples; start += chunk)
    {
        // Works in pieces the buffer can hold: 1200 samples with a chunk of 512 become 512, 512
        // and 176.
        const int length = juce::jmin (chunk, numSamples - start);
        // The new model overwrites the block in place, so the old one needs its own copy of the
        // input first.
        for (int c = 0; c < numFaded; ++c)
            juce::FloatVectorOperations::copy (workBuffer.getWritePointer (c), channels[c] + start, length);

        if (numFaded == 2 && oldModels[0] != nullptr && oldModels[1] != nullptr)
        {
            processModelPair (*oldModels[0], *oldModels[1], workBuffer.getWritePointer (0),
                              workBuffer.getWritePointer (1), length);
            processModelPair (*newModels[0], *newModels[1], channels[0] + start, channels[1] + start, length);
        }
        else
        {
            for (int c = 0; c < numFaded; ++c)
            {
                // Without an old model on this channel, the unfiltered copy is what fades out.
                if (oldModels[c] != nullptr)
                    processModel (*oldModels[c], workBuffer.getWritePointer (c), length);
                processModel (*newModels[c], channels[c] + start, length);
            }
        }

        for (int i = 0; i < length; ++i)
        {
            // The two gains add up to 1. With a step of 1 / 480, sample 120 has g = 0.25 and mixes
            // 0.75 old with 0.25 new. The limit keeps g at 1 when the fade ends inside the block.
            const float g = juce::jmin (position, 1.0f);
            for (int c = 0; c < numFaded; ++c)
            {
                float& out = channels[c][start + i];
                out = (1.0f - g) * workBuffer.getSample (c, i) + g * out;
            }
            position += fadeIncrement;
        }
    }

    // Equal types and a full position both mark the end of the fade, and the old pair can go to
    // the list.
    if (position >= 1.0f)
    {
        fadePosition = 1.0f;
        previousType = currentType.load();
        retire (fading);
    }
    else
    {
        fadePosition = position;
    }

    // A display update that found the lock taken gets another try here, as this path does not
    // reach finishBlock.
    if (displayUpdatePending)
        updateDisplayFromAudioThread (false);
}

void CreativeFilter::crossFadeMono (float* data, int numSamples) noexcept
{
    // Both references rely on the caller having checked isFading, which makes sure of the old left
    // model.
    auto& oldModel = *fading->left;
    auto& newModel = *current->left;
    float position = fadePosition.load (std::memory_order_relaxed);

    for (int start = 0; start < numSamples; start += monoScratchSize)
    {
        // Pieces of at most monoScratchSize, so a block of any length fits the fixed array.
        const int length = juce::jmin (monoScratchSize, numSamples - start);
        float* block = data + start;
        std::copy (block, block + length, monoScratch.begin());
        processModel (oldModel, monoScratch.data(), length);
        processModel (newModel, block, length);

        for (int i = 0; i < length; ++i)
        {
            const float g = juce::jmin (position, 1.0f);
            block[i] = (1.0f - g) * monoScratch[(size_t) i] + g * block[i];
            position += fadeIncrement;
        }
    }

    // The fading pair stays until the next swap; the position alone ends the fade.
    fadePosition = position >= 1.0f ? 1.0f : position;

    if (displayUpdatePending)
        updateDisplayFromAudioThread (false);
}

// The engine's self-test registers itself from a static object in its own file. A static library leaves out
// files nothing refers to, so this reference keeps the test in every program that uses the engine.
extern const juce::UnitTest* const creativeFilterSelfTestLink;
// The extern declaration above gives this constant external linkage. A const at namespace scope is
// otherwise local to its file, and an unused one could be dropped together with its reference to
// the test.
const juce::UnitTest* const creativeFilterSelfTestLink = &creativeFilterUnitTest;
