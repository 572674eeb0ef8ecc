// The four time-based classes that read a parameter's units on the audio thread (the wave generator effect, the
// LFO modulator, the delay and the stutter) while the message thread switches those units (sync on and off):
// the audio side reads the unit kind, never the text the other thread replaces. Under the address sanitizer a
// read of the replaced text is a read of freed memory.
#include "effects/time/DelayProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "effects/time/WaveGenProcessor.h"
#include "framework/AudioCallbackScope.h"
#include "framework/MySharedData.h"
#include "modulation/WaveGenMod.h"

#include "support/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace
{
using Kind = ParameterValueObject::UnitKind;

struct Subject
{
    const char* name;
    MidiParam* param = nullptr;       // the parameter whose units flip
    std::function<void()> render;      // one audio block
    std::shared_ptr<void> owner;       // keeps the object alive
};

Subject processorSubject (const char* name, std::shared_ptr<InternalPlugin> processor, int paramIndex)
{
    processor->autoLoadDefaultPreset = false;
    processor->setPlayConfigDetails (2, 2, 48000.0, 64);
    processor->prepareToPlay (48000.0, 64);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, 64);
    auto midi = std::make_shared<juce::MidiBuffer>();
    auto* raw = processor.get();
    return { name, processor->params[paramIndex], [raw, buffer, midi]
             {
                 for (int ch = 0; ch < 2; ++ch)
                     juce::FloatVectorOperations::fill (buffer->getWritePointer (ch), 0.25f, 64);
                 raw->processBlock (*buffer, *midi);
             },
             processor };
}

Subject lfoSubject()
{
    auto lfo = std::make_shared<juce::ReferenceCountedObjectPtr<WaveGenMod>> (new WaveGenMod());
    AutoMod::ModState::Ptr state (new AutoMod::ModState());
    state->blockSize = 64;
    auto* mod = lfo->get();
    return { "WaveGenMod", &mod->freqParam, [mod, state] { mod->processMod (state.get()); }, lfo };
}
} // namespace

TEST (UnitsReadOnTheAudioThread, SwitchingSyncWhileBlocksRunIsSafeAndTheBlocksFollowTheUnit)
{
    auto shared = MySharedData::getInstance();
    const auto savedRate = shared->sampleRate.load();
    shared->sampleRate.store (48000.0f);

    std::vector<Subject> subjects;
    subjects.push_back (processorSubject ("WaveGenProcessor", std::make_shared<WaveGenProcessor>(), WaveGenProcessor::freqIndex));
    subjects.push_back (lfoSubject());
    subjects.push_back (processorSubject ("DelayProcessor", std::make_shared<DelayProcessor>(),
                                         DelayProcessor::tapParameterIndex (0, DelayProcessor::timeOffset)));
    subjects.push_back (processorSubject ("StutterProcessor", std::make_shared<StutterProcessor>(),
                                         StutterProcessor::grainLengthIndex));

    for (auto& subject : subjects)
    {
        SCOPED_TRACE (subject.name);
        auto& param = *subject.param;
        param.setSyncType (0);
        const auto freeUnits = param.getUnits();
        const auto freeKind = param.getUnitKind();

        // The message side: sync on and off, each switch replacing the units text.
        constexpr int switches = 4000;
        std::atomic<bool> done{ false };
        std::thread messageSide ([&param, &done]
                                 {
                                     for (int i = 0; i < switches; ++i)
                                         param.setSyncType (i % 2 == 0 ? 5 : 0);
                                     done = true;
                                 });
        int blocks = 0;
        {
            const AudioCallbackScope callback;
            while (! done.load() || blocks < 100)
            {
                subject.render();
                ++blocks;
            }
        }
        messageSide.join();

        // Ended in the free mode: its own unit again, and the kind the audio side reads says what the text says.
        EXPECT_EQ (param.getUnits(), freeUnits);
        EXPECT_EQ (param.getUnitKind(), freeKind);
        const auto units = param.getUnits();
        const auto kind = param.getUnitKind();
        EXPECT_EQ (kind == Kind::measures, units == "meas");
        EXPECT_EQ (kind == Kind::hertz, units == "Hz");
        EXPECT_EQ (kind == Kind::milliseconds, units == "ms");
        EXPECT_EQ (kind == Kind::seconds, units == "sec");
    }

    subjects.clear();
    shared->sampleRate.store (savedRate);
}
