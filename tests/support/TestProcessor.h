#pragma once

#include "framework/InternalPlugin.h"
#include "ui/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <atomic>
#include <functional>
#include <thread>

namespace ql::test
{
// A processor base with an identity hook (or the given one) and an empty panel, for tests of the base.
struct PlainProcessor : public InternalPlugin
{
    using Hook = std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

    // Preset loads of a test processor may ask the store for missing files: the service is pointed at a closed
    // local port, so no request leaves the machine.
    PlainProcessor() { API_Adaptor::setServiceBase ("http://127.0.0.1:9/"); }
    explicit PlainProcessor (const BusesProperties& buses) : InternalPlugin (buses)
    {
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    }

    void prepareHook (double sampleRate, int blockSize) override
    {
        preparedRate = sampleRate;
        preparedBlock = blockSize;
    }

    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (hook)
            hook (buffer, midi);
    }

    ColorShiftingComponent* createUI() override { return new ColorShiftingComponent(); }

    Hook hook;
    double preparedRate = 0.0;
    int preparedBlock = 0;
};

// Runs the function while a second thread holds the processor lock.
inline void whileAnotherThreadHoldsTheLock (InternalPlugin& p, const std::function<void()>& function)
{
    std::atomic<bool> held{false}, release{false};
    std::thread holder (
        [&]
        {
            const juce::ScopedLock lock (p.getProcessorLock());
            held = true;
            while (!release)
                juce::Thread::sleep (1);
        });
    while (!held)
        juce::Thread::sleep (1);
    function();
    release = true;
    holder.join();
}
} // namespace ql::test
