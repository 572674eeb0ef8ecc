#pragma once

#include "app/QuillonProcessor.h"
#include "rack/RackTestSupport.h"
#include "sampler/SamplePlayer.h"
#include "support/AllocationCounter.h"
#include "MainWindowRig.h"
#include "ui/ControlTestSupport.h"

#include <cmath>
#include <memory>

namespace ql::test
{
// The master as a host runs it: a sine (-6 dBFS at 1 kHz unless set otherwise) at the vinyl input, 512-sample blocks
// at 44100 Hz. Every processBlock is counted for allocations; the message loop runs between blocks.
struct RunningMaster
{
    static constexpr double rate = 44100.0;
    static constexpr int blockSize = 512;
    float amplitude = juce::Decibels::decibelsToGain (-6.0f);
    double frequency = 1000.0;

    RunningMaster() : processor (ql::test::rack::makeStandaloneMaster())
    {
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        // Whatever the processor and its players load at the start is done before the blocks run.
        ql::test::pumpUntil ([this]
        {
            bool busy = processor->isBusy();
            for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
                busy = busy || processor->getSamplePlayer (p).isBusy();
            return ! busy;
        });
        ql::test::pump (100);
        midi.ensureSize (1024);
        nextMidi.ensureSize (256);
    }

    // Runs the blocks and returns the output of the last `measured` of them, one channel after the other.
    juce::AudioBuffer<float> run (int blocks, int measured)
    {
        juce::AudioBuffer<float> out (2, measured * blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency
                                                                          * (double) (position + i) / rate));
            position += blockSize;
            midi.clear();
            if (! nextMidi.isEmpty())
            {
                midi.addEvents (nextMidi, 0, -1, 0);
                nextMidi.clear();
            }
            allocations += ql::test::countAllocations ([&] { processor->processBlock (block, midi); });
            if (const int k = b - (blocks - measured); k >= 0)
                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, k * blockSize, block, ch, 0, blockSize);
            ql::test::pump (1);
        }
        return out;
    }

    // The output level of a block against the input's, in dB, over its last 441 samples: ten whole periods of the
    // 1 kHz sine, after any gain step at the block's start has settled.
    float blockLevelDb (const juce::AudioBuffer<float>& out, int blockIndex = 0) const
    {
        constexpr int measured = 441;
        const auto start = blockIndex * blockSize + blockSize - measured;
        const auto inputRms = amplitude / std::sqrt (2.0f);
        return juce::Decibels::gainToDecibels (out.getRMSLevel (0, start, measured) / inputRms, -200.0f);
    }

    // Sound through the deck: player 0 loops a tone of the input's amplitude and frequency, the deck playing at
    // its own speed with the crossfader in the middle. The vinyl input stays as it was.
    void playTone()
    {
        playToneOnDeck (*processor, rate, juce::Decibels::gainToDecibels (amplitude), frequency);
        run (8, 1);
        ASSERT_TRUE (processor->getSamplePlayer (0).isPlaying());
    }

    // Output level against the input's, in dB, over the last blocks of a run.
    float levelAgainstInputDb (int blocks)
    {
        const auto out = run (blocks, 8);
        const auto inputRms = amplitude / std::sqrt (2.0f);
        return juce::Decibels::gainToDecibels (out.getRMSLevel (0, 0, out.getNumSamples()) / inputRms, -200.0f);
    }

    std::unique_ptr<QuillonProcessor> processor;
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;
    // Events for the start of the next block (a note held down, let go).
    juce::MidiBuffer nextMidi;
    juce::int64 position = 0;
    std::size_t allocations = 0;
};

} // namespace ql::test
