#pragma once

#include "framework/MySharedData.h"
#include "sampler/SamplePlayer.h"

#include "../deck/DeckTestSupport.h"
#include "support/AllocationCounter.h"

#include <functional>
#include <memory>

namespace ql::test
{
constexpr double rate = 48000.0;

// 0.25 up to the split, 0.5 from there, on both channels.
inline juce::AudioBuffer<float> makeStepClip (int length, int split)
{
    juce::AudioBuffer<float> clip (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            clip.setSample (ch, i, i < split ? 0.25f : 0.5f);
    return clip;
}

// One player with no deck, driven by a test play head that the shared transport follows exactly. Blocks carry
// silence, or what `input` writes into them (given the number of samples fed before the block).
struct PlayerRig
{
    explicit PlayerRig (int block = 256) : n (block)
    {
        auto shared = MySharedData::getInstance();
        shared->deviceSetup.sampleRate = rate;
        shared->deviceSetup.bufferSize = block;
        shared->playHead.followHost (&head);
        player = std::make_unique<SamplePlayer>();
        player->setPlayHead (&head);
        player->prepareToPlay (rate, block);
        buffer.setSize (2, block);
    }

    ~PlayerRig() { MySharedData::getInstance()->playHead.followHost (&head); }

    // Runs blocks, moving the transport on after each.
    void run (int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b)
            runBlock (n);
    }

    // One block of the given size (within the prepared size); returns the allocations made inside it.
    std::size_t runBlock (int size)
    {
        if (buffer.getNumSamples() != size)
            buffer.setSize (2, size, false, false, true);
        buffer.clear();
        if (input)
            input (buffer, fed);
        MySharedData::getInstance()->playHead.followHost (&head);
        std::size_t made = 0;
        {
            AllocationCounter counter;
            player->processBlock (buffer, midi);
            made = counter.allocations() + counter.deallocations();
        }
        head.advance (size, rate);
        fed += size;
        return made;
    }

    const juce::AudioBuffer<float>& out() const { return player->getRenderBuffer(); }

    void press (int index, float value, double offset) { player->getParam (index).setNormalisedValue (value, true, offset); }

    int n;
    TestPlayHead head;
    std::unique_ptr<SamplePlayer> player;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::function<void (juce::AudioBuffer<float>&, juce::int64)> input;
    juce::int64 fed = 0;
};
} // namespace ql::test
