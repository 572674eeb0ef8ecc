/*
 * Pairs modulators with states by index and adds each active modulator's latest output to the
 * parameters it is linked to. syncModStates evens out the list lengths, and
 * applyModulationToParams then uses those pairs. Contributions are summed onto what the targets
 * already hold; nothing here resets them.
 */
#include "modulation/AutoMod.h"

#include "framework/ModulationPass.h"

#include <cmath>

void syncModStates (AutoMod::StateList& states, AutoMod::ModList& modulators)
{
    // Code that takes both locks must keep this order, modulators before states, or two threads
    // could deadlock.
    const juce::ScopedLock modulatorLock (modulators.getLock());
    const juce::ScopedLock stateListLock (states.getLock());

    while (states.size() < modulators.size())
    {
        // A new state is registered only with the modulator at its own index: with two states and
        // three modulators, the added state goes to modulator 2.
        AutoMod::ModState::Ptr state = new AutoMod::ModState();
        states.add (state);
        if (auto* modulator = modulators.getObjectPointerUnchecked (states.size() - 1))
            modulator->registerModState (state.get());
    }

    while (states.size() > modulators.size())
    {
        // The state dropped is the last one, whichever modulator was removed, so every remaining
        // modulator is asked to forget it. The local reference keeps it alive until then.
        AutoMod::ModState::Ptr state = states.getLast();
        for (auto* modulator : modulators)
            if (modulator != nullptr)
                modulator->unregisterModState (state.get());
        states.removeLast();
    }
}

int findModulatorIndex (AutoMod::ModList& modulators, const AutoMod* modulator)
{
    // Without this test a null argument could match an empty slot in the list.
    if (modulator == nullptr)
        return -1;
    const juce::ScopedLock modulatorLock (modulators.getLock());
    return modulators.indexOf (modulator);
}

void applyModulationToParams (AutoMod::ModList& modulators, AutoMod::StateList& states, AutoMod::StateList& extraStates,
                              int numSamples, bool ensureOutputSize, bool writePerSample, ParameterValueObject* filter)
{
    const auto n = std::max (0, numSamples);
    const auto perSampleCount = std::min (n, AutoMod::maxBlockSamples);
    // The targets taken from the links below stay alive until the pass ends.
    const ModulationPass pass;

    for (int i = 0; i < modulators.size(); ++i)
    {
        const AutoMod::Ptr modulator = modulators[i];
        if (modulator == nullptr)
            continue;

        modulator->refreshAudioLinks();

        const auto type = modulator->getModType();
        // Audio modulators are left out because AudioMod::processAudioBlock adds their signal to
        // the targets itself.
        if (!modulator->enabled.load (std::memory_order_relaxed) || type == modTypeNone || type == modTypeAudio)
            continue;

        AutoMod::ModState::Ptr state =
            i < states.size() ? states[i] : (i < extraStates.size() ? extraStates[i] : nullptr);
        if (state == nullptr)
            continue;

        auto& output = state->output;
        if (ensureOutputSize && output.size() < n)
            output.resize (n);

        const auto value = state->getLastOutput();
        // An output shorter than the block rules out the per-sample write, but the single-value
        // sum below still happens.
        const auto hasBlock = output.size() >= n;

        for (const auto& link : modulator->getAudioLinks())
        {
            const auto amount = link.amount;
            // One infinite or NaN amount would spoil the sum for every other modulator on that
            // target.
            if (amount == 0.0f || !std::isfinite (amount))
                continue;

            auto* target = link.target.get();
            if (target == nullptr)
                continue;

            auto* vo = target->getValueObject();
            if (vo == nullptr || (filter != nullptr && vo != filter))
                continue;

            if (writePerSample && target->isMasterParam && hasBlock)
                juce::FloatVectorOperations::addWithMultiply (vo->modBuffer.data(), output.getRawDataPointer(), amount,
                                                              perSampleCount);

            // An amount of 0.5 and an output of 0.8 add 0.4 and move the tint 16 % towards the
            // modulator's colour; a negative product tints just as strongly.
            const auto m = amount * value;
            target->tint = target->tint.get().interpolatedWith (modulator->colour, 0.4f * std::abs (m));
            vo->modSum.store (vo->modSum.load (std::memory_order_relaxed) + m, std::memory_order_relaxed);
        }
    }
}
