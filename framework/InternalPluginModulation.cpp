/*
 * Passes modulator edits and the control-rate and audio-rate passes on to the modulators object,
 * and schedules retries for links still pending. A retry request climbs to the outermost parent,
 * moves to the message thread and starts that processor's timer there, which runs until no link is
 * pending.
 */
#include "framework/InternalPlugin.h"
#include "framework/ModulationSource.h"
#include "framework/ProcessorModulation.h"

juce::Array<AudioSourceChoice> InternalPlugin::getAudioSourceChoices()
{
    return {AudioSourceChoice{"input", "Input", 0}, AudioSourceChoice{"sidechain", "Sidechain", 2}};
}

void InternalPlugin::setModulatorType (int index, int type)
{
    modulators->setModulatorType (index, type);
}

void InternalPlugin::setNumModulators (int n)
{
    modulators->setNumModulators (n);
}

void InternalPlugin::removeModulator (int index)
{
    modulators->removeModulator (index);
}

void InternalPlugin::clearModulation (AutoMod* modulator)
{
    modulators->clearModulation (modulator);
}

void InternalPlugin::runControlRateModulators (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    modulators->runControlRateModulators (buffer, midi);
}

void InternalPlugin::runAudioRateModulators (juce::AudioBuffer<float>& buffer)
{
    modulators->runAudioRateModulators (buffer);
}

//==============================================================================
// Links that wait for their knob: kept by the top processor's modulation, retried from here.
InternalPlugin& InternalPlugin::getTopProcessor()
{
    auto* top = this;
    // The 64-step limit ends the walk even if the parents form a loop that bypasses this
    // processor; a loop leading back here stops at the last processor before it.
    for (int depth = 0; depth < 64; ++depth)
    {
        auto* parent = top->parentProcessor.get();
        if (parent == nullptr || parent == this)
            break;
        top = parent;
    }
    return *top;
}

void InternalPlugin::retryPendingLinks()
{
    modulators->retryPendingLinks();
}

int InternalPlugin::getNumPendingLinks() const
{
    return modulators->getNumPendingLinks();
}

namespace link_storage
{
// Owned by the processor it refers to, through pendingLinkTimer.
struct RetryTimer : public juce::Timer
{
    explicit RetryTimer (InternalPlugin& p) : owner (p) {}

    void timerCallback() override
    {
        owner.retryPendingLinks();
        if (owner.getNumPendingLinks() == 0)
            stopTimer();
    }

    InternalPlugin& owner;
};
} // namespace link_storage

void InternalPlugin::retryPendingLinksSoon()
{
    auto& top = getTopProcessor();
    if (top.getNumPendingLinks() == 0)
        return;

    // The callback runs later, when the processor may already be deleted; the weak reference then
    // gives null. The pending count is read again because links may have resolved meanwhile.
    juce::WeakReference<InternalPlugin> weakTop (&top);
    juce::MessageManager::callAsync (
        [weakTop]
        {
            auto* processor = weakTop.get();
            if (processor == nullptr || processor->getNumPendingLinks() == 0)
                return;
            if (processor->pendingLinkTimer == nullptr)
                processor->pendingLinkTimer = std::make_unique<link_storage::RetryTimer> (*processor);
            // Calling startTimer on a running timer restarts its countdown, so requests arriving
            // faster than every 50 ms would keep postponing the retry.
            if (! processor->pendingLinkTimer->isTimerRunning())
                processor->pendingLinkTimer->startTimer (50);
        });
}
